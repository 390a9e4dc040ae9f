// The engine's accessory browser over the simulated accessories, timed on the platform clock.
#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "tests/app/engine/PairingFixture.h"

namespace enginetest {
namespace {

using platform::home::DXAccessoryBrowser;

constexpr char kLamp[] = "Vetrix Lightbulb";

class AccessoryBrowserTest : public PairingFixture {
protected:
    // The browser already running, with every accessory reachable now found.
    std::shared_ptr<DXAccessoryBrowser> runningBrowser() {
        auto browser = engine().createAccessoryBrowser();
        browser->startSearchingForNewAccessories();
        // The framework's queue goes first: what it passes on to the main queue has to be there
        // before that one is drained.
        drainFrameworkQueue();
        drainMainQueue();
        return browser;
    }

    static bool offers(const DXAccessoryBrowser& browser, const std::string& name) {
        const auto found = browser.discoveredAccessories();
        return std::any_of(found.begin(), found.end(), [&](const auto& a) { return a->name() == name; });
    }

    // Whether the browser still searches: the switch, kept offline since the case began, is added
    // when it comes online only then.
    bool stillSearches(const DXAccessoryBrowser& browser) {
        // Usable once per simulator reset: the switch stays online afterwards, and a second call
        // could find it already in the list.
        AccessorySimulator::shared().setReachable("switch", true);
        drainFrameworkQueue();
        return offers(browser, "Vetrix Switch");
    }
};

TEST_F(AccessoryBrowserTest, TheSearchReturnsOnAMatchOrAfterTheTimeOutAndOneSecond) {
    struct Case {
        const char* what;
        bool browserAlreadyRunning;  // the accessories are in the found list before the search
        std::optional<std::string> name;
        std::int64_t timeout;
        std::optional<Duration> lampComesOnlineAt;  // the lamp is offline until then
        int staleSignals;  // left on the shared found-device semaphore by earlier discovery waits
        bool found;
        Duration took;
    };
    // A match in the first scan of the found list costs 0 s. A later match returns one second
    // after the find (0 s gives 1 s, 2 s gives 3 s), and a search without a match takes the
    // time-out plus one (5 gives 6). The first scan compares case and the callback does not, so
    // "vetrix LIGHTBULB" matches only when the lamp is reported after the search began. Stale
    // signals change none of these times.
    const Case cases[] = {
        {"exact name among those found", true, kLamp, 30, std::nullopt, 0, true, 0s},
        {"case-only difference among those found", true, "vetrix LIGHTBULB", 5, std::nullopt, 0, false, 6s},
        {"case-only difference, matched by the callback", false, "vetrix LIGHTBULB", 30, std::nullopt, 0, true, 1s},
        {"found at 2 s, time-out 30", false, kLamp, 30, 2s, 0, true, 3s},
        {"nothing of that name", true, "No Such Accessory", 5, std::nullopt, 0, false, 6s},
        {"stale signals, found at 2 s", false, kLamp, 30, 2s, 2, true, 3s},
        {"stale signals, nothing of that name", true, "No Such Accessory", 5, std::nullopt, 3, false, 6s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AccessorySimulator::shared().reset();
        // Drops the engine, with its semaphore and search name, so each row starts on a new one.
        // engine() gives the new instance from here on, which is why the screen is set again.
        vetrix::VTDDomora::discardSharedInstanceForTesting();
        engine().setTestVC(screen);
        screen->clear();
        log.clear();
        AccessorySimulator::shared().setReachable("switch", false);
        // Both go offline before the browser exists; an accessory found earlier would be in the
        // list from the start.
        if (c.lampComesOnlineAt) AccessorySimulator::shared().setReachable("lightbulb", false);
        auto browser = c.browserAlreadyRunning ? runningBrowser() : engine().createAccessoryBrowser();
        for (int i = 0; i < c.staleSignals; ++i) engine().foundDeviceSemaphore()->signal();
        if (c.lampComesOnlineAt) {
            // On the framework's queue, which the clock's mover drains before time moves on.
            AccessorySimulator::queue()->after(
                *c.lampComesOnlineAt, [] { AccessorySimulator::shared().setReachable("lightbulb", true); });
        }

        auto run = runOnWorker([&] { return engine().startSearchingForNewAccessories(browser, c.name, Value(c.timeout)); });
        ASSERT_TRUE(run.result);
        drainMainQueue();
        EXPECT_EQ(run.elapsed, c.took) << seconds(run.elapsed);
        const auto& accessory = *run.result;
        if (c.found) {
            ASSERT_NE(accessory, nullptr);
            EXPECT_EQ(accessory->name(), kLamp);
            EXPECT_EQ(engine().accessorySearchName(), c.name);
            EXPECT_TRUE(consoleHas("Found accessory '" + *c.name + "'"));
        } else {
            EXPECT_EQ(accessory, nullptr);
            // The search name outlives a match but is cleared when the search fails.
            EXPECT_EQ(engine().accessorySearchName(), std::nullopt);
            EXPECT_TRUE(log.contains("Domora: " + *c.name +
                                     " not found in previously discovered accessory, lets wait for browse to finish"));
            EXPECT_TRUE(log.contains("Domora: Stopped browse for unpaired accessories"));
            EXPECT_TRUE(log.contains("Domora: POST Starting search for unpaired accessory with name " + *c.name));
            // Logged for an accessory that was looked at, not matched: the lamp appears though the
            // search did not accept it.
            EXPECT_TRUE(log.contains(
                "Domora: POST Cycling through previously discovered accessories, found accessory with name " +
                std::string(kLamp)));
        }
        EXPECT_TRUE(consoleHas("Searching for unpaired accessory '" + *c.name + "'..."));
        // Only a match in the first scan stops the browser.
        EXPECT_EQ(stillSearches(*browser), !(c.found && c.took == 0s));
        browser->stopSearchingForNewAccessories();
        drainFrameworkQueue();
    }
}

TEST_F(AccessoryBrowserTest, AnAbsentNameStartsNothing) {
    auto earlier = runningBrowser();
    // Filled with a real accessory so that the null below shows the call cleared it.
    engine().setFoundAccessory(earlier->discoveredAccessories().front());
    earlier->stopSearchingForNewAccessories();
    auto browser = engine().createAccessoryBrowser();
    auto run = runOnWorker([&] { return engine().startSearchingForNewAccessories(browser, std::nullopt, Value(30)); });
    ASSERT_TRUE(run.result);
    EXPECT_EQ(*run.result, nullptr);
    EXPECT_EQ(run.elapsed, 0s);
    EXPECT_EQ(engine().foundAccessory(), nullptr);
    // Gives a search that was started by mistake the chance to fill the list before it is checked.
    drainFrameworkQueue();
    EXPECT_TRUE(browser->discoveredAccessories().empty());
    EXPECT_TRUE(screen->lines().empty());
}

TEST_F(AccessoryBrowserTest, TheTimedBrowseWaitsItsWholeTimeAndMatchesIgnoringCase) {
    struct Case {
        const char* what;
        std::string name;
        double browseTime;
        bool found;
    };
    // The whole name is compared, so "Vetrix Lightbulb 2" does not match the lamp, whose name is
    // only its beginning.
    const Case cases[] = {
        {"exact name", kLamp, 2.5, true},
        {"case-only difference", "VETRIX lightbulb", 2.5, true},
        {"another name", "Vetrix Lightbulb 2", 1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The messages are the same in each row, so old ones would satisfy the checks.
        log.clear();
        auto browser = engine().createAccessoryBrowser();
        auto run = runOnWorker([&] { return engine().startBrowsingForNewAccessories(browser, c.name, Value(c.browseTime)); });
        ASSERT_TRUE(run.result);
        // Converted through double seconds, so the half of 2.5 s is kept.
        const auto want = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(c.browseTime));
        // The lamp is online from the start, yet a match does not shorten the browse.
        EXPECT_EQ(run.elapsed, want) << seconds(run.elapsed);
        EXPECT_EQ(*run.result != nullptr, c.found);
        if (c.found) {
            EXPECT_EQ((*run.result)->name(), kLamp);
        }
        // Empty even after a match, unlike after the search with a time-out.
        EXPECT_EQ(engine().accessorySearchName(), std::nullopt);
        EXPECT_TRUE(log.contains("Domora: Stopped browse for unpaired accessories"));
        // Logged in the row that does not match as well, since it names what was discovered and
        // not what was accepted.
        EXPECT_TRUE(log.contains("Domora: Checking discovered accessories, found accessory with name " +
                                 std::string(kLamp) + " after browse"));
        engine().stopAndReleaseAccessoryBrowser(browser);
        EXPECT_TRUE(log.contains("Domora: Stopped search for unpaired accessories"));
        drainFrameworkQueue();
    }
}

}  // namespace
}  // namespace enginetest
