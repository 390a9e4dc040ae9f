#pragma once

#include <memory>

namespace platform::ui {
class ViewController;
}

namespace vetrix {

class TMTestCase;

// The service-test screen as the toolboxes see it: the receiver of catalogue test cases.  The
// screen lives in a module above the toolboxes, so they reach it through this interface; only
// DMTestViewController (and its subclasses) derive from it, and a cast to it is the toolbox's check
// that its delegate is that screen.
class TMTestCaseReceiver {
public:
    virtual ~TMTestCaseReceiver() = default;
    // addTMTestCase:fromViewController: adds the test case to the open test; `from` (the sending
    // screen, or nothing) is not used.  Nothing is reported back.
    virtual void addTMTestCase(const std::shared_ptr<TMTestCase>& testCase,
                               const std::shared_ptr<platform::ui::ViewController>& from) = 0;
};

}  // namespace vetrix
