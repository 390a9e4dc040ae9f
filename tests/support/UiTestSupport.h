#pragma once

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/CaptureDevice.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/MainQueueFixture.h"

namespace uitest {

// The convention for toolkit tests: the test thread is the main-queue thread.  Code that touches
// the toolkit runs inside onMain (the test thread pumps the main queue until it ran), and drain()
// runs whatever the main queue has due (alert handlers, timers after the clock moved).  The clock
// is manual; time moves only with advance().
// The application, the registries of interface descriptions, storyboards and images, capture
// permissions and picker sources start as a fresh phone has them: the test main resets them on
// the main queue around every test.
class UiTest : public ::testing::Test {
protected:
    void TearDown() override { drain(); }

    // Runs `fn` on the main queue (here, on the test thread) and returns when it has run.
    void onMain(const std::function<void()>& fn) {
        auto done = std::make_shared<bool>(false);
        platform::dispatch::Queue::main()->async([fn, done] {
            fn();
            *done = true;
        });
        testsupport::pumpMainUntil([done] { return *done; }, "main-queue task");
    }
    // Runs the main-queue tasks that are due now, including those they post.
    void drain() {
        for (int turns = 0; platform::dispatch::RunLoop::runOnce() > 0; ++turns) {
            if (turns == 10000) {
                ADD_FAILURE() << "the main queue never ran dry (work that keeps posting work?)";
                return;
            }
        }
    }
    // Moves the clock.  Timers fire through the timer service's thread, so a test that expects
    // a firing pumps the main queue until it has seen it (pumpUntil).
    void advance(double seconds) {
        clock_.advance(
            std::chrono::duration_cast<platform::dispatch::Clock::Duration>(std::chrono::duration<double>(seconds)));
    }
    bool pumpUntil(const std::function<bool()>& condition, const std::string& what) {
        return testsupport::pumpMainUntil(condition, what);
    }

    // A key, visible window whose root is `root` (its life cycle has run when this returns).
    std::shared_ptr<platform::ui::Window> show(const std::shared_ptr<platform::ui::ViewController>& root) {
        auto window = std::make_shared<platform::ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        return window;
    }

    platform::dispatch::ManualClockScope clock_;
};

}  // namespace uitest
