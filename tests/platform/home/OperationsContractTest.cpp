// The answers of every home framework operation that the stress tester and the certification
// screens call directly: each request is answered once, on the framework's queue
// (platform.home.framework), never on the requesting thread, and, when asked on that queue
// itself, never inside the request.
#include <thread>

#include "platform/home/DXCameraProfile.h"
#include "platform/home/DXCameraStreamControl.h"
#include "platform/home/device/AccessorySimulator.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

// Where and how often one request was answered.
struct Probe {
    // Both none and more than one are failures; the test waits for the first answer and then looks
    // for a second.
    std::atomic<int> calls{0};
    std::atomic<bool> offFrameworkQueue{false};
    // Set when an answer comes while `returned` is still false. Like the other flags that hit
    // sets, it is never cleared, so one bad answer is enough to show.
    std::atomic<bool> beforeReturn{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> onRequestingThread{false};
    std::thread::id requester;

    // The count goes up before the flags are set, so a waiting test may wake while they are still
    // being written. The test therefore drains the framework queue before it reads them.
    void hit() {
        calls.fetch_add(1);
        if (!onFrameworkQueue()) offFrameworkQueue = true;
        if (!returned.load()) beforeReturn = true;
        if (std::this_thread::get_id() == requester) onRequestingThread = true;
    }
    // The lambda owns the probe, so an answer that comes late still finds it alive. The error is
    // ignored, because a refusal counts as an answer too.
    DXErrorCompletion completion(const std::shared_ptr<Probe>& self) {
        return [self](std::optional<Error>) { self->hit(); };
    }
};

// Delegate events of one kind (and, for a browser, of one accessory) go to the probe.
struct EventProbe : DXHomeManagerDelegate, DXAccessoryBrowserDelegate, DXCameraStreamControlDelegate {
    std::string event;
    std::string accessoryName;
    // Null turns counting off, both between cases and in cases answered by a completion.
    std::shared_ptr<Probe> probe;

    // Both texts must match exactly. Events without an accessory pass an empty name, and a browser
    // that finds some accessory other than the expected one does not raise the count.
    void on(const std::string& what, const std::string& name = "") {
        if (probe && what == event && name == accessoryName) probe->hit();
    }
    void homeManagerDidUpdateHomes(const std::shared_ptr<DXHomeManager>&) override { on("didUpdateHomes"); }
    void homeManagerDidAddHome(const std::shared_ptr<DXHomeManager>&, const std::shared_ptr<DXHome>&) override {
        on("didAddHome");
    }
    void homeManagerDidRemoveHome(const std::shared_ptr<DXHomeManager>&, const std::shared_ptr<DXHome>&) override {
        on("didRemoveHome");
    }
    void accessoryBrowserDidFindNewAccessory(const std::shared_ptr<DXAccessoryBrowser>&,
                                             const std::shared_ptr<DXAccessory>& a) override {
        on("didFindNewAccessory", a->name());
    }
    void accessoryBrowserDidRemoveNewAccessory(const std::shared_ptr<DXAccessoryBrowser>&,
                                               const std::shared_ptr<DXAccessory>& a) override {
        on("didRemoveNewAccessory", a->name());
    }
    void cameraStreamControlDidStartStream(const std::shared_ptr<DXCameraStreamControl>&) override {
        on("didStartStream");
    }
    void cameraStreamControlDidStopStreamWithError(const std::shared_ptr<DXCameraStreamControl>&,
                                                   std::optional<Error>) override {
        on("didStopStream");
    }
};

// Pairs a lightbulb and a camera into one home, and all cases run on that one world, in both
// rounds. The stream control reports to `events` from the start, while the manager does so only in
// cases that swap its delegate.
class OperationsContract : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        home = addHome("Contract Home");
        bulb = pair(home, "Vetrix Lightbulb", "lightbulb");
        camera = pair(home, "Vetrix Camera", "camera");
        ASSERT_TRUE(bulb && camera);
        events = std::make_shared<EventProbe>();
        stream = camera->cameraProfiles().at(0)->streamControl();
        ASSERT_TRUE(stream);
        stream->setDelegate(events);
        // The contract is about who answers and where, not when: the camera confirms a start at
        // once instead of after its own start time on the platform clock.
        platform::home::AccessorySimulator::shared().setScript("camera", platform::home::SimOperation::StartStream, {});
    }

    std::shared_ptr<DXHome> home;
    std::shared_ptr<DXAccessory> bulb, camera;
    std::shared_ptr<DXCameraStreamControl> stream;
    std::shared_ptr<EventProbe> events;
    // What a case keeps alive until its answer has come.
    std::shared_ptr<DXHomeManager> otherManager;
    std::shared_ptr<DXAccessoryBrowser> browser;
    // Filled by a case's prepare step and used by its request. Searching inside the request could
    // block the framework queue in the second round.
    std::shared_ptr<DXAccessory> found;
};

// Runs the same cases twice, first asking from the test's thread and then on the framework queue.
// Each case readies the world, drains the queue, points a new probe at the expected answer, asks,
// and waits. The cases are not independent: some use a home or a stream that earlier ones left.
TEST_F(OperationsContract, EachRequestIsAnsweredOnceOnTheFrameworksQueueAfterItReturned) {
    struct Case {
        const char* what;
        // Readies the world on the test's thread (it may wait); `event` names the delegate event
        // that answers, empty for a completion.
        std::function<void()> prepare;
        std::string event, accessoryName;
        // Gets the probe for its completion; cases answered by an event ignore it, as `events`
        // holds the same probe.
        std::function<void(const std::shared_ptr<Probe>&)> request;
    };
    // Counts on over both rounds so that no name repeats: Home 1 and Home 2 in the first, Home 3
    // and Home 4 in the second. A taken name is a case of its own.
    int homes = 0;
    const auto nextHomeName = [&homes] { return "Home " + std::to_string(++homes); };
    const std::vector<Case> cases = {
        {"addHomeWithName", [] {}, "", "",
         [&](const std::shared_ptr<Probe>& p) {
             manager->addHomeWithName(nextHomeName(), [p](std::shared_ptr<DXHome>, std::optional<Error>) { p->hit(); });
         }},
        {"addHomeWithName of a taken name", [] {}, "", "",
         [&](const std::shared_ptr<Probe>& p) {
             manager->addHomeWithName("Contract Home",
                                      [p](std::shared_ptr<DXHome>, std::optional<Error>) { p->hit(); });
         }},
        {"homeManager:didAddHome:", [&] { manager->setDelegate(events); }, "didAddHome", "",
         [&](const std::shared_ptr<Probe>&) { manager->addHomeWithName(nextHomeName(), nullptr); }},
        {"homeManager:didRemoveHome:", [&] { manager->setDelegate(events); }, "didRemoveHome", "",
         [&](const std::shared_ptr<Probe>&) {
             // Needs a home that an earlier case added. Returning after the first one leaves a
             // single removal, and so a single event, to count.
             for (const auto& h : manager->homes()) {
                 if (h->name() != "Contract Home") return manager->removeHome(h, nullptr);
             }
         }},
        {"homeManagerDidUpdateHomes: of a new manager", [] {}, "didUpdateHomes", "",
         [&](const std::shared_ptr<Probe>&) { otherManager = DXHomeManager::make(events); }},
        {"addAccessory:password:", [&] { found = find("Vetrix Fan"); }, "", "",
         [&](const std::shared_ptr<Probe>& p) { home->addAccessory(found, setupCodeOf("fan"), p->completion(p)); }},
        {"addAccessory:password: with a wrong code", [&] { found = find("Vetrix Outlet"); }, "", "",
         [&](const std::shared_ptr<Probe>& p) { home->addAccessory(found, "000-00-000", p->completion(p)); }},
        {"removeAccessory:", [] {}, "", "",
         [&](const std::shared_ptr<Probe>& p) { home->removeAccessory(home->accessories().back(), p->completion(p)); }},
        {"removeAccessory: of one not in the home", [&] { found = find("Vetrix Outlet"); }, "", "",
         [&](const std::shared_ptr<Probe>& p) { home->removeAccessory(found, p->completion(p)); }},
        {"accessoryBrowser:didFindNewAccessory:",
         [&] {
             // Made here but started only in the request, so the finds cannot come before the
             // probe is listening.
             browser = DXAccessoryBrowser::make();
             browser->setDelegate(events);
         },
         "didFindNewAccessory", "Vetrix Outlet",
         [&](const std::shared_ptr<Probe>&) { browser->startSearchingForNewAccessories(); }},
        {"accessoryBrowser:didRemoveNewAccessory: once paired", [&] { found = find("Vetrix Outlet"); },
         "didRemoveNewAccessory", "Vetrix Outlet",
         [&](const std::shared_ptr<Probe>&) { home->addAccessory(found, setupCodeOf("outlet"), nullptr); }},
        {"identifyWithCompletionHandler:", [] {}, "", "",
         [&](const std::shared_ptr<Probe>& p) { bulb->identifyWithCompletionHandler(p->completion(p)); }},
        {"readValueWithCompletionHandler:", [] {}, "", "",
         [&](const std::shared_ptr<Probe>& p) {
             characteristic(bulb, DXCharacteristicTypeBrightness)->readValueWithCompletionHandler(p->completion(p));
         }},
        {"writeValue:completionHandler:", [] {}, "", "",
         [&](const std::shared_ptr<Probe>& p) {
             characteristic(bulb, DXCharacteristicTypeBrightness)->writeValue(Value(40), p->completion(p));
         }},
        {"writeValue:completionHandler: refused", [] {}, "", "",
         [&](const std::shared_ptr<Probe>& p) {
             characteristic(bulb, DXCharacteristicTypeManufacturer)->writeValue(Value("x"), p->completion(p));
         }},
        {"readValueWithCompletionHandler: of an unreachable accessory",
         [] { AccessorySimulator::shared().setReachable("lightbulb", false); }, "", "",
         [&](const std::shared_ptr<Probe>& p) {
             characteristic(bulb, DXCharacteristicTypeBrightness)->readValueWithCompletionHandler(p->completion(p));
         }},
        {"startStream", [] {}, "didStartStream", "", [&](const std::shared_ptr<Probe>&) { stream->startStream(); }},
        {"stopStream", [] {}, "didStopStream", "", [&](const std::shared_ptr<Probe>&) { stream->stopStream(); }},
    };

    for (const bool onFrameworkQueue : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (onFrameworkQueue ? ", asked on the framework's queue" : ""));
            c.prepare();
            // Events set off by the preparation must be over before the probe is in place, or they
            // could be counted as answers.
            drainFrameworkQueue();
            auto probe = std::make_shared<Probe>();
            events->event = c.event;
            events->accessoryName = c.accessoryName;
            events->probe = c.event.empty() ? nullptr : probe;
            auto ask = [&] {
                // Recorded inside `ask`, because in the second round the request is made from the
                // queue and not directly by the test.
                probe->requester = std::this_thread::get_id();
                c.request(probe);
                probe->returned = true;
            };
            if (onFrameworkQueue) {
                // sync returns only when `ask` has run, so the locals captured by reference stay
                // alive. On a serial queue an answer that the request queued has to wait until
                // `ask` is finished.
                AccessorySimulator::queue()->sync(ask);
            } else {
                ask();
            }
            ASSERT_TRUE(testsupport::waitUntil([&] { return probe->calls.load() > 0; }, c.what));
            // Drained twice, as work run before the first drain ends may itself queue something
            // behind it; the second drain gives a repeated answer time to show up.
            drainFrameworkQueue();
            drainFrameworkQueue();
            EXPECT_EQ(probe->calls.load(), 1);
            EXPECT_FALSE(probe->offFrameworkQueue.load());
            // Asked from a thread of its own, the answer may come while the request is still on
            // its way out, but on another thread; asked on the serial framework queue, an answer
            // before the request returned would have run inside it.
            if (onFrameworkQueue) {
                EXPECT_FALSE(probe->beforeReturn.load());
            } else {
                EXPECT_FALSE(probe->onRequestingThread.load());
            }
            // Undoes what a case may have changed, whichever it was, so that the next one starts
            // with no listening probe, the usual manager delegate and a reachable lightbulb.
            events->probe = nullptr;
            manager->setDelegate(managerDelegate);
            AccessorySimulator::shared().setReachable("lightbulb", true);
        }
        // The second round starts from the same world.
        if (browser) browser->stopSearchingForNewAccessories();
        browser.reset();
        otherManager.reset();
        // The didRemoveNewAccessory: case leaves the outlet paired, yet the second round has to
        // find it as a new accessory again.
        for (const auto& a : home->accessories()) {
            if (a->name() == "Vetrix Outlet") {
                auto o = outcome();
                home->removeAccessory(a, o->completion(o));
                ASSERT_TRUE(await(o, "outlet removed"));
            }
        }
        // The two accessories from SetUp stay, as the second round uses them again; whatever else
        // is still in the home goes.
        const std::vector<std::string> keep = {"Vetrix Lightbulb", "Vetrix Camera"};
        for (const auto& a : home->accessories()) {
            if (std::find(keep.begin(), keep.end(), a->name()) != keep.end()) continue;
            auto o = outcome();
            home->removeAccessory(a, o->completion(o));
            ASSERT_TRUE(await(o, "accessory removed"));
        }
    }
}

}  // namespace
}  // namespace hometest
