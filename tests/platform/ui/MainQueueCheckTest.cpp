// The toolkit is touched on the main queue only; debug builds catch any other thread.
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/Assert.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace platform::ui;

class MainQueueCheckTest : public uitest::UiTest {};

TEST_F(MainQueueCheckTest, AViewTouchedFromAWorkerThreadIsCaught) {
    if (!platform::foundation::kDebugChecks) GTEST_SKIP() << "checked in debug builds only";
    std::shared_ptr<Label> label;
    std::shared_ptr<Window> window;
    // The views are built on the main queue, so that only the touches in the table below come from
    // another thread.
    onMain([&] {
        window = std::make_shared<Window>();
        label = std::make_shared<Label>();
        window->addSubview(label);
    });
    const std::vector<std::pair<const char*, std::function<void()>>> touches = {
        {"setText", [&] { label->setText("from a worker"); }},
        {"setHidden", [&] { label->setHidden(true); }},
        {"addSubview", [&] { window->addSubview(std::make_shared<View>()); }},
        {"reloadData", [&] { std::make_shared<TableView>()->reloadData(); }},
    };
    for (const auto& [what, touch] : touches) {
        // A new capture for each touch, set up before the worker starts, so front() is a message
        // from this touch and not from an earlier one. The ASSERT below also keeps front() off an
        // empty list.
        testsupport::AssertionCapture capture;
        std::thread worker(touch);
        worker.join();
        ASSERT_FALSE(capture.messages().empty()) << what;
        EXPECT_NE(capture.messages().front().find("off the main queue"), std::string::npos) << what;
    }
    testsupport::AssertionCapture capture;
    // The counter-check: the same setText on the main queue must report nothing. The test's window
    // reference is dropped in here too, before the messages are read.
    onMain([&] {
        label->setText("on main");
        window.reset();
    });
    EXPECT_TRUE(capture.messages().empty());
}

}  // namespace
