// The simulated accessories through the front end: their state and the person's actions as JSON
// operations by accessory name, under the same access rules as the rest of the server.
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/UbiquityAccount.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/device/OperatorActions.h"
#include "platform/webui/Accessories.h"
#include "tests/platform/home/HomeTestSupport.h"
#include "tests/platform/webui/WebUiTestSupport.h"

namespace webuitest {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using platform::home::AccessorySimulator;
using platform::home::OperatorActions;

// Percent-encodes a name for use in a query string. Letters, digits and "-", "_", "." stay as they
// are, and every other byte becomes "%" and two hex digits: the space in "Vetrix Lightbulb" is
// 0x20 and comes out as "%20".
std::string encoded(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because isalnum takes no negative values other than EOF, and because c >> 4 has to
    // stay within 0 to 15 to index the digits. A byte of 0xC3 in a signed char would break both.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

class AccessoriesApiTest : public WebUiTest {
protected:
    // The simulator is one shared object for the process, so it is reset before the base fixture
    // sets up and again after that has torn down. Each test then starts from the same accessories,
    // whatever the one before it did.
    void SetUp() override {
        AccessorySimulator::shared().reset();
        WebUiTest::SetUp();
    }
    void TearDown() override {
        WebUiTest::TearDown();
        AccessorySimulator::shared().reset();
    }

    // Hands back the raw result, which is empty when no answer came, so callers check it before
    // they read the status.
    httplib::Result perform(const std::string& body) const {
        return client().Post("/api/accessories/act", bearer(), body, "application/json");
    }
    // Reads one accessory through the front end, by name or identifier. Anything but a 200 gives a
    // null value, which is not an object, so callers that read fields need an accessory that
    // exists.
    json stateOf(const std::string& name) const {
        auto res = client().Get("/api/accessory?name=" + encoded(name), bearer());
        if (!res || res->status != 200) return json();
        return json::parse(res->body, nullptr, false);
    }

    testsupport::TempDataRoot dataRoot;
    // Acts on the same simulator directly, without HTTP. The tests use it to get the expected
    // state and to make changes that no request has caused.
    OperatorActions hands{AccessorySimulator::shared()};
};

TEST_F(AccessoriesApiTest, TheListIsEverySimulatedAccessoryWithItsState) {
    auto res = client().Get("/api/accessories", bearer());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const json body = json::parse(res->body);
    const auto expected = hands.list();
    ASSERT_EQ(body["accessories"].size(), expected.size());
    // With an empty list the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(expected.empty());
    // Compares by position, so the front end has to keep the order in which the C++ interface
    // lists the accessories.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const json& a = body["accessories"][i];
        EXPECT_EQ(a["name"], expected[i].name);
        EXPECT_EQ(a["identifier"], expected[i].identifier);
        EXPECT_EQ(a["reachable"], expected[i].reachable);
        EXPECT_EQ(a["paired"], expected[i].paired);
        EXPECT_EQ(a["values"].size(), expected[i].values.size()) << expected[i].name;
    }
    const json bulb = stateOf("Vetrix Lightbulb");
    ASSERT_TRUE(bulb.is_object());
    bool brightness = false;
    // `brightness` becomes true if the characteristic is found and its value is a JSON number. A
    // missing characteristic and one without a numeric value both fail.
    for (const auto& v : bulb["values"])
        if (v["characteristic"] == "Brightness") brightness = v["value"].is_number();
    EXPECT_TRUE(brightness) << bulb.dump();
}

TEST_F(AccessoriesApiTest, RequestsThatCannotBeDoneAreRefusedNamingWhyAndChangeNothing) {
    struct Case {
        const char* what;
        std::string body;
        int status;
        // Text the error has to contain, so that the person learns which name, field or value was
        // refused.
        std::string inError;
    };
    // Something that does not exist gives 404, a malformed request 400, and a sound request that
    // the present state rules out 409. The huge boot time is 2^64 - 1, which fits an unsigned
    // 64-bit number but not a signed one. The name with markup has to come back unchanged in the
    // JSON error.
    const Case cases[] = {
        {"unknown accessory", R"({"accessory":"No Such Lamp","action":"powerCycle"})", 404, "No Such Lamp"},
        {"unknown accessory, change", R"({"accessory":"No Such Lamp","action":"changeValue","characteristic":"Brightness","value":1})",
         404, "No Such Lamp"},
        {"markup in the name", R"({"accessory":"<b>x</b>","action":"identify"})", 404, "<b>x</b>"},
        {"unknown characteristic", R"({"accessory":"Vetrix Lightbulb","action":"changeValue","characteristic":"CurrentDoorState","value":1})",
         404, "CurrentDoorState"},
        {"a value of the wrong kind",
         R"({"accessory":"Vetrix Lightbulb","action":"changeValue","characteristic":"Brightness","value":"bright"})", 400,
         "Brightness"},
        {"no value", R"({"accessory":"Vetrix Lightbulb","action":"changeValue","characteristic":"Brightness"})", 400,
         "value"},
        {"unknown action", R"({"accessory":"Vetrix Lightbulb","action":"explode"})", 400, "explode"},
        {"no accessory", R"({"action":"identify"})", 400, "accessory"},
        {"the name is not a text", R"({"accessory":7,"action":"identify"})", 400, "accessory"},
        {"negative boot time", R"({"accessory":"Vetrix Lightbulb","action":"powerCycle","bootTime":-1})", 400,
         "bootTime"},
        {"huge boot time", R"({"accessory":"Vetrix Lightbulb","action":"powerCycle","bootTime":18446744073709551615})",
         400, "bootTime"},
        {"an update without a revision", R"({"accessory":"Vetrix Lightbulb","action":"updateFirmware","change":"none"})",
         400, "revision"},
        {"an update of no known change",
         R"({"accessory":"Vetrix Lightbulb","action":"updateFirmware","revision":"2.0","change":"reflash"})", 400,
         "reflash"},
        {"an empty revision", R"({"accessory":"Vetrix Lightbulb","action":"updateFirmware","revision":"","change":"none"})",
         400, "revision"},
        {"not an object", R"(["Vetrix Lightbulb","identify"])", 400, "object"},
        {"not JSON", "powerCycle Vetrix Lightbulb", 400, "object"},
        // This server has no camera: it is never on.
        {"a label with no camera on", R"({"accessory":"Vetrix Lightbulb","action":"showLabel"})", 409,
         "No camera is on"},
        {"the label of an unknown accessory", R"({"accessory":"No Such Lamp","action":"showLabel"})", 404,
         "No Such Lamp"},
        // No reader session polls: the phone reads nothing.
        {"an NFC tap with no session", R"({"accessory":"Vetrix Lightbulb","action":"nfcTap"})", 409,
         "no NFC reader session is polling"},
    };
    // Taken once, before the first case, and compared after each one. A request that acted before
    // it was refused, such as a power cycle with a bad boot time, would change this text.
    const std::string before = stateOf("Vetrix Lightbulb").dump();
    for (const auto& c : cases) {
        auto res = perform(c.body);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
        // Parses without exceptions, so a reply that is not JSON fails the check below under the
        // name of its case instead of throwing.
        const json body = json::parse(res->body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << c.what;
        EXPECT_NE(body.value("error", "").find(c.inError), std::string::npos) << c.what << ": " << res->body;
        EXPECT_TRUE(stateOf("Vetrix Lightbulb").dump() == before) << c.what;
    }

    auto unknown = client().Get("/api/accessory?name=" + encoded("No Such Lamp"), bearer());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_NE(unknown->body.find("No Such Lamp"), std::string::npos);

    // The device takes no change without power: the person is told so.
    ASSERT_EQ(perform(R"({"accessory":"Vetrix Lightbulb","action":"unplug"})")->status, 200);
    // Name, characteristic and value are all valid here, so the answer is 409 and not 404 or 400:
    // what stands in the way is the state of the device.
    auto off = perform(R"({"accessory":"Vetrix Lightbulb","action":"changeValue","characteristic":"Brightness","value":5})");
    ASSERT_TRUE(off);
    EXPECT_EQ(off->status, 409) << off->body;
}

TEST_F(AccessoriesApiTest, ActionsTakeTheAccessoryByNameOrIdentifierAndAnswerItsNewState) {
    struct Case {
        const char* body;
        const char* field;
        bool expected;
        bool atOnce;  // else after the boot, on the platform clock
    };
    // The order matters, since each pair undoes itself: comeBack follows goUnreachable and plug
    // follows unplug. The second of each pair uses the identifier, which shows that both forms
    // reach the same accessory.
    const Case cases[] = {
        {R"({"accessory":"Vetrix Lightbulb","action":"goUnreachable"})", "reachable", false, true},
        {R"({"accessory":"lightbulb","action":"comeBack"})", "reachable", true, true},
        {R"({"accessory":"Vetrix Lightbulb","action":"unplug"})", "poweredOn", false, true},
        {R"({"accessory":"lightbulb","action":"plug","bootTime":0})", "poweredOn", true, false},
    };
    for (const auto& c : cases) {
        auto res = perform(c.body);
        ASSERT_TRUE(res) << c.body;
        ASSERT_EQ(res->status, 200) << c.body << ": " << res->body;
        const json body = json::parse(res->body);
        // The reply gives the full name even when the request used "lightbulb".
        EXPECT_EQ(body["accessory"]["name"], "Vetrix Lightbulb");
        if (c.atOnce) {
            EXPECT_EQ(body["accessory"][c.field], c.expected) << c.body;
        } else {
            // The default is the opposite of the expected value, so a missing field keeps the wait
            // going and is not taken for success. Even a boot time of 0 ends on the clock and not
            // within the request, hence the wait.
            EXPECT_TRUE(testsupport::waitUntil([&] { return stateOf("lightbulb").value(c.field, !c.expected) == c.expected; },
                                               c.body));
        }
    }

    auto changed = perform(
        R"({"accessory":"Vetrix Lightbulb","action":"changeValue","characteristic":"Brightness","value":42})");
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->status, 200) << changed->body;
    // Reads the value back through the C++ interface, so the check does not depend on the front
    // end reporting its own change correctly.
    auto state = hands.state("Vetrix Lightbulb");
    ASSERT_TRUE(state);
    bool seen = false;
    for (const auto& v : state->values)
        if (v.characteristic == "Brightness") seen = v.value == platform::foundation::Value(42);
    EXPECT_TRUE(seen);

    // A firmware update reboots it with the new revision.
    auto updated = perform(
        R"({"accessory":"Vetrix Lightbulb","action":"updateFirmware","revision":"2.0.1","change":"addService","bootTime":0})");
    ASSERT_TRUE(updated);
    ASSERT_EQ(updated->status, 200) << updated->body;
    // The update answers before the boot is over, and the state below is read when the accessory
    // is powered again.
    EXPECT_TRUE(testsupport::waitUntil([&] { return stateOf("lightbulb").value("poweredOn", false); }, "the boot"));
    bool revised = false, battery = false;
    const auto rebooted = hands.state("Vetrix Lightbulb");
    ASSERT_TRUE(rebooted);
    for (const auto& v : rebooted->values) {
        // Keeps a match from any earlier value, as the version and the battery appear in different
        // entries. The revision shows that the update took hold, and the Battery service shows
        // that its "addService" change did.
        revised = revised || (v.characteristic == "Firmware Version" && v.value == platform::foundation::Value("2.0.1"));
        battery = battery || v.service == "Battery";
    }
    EXPECT_TRUE(revised);
    EXPECT_TRUE(battery);
}

TEST_F(AccessoriesApiTest, AWaitingListRequestAnswersWhenAnAccessoryChanges) {
    auto first = client().Get("/api/accessories", bearer());
    ASSERT_TRUE(first);
    // The number a client sends back as `since`, to ask for news later than what it has seen.
    const uint64_t revision = json::parse(first->body)["revision"];

    // Nothing changes: the wait runs out and the revision stays.
    auto quiet = client().Get("/api/accessories?since=" + std::to_string(revision) + "&wait=200", bearer());
    ASSERT_TRUE(quiet);
    EXPECT_EQ(json::parse(quiet->body)["revision"], revision);

    // The request blocks until something changes, so it runs on a thread of its own while the test
    // makes the change.
    auto waiting = std::async(std::launch::async, [&] {
        return client().Get("/api/accessories?since=" + std::to_string(revision) + "&wait=10000", bearer());
    });
    // Gives the request time to arrive and start waiting. If it came after the change it would be
    // answered at once, and the test would pass without having tried the wake-up.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(hands.goUnreachable("Vetrix Lightbulb"));  // as the C++ interface does it: no request
    // The limit of 5 s is below the 10 s the request may wait, so an answer in time comes from the
    // change and not from the wait running out.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "the change did not end the wait";
    auto res = waiting.get();
    ASSERT_TRUE(res);
    const json body = json::parse(res->body);
    EXPECT_GT(body["revision"].get<uint64_t>(), revision);
    for (const auto& a : body["accessories"]) {
        if (a["name"] == "Vetrix Lightbulb") {
            EXPECT_EQ(a["reachable"], false);
        }
    }
}

TEST_F(AccessoriesApiTest, ThePhonesRadioIsSwitchedAndShownWithTheList) {
    auto first = client().Get("/api/accessories", bearer());
    ASSERT_TRUE(first);
    EXPECT_EQ(json::parse(first->body)["radio"], "on");
    uint64_t revision = json::parse(first->body)["revision"];
    // The two refused rows expect "unsupported", the state left by the row before them, which
    // shows that a refusal changes nothing. The last row switches the radio back on.
    const struct {
        const char* body;
        int status;
        const char* radio;
    } cases[] = {
        {R"({"action":"setRadio","state":"off"})", 200, "off"},
        {R"({"action":"setRadio","state":"unsupported"})", 200, "unsupported"},
        {R"({"action":"setRadio","state":"sideways"})", 400, "unsupported"},
        {R"({"action":"setRadio"})", 400, "unsupported"},
        {R"({"action":"setRadio","state":"on"})", 200, "on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto res = perform(c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(json::parse(res->body)["radio"], c.radio);
        }
        // Checked for the refused rows as well, against the state inside the process and not just
        // the reply.
        EXPECT_EQ(platform::webui::AccessoriesApi::radio(), c.radio);
        // A switch is a new revision of the list, which carries it.
        auto list = client().Get("/api/accessories?since=" + std::to_string(revision) + "&wait=0", bearer());
        ASSERT_TRUE(list);
        const json body = json::parse(list->body);
        EXPECT_EQ(body["radio"], c.radio);
        if (c.status == 200) {
            EXPECT_GT(body["revision"].get<uint64_t>(), revision);
        }
        // Moves on to the latest revision, so each switch has to raise the number anew. Compared
        // with the first revision, a single rise would satisfy all later rows.
        revision = body["revision"];
    }
}

TEST_F(AccessoriesApiTest, TheAccessoryOperationsKeepTheServersAccessRules) {
    // The expected Host and Origin contain the port, so the headers can be built once the server
    // is running.
    const std::string port = std::to_string(server->port());
    struct Case {
        const char* what;
        httplib::Headers headers;
        // The two columns differ for the foreign origin, which may read with a valid token (200)
        // but may not act (403).
        int status;  // of the action; reading needs no Origin check
        int readStatus;
    };
    const std::string token = "Bearer " + server->token();
    const Case cases[] = {
        {"no token", {{"Host", "127.0.0.1:" + port}}, 401, 401},
        {"wrong token", {{"Host", "127.0.0.1:" + port}, {"Authorization", "Bearer " + std::string(64, '0')}}, 401, 401},
        {"foreign host", {{"Host", "evil.example:" + port}, {"Authorization", token}}, 403, 403},
        {"foreign origin", {{"Host", "127.0.0.1:" + port}, {"Authorization", token}, {"Origin", "http://evil.example"}},
         403, 200},
        {"own origin", {{"Host", "127.0.0.1:" + port}, {"Authorization", token}, {"Origin", "http://127.0.0.1:" + port}},
         200, 200},
    };
    for (const auto& c : cases) {
        // Puts the lightbulb back within reach before each case, so that going unreachable is a
        // visible change every time.
        ASSERT_TRUE(hands.comeBack("Vetrix Lightbulb"));
        auto res = client().Post("/api/accessories/act", c.headers,
                                 R"({"accessory":"Vetrix Lightbulb","action":"goUnreachable"})", "application/json");
        ASSERT_TRUE(res) << c.what;
        // The accessory is still reachable after a refusal and unreachable after a 200, so one
        // comparison covers both outcomes.
        EXPECT_EQ(res->status, c.status) << c.what;
        // A refused request changed nothing.
        EXPECT_EQ(hands.state("Vetrix Lightbulb")->reachable, c.status != 200) << c.what;
        // The page and its script are under the same rules as the data: without the token they
        // answer 401 too.
        for (const char* path : {"/api/accessories", "/api/accessory?name=lightbulb", "/accessories", "/accessories.js"}) {
            auto get = client().Get(path, c.headers);
            ASSERT_TRUE(get) << path;
            EXPECT_EQ(get->status, c.readStatus) << c.what << " " << path;
            if (get->status == 200) {
                EXPECT_NE(get->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
            }
        }
    }
}

// With the home framework as the controller: what the person does reaches it as a device's would.
class AccessoriesWithHomeTest : public AccessoriesApiTest {
protected:
    // Builds up in the order the framework needs: homes loaded, a home added, the lightbulb found
    // by the browser, then paired with it. The characteristic is looked up last, because the test
    // reads it from the paired accessory. A step that fails stops the set-up there.
    void SetUp() override {
        AccessoriesApiTest::SetUp();
        managerDelegate = std::make_shared<hometest::ManagerDelegate>();
        manager = platform::home::DXHomeManager::make(managerDelegate);
        ASSERT_TRUE(testsupport::waitUntil([&] { return managerDelegate->updates.load() > 0; }, "homes loaded"));
        // Shared with the completion handler, which captures it by value, so the result has
        // somewhere to go even if the handler runs after the wait has given up.
        auto added = testsupport::Outcome<std::shared_ptr<platform::home::DXHome>>::make();
        manager->addHomeWithName("Test Home", [added](std::shared_ptr<platform::home::DXHome> h,
                                                      std::optional<platform::foundation::Error>) { added->set(h); });
        home = added->wait().value_or(nullptr);
        ASSERT_TRUE(home);
        auto browser = platform::home::DXAccessoryBrowser::make();
        browser->startSearchingForNewAccessories();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                for (const auto& a : browser->discoveredAccessories())
                    if (a->name() == "Vetrix Lightbulb") bulb = a;
                return bulb != nullptr;
            },
            "the browser offers the lightbulb"));
        browser->stopSearchingForNewAccessories();
        auto paired = hometest::outcome();
        // Takes the setup code from the simulator's own description, so pairing does not depend on
        // a code written into the test.
        home->addAccessory(bulb, AccessorySimulator::shared().description("lightbulb")->setupCode,
                           paired->completion(paired));
        ASSERT_TRUE(hometest::await(paired, "pairing"));
        ASSERT_FALSE(paired->error);
        for (const auto& s : bulb->services())
            for (const auto& c : s->characteristics())
                if (c->characteristicType() == platform::home::DXCharacteristicTypeBrightness) brightness = c;
        ASSERT_TRUE(brightness);
    }
    // Lets queued framework work and pending writes finish while the home objects and the
    // simulator are still there. The objects are then released from the characteristic up to the
    // manager, before the base resets the simulator.
    void TearDown() override {
        hometest::drainFrameworkQueue();
        platform::home::HomeJson::flushWrites();
        brightness.reset();
        bulb.reset();
        home.reset();
        manager.reset();
        AccessoriesApiTest::TearDown();
    }
    // Starts a read and returns without waiting, so a test can change things while the read is
    // pending. The outcome is shared with the handler and can be awaited later.
    std::shared_ptr<hometest::Outcome> read() {
        auto o = hometest::outcome();
        brightness->readValueWithCompletionHandler(o->completion(o));
        return o;
    }

    // As a member it exists before SetUp runs, so loading, browsing and pairing already happen
    // under the manual clock.
    platform::dispatch::ManualClockScope clock;
    std::shared_ptr<hometest::ManagerDelegate> managerDelegate;
    std::shared_ptr<platform::home::DXHomeManager> manager;
    std::shared_ptr<platform::home::DXHome> home;
    std::shared_ptr<platform::home::DXAccessory> bulb;
    std::shared_ptr<platform::home::DXCharacteristic> brightness;
};

TEST_F(AccessoriesWithHomeTest, APowerCycleFailsAWaitingReadAsUnreachableThenReadsSucceed) {
    // The accessory takes 5 s to answer this read; its power goes in the meantime.
    AccessorySimulator::shared().setScript("lightbulb", platform::home::SimOperation::Read,
                                           platform::home::SimScript{5s, std::nullopt, true, 1});
    // Started before the power cycle on purpose: this read has to be pending when the power goes.
    auto waiting = read();
    auto res = perform(R"({"accessory":"Vetrix Lightbulb","action":"powerCycle","bootTime":2000})");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(json::parse(res->body)["accessory"]["reachable"], false);

    // One second into a boot of 2000 ms the accessory is still off, so a new read made now has to
    // fail.
    clock.advance(1s);
    auto whileOff = read();
    ASSERT_TRUE(hometest::await(whileOff, "read while off"));
    EXPECT_EQ(whileOff->code(), platform::home::DXErrorAccessoryNotReachable);
    // Brings the total to 5 s, the moment at which the scripted answer would have been due had the
    // power stayed on.
    clock.advance(4s);  // booted at 2 s; the waiting read's answer went with the power
    ASSERT_TRUE(hometest::await(waiting, "the waiting read"));
    EXPECT_EQ(waiting->code(), platform::home::DXErrorAccessoryNotReachable);
    // One call in all: the handler is not called for the failure and then again for an answer at 5
    // s.
    EXPECT_EQ(waiting->calls.load(), 1);

    ASSERT_TRUE(testsupport::waitUntil([&] { return stateOf("Vetrix Lightbulb").value("reachable", false); },
                                       "the accessory reachable again"));
    // The framework keeps its own view of reachability and may follow later than the simulator's
    // state, so each is waited for before the next read.
    ASSERT_TRUE(testsupport::waitUntil([&] { return bulb->isReachable(); }, "the framework sees it back"));
    auto after = read();
    ASSERT_TRUE(hometest::await(after, "read after the power came back"));
    EXPECT_FALSE(after->error);
}

TEST_F(AccessoriesApiTest, TheControllerPanelShowsInvitationsAndTakesTheControllersActions) {
    using platform::home::DXHome;
    using platform::home::DXHomeManager;
    // Controller A adds a home and invites; controller B (another account) is signed in.
    auto a = DXHomeManager::make();
    // A second controller in the same process under another account, so that there is somebody to
    // accept the invitation.
    auto b = DXHomeManager::makeForAccount("b@vetrix.test");
    auto added = testsupport::Outcome<std::shared_ptr<DXHome>>::make();
    a->addHomeWithName("Panel Home", [added](std::shared_ptr<DXHome> h, auto) { added->set(h); });
    auto home = added->wait().value_or(nullptr);
    ASSERT_TRUE(home);
    auto invited = testsupport::Outcome<void>::make();
    home->manageUsersWithCompletionHandler([invited](auto) { invited->set(); });
    // The invitation has to have been made before the panel is read, as the test expects exactly
    // one there.
    ASSERT_TRUE(invited->wait());

    auto act = [&](const std::string& body) { return client().Post("/api/controller/act", bearer(), body, "application/json"); };
    // Uses EXPECT, because ASSERT returns without a value and cannot stand in a function that
    // returns JSON. On failure the null result carries on to the checks that follow.
    auto panel = [&] {
        auto res = client().Get("/api/controller", bearer());
        EXPECT_TRUE(res && res->status == 200) << (res ? std::to_string(res->status) + " " + res->body : "no answer");
        return res && res->status == 200 ? json::parse(res->body) : json();
    };
    json before = panel();
    EXPECT_EQ(before["account"], a->account());
    EXPECT_EQ(before["signedIn"], true);
    EXPECT_EQ(before["manageUsers"], "invite");
    ASSERT_EQ(before["invitations"].size(), 1u) << before.dump();
    EXPECT_EQ(before["invitations"][0]["home"], "Panel Home");
    EXPECT_EQ(before["invitations"][0]["to"], "b@vetrix.test");

    struct Case {
        const char* body;
        int status;
        // Searched for in the raw reply, so the entries rely on JSON written without spaces, as in
        // "signedIn":false.
        const char* inReply;  // in the error, or in the panel answered
    };
    // The rows run in order and build on each other. The first accepts the one invitation, so the
    // second finds none and gets 409. Signing out comes before signing in, and the resident
    // controller is set up before it is removed.
    const Case cases[] = {
        {R"({"action":"acceptInvitation","account":"b@vetrix.test"})", 200, "\"invitations\":[]"},
        {R"({"action":"acceptInvitation"})", 409, "No invitation is waiting"},
        {R"({"action":"signOut"})", 200, "\"signedIn\":false"},
        {R"({"action":"signIn"})", 200, "\"signedIn\":true"},
        {R"({"action":"manageUsers","choice":"remove"})", 200, "\"manageUsers\":\"remove\""},
        {R"({"action":"manageUsers","choice":"shout"})", 400, "shout"},
        {R"({"action":"manageUsers"})", 400, "choice"},
        {R"({"action":"setWiFi","state":"off"})", 200, "\"wifi\":false"},
        {R"({"action":"setWiFi","state":"dim"})", 400, "setWiFi"},
        {R"({"action":"setUpResidentController"})", 200, "\"residentController\":true"},
        {R"({"action":"removeResidentController"})", 200, "\"residentController\":false"},
        {R"({"action":"setWiFi","state":"on"})", 200, "\"wifi\":true"},
        {R"({"action":"acceptInvitation","account":7})", 400, "account"},
        {R"({"action":"selfDestruct"})", 404, "unknown action: selfDestruct"},
        {R"({"account":"b@vetrix.test"})", 400, "action"},
        {R"(["signOut"])", 400, "object"},
    };
    for (const auto& c : cases) {
        auto res = act(c.body);
        ASSERT_TRUE(res) << c.body;
        EXPECT_EQ(res->status, c.status) << c.body << ": " << res->body;
        EXPECT_NE(res->body.find(c.inReply), std::string::npos) << c.body << ": " << res->body;
    }
    EXPECT_EQ(b->homes().size(), 1u) << "B sees the home it accepted";
    // The "remove" choice is still in force, so the two refused manageUsers requests after it did
    // not replace it.
    EXPECT_EQ(AccessorySimulator::shared().manageUsersAction(), platform::home::SimManageUsers::RemoveUser);
    EXPECT_FALSE(platform::foundation::ubiquityIdentityToken().isNull());
    // Signing out through the panel has to clear the identity token that the rest of the process
    // sees, not just the panel's own flag.
    ASSERT_EQ(act(R"({"action":"signOut"})")->status, 200);
    EXPECT_TRUE(platform::foundation::ubiquityIdentityToken().isNull());
    // The account is not part of the fixture's objects, so it is signed in again here and does not
    // stay signed out for later tests.
    platform::foundation::UbiquityAccount::signIn();
    // This fixture's own TearDown does not flush, unlike the one used with the home framework, so
    // the writes caused by adding and sharing the home are finished here.
    platform::home::HomeJson::flushWrites();
}

}  // namespace
}  // namespace webuitest
