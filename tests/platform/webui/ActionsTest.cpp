// What the user's actions do through the JSON interface, and what the screen and stream carry.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/dispatch/Queue.h"
#include "platform/ui/Label.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/PhotoLibrary.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/PickerViewDataSource.h"
#include "platform/ui/PickerViewDelegate.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/RunLoopTimer.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "tests/platform/webui/WebUiTestSupport.h"

namespace webuitest {
namespace {

using nlohmann::json;

// A request that got no response becomes a null json, on which a key lookup gives null, so an
// expectation fails instead of crashing. The false argument turns off parse exceptions: a
// malformed body comes back as a discarded value rather than throwing here.
json body(const httplib::Result& res) { return res ? json::parse(res->body, nullptr, false) : json(); }

using WebUiActions = WebUiTest;

// Nothing waits between the reply and the counters, so the test also requires that the button's
// target has already run when the response arrives. The count must be exactly 1: both a lost tap
// and a doubled one fail.
TEST_F(WebUiActions, ATapFiresItsTargetOnceOnTheMainQueue) {
    auto res = act(R"({"action":"tap","target":{"accessibilityIdentifier":"tap"}})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(body(res)["effect"], true);
    EXPECT_EQ(screen->taps.load(), 1);
    EXPECT_EQ(screen->tapsOffMain.load(), 0);
    // The reply's revision already shows the change.
    auto shown = client().Get("/api/screen", bearer());
    ASSERT_TRUE(shown);
    // Equality is stricter than "not older": a further change between the reply and this read
    // would give a different number and fail the test.
    EXPECT_EQ(body(shown)["revision"], body(res)["revision"]);
    EXPECT_NE(shown->body.find("Taps: 1"), std::string::npos);
}

// One request and the answer it must get. The name becomes part of the gtest name, so it has to be
// unique in the suite and made of letters and digits. A null reason means that the status alone is
// checked.
struct RefusalCase {
    const char* name;
    const char* request;
    int status;
    const char* reason;
};

// The zero counts expected below hold only if no tap is carried over from another test.
class WebUiRefusals : public WebUiTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WebUiRefusals, WhatAFingerCannotReachIsRefusedAndNothingRuns) {
    auto res = act(GetParam().request);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, GetParam().status) << res->body;
    // The guard does more than skip the check: a null pointer must not reach the comparison, where
    // json would build a string from it.
    if (GetParam().reason) {
        EXPECT_EQ(body(res)["reason"], GetParam().reason) << res->body;
    }
    // Both counters matter, since several cases name the working button "tap" in a request that
    // has to fail for another reason, such as a wrong scope or a missing action.
    EXPECT_EQ(screen->refusedTaps.load(), 0);
    EXPECT_EQ(screen->taps.load(), 0);
}

// The statuses fall into three groups. 400 is a request that makes no sense in itself: broken
// JSON, no action, an unknown target key, or an id combined with a scope. 404 is a sound request
// whose target, scope or alert is not there; a badly formed id also counts as not found. 409 is a
// target that exists but cannot take the action: hidden, disabled, covered, or a button asked to
// be switched on. The lambda at the end turns the name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebUiRefusals,
    ::testing::Values(
        RefusalCase{"Hidden", R"({"action":"tap","target":{"accessibilityIdentifier":"hidden"}})", 409, "hidden"},
        RefusalCase{"Disabled", R"({"action":"tap","target":{"accessibilityIdentifier":"disabled"}})", 409, "disabled"},
        RefusalCase{"Covered", R"({"action":"tap","target":{"accessibilityIdentifier":"covered"}})", 409, "covered"},
        RefusalCase{"CoveredByText", R"({"action":"tap","target":{"text":"Covered"}})", 409, "covered"},
        RefusalCase{"UnknownIdentifier", R"({"action":"tap","target":{"accessibilityIdentifier":"nope"}})", 404, nullptr},
        RefusalCase{"UnknownId", R"({"action":"tap","target":{"id":"v999999999"}})", 404, nullptr},
        RefusalCase{"IdOfNoKind", R"({"action":"tap","target":{"id":"../../x"}})", 404, nullptr},
        RefusalCase{"NotJson", R"({"action":"tap",)", 400, nullptr},
        RefusalCase{"NotAnObject", R"(["tap"])", 400, nullptr},
        RefusalCase{"NoAction", R"({"target":{"accessibilityIdentifier":"tap"}})", 400, nullptr},
        RefusalCase{"UnknownAction", R"({"action":"explode","target":{"accessibilityIdentifier":"tap"}})", 400, nullptr},
        RefusalCase{"NoTarget", R"({"action":"tap"})", 400, nullptr},
        RefusalCase{"TargetOfNoKind", R"({"action":"tap","target":{"colour":"red"}})", 400, nullptr},
        // "within": only what is under the named view; the tap button is in the window, not the table.
        RefusalCase{
            "OutsideItsScope",
            R"({"action":"tap","target":{"accessibilityIdentifier":"tap","within":{"accessibilityIdentifier":"rooms"}}})",
            404, "no such target"},
        RefusalCase{
            "UnknownScope",
            R"({"action":"tap","target":{"accessibilityIdentifier":"tap","within":{"accessibilityIdentifier":"nope"}}})",
            404, "no such target"},
        RefusalCase{"IdWithinAScope",
                    R"({"action":"tap","target":{"id":"v1","within":{"accessibilityIdentifier":"rooms"}}})", 400,
                    nullptr},
        RefusalCase{"WrongKindOfControl", R"({"action":"setOn","target":{"accessibilityIdentifier":"tap"},"on":true})",
                    409, nullptr},
        RefusalCase{"NoAlertShown", R"({"action":"alertAction","title":"Remove"})", 404, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The same tap is sent twice, once under the alert and once after it. The change from 409 to 200
// shows that the alert itself was what blocked the button and that it is gone.
TEST_F(WebUiActions, AnAlertActionChosenByTitleRunsItsHandler) {
    ASSERT_EQ(act(R"({"action":"tap","target":{"accessibilityIdentifier":"ask"}})")->status, 200);
    // The screen under the alert is out of reach while it is shown.
    EXPECT_EQ(act(R"({"action":"tap","target":{"accessibilityIdentifier":"tap"}})")->status, 409);
    // The title is what picks the action; no target is given, because the request concerns
    // whichever alert is shown.
    auto res = act(R"({"action":"alertAction","title":"Remove"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(body(res)["effect"], true);
    // The handler runs on the main queue after the dismissal.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // The choice is copied on the main queue, where the handler writes it, and compared on
            // the polling thread. The copy is a local captured by reference, so onMain has to
            // return only after its block has run.
            std::string choice;
            onMain([&] { choice = screen->alertChoice; });
            return choice == "Remove";
        },
        "the alert handler"));
    EXPECT_EQ(act(R"({"action":"tap","target":{"accessibilityIdentifier":"tap"}})")->status, 200);
}

// The field holds "12" before the request, which is why the refused cases expect "12" afterwards.
struct EditCase {
    const char* name;
    const char* request;
    bool effect;
    const char* text;  // the field's text afterwards
};

class WebUiEdits : public WebUiTest, public ::testing::WithParamInterface<EditCase> {};

// A refused edit is still a 200: the request was valid and reached the field, and effect says
// whether the text changed. This differs from the refusals above, where the target could not be
// reached or used.
TEST_P(WebUiEdits, EditsGoThroughTheFieldsDelegate) {
    auto res = act(GetParam().request);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(body(res)["effect"], GetParam().effect);
    std::string text;
    onMain([&] { text = screen->digits->text(); });
    EXPECT_EQ(text, GetParam().text);
}

// location and length name the range to replace. In "12", location 1 and length 1 cover the "2",
// so "99" gives "199". Location 2 with length 0 is a valid insertion at the end, so that refusal
// comes from the delegate and its "x"; location 3 lies beyond the two characters, so even the
// digit "5" has no effect. A fill replaces the whole text: "345", not "12345".
INSTANTIATE_TEST_SUITE_P(
    Cases, WebUiEdits,
    ::testing::Values(
        EditCase{"RefusedByTheDelegate",
                 R"({"action":"edit","target":{"accessibilityIdentifier":"digits"},"location":2,"length":0,"text":"x"})",
                 false, "12"},
        EditCase{"Accepted",
                 R"({"action":"edit","target":{"accessibilityIdentifier":"digits"},"location":1,"length":1,"text":"99"})",
                 true, "199"},
        EditCase{"RangePastTheEnd",
                 R"({"action":"edit","target":{"accessibilityIdentifier":"digits"},"location":3,"length":0,"text":"5"})",
                 false, "12"},
        EditCase{"FillRefused", R"({"action":"fill","target":{"accessibilityIdentifier":"digits"},"text":"abc"})", false,
                 "12"},
        EditCase{"FillAccepted", R"({"action":"fill","target":{"accessibilityIdentifier":"digits"},"text":"345"})", true,
                 "345"}),
    [](const auto& info) { return std::string(info.param.name); });

// The secret is looked for in the three ways out: the reply to the action, the full screen and the
// stream.
TEST_F(WebUiActions, ASecureFieldsTextIsInNoResponseOrPush) {
    // The stream is opened, and its first screen received, before the fill, so that whatever the
    // fill pushes is part of the raw text searched at the end.
    EventReader events(server->port(), server->token());
    ASSERT_TRUE(events.waitFor([](const Event& e) { return e.name == "screen"; }));
    // Fifteen characters long; the last check looks for a run of just as many asterisks, which
    // would give the length away.
    const std::string typed = "typed-secret-77";
    auto fill = act(R"({"action":"fill","target":{"accessibilityIdentifier":"secret"},"text":")" + typed + "\"}");
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->status, 200);
    std::string held;
    onMain([&] {
        held = screen->secret->text();
        // A visible marker made after the fill. Waiting for it on the stream shows that the pushes
        // have moved past the fill; without it, the secret could be missing just because nothing
        // had arrived yet.
        screen->log("after the fill");
    });
    // Without this the test would prove nothing: a fill that never took effect would leave no
    // trace in the output either.
    EXPECT_EQ(held, typed) << "the fill reached the field";
    ASSERT_TRUE(events.waitFor([](const Event& e) { return e.data.find("after the fill") != std::string::npos; }));
    auto shown = client().Get("/api/screen", bearer());
    ASSERT_TRUE(shown);
    // Both the fixture's own secret and the typed one are searched for, so neither the old nor the
    // new text may appear.
    for (const std::string& secret : {std::string(FixtureScreen::kSecret), typed}) {
        EXPECT_EQ(shown->body.find(secret), std::string::npos);
        EXPECT_EQ(fill->body.find(secret), std::string::npos);
        EXPECT_EQ(events.raw().find(secret), std::string::npos);
    }
    // Nor its length: the mask is the same for both texts.
    EXPECT_EQ(shown->body.find(std::string(typed.size(), '*')), std::string::npos);
}

// Two routes to the model: a switch set by an explicit value and a table row tapped by its visible
// text.
TEST_F(WebUiActions, ControlsChangeTheModel) {
    EXPECT_EQ(body(act(R"({"action":"setOn","target":{"accessibilityIdentifier":"power"},"on":true})"))["effect"], true);
    EXPECT_EQ(body(act(R"({"action":"tap","target":{"text":"Hall"}})"))["effect"], true);
    bool on = false;
    std::vector<std::string> rows;
    onMain([&] {
        on = screen->power->isOn();
        rows = screen->rowsSelected;
    });
    EXPECT_TRUE(on);
    // Comparing the whole list, not just looking for "Hall", also catches a second selection from
    // the same tap.
    EXPECT_EQ(rows, std::vector<std::string>{"Hall"});
}

// The positive side of the OutsideItsScope case: the row's text lies under "rooms", so the scope
// finds it, while the button outside that table gives 404.
TEST_F(WebUiActions, ATargetWithinAViewIsLookedForUnderIt) {
    auto res = act(R"({"action":"tap","target":{"text":"Hall","within":{"accessibilityIdentifier":"rooms"}}})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    std::vector<std::string> rows;
    onMain([&] { rows = screen->rowsSelected; });
    EXPECT_EQ(rows, std::vector<std::string>{"Hall"});
}

// Here no request causes the change. The stream has to notice by itself that a label was altered
// on the main queue.
TEST_F(WebUiActions, ATimersChangeReachesAnOpenStream) {
    EventReader events(server->port(), server->token());
    ASSERT_TRUE(events.waitFor([](const Event& e) { return e.name == "screen"; }));
    std::shared_ptr<platform::ui::RunLoopTimer> timer;
    // The timer is created on the main queue and kept in a variable of the test, so that it can be
    // invalidated later. It fires once, after 0.05 s.
    onMain([&] {
        timer = platform::ui::RunLoopTimer::scheduledTimer(0.05, false, [this](auto&) {
            screen->tickLabel->setText("Ticks: 1");
        });
    });
    // The event must be a patch: a complete new screen carrying the same text would not satisfy
    // the predicate.
    auto patch = events.waitFor(
        [](const Event& e) { return e.name == "patch" && e.data.find("Ticks: 1") != std::string::npos; });
    // An EXPECT rather than an ASSERT, so the test goes on to invalidate the timer even when no
    // patch came. The callback captures the fixture and must not run after it is gone.
    EXPECT_TRUE(patch) << events.raw();
    onMain([&] { timer->invalidate(); });
}

TEST_F(WebUiActions, OneMoreConsoleLineCostsItsLineNotTheConsole) {
    EventReader events(server->port(), server->token());
    ASSERT_TRUE(events.waitFor([](const Event& e) { return e.name == "screen"; }));
    onMain([&] {
        std::string lines;
        // The lines are 31 to 34 bytes long and come to about 339,000 bytes, which makes a resent
        // console easy to tell from a single sent line.
        for (int i = 0; i < 10000; ++i) lines += "console line " + std::to_string(i) + " of the long run\n";
        screen->console->setText(lines);
    });
    // The big text has to be in before the events are counted; otherwise its own event could fall
    // into the count or be taken for the one under test.
    ASSERT_TRUE(events.waitFor([](const Event& e) { return e.data.find("line 9999 of") != std::string::npos; }));
    const std::size_t before = events.events().size();
    onMain([&] { screen->log("one more line"); });
    auto patch = events.waitFor([](const Event& e) { return e.data.find("one more line") != std::string::npos; });
    ASSERT_TRUE(patch);
    // With some 339,000 bytes of console, 2048 leaves room for the new line and the patch's
    // framing but not for the text already sent.
    EXPECT_LT(patch->data.size(), 2048u);
    // One change gives one event: the line must not be split over several, nor be followed by a
    // second push of the screen.
    EXPECT_EQ(events.events().size(), before + 1);
    // The whole screen still has every line.
    auto shown = client().Get("/api/screen", bearer());
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->body.find("console line 0 of"), std::string::npos);
    EXPECT_NE(shown->body.find("one more line"), std::string::npos);
}

TEST_F(WebUiActions, AChangedConstraintConstantMovesItsView) {
    // Fetches the screen anew on each call, so it can be polled. The node is found through its
    // props, a list of pairs, by the pair "id" and "tick". A null json is returned if there is no
    // such node, which compares unequal and lets the polling go on.
    auto pinsOfTick = [&] {
        auto shown = body(client().Get("/api/screen", bearer()));
        for (const auto& n : shown["nodes"])
            for (const auto& p : n["props"])
                if (p[0] == "id" && p[1] == "tick") return n.value("pins", json());
        return json();
    };
    // The nested pairs build a json object, so the order of the keys does not matter, and 188
    // compares equal to 188.0.
    EXPECT_EQ(pinsOfTick(), json({{"top", 188.0}, {"right", 16.0}}));
    // Only the constant of the top constraint changes. The right pin must stay at 16, which the
    // expectation below checks along with the new top.
    onMain([&] {
        for (const auto& c : screen->tickLabel->constraintsAffectingThisView())
            if (c->firstAttribute() == platform::ui::LayoutAttribute::Top) c->setConstant(200);
    });
    // Polled, because the change was made directly on the main queue and there is no action reply
    // to wait for.
    EXPECT_TRUE(testsupport::waitUntil([&] { return pinsOfTick() == json({{"top", 200.0}, {"right", 16.0}}); },
                                       "the moved pin"));
}

// The request names the revision already known and should be answered once there is a newer one,
// with that newer screen in the same response.
TEST_F(WebUiActions, LongPollingWaitsForTheNextRevision) {
    const uint64_t now = body(client().Get("/api/screen", bearer()))["revision"];
    // The change comes from another thread because this one is blocked in the request. The delay
    // gives the request time to arrive first; should it lose the race, the revision is already
    // newer and the expectations still hold.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        onMain([&] { screen->countLabel->setText("changed"); });
    });
    auto res = client().Get("/api/screen?since=" + std::to_string(now) + "&wait=5000", bearer());
    // Joined before the assertion: an early return with the thread still joinable would destroy it
    // and end the process through std::terminate.
    later.join();
    ASSERT_TRUE(res);
    EXPECT_GT(body(res)["revision"].get<uint64_t>(), now);
    EXPECT_NE(res->body.find("changed"), std::string::npos);
}

TEST_F(WebUiActions, StreamsAreLimitedAndAllEndAtStop) {
    // The readers are kept in the vector so that their streams stay open together; one destroyed
    // at the end of its loop turn would not count towards the limit.
    std::vector<std::unique_ptr<EventReader>> readers;
    for (int i = 0; i < 8; ++i) {
        readers.push_back(std::make_unique<EventReader>(server->port(), server->token()));
        // Waiting for the first screen proves that this stream is really established before the
        // next is opened. Otherwise the ninth request could arrive while fewer than eight are
        // held.
        ASSERT_TRUE(readers.back()->waitFor([](const Event& e) { return e.name == "screen"; }));
    }
    // A plain GET is enough here, since a refusal ends the response at once, unlike an accepted
    // stream.
    auto ninth = client().Get("/api/events", bearer());
    ASSERT_TRUE(ninth);
    EXPECT_EQ(ninth->status, 503);
    // The rest of the interface still answers while the streams hold their threads.
    EXPECT_EQ(client().Get("/api/screen", bearer())->status, 200);

    // Stopping wakes the streams instead of leaving them to the 15-s heartbeat: the bounds stay
    // below it, with room for a busy machine.
    const auto start = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // It is not enough that stop returns: each reader must also see its own connection end.
    for (auto& r : readers)
        EXPECT_TRUE(testsupport::waitUntil([&] { return r->finished(); }, "the stream to end", std::chrono::seconds(10)));
}

}  // namespace
}  // namespace webuitest

namespace webuitest {
namespace {

// An application's own item class.
class Tile : public platform::ui::CollectionViewCell {
public:
    // Reported to the page as the node's class. The kind beside it stays the platform's
    // "CollectionViewCell", so the page can treat an application's subclass as an ordinary item.
    std::string className() const override { return "Tile"; }
};

// Two tiles in a collection view, the selection recorded.
class Tiles : public platform::ui::CollectionViewDataSource, public platform::ui::CollectionViewDelegate {
public:
    std::int64_t collectionViewNumberOfItemsInSection(platform::ui::CollectionView&, std::int64_t) override { return 2; }
    // Relies on Tile having been registered under the same identifier beforehand, which the test
    // does before it sets the data source.
    std::shared_ptr<platform::ui::CollectionViewCell> collectionViewCellForItemAtIndexPath(
        platform::ui::CollectionView& view, const platform::ui::IndexPath& ip) override {
        return view.dequeueReusableCellWithReuseIdentifier("Tile", ip);
    }
    void collectionViewDidSelectItemAtIndexPath(platform::ui::CollectionView&,
                                                const platform::ui::IndexPath& ip) override {
        selected.push_back(ip.item());
    }
    // A list rather than the last value, so a tap that selected twice would show. The test copies
    // it on the main queue.
    std::vector<std::int64_t> selected;
};

// An item of an application class is a collection item to the page, and a tap selects it.
TEST_F(WebUiActions, ATapOnACollectionItemSelectsIt) {
    auto tiles = std::make_shared<Tiles>();
    std::uint64_t second = 0;
    onMain([&] {
        auto collection = std::make_shared<platform::ui::CollectionView>(platform::ui::Rect(0, 0, 200, 60));
        collection->registerClass<Tile>("Tile");
        collection->setDataSource(tiles);
        collection->setDelegate(tiles);
        // Over everything else, so nothing covers it.
        screen->view()->addSubview(collection);
        // Laid out at once, so that the cells exist: the next line dereferences the cell of item 1
        // without a check.
        collection->layoutSubviews();
        // Section 0, item 1, the second tile. The identity is the number the page uses after a "v"
        // as the node's id.
        second = collection->cellForItemAtIndexPath(platform::ui::IndexPath{0, 1})->identity();
    });
    const std::string id = "v" + std::to_string(second);
    auto res = act(R"({"action":"tap","target":{"id":")" + id + R"("}})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    std::vector<std::int64_t> selected;
    onMain([&] { selected = tiles->selected; });
    EXPECT_EQ(selected, std::vector<std::int64_t>{1});

    // The screen as the reply left it.
    auto shown = body(client().Get("/api/screen", bearer()));
    // Keeps the loop from passing without having checked anything: if no node had the id, its
    // expectations would never run.
    bool listed = false;
    for (const auto& n : shown["nodes"]) {
        if (n["id"] != id) continue;
        listed = true;
        EXPECT_EQ(n["kind"], "CollectionViewCell");
        EXPECT_EQ(n["class"], "Tile");
    }
    EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace webuitest

namespace webuitest {
namespace {

// One row whose cell shows only views of its own: four labels in its content view.
class CustomRows : public platform::ui::TableViewDataSource {
public:
    std::int64_t tableViewNumberOfRowsInSection(platform::ui::TableView&, std::int64_t) override { return 1; }
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView&,
                                                                                const platform::ui::IndexPath&) override {
        // Built on the first request and handed out again afterwards, so the test can inspect the
        // very cell that was rendered. It stays null until the table asks for its row.
        if (!cell) {
            cell = std::make_shared<platform::ui::TableViewCell>();
            for (int i = 0; i < 4; ++i) {
                auto label = std::make_shared<platform::ui::Label>();
                label->setText("Part " + std::to_string(i));
                cell->contentView()->addSubview(label);
            }
        }
        return cell;
    }
    std::shared_ptr<platform::ui::TableViewCell> cell;
};

// Rendering a cell walks its content without making the standard label it never asked for (which
// would grow the list being walked).
TEST_F(WebUiActions, ACellWithOnlyItsOwnViewsRendersUnchanged) {
    auto rows = std::make_shared<CustomRows>();
    onMain([&] {
        auto table = std::make_shared<platform::ui::TableView>(platform::ui::Rect(0, 0, 200, 100),
                                                               platform::ui::TableViewStyle::Plain);
        table->setDataSource(rows);
        screen->view()->addSubview(table);
        table->reloadData();
        screen->log("render");
    });
    // The tap's reply reflects a finished render, so the screen read next was drawn with the new
    // table in it.
    ASSERT_TRUE(act(R"({"action":"tap","target":{"accessibilityIdentifier":"tap"}})"));
    auto shown = client().Get("/api/screen", bearer());
    ASSERT_TRUE(shown);
    // "Part 3" is the last of the four labels, so the walk went through the content view to its
    // end.
    EXPECT_NE(shown->body.find("Part 3"), std::string::npos);
    std::size_t subviews = 0;
    // Both starting values are the failing ones, so a block that did not run could not pass for a
    // good result.
    bool labelMade = true;
    onMain([&] {
        subviews = rows->cell->contentView()->subviews().size();
        // The accessor reports whether the label exists without making it, so the check does not
        // itself cause what it looks for.
        labelMade = rows->cell->textLabelIfMade() != nullptr;
    });
    // A fifth subview would mean that rendering had added something to the cell's content.
    EXPECT_EQ(subviews, 4u);
    EXPECT_FALSE(labelMade);
}

}  // namespace
}  // namespace webuitest

namespace webuitest {
namespace {

// A strip of views placed against each other takes its places from the first one's pins; views
// placed against each other both ways still render.
TEST_F(WebUiActions, ViewsPlacedAgainstASiblingTakeTheirPlaceFromIt) {
    std::string first, second, under;
    onMain([&] {
        auto strip = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 300, 300, 100));
        auto a = std::make_shared<platform::ui::Label>();
        auto b = std::make_shared<platform::ui::Label>();
        auto c = std::make_shared<platform::ui::Label>();
        a->setText("first");
        b->setText("second");
        c->setText("under");
        for (const auto& v : {a, b, c}) {
            // Turned off so that the anchors below decide the places, not constraints derived from
            // the labels' frames.
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
            strip->addSubview(v);
        }
        screen->view()->addSubview(strip);
        using platform::ui::Constraint;
        // Only a is fully fixed by the strip and by constants. b gets its left edge and c its top
        // edge from a, so those two can be worked out. The last two constraints make a loop
        // between b's right and c's left that contains no fixed value; resolving it has to stop
        // rather than recurse, and the expected pins do not depend on it.
        Constraint::activateConstraints({
            a->leftAnchor().constraintEqualToAnchor(strip->leftAnchor(), 10),
            a->topAnchor().constraintEqualToAnchor(strip->topAnchor(), 4),
            a->widthAnchor().constraintEqualToConstant(30),
            a->heightAnchor().constraintEqualToConstant(20),
            b->leftAnchor().constraintEqualToAnchor(a->rightAnchor(), 5),
            c->topAnchor().constraintEqualToAnchor(a->bottomAnchor(), 2),
            // Both ways: each asks the other, which must not ask back.
            c->leftAnchor().constraintEqualToAnchor(b->rightAnchor()),
            b->rightAnchor().constraintEqualToAnchor(c->leftAnchor()),
        });
        first = "v" + std::to_string(a->identity());
        second = "v" + std::to_string(b->identity());
        under = "v" + std::to_string(c->identity());
    });
    ASSERT_TRUE(act(R"({"action":"tap","target":{"accessibilityIdentifier":"tap"}})"));
    auto shown = body(client().Get("/api/screen", bearer()));
    std::map<std::string, json> pins;
    // Nodes without pins are left out. Looking one of them up later gives a null json, which fails
    // the comparison instead of throwing.
    for (const auto& n : shown["nodes"])
        if (n.contains("pins")) pins[n["id"]] = n["pins"];
    // a starts at 10 and is 30 wide, so its right edge is at 40; b stands 5 further on, at 45 from
    // the strip's left.
    EXPECT_EQ(pins[second]["left"], 45);
    // a starts at 4 and is 20 high, so its bottom is at 24; c lies 2 below it, at 26.
    EXPECT_EQ(pins[under]["top"], 26);
}

// Three titled rows; remembers what was picked and what the library delivered.
struct Wheel : platform::ui::PickerViewDataSource, platform::ui::PickerViewDelegate,
               platform::ui::ImagePickerControllerDelegate {
    std::int64_t numberOfComponentsInPickerView(platform::ui::PickerView&) override { return 1; }
    std::int64_t pickerViewNumberOfRowsInComponent(platform::ui::PickerView&, std::int64_t) override { return 3; }
    std::optional<std::string> pickerViewTitleForRow(platform::ui::PickerView&, std::int64_t row, std::int64_t) override {
        // at() throws for a row outside the list, so the three titles must agree with the row
        // count given above.
        return std::vector<std::string>{"Warm", "Cool", "Daylight"}.at(static_cast<std::size_t>(row));
    }
    void pickerViewDidSelectRow(platform::ui::PickerView&, std::int64_t row, std::int64_t) override { picked = row; }
    void imagePickerControllerDidFinishPickingMediaWithInfo(platform::ui::ImagePickerController&,
                                                            const platform::ui::ImagePickerInfo& info) override {
        delivered = info.mediaType;
    }
    // -1 is no valid row, so "never called" can be told from "row 0 picked".
    std::int64_t picked = -1;
    std::string delivered;
};

TEST_F(WebUiActions, APickerInPlaceOfAKeyboardIsShownWithItsTitlesAndPicked) {
    auto wheel = std::make_shared<Wheel>();
    std::string pickerId;
    onMain([&] {
        auto field = std::make_shared<platform::ui::TextField>();
        field->setFrame(platform::ui::Rect(0, 300, 200, 30));
        auto picker = std::make_shared<platform::ui::PickerView>();
        picker->setDataSource(wheel);
        picker->setDelegate(wheel);
        // The picker is not added to the view tree by the test. It is on the screen only as the
        // input view of the focused field, which is why focus decides whether the page can reach
        // it.
        field->setInputView(picker);
        screen->view()->addSubview(field);
        // A failed ASSERT in a lambda leaves the lambda alone, not the test. The id would then
        // stay empty, and the lookup of the node further down would fail.
        ASSERT_TRUE(field->becomeFirstResponder());
        pickerId = "v" + std::to_string(picker->identity());
    });
    ASSERT_TRUE(act(R"({"action":"tap","target":{"accessibilityIdentifier":"tap"}})"));  // the screen drawn anew
    auto shown = body(client().Get("/api/screen", bearer()));
    // Stays null when no node has the picker's id, which the assertion after the loop reports.
    json node;
    for (const auto& n : shown["nodes"])
        if (n["id"] == pickerId) node = n;
    ASSERT_FALSE(node.is_null()) << "the focused field's picker is drawn";
    // One inner list for each component; this wheel has one, hence the double brackets.
    EXPECT_EQ(node["choices"], json::parse(R"([["Warm", "Cool", "Daylight"]])"));
    auto res = act(R"({"action":"pick","target":{"id":")" + pickerId + R"("},"row":2})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    std::int64_t picked = -1;
    onMain([&] { picked = wheel->picked; });
    EXPECT_EQ(picked, 2);

    // Once the field lets go, the picker is neither drawn nor reachable.
    onMain([&] { platform::ui::Responder::currentFirstResponder()->resignFirstResponder(); });
    // The id was valid a moment ago, yet the answer is 404 and not 409: a picker that is no longer
    // on the screen counts as not found, not as blocked.
    res = act(R"({"action":"pick","target":{"id":")" + pickerId + R"("},"row":1})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << res->body;
}

TEST_F(WebUiActions, TheImagePickerOffersTheLibraryAndDeliversAnEntryAsItIs) {
    auto wheel = std::make_shared<Wheel>();
    // Index 0 is a well-formed request, so this 404 comes from the absent picker and not from the
    // index.
    EXPECT_EQ(act(R"({"action":"pickMedia","index":0})")->status, 404) << "no picker shown";
    onMain([&] {
        auto picker = std::make_shared<platform::ui::ImagePickerController>();
        picker->setDelegate(wheel);
        screen->presentViewController(picker, false, nullptr);
    });
    const auto& items = platform::ui::photoLibraryItems();
    // The first movie is searched for instead of assuming a position, so the test does not depend
    // on the order of the library.
    auto movie = std::find_if(items.begin(), items.end(),
                              [](const auto& i) { return i.mediaType == platform::ui::kImagePickerMediaTypeMovie; });
    ASSERT_NE(movie, items.end());
    // A missing or negative index is a malformed request and gets 400. A large one is well formed
    // and gets 200; for these requests just the status is checked.
    for (const auto& [request, status] : std::vector<std::pair<std::string, int>>{
             {R"({"action":"pickMedia"})", 400},
             {R"({"action":"pickMedia","index":-1})", 400},
             {R"({"action":"pickMedia","index":99})", 200}}) {
        auto res = act(request);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status) << request;
    }
    auto shown = client().Get("/api/screen", bearer());
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->body.find(movie->name + "|movie|"), std::string::npos);
    // The distance from the start of the list is the index the interface expects, so the library's
    // order and the page's numbering must be the same.
    auto res = act(R"({"action":"pickMedia","index":)" + std::to_string(movie - items.begin()) + "}");
    ASSERT_TRUE(res);
    EXPECT_EQ(body(res)["effect"], true);
    std::string delivered;
    onMain([&] { delivered = wheel->delivered; });
    EXPECT_EQ(delivered, platform::ui::kImagePickerMediaTypeMovie);
    // The picker is still there to cancel: delivering an entry does not dismiss it, and this
    // delegate does not do so either.
    EXPECT_EQ(body(act(R"({"action":"cancelMedia"})"))["effect"], true);
}

}  // namespace
}  // namespace webuitest

namespace webuitest {
namespace {

// A picker of three rows that remembers what was settled on.
class Choices : public platform::ui::PickerViewDataSource, public platform::ui::PickerViewDelegate {
public:
    std::int64_t numberOfComponentsInPickerView(platform::ui::PickerView&) override { return 1; }
    std::int64_t pickerViewNumberOfRowsInComponent(platform::ui::PickerView&, std::int64_t) override { return 3; }
    std::optional<std::string> pickerViewTitleForRow(platform::ui::PickerView&, std::int64_t row, std::int64_t) override {
        // The title carries the row number, so a list in the wrong order or with a row missing
        // shows up in the comparison.
        return std::string("Choice ") + std::to_string(row);
    }
    void pickerViewDidSelectRow(platform::ui::PickerView&, std::int64_t row, std::int64_t) override { picked = row; }
    std::int64_t picked = -1;
};

TEST_F(WebUiActions, APullRefreshesATableAndAPickersRowsAreListedAndPicked) {
    auto choices = std::make_shared<Choices>();
    std::shared_ptr<platform::ui::RefreshControl> refresh;
    // Captured by reference by the action below, which runs on the main queue; the test therefore
    // reads it through onMain as well.
    int pulls = 0;
    onMain([&] {
        auto table = std::make_shared<platform::ui::TableView>(platform::ui::Rect(0, 300, 200, 100),
                                                                platform::ui::TableViewStyle::Plain);
        table->setAccessibilityIdentifier("refreshing.table");
        refresh = std::make_shared<platform::ui::RefreshControl>();
        refresh->setAccessibilityIdentifier("refresh");
        // A pull is announced as ValueChanged, so an action registered for that event counts the
        // pulls that really reached the control.
        refresh->addAction("pulled", [&pulls](const auto&) { ++pulls; }, platform::ui::ControlEvent::ValueChanged);
        // The control is not added as a subview here; giving it to the table is what must bring it
        // onto the screen.
        table->setRefreshControl(refresh);
        auto picker = std::make_shared<platform::ui::PickerView>();
        picker->setFrame(platform::ui::Rect(0, 420, 200, 216));
        picker->setAccessibilityIdentifier("choices");
        picker->setDataSource(choices);
        picker->setDelegate(choices);
        screen->view()->addSubview(table);
        screen->view()->addSubview(picker);
    });
    // The control, or the table it belongs to.
    auto res = act(R"({"action":"pullToRefresh","target":{"accessibilityIdentifier":"refresh"}})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(body(res)["effect"], true);
    // Brings the control back to rest, so that the second pull starts from the same state as the
    // first.
    onMain([&] { refresh->endRefreshing(); });
    EXPECT_EQ(body(act(R"({"action":"pullToRefresh","target":{"accessibilityIdentifier":"refreshing.table"}})"))["effect"],
              true);
    // A picker exists and is visible but has nothing to pull, so the request is refused with a
    // reason.
    EXPECT_EQ(body(act(R"({"action":"pullToRefresh","target":{"accessibilityIdentifier":"choices"}})"))["reason"],
              "not a table");
    int pulled = 0;
    onMain([&] { pulled = pulls; });
    // One pull through the control and one through its table make two; the refused one on the
    // picker must not add a third.
    EXPECT_EQ(pulled, 2);

    auto shown = body(client().Get("/api/screen", bearer()));
    // Two flags, since the loop checks nothing by itself if either kind of node is absent from the
    // screen.
    bool control = false, listed = false;
    for (const auto& n : shown["nodes"]) {
        if (n["kind"] == "RefreshControl") control = true;
        if (n["kind"] == "PickerView") {
            listed = true;
            EXPECT_EQ(n["choices"], json::parse(R"([["Choice 0", "Choice 1", "Choice 2"]])"));
        }
    }
    EXPECT_TRUE(control) << "the table's refresh control is on the screen";
    EXPECT_TRUE(listed);
    // This picker stands in the view tree itself, so it can be named by its accessibility
    // identifier and needs no focused field.
    EXPECT_EQ(body(act(R"({"action":"pick","target":{"accessibilityIdentifier":"choices"},"row":2})"))["effect"], true);
    std::int64_t picked = -1;
    onMain([&] { picked = choices->picked; });
    EXPECT_EQ(picked, 2);
}

}  // namespace
}  // namespace webuitest
