/*
 * Drives an overlay's progress callbacks from a worker thread and checks what each report does to
 * the bar and labels, and when it removes the overlay. A test builds the overlay and takes its
 * callback on the main thread, then reports through fromWorker. Since the view change lands later
 * on the main queue, the tests wait for it with pumpUntil, or use drain before checking that
 * nothing changed. Time moves only where a test calls advance, so the removal delay is stepped
 * through explicitly.
 */
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/ui/TMAlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "tests/framework/ui/AlertViewFixture.h"

namespace trelmo {
namespace {

// The task reports from a worker thread; every view change reaches the overlay on the main queue.
class AlertProgress : public AlertViewTest {
protected:
    // The join means the report has been made when this returns, so locals captured by reference
    // stay valid. Only the work queued for the main thread may still be pending.
    void fromWorker(const std::function<void()>& report) { std::thread(report).join(); }
    double bar(const std::shared_ptr<TMAlertView>& overlay) { return overlay->progressView()->progress(); }
};

TEST_F(AlertProgress, FractionOneEndsTheFirstTwoCallbacksOnly) {
    struct Variant {
        const char* name;
        // Shows the overlay and answers a report function (done, fraction) for its callback.
        std::function<std::function<void(bool, double)>(TMAlertView&)> show;
        bool fractionOneEnds;
    };
    // The three callbacks take different arguments, so each row wraps its own in one (done,
    // fraction) signature. The wrapper copies cb because it is called after show has returned.
    const Variant variants[] = {
        {"showProgressAlert",
         [](TMAlertView& o) {
             auto cb = o.showProgressAlert();
             return std::function<void(bool, double)>([cb](bool done, double f) { cb(done, f); });
         },
         true},
        {"showProgressAlertWithTitle",
         [](TMAlertView& o) {
             auto cb = o.showProgressAlertWithTitle();
             return std::function<void(bool, double)>([cb](bool done, double f) { cb(done, "Step", f); });
         },
         true},
        {"showProgressAlertWithTitleAndMessage",
         [](TMAlertView& o) {
             auto cb = o.showProgressAlertWithTitleAndMessage();
             return std::function<void(bool, double)>([cb](bool done, double f) { cb(done, "Step", "Busy", f); });
         },
         false},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        std::shared_ptr<TMAlertView> overlay;
        std::function<void(bool, double)> report;
        onMain([&] {
            overlay = TMAlertView::alertViewWithStyle(TMAlertView::kStyleProgress, "Title", "Message",
                                                      TMAlertView::kModeCompact);
            report = variant.show(*overlay);
        });
        EXPECT_TRUE(overlay->superview());

        // 0.25 and 1.0 are exact in binary, so the bar can be compared with ==.
        fromWorker([&] { report(false, 0.25); });
        EXPECT_TRUE(pumpUntil([&] { return bar(overlay) == 0.25; }, "bar at 0.25"));
        if (std::string(variant.name) != "showProgressAlert") {
            EXPECT_EQ(overlay->alertTitle()->text(), "Step");
        }
        if (!variant.fractionOneEnds) {
            EXPECT_EQ(overlay->progressAlertMessage()->text(), "Busy");
        }

        fromWorker([&] { report(false, 1.0); });
        EXPECT_TRUE(pumpUntil([&] { return bar(overlay) == 1.0; }, "bar at 1.0"));
        advance(TMAlertView::kAutoDismissSeconds);
        if (variant.fractionOneEnds) {
            EXPECT_TRUE(pumpUntil([&] { return !overlay->superview(); }, "removal after the last fraction"));
            continue;
        }
        // Work queued by the advance must run first, or an overlay about to be removed would still
        // pass the next check.
        drain();
        EXPECT_TRUE(overlay->superview());
        // The fraction is below the bar's 1.0 on purpose: a done report that applied it would pull
        // the bar back to 0.5.
        fromWorker([&] { report(true, 0.5); });
        drain();
        EXPECT_EQ(bar(overlay), 1.0);
        EXPECT_TRUE(overlay->superview());
        advance(TMAlertView::kAutoDismissSeconds);
        EXPECT_TRUE(pumpUntil([&] { return !overlay->superview(); }, "removal 3 s after done"));
    }
}

TEST_F(AlertProgress, DoneEndsAtAnyFraction) {
    std::shared_ptr<TMAlertView> overlay;
    TMAlertView::ProgressCallback report;
    onMain([&] {
        overlay = TMAlertView::alertViewWithStyle(TMAlertView::kStyleProgress, "T", "M", TMAlertView::kModeFullScreen);
        report = overlay->showProgressAlert();
    });
    fromWorker([&] { report(true, 0.1); });
    EXPECT_TRUE(pumpUntil([&] { return bar(overlay) == 1.0; }, "bar at 1.0"));
    // 2.5 s and then 0.5 s add up to the 3 s delay, so the overlay is checked on both sides of the
    // limit.
    advance(2.5);
    drain();
    EXPECT_TRUE(overlay->superview());
    advance(0.5);
    EXPECT_TRUE(pumpUntil([&] { return !overlay->superview(); }, "removal 3 s after done"));
}

}  // namespace
}  // namespace trelmo
