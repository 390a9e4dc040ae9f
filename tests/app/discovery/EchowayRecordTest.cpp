// The TXT record of network service discovery: the parse into the engine's record, the value
// rules, the setup hash, and the four event handlers fed events by hand.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/discovery/EchowayDiscovery.h"
#include "platform/foundation/Text.h"
#include "platform/netservice/EchowayBrowser.h"
#include "platform/netservice/TXTRecord.h"
#include "tests/app/engine/EngineFixture.h"

namespace {

using platform::foundation::Data;
using platform::foundation::Value;
using vetrix::DMDcpTxtData;
using vetrix::EchowayDiscovery;
using Entries = std::vector<platform::netservice::TXTEntry>;

// SetUp gives this name to the engine, and events are matched against it letter for letter, so
// several cases below vary nothing but its case.
constexpr const char* kName = "Vetrix Lightbulb";

// Encodes the entries into the wire form the handlers receive. A failed encoding is recorded as a
// test failure and yields empty data, so the caller goes on instead of reading an empty result.
Data txtOf(const Entries& entries) {
    auto data = platform::netservice::TXTRecordCreateData(entries);
    EXPECT_TRUE(data);
    return data ? *data : Data{};
}

// An event's information dictionary; no txt entry when `txt` is nothing.
Value infoOf(const std::string& name, const std::optional<Data>& txt, const std::string& deviceID = "1A:2B:3C:4D:5E:01") {
    platform::foundation::Dictionary info{{"name", Value(name)}, {"deviceID", Value(deviceID)}};
    // Leaving the key out differs from giving it undecodable bytes: the parse reports "No txt
    // entry found." for the first and "No txt entry found, dictionary is empty." for the second.
    if (txt) info["txt"] = Value(*txt);
    return Value(std::move(info));
}

// Every key the parse needs, each replaced or (nothing) left out by `changes`.
Entries fullRecord(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes = {}) {
    // The numbers differ from one another (3, 7, 0, 5), so a value that lands in the wrong field
    // of the record shows up in the checks.
    Entries entries = {{"id", "1A:2B:3C:4D:5E:01"}, {"md", "VL-100"}, {"pv", "1.1"}, {"c#", "3"},
                       {"s#", "7"},                 {"sf", "0"},      {"ci", "5"}};
    for (const auto& [key, value] : changes) {
        // The old entry goes first and the new one is appended, so a changed key occurs once, at
        // the end. A key outside the base list, such as "sh", is simply added; {"id", nothing}
        // just removes it.
        std::erase_if(entries, [&key](const auto& e) { return e.first == key; });
        if (value) entries.emplace_back(key, *value);
    }
    return entries;
}

// Gives "" for a response without an error, which is how the tables below spell "passes". For a
// failure it also checks the domain and code, so each caller gets those two checks along with the
// text.
std::string recordFailureText(const trelmo::Response& r) {
    if (!r.error()) return "";
    EXPECT_EQ(r.error()->domain, "DomoraCert");
    EXPECT_EQ(r.error()->code, 1);
    return r.errorDescription().value_or("(no desc)");
}

// Gives the tests an engine that knows the accessory's name and holds a semaphore the test can
// poll. The handlers are called directly, so no browser or waiting scan takes part, except in the
// last test.
class EchowayRecordTest : public enginetest::EngineFixture {
protected:
    EchowayDiscovery discovery;
    // The engine's event semaphore, fresh; signalled() tells whether a handler signalled it.
    std::shared_ptr<platform::dispatch::Semaphore> semaphore = std::make_shared<platform::dispatch::Semaphore>(0);
    void SetUp() override {
        // The base set-up has to come first, so that the name and semaphore below are laid over
        // whatever it leaves in the engine.
        EngineFixture::SetUp();
        engine().setAccessoryName(std::string(kName));
        engine().setEchowayEventSemaphore(semaphore);
    }
    // A wait of zero is a poll: it never blocks, and a true result uses up the signal. Calling it
    // twice after one signal gives true, then false, so ask once for each event.
    bool signalled() { return semaphore->waitFor(std::chrono::nanoseconds(0)); }
};

// The parse returns true whenever the name matches, even for a record it rejects. Whether the
// record was good is told by the parse status and error string of the record it leaves in the
// engine.
TEST_F(EchowayRecordTest, TheParseFillsTheRecordKeyByKeyAndStopsAtTheFirstFailure) {
    struct Case {
        const char* what;
        std::optional<Data> txt;  // nothing: the event has no txt entry
        const char* errorString;   // nullptr: parsed
        // Runs after the status and text have been compared. Failing cases use it too, to show
        // which fields were filled before the parse stopped.
        std::function<void(const DMDcpTxtData&)> check = nullptr;
    };
    // Numbers are read from the leading digits: "12abc" gives 12, and "abc" gives 0, which c#
    // refuses. Twenty nines saturate at the 64-bit limit and so still exceed 4294967295. For s#, "
    // -1" becomes 18446744073709551615, which is 2^64 - 1. A missing pv falls back to "1.0", while
    // an empty one stays empty.
    const Case cases[] = {
        {"every key", txtOf(fullRecord()), nullptr,
         [](const DMDcpTxtData& r) {
             EXPECT_EQ(r.deviceName(), kName);
             EXPECT_EQ(r.deviceID(), "1A:2B:3C:4D:5E:01");
             EXPECT_EQ(r.model(), "VL-100");
             EXPECT_EQ(r.protocolVersion(), "1.1");
             // Later table rows rely on c# being read after id, md and pv: when it is missing, the
             // model is already filled and this number is still 0.
             EXPECT_EQ(r.configNumber(), 3u);
             EXPECT_EQ(r.stateNumber(), 7u);
             EXPECT_EQ(r.stateFlag(), 7u) << "the state flag holds the number of the s# text, not sf";
             EXPECT_EQ(r.categoryID(), 5u);
         }},
        {"no txt entry", std::nullopt, "No txt entry found."},
        {"bytes that do not decode", Data{9, 'i', 'd'}, "No txt entry found, dictionary is empty."},
        {"no id", txtOf(fullRecord({{"id", std::nullopt}})), "No Device ID (id) entry found.",
         [](const DMDcpTxtData& r) { EXPECT_EQ(r.deviceName(), kName); }},
        {"no md", txtOf(fullRecord({{"md", std::nullopt}})), "No Model (md) entry found.",
         [](const DMDcpTxtData& r) { EXPECT_EQ(r.deviceID(), "1A:2B:3C:4D:5E:01"); }},
        {"no pv: 1.0", txtOf(fullRecord({{"pv", std::nullopt}})), nullptr,
         [](const DMDcpTxtData& r) { EXPECT_EQ(r.protocolVersion(), "1.0"); }},
        {"empty pv", txtOf(fullRecord({{"pv", ""}})), nullptr,
         [](const DMDcpTxtData& r) { EXPECT_EQ(r.protocolVersion(), ""); }},
        {"no c#", txtOf(fullRecord({{"c#", std::nullopt}})), "No Configuration Number (c#) entry found.",
         [](const DMDcpTxtData& r) {
             EXPECT_EQ(r.model(), "VL-100") << "what was read before the failure stays";
             EXPECT_EQ(r.configNumber(), 0u);
         }},
        {"c# 0", txtOf(fullRecord({{"c#", "0"}})), "Configuration number (c#) entry is out of range."},
        {"c# 1", txtOf(fullRecord({{"c#", "1"}})), nullptr,
         [](const DMDcpTxtData& r) { EXPECT_EQ(r.configNumber(), 1u); }},
        {"c# 4294967295", txtOf(fullRecord({{"c#", "4294967295"}})), nullptr,
         [](const DMDcpTxtData& r) { EXPECT_EQ(r.configNumber(), 4294967295u); }},
        {"c# 4294967296", txtOf(fullRecord({{"c#", "4294967296"}})), "Configuration number (c#) entry is out of range."},
        {"c# 12abc reads 12", txtOf(fullRecord({{"c#", "12abc"}})), nullptr,
         [](const DMDcpTxtData& r) { EXPECT_EQ(r.configNumber(), 12u); }},
        {"c# abc reads 0", txtOf(fullRecord({{"c#", "abc"}})), "Configuration number (c#) entry is out of range."},
        {"c# beyond 64 bits saturates", txtOf(fullRecord({{"c#", "99999999999999999999"}})),
         "Configuration number (c#) entry is out of range."},
        {"no s#", txtOf(fullRecord({{"s#", std::nullopt}})), "No State Number (s#) entry found."},
        {"no sf", txtOf(fullRecord({{"sf", std::nullopt}})), "No Status Flag (sf) entry found."},
        {"s# 1 and sf 0", txtOf(fullRecord({{"s#", "1"}, {"sf", "0"}})), nullptr,
         [](const DMDcpTxtData& r) { EXPECT_EQ(r.stateFlag(), 1u); }},
        {"a negative s# keeps its 64-bit pattern", txtOf(fullRecord({{"s#", " -1"}})), nullptr,
         [](const DMDcpTxtData& r) { EXPECT_EQ(r.stateNumber(), 18446744073709551615u); }},
        {"no ci", txtOf(fullRecord({{"ci", std::nullopt}})), "No Category Identifier (ci) entry found."},
        {"ci 0 parses", txtOf(fullRecord({{"ci", "0"}})), nullptr,
         [](const DMDcpTxtData& r) { EXPECT_EQ(r.categoryID(), 0u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the held record first means that any record found after the call was made by
        // that call and not left by the previous case.
        engine().setDcpTXTData(nullptr);
        EXPECT_TRUE(discovery.parseTXTRecordDictionary(infoOf(kName, c.txt)));
        const auto record = engine().dcpTXTData();
        // Ends the whole test when no record was stored, because the lines below dereference it.
        ASSERT_TRUE(record);
        EXPECT_EQ(record->parseStatus(), c.errorString == nullptr);
        // A successful parse has a text of its own, so the error string is not empty even when
        // nothing went wrong.
        EXPECT_EQ(record->errorString(), c.errorString ? c.errorString : "DCP TXT was successfully parsed.");
        if (c.check) c.check(*record);
    }
}

TEST_F(EchowayRecordTest, AnotherNameIsNotTheAccessoryAndChangesNothing) {
    // Shared pointers compare by address, so the check below would notice a replacement even if
    // the new record held equal values.
    auto kept = std::make_shared<DMDcpTxtData>();
    for (const auto& [accessoryName, eventName] :
         std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::string(kName), "vetrix lightbulb"}, {std::string(kName), "Vetrix Lightbulb 2"}, {std::nullopt, kName}}) {
        SCOPED_TRACE(eventName);
        // In the last pair the engine has no name at all. It then matches no event here, not even
        // one carrying the name used elsewhere in this test.
        engine().setAccessoryName(accessoryName);
        engine().setDcpTXTData(kept);
        EXPECT_FALSE(discovery.parseTXTRecordDictionary(infoOf(eventName, txtOf(fullRecord()))));
        EXPECT_EQ(engine().dcpTXTData(), kept);
    }
}

TEST_F(EchowayRecordTest, TheValueRulesReportTheFirstFailureInOrder) {
    // Each case starts from a record that passes and alters it, so the failure text can be tied to
    // the altered field.
    struct Case {
        const char* what;
        std::function<void(DMDcpTxtData&)> change;
        const char* failure;  // "": passes
    };
    // The device ID needs six parts between colons: ":::::" splits into six empty ones and passes,
    // while a trailing colon makes seven and fails. Letters beyond F pass, a hyphen or space does
    // not. A missing text is printed as "(null)", whereas an empty model leaves nothing after the
    // colon.
    const Case cases[] = {
        {"a sound record", [](DMDcpTxtData&) {}, ""},
        {"six empty parts", [](DMDcpTxtData& r) { r.setDeviceID(":::::"); }, ""},
        {"letters beyond F", [](DMDcpTxtData& r) { r.setDeviceID("ZZ:2B:3C:4D:5E:01"); }, ""},
        {"no colons", [](DMDcpTxtData& r) { r.setDeviceID("1A2B3C4D5E01"); }, "Invalid Device ID: 1A2B3C4D5E01"},
        {"a trailing colon", [](DMDcpTxtData& r) { r.setDeviceID("1A:2B:3C:4D:5E:01:"); },
         "Invalid Device ID: 1A:2B:3C:4D:5E:01:"},
        {"no device ID", [](DMDcpTxtData& r) { r.setDeviceID(std::nullopt); }, "Invalid Device ID: (null)"},
        {"a hyphen in a part", [](DMDcpTxtData& r) { r.setDeviceID("1A:2B:3C:4D:5E:0-"); },
         "Invalid Device ID: 1A:2B:3C:4D:5E:0-"},
        {"a space in a part", [](DMDcpTxtData& r) { r.setDeviceID("1A:2B:3C:4D:5E:0 "); },
         "Invalid Device ID: 1A:2B:3C:4D:5E:0 "},
        {"version 2 0", [](DMDcpTxtData& r) { r.setProtocolVersion("2 0"); }, ""},
        {"an empty version", [](DMDcpTxtData& r) { r.setProtocolVersion(""); }, ""},
        {"version 1.0a", [](DMDcpTxtData& r) { r.setProtocolVersion("1.0a"); }, "Invalid Protocol Version: 1.0a"},
        {"a version that did not decode", [](DMDcpTxtData& r) { r.setProtocolVersion(std::nullopt); },
         "Invalid Protocol Version: (null)"},
        {"no model", [](DMDcpTxtData& r) { r.setModel(std::nullopt); }, "Invalid Model: (null)"},
        {"an empty model", [](DMDcpTxtData& r) { r.setModel(""); }, "Invalid Model: "},
        {"c# 4294967295", [](DMDcpTxtData& r) { r.setConfigNumber(4294967295u); }, ""},
        {"c# 0", [](DMDcpTxtData& r) { r.setConfigNumber(0); },
         "The Configuration Number is not in the range of 1-4294967295: 0"},
        {"c# 4294967296", [](DMDcpTxtData& r) { r.setConfigNumber(4294967296u); },
         "The Configuration Number is not in the range of 1-4294967295: 4294967296"},
        {"state flag 0", [](DMDcpTxtData& r) { r.setStateFlag(0); }, "Invalid State Flag 0"},
        {"category 65535", [](DMDcpTxtData& r) { r.setCategoryID(65535); }, ""},
        {"category 0", [](DMDcpTxtData& r) { r.setCategoryID(0); }, "Invalid Category ID 0, not in the range of 1-65535"},
        {"category 65536", [](DMDcpTxtData& r) { r.setCategoryID(65536); },
         "Invalid Category ID 65536, not in the range of 1-65535"},
        {"several broken: the first in order",
         [](DMDcpTxtData& r) {
             // Model, state flag and version are all broken here, yet the version is reported. It
             // is therefore checked before the other two, whatever order the setters ran in.
             r.setModel("");
             r.setStateFlag(0);
             r.setProtocolVersion("v1");
         },
         "Invalid Protocol Version: v1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each case keeps one case's change from reaching the next.
        auto record = std::make_shared<DMDcpTxtData>();
        record->setDeviceID("1A:2B:3C:4D:5E:01");
        record->setModel("VL-100");
        record->setProtocolVersion("1.1");
        // Configuration number and category start at 1, the bottom of their ranges, so the
        // unchanged record also tests the lower edges that the 0 cases step over.
        record->setConfigNumber(1);
        record->setStateFlag(1);
        record->setCategoryID(1);
        c.change(*record);
        const auto r = EchowayDiscovery::verifyEchowayTXTKeys(record);
        EXPECT_EQ(recordFailureText(r), c.failure);
        // The first character of an empty text is the terminator, which counts as false, so a
        // passing case expects a null response. A failing one expects the same text in the
        // response as in the error.
        EXPECT_EQ(r.response(), *c.failure ? Value(c.failure) : Value());
    }
    // A missing record is handled like one without a device ID, so it fails the first rule instead
    // of being dereferenced.
    EXPECT_EQ(recordFailureText(EchowayDiscovery::verifyEchowayTXTKeys(nullptr)), "Invalid Device ID: (null)");
}

// Known answers computed once with OpenSSL: the first 4 bytes of SHA-512 over setup ID + device ID.
TEST_F(EchowayRecordTest, TheSetupHashCoversTheSetupIDAndTheUpperCasedDeviceID) {
    const Data lightbulb{0xa0, 0x93, 0x8f, 0x2b};  // "VL01" + "1A:2B:3C:4D:5E:01"
    EXPECT_EQ(EchowayDiscovery::generateSetupHash(std::string("1A:2B:3C:4D:5E:01"), std::string("VL01")), lightbulb);
    EXPECT_EQ(EchowayDiscovery::generateSetupHash(std::string("1a:2b:3c:4d:5e:01"), std::string("VL01")), lightbulb)
        << "the device ID is upper-cased";
    EXPECT_EQ(EchowayDiscovery::generateSetupHash(std::string("1A:2B:3C:4D:5E:01"), std::string("vl01")),
              (Data{0x5d, 0xe2, 0x8f, 0x4b}))
        << "the setup ID keeps its case";
    // A missing device ID still produces a hash here. The matching check further down is stricter
    // and refuses to match without one.
    EXPECT_EQ(EchowayDiscovery::generateSetupHash(std::nullopt, std::string("AB12")), (Data{0xb2, 0x85, 0xb3, 0x08}));

    // Both are optionals because the matching check takes them that way, and each is left out in
    // turn at the end of the test.
    const std::optional<std::string> id = std::string("1A:2B:3C:4D:5E:01"), setupID = std::string("VL01");
    struct Case {
        const char* sh;
        bool matches;
    };
    // "oJOPKw==" decodes to a0 93 8f 2b, the expected hash. "oJOPKg==" ends in 2a instead, and
    // "oJOPKwA=" carries an extra 00 byte, so neither matches. Missing padding, a space, a newline
    // or a "*" fail in the strict decoding, before any bytes are compared.
    const Case cases[] = {
        {"oJOPKw==", true},   {"oJOPKw", false},     {"oJOP Kw==", false}, {"oJOPKw==\n", false},
        {"oJOPK*==", false},  {"oJOPKwA=", false},   // five bytes
        {"oJOPKg==", false},  {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sh);
        // The decoded value is passed on as it is, even when decoding gave nothing. The check
        // itself has to turn that into false.
        const auto hash = platform::foundation::text::base64DecodeStrict(c.sh);
        EXPECT_EQ(EchowayDiscovery::checkMatchingSetupHash(hash, id, setupID), c.matches);
    }
    // Each of the three calls leaves out one input and keeps the other two right, so a false
    // result comes from the missing one.
    EXPECT_FALSE(EchowayDiscovery::checkMatchingSetupHash(lightbulb, std::nullopt, setupID));
    EXPECT_FALSE(EchowayDiscovery::checkMatchingSetupHash(lightbulb, id, std::nullopt));
    EXPECT_FALSE(EchowayDiscovery::checkMatchingSetupHash(std::nullopt, id, setupID));
}

// A handler reads while its engine value still says "not read" and leaves later events alone. That
// keeps a second broadcast from overwriting the value the scan already has.
TEST_F(EchowayRecordTest, HandlersReadOnlyWhileArmedAndSignalOnlyWhatTheyRead) {
    using Kind = std::uint32_t;
    // The setup hash in "sh" belongs to setup ID VL01 with this record's device ID, so the same
    // bytes serve the cases that match by hash. The flag is 1 to tell it from the 0 in the plain
    // record.
    const Data lightbulbRecord = txtOf(fullRecord({{"sh", "oJOPKw=="}, {"sf", "1"}}));
    struct Case {
        const char* what;
        // Chooses the handler in the switch below: 0 for the whole record, 1 for c#, 2 for sf, and
        // any other value for s#.
        std::int64_t type;
        // Runs after the loop has restored the name and setup ID, so a case may override either of
        // them.
        std::function<void()> arrange;
        Kind kind;
        Value info;
        bool signals;
        const char* err;  // the engine's error text afterwards ("" none)
        std::function<void()> check = nullptr;
    };
    // Sets each handler's "not read" value: no record, configuration number 0, flag -1 and state
    // number -1. The flag cannot use 0 for this, since 0 is a real sf value and one case shows it
    // counting as read. The name and setup ID are not touched here.
    auto armAll = [] {
        engine().setDcpTXTData(nullptr);
        engine().setConfigNumber(0);
        engine().setSfflag(-1);
        engine().setStateNumber(Value(-1));
        engine().setErr(std::nullopt);
    };
    // The first two handlers act on kind 1 and ignore kind 2, while the sf and s# handlers also
    // accept kind 2. The record handler signals even when parsing failed, leaving the reason in
    // the record. The other three put the reason in the engine's error and do not signal.
    const Case cases[] = {
        {"type 0 reads the record", 0, armAll, 1, infoOf(kName, lightbulbRecord), true, "",
         [] { EXPECT_TRUE(engine().dcpTXTData()->parseStatus()); }},
        {"type 0 signals a record that did not parse", 0, armAll, 1, infoOf(kName, std::nullopt), true, "",
         [] { EXPECT_EQ(engine().dcpTXTData()->errorString(), "No txt entry found."); }},
        {"type 0 holding a record ignores events", 0, [&] { armAll(); engine().setDcpTXTData(std::make_shared<DMDcpTxtData>()); },
         1, infoOf(kName, lightbulbRecord), false, ""},
        {"type 0 ignores other kinds", 0, armAll, 2, infoOf(kName, lightbulbRecord), false, ""},
        {"type 0 ignores another letter case", 0, armAll, 1, infoOf("VETRIX LIGHTBULB", lightbulbRecord), false, ""},
        {"type 1 reads c#", 1, armAll, 1, infoOf(kName, lightbulbRecord), true, "",
         [] { EXPECT_EQ(engine().configNumber(), 3); }},
        {"type 1 with a number read ignores events", 1, [&] { armAll(); engine().setConfigNumber(5); }, 1,
         infoOf(kName, txtOf({{"c#", "9"}})), false, "", [] { EXPECT_EQ(engine().configNumber(), 5); }},
        {"type 1 ignores other kinds", 1, armAll, 2, infoOf(kName, lightbulbRecord), false, ""},
        {"type 1 ignores another letter case", 1, armAll, 1, infoOf("vetrix lightbulb", lightbulbRecord), false, ""},
        {"type 1 without txt", 1, armAll, 1, infoOf(kName, std::nullopt), false, "No txt entry found."},
        {"type 1 with bytes that do not decode", 1, armAll, 1, infoOf(kName, Data{5}), false,
         "no txt entry found, dictionary is empty."},
        {"type 1 without c#", 1, armAll, 1, infoOf(kName, txtOf({{"md", "x"}})), false,
         "No Configuration Number (c#) entry found."},
        {"type 1 with c# 0", 1, armAll, 1, infoOf(kName, txtOf({{"c#", "0"}})), false,
         "Configuration Number (c#) entry is out of range.", [] { EXPECT_EQ(engine().configNumber(), 0); }},
        {"type 2 reads sf of any kind", 2, armAll, 2, infoOf(kName, lightbulbRecord, "1A:2B:3C:4D:5E:01"), true, "",
         [] {
             // The sf handler also stores a device ID. The event and its record carry the same one
             // here, so this check does not tell which of them it came from.
             EXPECT_EQ(engine().sfflag(), 1);
             EXPECT_EQ(engine().deviceId(), "1A:2B:3C:4D:5E:01");
         }},
        {"type 2 with sf read ignores events", 2, [&] { armAll(); engine().setSfflag(0); }, 1,
         infoOf(kName, lightbulbRecord), false, "", [] { EXPECT_EQ(engine().sfflag(), 0); }},
        {"type 2 with both names compares them, case and all", 2,
         [&] {
             // The record's hash would fit this setup ID, but the engine has a name, so the name
             // decides and the differing letter case makes the event a stranger's.
             armAll();
             engine().setSetupID(std::string("VL01"));
         },
         1, infoOf("vetrix lightbulb", lightbulbRecord), false, ""},
        {"type 2 without a name matches by setup hash", 2,
         [&] {
             // Without a name, the handler compares "sh" with the hash of this setup ID and the
             // device ID. A match identifies the accessory whatever it calls itself.
             armAll();
             engine().setAccessoryName(std::nullopt);
             engine().setSetupID(std::string("VL01"));
         },
         1, infoOf("Found Lamp", lightbulbRecord), true, "",
         [] {
             // After a hash match the event's name is adopted as both the accessory name and the
             // search name, so the name the loop restores matters for the next case.
             EXPECT_EQ(engine().accessoryName(), "Found Lamp");
             EXPECT_EQ(engine().accessorySearchName(), "Found Lamp");
             EXPECT_EQ(engine().deviceId(), "1A:2B:3C:4D:5E:01");
             EXPECT_EQ(engine().sfflag(), 1);
         }},
        {"type 2 without a name and another setup ID", 2,
         [&] {
             // VL02 gives another hash, so the event is passed over without an error and the
             // accessory name stays unset.
             armAll();
             engine().setAccessoryName(std::nullopt);
             engine().setSetupID(std::string("VL02"));
         },
         1, infoOf("Found Lamp", lightbulbRecord), false, "", [] { EXPECT_EQ(engine().accessoryName(), std::nullopt); }},
        {"type 2 without a name and without sh", 2,
         [&] {
             // The plain record has no "sh" entry. That counts as no match, not as a failure, so
             // the engine's error stays empty.
             armAll();
             engine().setAccessoryName(std::nullopt);
             engine().setSetupID(std::string("VL01"));
         },
         1, infoOf("Found Lamp", txtOf(fullRecord())), false, ""},
        {"type 2 matched without sf", 2, armAll, 1, infoOf(kName, txtOf({{"id", "x"}})), false,
         "No SF Flag entry returned from echowayBrowserEventHandlerBlock."},
        {"type 2 without txt", 2, armAll, 1, infoOf(kName, std::nullopt), false,
         "no txt entry in echowayDeviceInfo returned from EchowayBrowserEventHandlerBlock."},
        {"type 3 reads s# of any kind", 3, armAll, 2, infoOf(kName, lightbulbRecord), true, "",
         [] { EXPECT_EQ(engine().stateNumber(), Value(7u)); }},
        {"type 3 with a number read ignores events", 3, [&] { armAll(); engine().setStateNumber(Value(4)); }, 1,
         infoOf(kName, lightbulbRecord), false, "", [] { EXPECT_EQ(engine().stateNumber(), Value(4)); }},
        {"type 3 ignores another letter case", 3, armAll, 1, infoOf("Vetrix lightbulb", lightbulbRecord), false, ""},
        {"type 3 without s# marks the held record", 3,
         [&] {
             // A held record is put in place because the s# handler writes its failure into it as
             // well as into the engine's error; both texts are checked.
             armAll();
             engine().setDcpTXTData(std::make_shared<DMDcpTxtData>());
         },
         1, infoOf(kName, txtOf({{"md", "x"}})), false, "No State Number (s#) entry found.",
         [] { EXPECT_EQ(engine().dcpTXTData()->errorString(), "No State Number (s#) entry found."); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Name and setup ID are restored for each case, since the hash cases change them and
        // arming does not.
        engine().setAccessoryName(std::string(kName));
        engine().setSetupID(std::nullopt);
        c.arrange();
        switch (c.type) {
            case 0: discovery.handleEchowayBrowserEvent(c.kind, c.info); break;
            case 1: discovery.handleEchowayBrowserEventOnlyForConfig(c.kind, c.info); break;
            case 2: discovery.handleEchowayBrowserEventOnlyForSFFlag(c.kind, c.info); break;
            default: discovery.handleEchowayBrowserEventOnlyForStateNumber(c.kind, c.info); break;
        }
        // The poll also empties the semaphore, so a signal from this case cannot be taken for one
        // from the next.
        EXPECT_EQ(signalled(), c.signals);
        const auto err = engine().err();
        // No error at all compares as "", the value the table uses for cases that should leave
        // none.
        EXPECT_EQ(err ? err->userInfo.at("desc").textOr("") : "", c.err);
        if (c.check) c.check();
    }
    // With no semaphore in place a handler reads but signals nothing.
    armAll();
    engine().setEchowayEventSemaphore(nullptr);
    discovery.handleEchowayBrowserEventOnlyForConfig(1, infoOf(kName, lightbulbRecord));
    EXPECT_EQ(engine().configNumber(), 3);
}

TEST_F(EchowayRecordTest, AScanWithoutAHandlerEndsAfter240SecondsOfPlatformTime) {
    // None of the handlers tested above belongs to type 7, so nothing signals the scan and its
    // wait runs to the time-out.
    auto run = runOnWorker([this] { return discovery.scanEchowayDcpDataWithType(7); });
    // Stops here if the worker did not finish, because the checks below dereference its result.
    ASSERT_TRUE(run.result);
    EXPECT_EQ(recordFailureText(*run.result), "Did not get controller update event");
    EXPECT_EQ(run.result->response(), Value("Did not get controller update event"));
    // The equality can be exact because the time is simulated: the test itself does not last 240
    // seconds, and no scheduling delay is added.
    EXPECT_EQ(run.elapsed, std::chrono::seconds(240));
}

}  // namespace
