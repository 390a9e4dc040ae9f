// The second controller: A's requests reach B's responder, B's engine acts on the shared
// accessory, and B's reply comes back to A.
#include <gtest/gtest.h>

#include <regex>

#include "app/engine/EngineNumbers.h"
#include "app/run/PeerRequestResponder.h"
#include "app/testcases/functional/RemoteRequests.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/runmodule/TwoControllerFixture.h"

namespace twocontroller {
namespace {

using vetrix::PeerRequestResponder;

// Fixture in which A and B share one home, so a request sent through A's manager is carried out by
// B's engine and the answer is read from A's tap. Tests build a request with onAccessory, pass it
// to exchange and compare the lines that come back. The accessory and home objects held here serve
// A's side; B's own objects are looked up by identifier, as powerStateOnB does.
class SecondControllerTest : public TwoControllerFixture {
protected:
    void SetUp() override {
        TwoControllerFixture::SetUp();
        home = shareHome();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use home and
        // accessoryA without checking them again.
        ASSERT_TRUE(home && accessoryA);
        // Throws away what the tap gathered while the home was being shared; otherwise the first
        // exchange would return those replies with its own.
        a.tap->takeReplies();
    }
    void TearDown() override {
        // The operation table is shared by the whole process. An operation left under this
        // selector would be found by a later test, while the table test expects writeAccessory to
        // have none. The entered lambda also holds B's engine, so it goes before the base class
        // takes the controllers down.
        vetrix::EngineOperations::shared().remove(PeerRequestResponder::kWriteAccessorySelector);
        TwoControllerFixture::TearDown();
    }

    // Sends `request` from A, lets both sides run, and answers the replies A heard, as lines.
    std::vector<std::string> exchange(const Dictionary& request) {
        // Sending, settling and collecting must keep this order: the reply exists once both sides
        // have run. An empty result therefore means that A heard nothing, which the rows for
        // ignored requests rely on.
        a.manager->sendMessageToPeers(request);
        settle();
        std::vector<std::string> lines;
        for (const auto& r : a.tap->takeReplies()) lines.push_back(replyLine(r));
        return lines;
    }
    // Builds a complete, valid request, so that a test names just the fields it wants to differ.
    Dictionary onAccessory(const char* operation, Dictionary more = {}) const {
        Dictionary d{{"responseRequest", Value(operation)},
                     {"accessoryName", Value(accessoryA->name())},
                     {"password", Value("10120030")},
                     {"home", Value(home->name())},
                     {"homeUUID", Value(home->uniqueIdentifier())},
                     {"accessoryUUID", Value(accessoryA->uniqueIdentifier())},
                     {"tcName", Value("TCX001")},
                     {"expectedResult", Value("SUCCESS")},
                     {"timeout", Value(30)}};
        // Replaces a default or adds a key, so {"accessoryName", "Nobody"} wins over the real name
        // and even responseRequest can be swapped for a number. It can't remove a key: a null
        // value is stored as an entry.
        for (auto& [k, v] : more) d[k] = v;
        return d;
    }
    // B's object for the lightbulb's power state, and its identifier.
    std::shared_ptr<platform::home::DXCharacteristic> powerStateOnB() const {
        // The same identifiers find the home and accessory on B because the home is shared. The
        // home comes first, since the accessory lookup takes it as an argument. Callers assert the
        // result before using it.
        auto homeB = b.engine->findHomeWithUUID(home->uniqueIdentifier());
        auto accessoryB = b.engine->findAccessoryWithUUID(accessoryA->uniqueIdentifier(), homeB);
        return characteristicOf(accessoryB, platform::home::DXCharacteristicTypePowerState);
    }

    std::shared_ptr<platform::home::DXHome> home;
};

// Each operation in the table: its reply (or none), and the global-settings switch back to what it
// was before the request, on or off.
TEST_F(SecondControllerTest, EachOperationOfTheTableIsAnsweredAsItsRowSays) {
    const std::string failed = PeerRequestResponder::kOperationFailed;
    struct Case {
        const char* what;
        Dictionary request;
        std::vector<std::string> replies;
    };
    // The reply lists are compared whole, so an extra reply fails a row just as a missing one
    // does, and {} demands silence. Success is the reply name, a colon and a blank with nothing
    // after it. The reply name may differ from the operation: readInformationService is answered
    // as funcTCB047-ReadInformationService.
    const Case cases[] = {
        {"identify", onAccessory("funcTCF024"), {"funcTCF024: "}},
        {"identify of a missing accessory", onAccessory("funcTCF024", {{"accessoryName", Value("Nobody")}}),
         {"funcTCF024: " + std::string(VTDDomora::kIdentifyNotFoundText)}},
        {"home manager", onAccessory("setupHomeManager"), {"setupHomeManager: "}},
        {"home manager for TCF034", onAccessory("funcTCF034"), {"funcTCF034: "}},
        {"read", onAccessory("readInformationService"), {"funcTCB047-ReadInformationService: "}},
        {"read by its reply name", onAccessory("funcTCB047-ReadInformationService"),
         {"funcTCB047-ReadInformationService: "}},
        {"read of an unknown accessory", onAccessory("readInformationService", {{"accessoryUUID", Value("nope")}}),
         {"funcTCB047-ReadInformationService: " + std::string(PeerRequestResponder::kReadInformationFailed)}},
        {"rename of an unknown accessory", onAccessory("changeAccessoryName", {{"accessoryUUID", Value("nope")}}),
         {"changeAccessoryName: " + failed}},
        {"invitation with no one on B to ask", onAccessory("inviteUser"), {"inviteUser: " + failed}},
        {"write of the accessory, whose operation is not entered", onAccessory("writeAccessory"),
         {"writeAccessory: " + failed}},
        {"a write to no characteristic", onAccessory("funcTCF031", {{"characteristicUUID", Value("nope")}}), {}},
        {"a name in other letter case", onAccessory("SetupHomeManager"), {}},
        {"an unknown name", onAccessory("fooBar"), {}},
        {"a name that is not a text", onAccessory("x", {{"responseRequest", Value(5)}}), {}},
    };
    // Both starting values are needed: code that left the switch at one fixed value after a
    // request would still pass one of the two rounds.
    for (const bool before : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (before ? ", switch on" : ", switch off"));
            // Set again for each row, so a switch left wrong by one row can't carry over into the
            // next.
            trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(before);
            EXPECT_EQ(exchange(c.request), c.replies);
            EXPECT_EQ(trelmo::DMGlobalData::sharedInstance().globalSettingsEnabled(), before);
        }
    }
    // Several rows end in the same fixed failure text. This log line shows that writeAccessory
    // failed because nothing was entered under its selector.
    EXPECT_TRUE(log.contains("Peer request writeAccessory: no operation " +
                             std::string(PeerRequestResponder::kWriteAccessorySelector)));
    // The setup code is in all 14 requests, each sent twice, so the scan covers the log of 28
    // exchanges, refused and ignored ones included.
    for (const auto& r : log.records())
        EXPECT_EQ(r.message.find("10120030"), std::string::npos) << "the setup code was logged: " << r.message;
}

TEST_F(SecondControllerTest, ARenameGivesANewNameOfFourDigitsNotStartingWithZero) {
    EXPECT_EQ(exchange(onAccessory("changeAccessoryName")), std::vector<std::string>{"changeAccessoryName: "});
    // B's engine did the renaming, yet the name is read from A's object, so the change must also
    // have come across the shared home. Names from iAccessory1000 to iAccessory9999 match.
    EXPECT_TRUE(std::regex_match(accessoryA->name(), std::regex("iAccessory[1-9][0-9]{3}"))) << accessoryA->name();
    // One good name could be luck. If numbers were drawn evenly from 0 to 9999, one in ten would
    // fall below 1000, and 200 draws would almost surely show it.
    for (int i = 0; i < 200; ++i) {
        const auto name = PeerRequestResponder::newAccessoryName();
        ASSERT_TRUE(std::regex_match(name, std::regex("iAccessory[1-9][0-9]{3}"))) << name;
    }
}

// What an entered operation is handed, with the switch off while it runs, and how its answer
// becomes the reply.
TEST_F(SecondControllerTest, AnEnteredOperationGetsTheRequestsTextsAndItsFailureIsTheFixedText) {
    struct Seen {
        std::vector<Value> arguments;
        bool switchOn = true;
    };
    // The lambda stays in the shared table until TearDown, after this body has returned, so what
    // it writes to is held by shared pointers and not by references to locals.
    auto seen = std::make_shared<std::vector<Seen>>();
    auto fail = std::make_shared<bool>(false);
    vetrix::EngineOperations::shared().add(
        PeerRequestResponder::kWriteAccessorySelector,
        [seen, fail, engineB = b.engine](VTDDomora& engine, const vetrix::EngineOperations::Arguments& a)
            -> std::optional<Response> {
            // EXPECT is required here: a gtest ASSERT returns without a value, which doesn't
            // compile in a lambda that returns an optional.
            EXPECT_EQ(&engine, engineB.get()) << "not B's engine";
            // The switch is back at its old value by the time a request is finished, so its state
            // has to be noted from inside the operation.
            seen->push_back({a, trelmo::DMGlobalData::sharedInstance().globalSettingsEnabled()});
            if (*fail) return VTDDomora::errorResponseWithMessage("the engine's own words");
            return std::nullopt;
        });
    struct Case {
        const char* what;
        Dictionary more;
        bool fails;
        std::vector<Value> arguments;  // accessory, home, test case, expectSuccess
        const char* reply;
    };
    const Value acc(accessoryA->uniqueIdentifier()), hom(home->uniqueIdentifier());
    // The expectation becomes true for exactly "SUCCESS"; "success" in lower case arrives as
    // false. A field that is missing or not a text arrives as an empty text, as the number 7 does
    // for the accessory. Where the operation fails, the reply carries the fixed text and not the
    // engine's own words.
    const Case cases[] = {
        {"success expected", {}, false, {acc, hom, Value("TCX001"), Value(true)}, "writeAccessory: "},
        {"failure expected", {{"expectedResult", Value("FAILURE")}}, false, {acc, hom, Value("TCX001"), Value(false)},
         "writeAccessory: "},
        {"lower-case expectation", {{"expectedResult", Value("success")}}, true, {acc, hom, Value("TCX001"), Value(false)},
         "writeAccessory: Operation failed"},
        {"texts missing or not texts",
         {{"accessoryUUID", Value(7)}, {"tcName", Value()}},
         true,
         {Value(""), hom, Value(""), Value(true)},
         "writeAccessory: Operation failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen->clear();
        *fail = c.fails;
        auto request = onAccessory("writeAccessory", c.more);
        // onAccessory can add or replace but not remove, so a null in the table marks a key to
        // drop. In the last row this takes tcName out of the request before it is sent.
        std::erase_if(request, [](const auto& entry) { return entry.second.isNull(); });  // null: leave the key out
        EXPECT_EQ(exchange(request), std::vector<std::string>{c.reply});
        // Proves that the operation ran once for the request, and guards the [0] below when it
        // didn't run.
        ASSERT_EQ(seen->size(), 1u);
        EXPECT_EQ((*seen)[0].arguments, c.arguments);
        EXPECT_FALSE((*seen)[0].switchOn) << "the switch was on while the operation ran";
    }
}

// funcTCF031: the responder sends nothing itself; the engine's write replies when it completes.
TEST_F(SecondControllerTest, TheWriteTogglesTheCachedValueAndReplies) {
    auto power = powerStateOnB();
    ASSERT_TRUE(power);
    struct Case {
        Value cached;
        const char* password;
        std::int64_t written;
    };
    // A cached value that counts as 1 is written as 0, and the other rows are written as 1: 1 and
    // true give 0, while 0, 2 and no value give 1. The empty and the wrong setup code change
    // neither the write nor the reply.
    const Case cases[] = {
        {Value(1), "10120030", 0}, {Value(0), "10120030", 1}, {Value(2), "", 1}, {Value(), "wrong", 1}, {Value(true), "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("cached " + c.cached.description() + ", setup code \"" + c.password + "\"");
        // Sets the starting point on B's object, the one the toggle reads, so a row doesn't depend
        // on what the row before it wrote.
        power->setCachedValueInternal(c.cached);
        EXPECT_EQ(exchange(onAccessory("funcTCF031", {{"characteristicUUID", Value(power->uniqueIdentifier())},
                                                      {"password", Value(c.password)}})),
                  std::vector<std::string>{"funcTCF031: "});
        EXPECT_EQ(vetrix::integerValue(power->value()), c.written);
    }
}

TEST_F(SecondControllerTest, AnUnreachableAccessoryGivesTheWriteAndIdentifyErrors) {
    auto power = powerStateOnB();
    ASSERT_TRUE(power);
    platform::home::OperatorActions hands(platform::home::AccessorySimulator::shared());
    ASSERT_TRUE(hands.goUnreachable(accessoryA->name()));
    const auto write =
        exchange(onAccessory("funcTCF031", {{"characteristicUUID", Value(power->uniqueIdentifier())}}));
    ASSERT_EQ(write.size(), 1u);
    // rfind with position 0 can match at the very start alone, so this is a prefix test. The rest
    // of the error description is left open.
    EXPECT_EQ(write[0].rfind("funcTCF031: Error writing to characteristic: Error Domain=", 0), 0u) << write[0];
    const auto identify = exchange(onAccessory("funcTCF024"));
    ASSERT_EQ(identify.size(), 1u);
    EXPECT_EQ(identify[0].rfind("funcTCF024: Write Identify Error: Error Domain=", 0), 0u) << identify[0];
}

// The whole way round: A's check asks, B's engine acts on the shared accessory, B's reply releases
// A with the outcome it reports.
TEST_F(SecondControllerTest, ARemoteCheckOnATakesItsOutcomeFromB) {
    struct Case {
        const char* operation;
        const char* expect;
        bool unreachable;
        const char* failure;
    };
    // The expectation goes to A's check and on to B. In the third row B's read fails against an
    // expected success, so B answers with a failure text and A reports "Unexpected failure."
    const Case cases[] = {
        {"readInformationService", "SUCCESS", false, "(passed)"},
        {"changeAccessoryName", "SUCCESS", false, "(passed)"},
        {"readInformationService", "SUCCESS", true, "Unexpected failure."},
        // B's read judges its own outcome against the expectation: a failed read that was expected
        // to fail passes there, so B answers "" and A sees a success.
        {"readInformationService", "FAILURE", true, "Unexpected success."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + ", expecting " + c.expect + (c.unreachable ? ", unreachable" : ""));
        platform::home::OperatorActions hands(platform::home::AccessorySimulator::shared());
        // The device keeps the name on its label whatever the home calls it.
        const std::string device = platform::home::AccessorySimulator::shared().description(kAccessory)->name;
        // Addressed by the device name, because the second row has renamed the accessory in the
        // home by the time the unreachable rows run.
        if (c.unreachable) {
            ASSERT_TRUE(hands.goUnreachable(device));
        }
        const std::string before = accessoryA->name();
        // The check holds its thread until B's reply releases it, so it runs on a worker while
        // both controllers go on working.
        auto run = runOnWorker([&] {
            return vetrix::RemoteRequests::verifyRemoteRequest(*a.engine, c.operation, c.expect, accessoryA, "10120030",
                                                               home, Value(30), "TCX001");
        });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(failureOf(*run.result), c.failure);
        EXPECT_LT(run.elapsed, 60s) << "answered by the time-out";
        if (std::string(c.operation) == "changeAccessoryName") {
            // Gives the new name time to reach A's object, which is separate from the reply that
            // released the check.
            settle(1s);
            EXPECT_NE(accessoryA->name(), before);
            EXPECT_TRUE(std::regex_match(accessoryA->name(), std::regex("iAccessory[1-9][0-9]{3}"))) << accessoryA->name();
        }
        // The simulator is shared by the rows, so the device must be reachable again before the
        // next one starts.
        if (c.unreachable) {
            ASSERT_TRUE(hands.comeBack(device));
        }
    }
}

}  // namespace
}  // namespace twocontroller
