#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::home {
class DXCameraSource;
}
namespace platform::ui {
class ViewController;
}

namespace vetrix {

// What the engine asks of the service-test screen: the screen that receives its console lines,
// camera sources and alerts.  The service-test screen implements it; engine tests use a recording
// double.  The engine holds the screen weakly (its window and navigation stack own it).
class TestScreen {
public:
    virtual ~TestScreen() = default;

    // Returns at once; the screen does the work on the main queue.  With `isCameraView` false it
    // appends a line feed, the local time as "MM/dd HH:mm:ss", " - " and the text to its console
    // and shows the console; with true it empties and hides the console and shows the camera view.
    virtual void updateHeaderViewWithText(const std::optional<std::string>& text, bool isCameraView) = 0;

    // Shows a live stream or a snapshot in the header's camera view, or nothing.  Runs on the
    // caller's thread; the engine calls it on the main queue.
    virtual void updateCameraSource(const std::shared_ptr<platform::home::DXCameraSource>& source) = 0;

    // The console's one save slot: 0 copies the console text into it, 1 puts the slot's text back
    // in place of the console text and empties the slot; any other action does nothing.  Returns
    // at once; the screen does the work on the main queue in call order.  A screen without a
    // console ignores it.
    virtual void textBackup(std::uint64_t action) { (void)action; }

    // Presents an alert (or another controller) over the test screen; called on the main queue.
    virtual void presentViewController(const std::shared_ptr<platform::ui::ViewController>& controller, bool animated,
                                       std::function<void()> completion) = 0;
};

}  // namespace vetrix
