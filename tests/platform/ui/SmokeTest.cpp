/*
 * A label made on the main queue gives back the text it was given.
 */
#include "tests/platform/ui/UiTestSupport.h"

#include "platform/ui/Label.h"

namespace {
using namespace platform::ui;
class Smoke : public uitest::UiTest {};
TEST_F(Smoke, LabelOnMain) {
    onMain([] {
        auto l = std::make_shared<Label>();
        l->setText("x");
        EXPECT_EQ(l->text(), "x");
    });
}
}  // namespace
