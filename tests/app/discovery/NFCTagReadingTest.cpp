// The NFC scan of the engine: a session started through the hardware manager, the tags its
// polling session detects read record by record into the engine's setup URL, each URI releasing
// the waiting test, and both sessions ended after each tag; failures are logged and skipped.
#include <atomic>

#include "app/discovery/DiscoveryOperations.h"
#include "app/discovery/NFCTagReader.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/nfc/TPHardwareManager.h"
#include "tests/app/engine/EngineFixture.h"

namespace enginetest {
namespace {

using namespace std::chrono_literals;
using namespace platform::nfc;
using vetrix::DiscoveryOperations;

// A tag's answers: writable, and scripted connect or read failures.
TPTag::Contents faults(bool writable, bool connectFails, bool readFails) {
    // Sets just the three flags. The identifier and the message are added by tag(), which takes
    // this value as its last argument.
    TPTag::Contents c;
    c.writable = writable;
    c.connectFails = connectFails;
    c.readFails = readFails;
    return c;
}

// Drives the engine's scan without the screen: startScan opens the session, hold presents tags and
// waits for their reading, and the remaining helpers look at what reached the engine, the
// semaphore and the console.
class NFCTagReadingTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // A new semaphore for the test, so that signals() counts from zero.
        engine().setTimerFiredSemaphore(platform::dispatch::Semaphore::make());
    }

    // Starts a scan session as the flow does; it must pass.
    void startScan() {
        const auto started = DiscoveryOperations().startNFCScanSession();
        // A failed ASSERT leaves just this helper and not the calling test, whose later lines
        // still run.
        ASSERT_FALSE(started.error()) << started.error()->localizedDescription();
        EXPECT_EQ(started.response().textOr(""), DiscoveryOperations::kNFCStartedText);
        ASSERT_TRUE(TPHardwareManager::sharedHardwareManager().isPolling());
    }

    // The tags held to the phone, once their reading has run on the layer's queue (end
    // completions included).
    static void hold(std::vector<std::shared_ptr<TPTag>> tags) {
        // Polling must have begun, so startScan comes before this; otherwise there is no session
        // to detect the tags.
        auto shown = TPHardwareManager::sharedHardwareManager().presentTags(std::move(tags));
        ASSERT_TRUE(shown) << shown.error().localizedDescription();
        drainLayerQueue();
    }
    static void drainLayerQueue() {
        // Two rounds, because reading a tag can queue further work. The first marker runs behind
        // the reading, and an end completion queued by that reading lands behind the first marker,
        // where the second round waits for it.
        for (int round = 0; round < 2; ++round) {
            // The block shares ownership of the outcome, so it can still set it after a wait that
            // gave up.
            auto done = testsupport::Outcome<void>::make();
            TPHardwareManager::delegateQueue()->async([done] { done->set(); });
            ASSERT_TRUE(done->wait()) << "the NFC layer's queue did not drain";
        }
    }

    static std::shared_ptr<TPTag> tag(const std::string& id, std::vector<NdefRecord> records, TPTag::Contents c = {}) {
        // Overwrites the identifier and message in the given contents and leaves the fault flags
        // as they came.
        c.identifier = id;
        c.message = NdefMessage{std::move(records)};
        return TPTag::make(std::move(c));
    }

    // How often the test's semaphore was signalled (taking the signals).
    int signals() {
        // The signals are used up by the counting, so a second call reports just those that came
        // since. The result is -1 if the worker did not finish.
        auto semaphore = engine().timerFiredSemaphore();
        auto counted = runOnWorker([semaphore] {
            int n = 0;
            while (semaphore->waitFor(0s)) ++n;
            return n;
        });
        return counted.result.value_or(-1);
    }

    // The text of the engine's URL, or nothing when none is set, so that a test can compare it
    // with an optional string.
    std::optional<std::string> setupURL() const {
        auto url = engine().setupURL();
        return url ? std::optional(url->text) : std::nullopt;
    }

    bool console(const std::string& line) const {
        drainMainQueue();  // the console takes its lines on the main queue
        const auto lines = screen->lines();
        // A line matches when it contains the text anywhere, so a caller can leave out what stands
        // before or after it.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(line) != std::string::npos; });
    }

    void expectBothSessionsEnded() {
        // Asserted first because the checks below dereference both sessions.
        ASSERT_TRUE(engine().overallSession());
        ASSERT_TRUE(engine().taplineReaderSession());
        EXPECT_TRUE(engine().overallSession()->hasEnded());
        EXPECT_TRUE(engine().taplineReaderSession()->hasEnded());
        EXPECT_TRUE(console("NFC Reader Session ended"));
        EXPECT_TRUE(console("NFC Overall Session ended"));
    }
};

TEST_F(NFCTagReadingTest, TokensGiveTheSetupURLFromTheSchemeOn) {
    const std::string a = "X-DX://0100000000000";
    const std::string b = "X-DX://0200000000001";
    struct Case {
        const char* what;
        std::vector<NdefRecord> records;
        std::optional<std::string> url;
        int signals;
        std::string logged;
    };
    // A signal goes with a URL that was stored: two URI records give two signals and the second
    // URL stays. Text without the scheme, or with a space that keeps it from being a URL, gives
    // neither.
    const Case cases[] = {
        {"a lower-case scheme is kept", {NdefRecord::uri("x-dx://0100000000000")}, "x-dx://0100000000000", 1,
         "Setup URL = x-dx://*********0000"},
        {"text before the URI", {NdefRecord::text("Setup: " + a)}, a, 1, "Read token: Setup: X-DX://*********0000"},
        {"two URI records: the second kept, two signals", {NdefRecord::uri(a), NdefRecord::uri(b)}, b, 2,
         "Setup URL = X-DX://*********0001"},
        {"no scheme", {NdefRecord::uri("https://example.com/x")}, std::nullopt, 0,
         "Invalid setup string: Does not follow x-dx scheme: https://example.com/x"},
        {"not a URI", {NdefRecord::text("X-DX://01 00")}, std::nullopt, 0, "Read setup string, but setup URL is nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one engine and one console, so the lines and the URL of the row before
        // are cleared; otherwise a row that expects no URL would see the old one.
        screen->clear();
        engine().setSetupURL(std::nullopt);
        startScan();
        hold({tag("t", c.records)});
        EXPECT_EQ(setupURL(), c.url);
        // Taking the signals here also leaves the semaphore empty for the next row.
        EXPECT_EQ(signals(), c.signals);
        EXPECT_TRUE(console(c.logged)) << c.logged;
        expectBothSessionsEnded();
    }
}

TEST_F(NFCTagReadingTest, AConnectFailureOnTheFirstOfTwoTagsStillReadsTheSecond) {
    startScan();
    const std::string uri = "X-DX://0100000000000";
    // The tag that cannot connect carries a valid URI of its own. If it were read after all, the
    // second URI would still win, but there would be two signals instead of one.
    hold({tag("deaf", {NdefRecord::uri("X-DX://0300000000000")}, faults(false, true, false)),
          tag("good", {NdefRecord::uri(uri)})});
    EXPECT_TRUE(console("Unable to connect to tag: NFC tag deaf. Error = Error Domain=platform.nfc Code=3"));
    EXPECT_EQ(setupURL(), uri);
    EXPECT_EQ(signals(), 1);
    expectBothSessionsEnded();
}

TEST_F(NFCTagReadingTest, AFailedReadIsLoggedAndTheTagStillDisconnectedAndBothSessionsEnded) {
    startScan();
    // Set to the opposite of what the tag answers, so that the true found below must have come
    // from this tag.
    engine().setIsWritable(false);
    auto session = engine().taplineReaderSession();
    hold({tag("broken", {NdefRecord::uri("X-DX://0100000000000")}, faults(true, false, true))});
    EXPECT_TRUE(engine().isWritable()) << "the tag's answer holds even though its read failed";
    EXPECT_TRUE(console("Unable to read tag: NFC tag broken. Error = Error Domain=platform.nfc Code=5"));
    EXPECT_FALSE(console("Failed to disconnect")) << "the tag was connected and is let go";
    EXPECT_FALSE(console("Read token"));
    EXPECT_FALSE(setupURL());
    // The tag carries a valid URI, but a failed read must neither store it nor wake the waiting
    // test.
    EXPECT_EQ(signals(), 0);
    expectBothSessionsEnded();
}

TEST_F(NFCTagReadingTest, AStartWithTheHardwareOffFailsToTheCaller) {
    // Switched off before the start, so the failure comes from starting the session and not from a
    // tag.
    TPHardwareManager::sharedHardwareManager().setHardwareAvailable(false);
    const auto started = DiscoveryOperations().startNFCScanSession();
    ASSERT_TRUE(started.error());
    // The same sentence is expected twice: as the response text and under "desc" in the error's
    // user info.
    const std::string message = "Failed to start session error = NFC hardware is not available";
    EXPECT_EQ(started.response().textOr(""), message);
    EXPECT_EQ(started.error()->domain, vetrix::VTDDomora::kErrorDomain);
    EXPECT_EQ(started.error()->code, vetrix::VTDDomora::kErrorCodeFailed);
    EXPECT_EQ(started.error()->userInfo.at("desc").textOr(""), message);
    // The caller gets an error in the engine's own domain, so the platform's domain and code are
    // looked for in the system log, at error level.
    const auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) {
        return r.type == platform::oslog::LogType::Error && r.message.find("platform.nfc Code=1") != std::string::npos;
    })) << "the platform's error is in the system log";
    // The failed start leaves no reader session behind, while the overall session is already set
    // by then.
    EXPECT_FALSE(engine().taplineReaderSession());
    EXPECT_TRUE(engine().overallSession());
}

TEST_F(NFCTagReadingTest, EachStartHasANewSessionQueueAndAnUnexpectedEndIsOnlyLogged) {
    startScan();
    // Held across the second start, so that the two queues can be compared as objects; their label
    // alone would not tell them apart.
    const auto first = engine().sessionQueue();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->label(), DiscoveryOperations::kNFCSessionQueueLabel);
    EXPECT_TRUE(console("Started session"));
    startScan();
    EXPECT_NE(engine().sessionQueue(), first);
    // Set beforehand, so that an unexpected end that cleared the URL, or signalled the waiting
    // test, would show in the checks below.
    engine().setSetupURL(platform::foundation::Url{"X-DX://0100000000000"});

    TPHardwareManager::sharedHardwareManager().endSessionsUnexpectedly();
    // The end is reported on the layer's queue, so that queue is emptied before the console is
    // read.
    drainLayerQueue();
    EXPECT_TRUE(console("NFC Reader Session Ended Unexpectedly: <TPReaderSession"));
    EXPECT_EQ(setupURL(), "X-DX://0100000000000");
    EXPECT_EQ(signals(), 0);
}

TEST_F(NFCTagReadingTest, NoLogOrConsoleLineHoldsTheSetupCode) {
    auto& world = platform::home::AccessorySimulator::shared();
    const auto uri = *world.setupPayloadURI("lightbulb");
    const auto code = world.description("lightbulb")->setupCode;
    startScan();
    // The code is presented in both forms, inside the URI and as plain digits in a text record,
    // because the reader logs the tokens it reads and both must be masked.
    hold({tag("label", {NdefRecord::uri(uri), NdefRecord::text("Code " + code + " " + uri)})});
    // Shows that the tag was really read; without this the search below could pass simply because
    // nothing was logged.
    EXPECT_EQ(setupURL(), uri);
    drainMainQueue();
    std::vector<std::string> lines = screen->lines();
    ASSERT_FALSE(lines.empty());
    for (const auto& r : log.records()) lines.push_back(r.message);
    const std::string value = uri.substr(7, 9);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(code), std::string::npos) << line;
        EXPECT_EQ(line.find(value), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace enginetest
