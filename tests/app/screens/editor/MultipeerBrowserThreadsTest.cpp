// The peer link calls the browser from its own threads: only the main queue touches the table.
// Run under the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/Queue.h"
#include "platform/ui/AlertController.h"
#include "tests/app/screens/editor/BrowserFixture.h"

namespace {

using namespace browsertest;

TEST_F(BrowserTest, LinkEventsAndWorkerCallsReachTheTableOnlyOnTheMainQueue) {
    constexpr int kRounds = 50;
    std::atomic<int> finished{0};
    for (int worker = 0; worker < 2; ++worker) {
        platform::dispatch::Queue::global()->async([&, worker] {
            for (int i = 0; i < kRounds; ++i) {
                auto peer = found("Peer " + std::to_string(worker) + "-" + std::to_string(i),
                                  std::to_string(worker) + "-" + std::to_string(i));
                if (i % 2) manager->lostPeer(*browser, peer);
                screen->reloadData();
            }
            if (worker == 0) screen->presentAlert({"Title", "Message", {"Dismiss"}});
            ++finished;
        });
    }
    // Meanwhile the table draws on the main queue from what it was last given.
    auto draw = [&] {
        auto& t = *table();
        for (int64_t row = 0; row < screen->tableViewNumberOfRowsInSection(t, 1); ++row)
            (void)screen->tableViewCellForRowAtIndexPath(t, IndexPath::forRow(row, 1));
    };
    while (finished < 2) onMain(draw);
    drain();
    std::shared_ptr<platform::ui::AlertController> alert;
    onMain([&] {
        draw();
        EXPECT_EQ(screen->tableViewNumberOfRowsInSection(*table(), 1), kRounds) << "every second peer stays";
        alert = std::dynamic_pointer_cast<platform::ui::AlertController>(
            screen->navigationController()->presentedViewController());
    });
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Message");
    onMain([&] { alert->dismissViewControllerAnimated(false); });
}

}  // namespace
