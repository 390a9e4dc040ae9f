// The tree screen's latest-result pop-up, its loaders, the query of stored runs and its answers
// to the test-delegate and notification messages.
#include <atomic>

#include "framework/peer/TMMultipeerManager.h"
#include "framework/runtime/Logging.h"
#include "framework/store/API.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/TestResult.h"
#include "framework/store/TestUtilities.h"
#include "platform/dispatch/Queue.h"
#include "platform/oslog/LogCapture.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/UserNotificationCenter.h"
#include "tests/app/screens/editor/EditorFixture.h"
#include "tests/platform/peer/PeerTestSupport.h"

namespace editortest {
namespace {

using platform::foundation::Data;
using platform::foundation::Date;

// Bytes without the archive wrapping that archived() adds, to reach the path where a stored value
// cannot be unarchived.
Data rawBytes(std::string_view text) { return Data(text.begin(), text.end()); }

// Builds one small run and handles the pop-ups. The record helpers work on the main queue's store,
// so tests call addResult() and makePowerAPI() inside onMain, while makeTree() and the alert
// helpers switch to it themselves.
class ResultViewTest : public EditorFixture {
protected:
    // A root "Run" and steps "Step 1" to "Step 4" below it (rows 0 to 4).
    void makeTree() {
        onMain([&] {
            root = group("Run", 0, nullptr);
            // Appends to `steps`, so makeTree() is meant to run once per test. A second call would
            // leave the steps of both trees in the list.
            for (int i = 1; i <= 4; ++i) steps.push_back(node("Step " + std::to_string(i), i, root));
            save();
        });
    }
    std::shared_ptr<trelmo::TestResult> addResult(const HeaderPtr& step) {
        // The result comes back attached to the step but without the values a test cares about.
        // The caller fills those in.
        return trelmo::TestUtilities::addResultToTest(step);
    }
    std::shared_ptr<platform::ui::AlertController> presentedAlert() {
        std::shared_ptr<platform::ui::AlertController> alert;
        // Null when nothing is presented and also when the presented controller is not an alert,
        // so tests assert on it before use.
        onMain([&] { alert = std::dynamic_pointer_cast<platform::ui::AlertController>(screen->presentedViewController()); });
        return alert;
    }
    void dismissPresented() {
        onMain([&] {
            if (screen->presentedViewController()) screen->dismissViewControllerAnimated(false);
        });
        // Lets work queued by the dismissal finish before the next presentation is looked for.
        drain();
    }
    // An API with an expected-value enumeration "PowerState" (kOn shows "On").
    void makePowerAPI() {
        auto e = insert<trelmo::APIParameterEnum>();
        e->setName(std::string("PowerState"));
        auto v = insert<trelmo::APIParameterEnumValue>();
        v->setName(std::string("kOn"));
        v->setDisplay(std::string("On"));
        // Stored as plain bytes, whereas a step holds its expected value as an archive, so the two
        // forms have to be brought together before they match.
        v->setValue(rawBytes("kOn"));
        e->addEnumvaluesObject(v);
        auto api = insert<trelmo::API>();
        api->setIdentifier(std::string("api.power"));
        api->setName(std::string("setPower"));
        // The link is by name, not by a relationship: a step's identifier "api.power" leads to
        // this API, its "PowerState" to the enumeration, and the value kOn there to the display
        // text "On".
        api->setExpectedAllowedValues(std::string("PowerState"));
    }

    HeaderPtr root;
    // The index is one behind the list row, because the root takes row 0: steps[2] is "Step 3" in
    // row 3.
    std::vector<HeaderPtr> steps;
};

// Which lines the pop-up's message has, by what the step and its latest result hold.
TEST_F(ResultViewTest, MessageLinesFollowWhatTheResultAndTheStepHold) {
    // An unset member means the field is never written on the result, which is not the same as
    // storing an empty value.
    struct Stored {
        std::optional<Data> actual;
        std::optional<std::string> error;
    };
    struct Case {
        const char* what;
        std::vector<Stored> results;  // oldest first
        std::optional<Data> expected;
        std::optional<std::string> apiIdentifier;
        std::string message;
    };
    // The actual value starts the message without a break, while the expected value and the error
    // each bring their own in front. With 22 and "no answer" but no actual value the text is
    // therefore "\nExpected: 22\nError Description: no answer", and with nothing stored it is
    // empty.
    const Case cases[] = {
        {"all three", {{archived(Value(21)), "no answer"}}, archived(Value(22)), {},
         "Actual: 21\nExpected: 22\nError Description: no answer"},
        {"no actual value: a leading line break", {{{}, "no answer"}}, archived(Value(22)), {},
         "\nExpected: 22\nError Description: no answer"},
        {"nothing at all", {{{}, {}}}, {}, {}, ""},
        {"no results: the expected value only", {}, archived(Value("on")), {}, "\nExpected: on"},
        {"the latest of several results", {{archived(Value(1)), "old"}, {archived(Value(2)), {}}}, {}, {},
         "Actual: 2"},
        {"a value that is no archive reads as text", {{rawBytes("warm"), {}}}, {}, {}, "Actual: warm"},
        {"neither archive nor UTF-8 is left out", {{rawBytes("\xff\xfe"), "e"}}, {}, {}, "\nError Description: e"},
        {"a boolean", {{archived(Value(true)), {}}}, {}, {}, "Actual: True"},
        {"the API's enumeration names the value", {}, archived(Value("kOn")), "api.power", "\nExpected: On"},
        {"no API record with that identifier", {}, archived(Value("kOn")), "api.gone", "\nExpected: kOn"},
    };
    makeTree();
    onMain([&] {
        // Inserted once for all cases. "api.power" finds it and shows "On", whereas "api.gone"
        // finds nothing and leaves the raw text "kOn".
        makePowerAPI();
        save();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // A new step for each case, so that the results of an earlier case cannot become the
            // latest one of this case.
            auto step = node("Case", 1, root);
            auto test = step->test();
            // The expected value belongs to the step's test record, while actual value and error
            // belong to a result. That is why an expected line can appear for a step with no
            // results at all.
            if (c.expected) test->setExpected(*c.expected);
            if (c.apiIdentifier) test->setApiIdentifier(*c.apiIdentifier);
            for (const auto& stored : c.results) {
                auto result = addResult(step);
                ASSERT_TRUE(result);
                if (stored.actual) result->setActual(*stored.actual);
                if (stored.error) result->setErrorDescription(*stored.error);
                // A result's own expected value is never shown.
                result->setExpected(archived(Value("result's own")));
            }
            // Needs no screen, and the case's records have not been saved since they were filled,
            // so the message comes from the objects as they are in memory.
            EXPECT_EQ(vetrix::TestViewController::latestResultMessage(step), c.message);
        }
    });
}

// Only the remainder of the tag counts; a remainder past the listed rows shows nothing.
TEST_F(ResultViewTest, TheSendersTagNamesTheRow) {
    // 1003 % 1000 = 3, which is below the row count of 5 and so a valid row.
    EXPECT_EQ(vetrix::TestViewController::rowForTag(1003, 5), 3u);
    EXPECT_EQ(vetrix::TestViewController::rowForTag(3, 5), 3u);
    EXPECT_EQ(vetrix::TestViewController::rowForTag(1000, 5), 0u);
    // The count itself is already out of range: with 5 rows the last index is 4.
    EXPECT_EQ(vetrix::TestViewController::rowForTag(5, 5), std::nullopt);
    // The unsigned remainder is 615, past the five rows. Signed arithmetic would give -1 instead,
    // which is no row either but would need a check of its own.
    EXPECT_EQ(vetrix::TestViewController::rowForTag(-1, 5), std::nullopt) << "taken unsigned: 18446744073709551615 % 1000";

    makeTree();
    onMain([&] {
        auto result = addResult(steps[2]);
        result->setActual(archived(Value("off")));
        result->setErrorDescription(std::string("stuck"));
        steps[2]->test()->setExpected(archived(Value("on")));
        // The root can have a result of its own. It gets no expected value, so its message has
        // just the error line with the break in front.
        auto rootResult = addResult(root);
        rootResult->setErrorDescription(std::string("two steps failed"));
        save();
    });
    showScreen();
    open(root);
    struct Case {
        std::int64_t tag;
        // Where this is unset the loop goes on after checking that no alert came up, and `message`
        // is not looked at.
        std::optional<std::string> title;  // nothing: no pop-up
        std::string message;
    };
    const Case cases[] = {
        {1003, "Result for Step 3", "Actual: off\nExpected: on\nError Description: stuck"},
        {3, "Result for Step 3", "Actual: off\nExpected: on\nError Description: stuck"},
        {1000, "Result for Run", "\nError Description: two steps failed"},
        {2, {}, ""},  // Step 2 has neither a value nor an error
        {7, {}, ""},  // past the list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        onMain([&] {
            // The button is just a carrier for the tag and is never placed in a view.
            auto button = platform::ui::Button::withType(platform::ui::ButtonType::System);
            button->setTag(c.tag);
            screen->showLatestTestResult(button);
        });
        auto alert = presentedAlert();
        if (!c.title) {
            EXPECT_FALSE(alert);
            continue;
        }
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), *c.title);
        EXPECT_EQ(alert->message(), c.message);
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->title(), "Dismiss");
        // Needed before the next case: an alert left standing would be taken for that case's own,
        // and the cases that expect none would fail.
        dismissPresented();
    }
}

// The stored runs: roots that ran, with a start date (on or after the given one), not of
// version 1000.
TEST_F(ResultViewTest, TheResultsQuerySelectsRootsThatRan) {
    // A fixed moment, with the rows' start dates 60 seconds to either side, so the outcome does
    // not depend on the clock.
    const Date cut{1'800'000'000};
    struct Row {
        const char* name;
        std::int64_t status;
        std::optional<Date> start;
        double version;
        bool child;
    };
    // Each row that both queries leave out differs from "passed" in a single field besides its
    // name, so a missing condition shows up as that row's name in the result. "earlier" is the row
    // that the date alone decides.
    const Row rows[] = {
        {"passed", 0, Date{cut.secondsSince1970 + 60}, 1, false},
        {"not scheduled", 2, Date{cut.secondsSince1970 + 60}, 1, false},
        {"scheduled", 3, Date{cut.secondsSince1970 + 60}, 1, false},
        {"running", 4, Date{cut.secondsSince1970 + 60}, 1, false},
        {"stopped", 9, Date{cut.secondsSince1970 + 60}, 1, false},
        {"never started", 0, std::nullopt, 1, false},
        {"earlier", 1, Date{cut.secondsSince1970 - 60}, 1, false},
        {"version 1000", 0, Date{cut.secondsSince1970 + 60}, 1000, false},
        {"a step", 0, Date{cut.secondsSince1970 + 60}, 1, true},
    };
    std::vector<std::string> withDate, withoutDate;
    onMain([&] {
        HeaderPtr parent;
        for (const auto& r : rows) {
            auto h = node(r.name, 0, r.child ? parent : nullptr, 9, r.status);
            if (r.start) h->setStartDate(*r.start);
            h->setVersion(r.version);
            // The first row, "passed", becomes the parent of the child row, so it has to stay
            // ahead of "a step" in the list.
            if (!parent) parent = h;
        }
        save();
        auto names = [&](const std::optional<Date>& date) {
            std::vector<std::string> out;
            auto predicate = vetrix::TestViewController::resultsPredicateForDate(date);
            // EXPECT and a plain return instead of ASSERT, because ASSERT macros cannot be used in
            // a function that returns a value.
            EXPECT_TRUE(predicate.ok());
            if (!predicate.ok()) return out;
            // The names come back in alphabetical order, not in the order of insertion: "earlier"
            // was added after "stopped" and is still listed first. A failed fetch gives an empty
            // list, which the comparisons below then report.
            auto found = store().addOrFetchEntity(TestHeader::kEntityName, predicate.value(), std::string("name"),
                                                  nullptr, false);
            for (const auto& h : found ? trelmo::record_values::asList<TestHeader>(*found) : std::vector<HeaderPtr>{})
                out.push_back(h->name().value_or("?"));
            return out;
        };
        withDate = names(cut);
        withoutDate = names(std::nullopt);
    });
    // Leaving out the date adds "earlier" and nothing else. A root without a start date stays out
    // even then.
    EXPECT_EQ(withDate, (std::vector<std::string>{"passed", "stopped"}));
    EXPECT_EQ(withoutDate, (std::vector<std::string>{"earlier", "passed", "stopped"}));
}

// Both loaders open the header's test; only the result loader opens the menu panel.
TEST_F(ResultViewTest, LoadersOpenTheRunsTestAndTheResultLoaderTheMenu) {
    HeaderPtr otherRoot, otherStep;
    makeTree();
    onMain([&] {
        otherRoot = group("Other", 0, nullptr);
        otherStep = node("Other step", 1, otherRoot);
        save();
    });
    showScreen();
    open(root);
    // The menu moves the container the opposite way from the toolbox, so its leading constant is
    // negative.
    auto menuOpen = [&] { return screen->containerViewLeadingConstraint.lock()->constant() < 0; };
    onMain([&] {
        // Given a step, the loader opens the test the step belongs to, from its root down. This
        // loader goes first, while the menu is still closed, so that a closed menu afterwards says
        // something about it.
        screen->loadRunningTestHeader(otherStep);
        EXPECT_EQ(screen->rootIdentifier(), otherRoot->rootIdentifier());
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"Other", "Other step"}));
        EXPECT_FALSE(menuOpen());

        screen->loadResultTestHeader(root);
        EXPECT_EQ(screen->rootIdentifier(), root->rootIdentifier());
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"Run", "Step 1", "Step 2", "Step 3", "Step 4"}));
        EXPECT_TRUE(menuOpen());
    });
}

// The notification answer, the list a peer's run shows, and the two hooks that only log.
TEST_F(ResultViewTest, HooksAnswerAsTheScreenDoes) {
    HeaderPtr otherRoot;
    makeTree();
    onMain([&] {
        otherRoot = group("Other", 0, nullptr);
        save();
    });
    showScreen();
    open(root);
    onMain([&] {
        auto& center = platform::ui::UserNotificationCenter::current();
        // Stays empty until the handler runs, so an answer of 0 can be told from no answer. The
        // handler has to run before deliver() returns, because the value is checked right after.
        std::optional<std::uint64_t> shown;
        center.deliver({"n1", "Door", "opened"}, [&](std::uint64_t options) { shown = options; });
        EXPECT_EQ(shown, 0u) << "no delegate: not shown";
        center.setDelegate(screen);
        center.deliver({"n2", "Door", "opened"}, [&](std::uint64_t options) { shown = options; });
        // A bit set: 2 for sound and 4 for alert, without the 1 for a badge.
        EXPECT_EQ(shown, 6u) << "sound and alert";

        screen->multipeerTestStarted(*otherRoot->rootIdentifier());
        EXPECT_EQ(listedNames(), std::vector<std::string>{"Other"});
        // The list shows the peer's run, but the screen keeps its own root identifier, so the two
        // can differ while a peer's test is running.
        EXPECT_EQ(screen->rootIdentifier(), root->rootIdentifier());

        trelmo::initializeTrelmoAppLogging();
        // Starts after logging is set up and right before the two calls, so their records are the
        // only two expected.
        platform::oslog::LogCapture log;
        // The path is not opened, so the file need not exist: this screen just logs a debug
        // message.
        screen->openTestAtPath("/tmp/some.plist");
        screen->showCustomInputsViewController();
        const auto records = log.records();
        ASSERT_EQ(records.size(), 2u) << log.text();
        EXPECT_EQ(records[0].message, "Supported by subclass only.");
        EXPECT_EQ(records[0].type, platform::oslog::LogType::Debug);
        EXPECT_EQ(records[0].subsystem, trelmo::kTrelmoLogSubsystem);
        EXPECT_EQ(records[1].message, "Implemented by subclass.");
    });
}

// A peer asks from its link thread for a test that is not stored: the refusal is shown on this
// screen, on the main queue.
TEST_F(ResultViewTest, APeersRequestForAnUnknownTestEndsInAnErrorAlertHere) {
    // Lives until the end of the test and is declared before the manager, so it is destroyed after
    // it.
    peertest::CheapLinkKeys cheapKeys;
    const std::string passphrase = peertest::freshPassphrase();
    // The transport works in memory, and its passphrase callback owns a copy of the string instead
    // of referring to the test's local.
    auto manager = trelmo::TMMultipeerManager::make(
        platform::peer::Transport::memory([passphrase] { return std::optional(passphrase); }), "Second");
    makeTree();
    showScreen();
    open(root);
    manager->setTestDelegate(screen);
    std::atomic<bool> sent{false};
    platform::dispatch::Queue::global()->async([&] {
        // Calls the handler for a received message directly, from a worker thread in place of the
        // link's own, so no second peer has to connect.
        manager->launchTestWithNameMessageReceived({{"testName", Value("Nothing")}});
        sent = true;
    });
    // Waits for two separate things: `sent` says the worker is back from the manager, and the
    // alert appears once the main queue has had its turn. Either may come first.
    ASSERT_TRUE(pumpUntil([&] { return sent.load() && screen->presentedViewController() != nullptr; }, "the alert"));
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "Received message to launch a test, but there was no test with the name \"Nothing\".");
    dismissPresented();
    // Detaches the screen before the fixture takes it down, so the manager has no delegate left to
    // call.
    manager->setTestDelegate({});
}

}  // namespace
}  // namespace editortest
