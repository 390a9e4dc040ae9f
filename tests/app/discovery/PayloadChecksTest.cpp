// The checks the NFC and QR tests apply to what a scan delivered, over the simulated accessories.
#include <gtest/gtest.h>

#include "app/discovery/ZOVPayload.h"
#include "tests/app/discovery/ScanFixture.h"

namespace discoverytest {
namespace {

using platform::foundation::Url;
using platform::foundation::Value;
using vetrix::DiscoveryOperations;
using vetrix::ZOVPayload;

// Works on the checks one at a time: a URL, a payload or plain values go in, and the returned
// text, the error and the console lines are compared. The checks that talk to an accessory run on
// a worker.
class PayloadChecksTest : public ScanFixture {
protected:
    // The payload URI of a simulated accessory with its paired bit set as asked.
    static std::string uriPaired(const std::string& stem, bool paired) {
        std::string text = uri(stem);
        // parseSetupPayload returns an error or nothing, so a false result here means that it
        // parsed.
        ZOVPayload payload(Url{text});
        EXPECT_FALSE(payload.parseSetupPayload());
        // The simulated accessory may already have the wanted flag, and then its URI is used as it
        // stands.
        if (payload.paired == paired) return text;
        // Bit 27 of the base-36 value: flip it and write the nine characters again.
        const std::size_t at = text.find("://") + 3;
        std::uint64_t value = ZOVPayload::base36Decode(std::string_view(text).substr(at, 9), 9, nullptr);
        // Exclusive or changes this one bit and leaves the rest of the value as it was. It is
        // enough because the flag is known to be wrong at this point.
        value ^= std::uint64_t{1} << 27;
        // Filled with zeros so that a small value keeps its nine places; the URI has a fixed
        // layout, with the setup ID right behind them.
        std::string digits(9, '0');
        // Writes from the last digit to the first, taking the remainder by 36 and then dividing. A
        // value of 37 gives 1 in the last place and 1 before it: 000000011.
        for (int i = 8; i >= 0; --i, value /= 36) digits[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[value % 36];
        // Replaces exactly nine characters, so the scheme before them and the setup ID after them
        // stay the same.
        return text.replace(at, 9, digits);
    }
};

TEST_F(PayloadChecksTest, ValidateParameterFailsOnlyNothingAndTheEmptyText) {
    // The zero row shows that the check is about presence, not truth: a number 0 is a value and
    // passes like any other.
    const struct {
        Value value;
        std::optional<std::string> failure;
    } rows[] = {{Value(), "setupCode is nil"},
                {Value(""), "setupCode is empty"},
                {Value("X"), std::nullopt},
                {Value(0), std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.description());
        const auto r = DiscoveryOperations::validateParameter(row.value, "setupCode");
        // No result means that the value passed. This is asserted so that the texts are compared
        // just when a failure is both expected and there.
        ASSERT_EQ(r.has_value(), row.failure.has_value());
        if (r) {
            EXPECT_EQ(r->errorDescription(), row.failure);
            EXPECT_EQ(r->error()->domain, "DomoraCert");
        }
    }
}

TEST_F(PayloadChecksTest, CheckPayloadFillsThePayloadOnlyFromAURLThatParses) {
    // Filled through the second argument. It starts empty and is looked at after both failures, so
    // a half-parsed payload left in it would be noticed.
    std::optional<ZOVPayload> payload;
    auto none = operations.checkPayload(std::nullopt, payload, "TC");
    EXPECT_EQ(none.errorDescription(), "Setup URL is nil");
    EXPECT_FALSE(payload);
    EXPECT_TRUE(consoleHas("Setup URL is nil."));

    auto broken = operations.checkPayload(Url{"X-DX://0000"}, payload, "TC");
    ASSERT_TRUE(broken.error());
    // rfind with position 0 matches just at the start, so this checks the prefix and leaves the
    // parser's own wording open.
    EXPECT_EQ(textOf(broken).rfind("Parsing Setup Payload failed with error = ", 0), 0u) << textOf(broken);
    EXPECT_NE(broken.error()->domain, "") << "the parser's own error";
    EXPECT_FALSE(payload);
    EXPECT_TRUE(consoleHas("Invalid payload URL."));

    // The same optional is passed again, so the two failures before must not keep a good URL from
    // filling it.
    auto good = operations.checkPayload(Url{uri("lightbulb")}, payload, "TC");
    EXPECT_FALSE(good.error());
    EXPECT_EQ(textOf(good), "Successfully checked payload");
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->setupID, "VL01");
}

TEST_F(PayloadChecksTest, ThePairedFlagCheckNamesBothValuesAsYesOrNo) {
    // The last row shows that the expected number is read as a flag: 7 is not 0, so it counts as
    // Yes.
    const struct {
        bool paired;
        std::int64_t expected;
        std::string text;
        bool passes;
    } rows[] = {
        {false, 0, "Paired from payload = No match expected result of No", true},
        {true, 1, "Paired from payload = Yes match expected result of Yes", true},
        {true, 0, "Paired from payload = Yes doesn't match expected result of No", false},
        {false, 7, "Paired from payload = No doesn't match expected result of Yes", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The check takes the URL from the engine, not as an argument, so the row's URI is stored
        // there first.
        engine().setSetupURL(Url{uriPaired("lightbulb", row.paired)});
        const auto r = operations.checkPairFlagFromScan(Value(row.expected), "TCPF");
        EXPECT_EQ(textOf(r), row.text);
        EXPECT_EQ(!r.error(), row.passes);
    }
    EXPECT_TRUE(consoleHas("Verifying paired flag"));

    // No URL, or one that does not parse: no checkpoint, and the URL masked.
    for (const auto& url : {std::optional<Url>(), std::optional<Url>(Url{"X-DX://12$4ABCDEVL01"})}) {
        // The second URL has a $ among its nine value characters, which is not a base-36 digit, so
        // it cannot be decoded. Its masked form keeps just VL01.
        engine().setSetupURL(url);
        const auto r = operations.checkPairFlagFromScan(Value(0), "TCPF");
        ASSERT_TRUE(r.error());
        EXPECT_EQ(textOf(r).rfind("Failed to create payload from Setup URL. URL = " +
                                      std::string(url ? "X-DX://*********VL01" : "(null)") + ", error = ",
                                  0),
                  0u)
            << textOf(r);
        // The whole text is searched, including the parser's error at its end, so the hidden
        // characters must not come back through that part either.
        EXPECT_EQ(textOf(r).find("12$4ABCDE"), std::string::npos);
    }
}

TEST_F(PayloadChecksTest, VerifyNFCWriteInItsFourCombinations) {
    // The check passes when both flags agree, whichever value they have. The two failing rows
    // differ in which word follows Expected and which follows Actual.
    const struct {
        bool expected, actual;
        std::string text;
        bool passes;
    } rows[] = {
        {false, false, "Write verification successful", true},
        {true, true, "Write verification successful", true},
        {false, true, "Write verification failed. Expected Not Writable, Actual = Writable", false},
        {true, false, "Write verification failed. Expected Writable, Actual = Not Writable", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto r = operations.verifyNFCWrite("TCW", row.expected, row.actual);
        EXPECT_EQ(textOf(r), row.text);
        EXPECT_EQ(!r.error(), row.passes);
    }
    // Looked for after the loop, so it is enough that one of the rows wrote the line.
    EXPECT_TRUE(consoleHas("Actual: Not writable"));
    EXPECT_TRUE(consoleHas("Expected: Writable"));
}

// The lightbulb: model "VL-100", serial number "VL100-0001", name "Vetrix Lightbulb".
TEST_F(PayloadChecksTest, TheSetupIDIsLookedForInOrderAndWithItsLetterCase) {
    // The home manager is started before the home is added and the accessory paired in it.
    startHomeManager();
    const auto bulb = pairAccessory(addHomeNamed("ID Home"), "lightbulb");
    ASSERT_TRUE(bulb);
    const std::string device = "1A:2B:3C:4D:5E:01";
    // Finding the setup ID is the failure, and the search stops at the first match. L100 is not in
    // the model VL-100, because of the hyphen, but it is in the serial number VL100-0001, so the
    // name is not reached. SUCCESS needs all four places to be without it.
    const struct {
        std::optional<std::string> setupID;
        std::optional<std::string> deviceID;
        std::string text;
        const char* lastLine;  // the last line the check wrote, nullptr for none
    } rows[] = {
        {"VL-1", device, "Model VL-100 contains Setup ID VL-1", "Device model: VL-100"},
        {"L100", device, "Serial Number VL100-0001 contains Setup ID L100", "Serial number: VL100-0001"},
        {"Lightb", device, "Accessory Name Vetrix Lightbulb contains Setup ID Lightb",
         "Accessory name: Vetrix Lightbulb"},
        {"5E:01", device, "Device ID 1A:2B:3C:4D:5E:01 contains Setup ID 5E:01", "Device ID: 1A:2B:3C:4D:5E:01"},
        {"lightb", device, "SUCCESS", "Device ID: 1A:2B:3C:4D:5E:01"},
        {"VL01", std::nullopt, "Device ID is nil, can't verify Setup ID", nullptr},
        {std::nullopt, device, "Setup ID is nil, can't verify it", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The console keeps the lines of earlier rows, so the size is noted to tell whether this
        // row wrote anything.
        const auto before = console().size();
        auto run = runOnWorker([&] { return operations.checkSetupID(row.setupID, nullptr, bulb, "TCSID", row.deviceID); });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(textOf(*run.result), row.text);
        EXPECT_EQ(!run.result->error(), row.text == "SUCCESS");
        const auto lines = console();
        // With either ID missing, the check returns before it looks at the accessory and writes no
        // line.
        if (!row.lastLine) {
            EXPECT_EQ(lines.size(), before);
            continue;
        }
        // Makes sure that the last line was written by this row before its text is compared.
        ASSERT_GT(lines.size(), before);
        EXPECT_NE(lines.back().find(row.lastLine), std::string::npos) << lines.back();
    }
}

TEST_F(PayloadChecksTest, SetupIDsBeforeAndAfterAResetMustBeTheSame) {
    // The comparison is exact: another letter case counts as a change, and so does an ID that is
    // missing after the reset, which the text shows as (null).
    const struct {
        std::optional<std::string> before, after;
        std::string text;
    } rows[] = {
        {"VL01", "VL01", "Setup IDs are consistent"},
        {"VL01", "vl01", "Setup ID value before reset is VL01, SetupID value after reset is vl01"},
        {"VL01", std::nullopt, "Setup ID value before reset is VL01, SetupID value after reset is (null)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto r = operations.checkConsistentSetupIDValues("TCSR", row.before, row.after);
        EXPECT_EQ(textOf(r), row.text);
        // Compares the optionals themselves, so a missing ID differs from any present one.
        EXPECT_EQ(!r.error(), row.before == row.after);
    }
    EXPECT_TRUE(consoleHas("Comparing Setup ID values before and after reset"));
}

TEST_F(PayloadChecksTest, ALockIsASecurityAccessoryAndALightbulbIsNot) {
    startHomeManager();
    const auto home = addHomeNamed("Security Home");
    const struct {
        const char* stem;
        bool security;
    } rows[] = {{"lock", true}, {"lightbulb", false}, {"security-system", true}};
    // The accessories are paired one after another into the same home, and the question is asked
    // of the paired accessory, not of its stem.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stem);
        const auto a = pairAccessory(home, row.stem);
        ASSERT_TRUE(a);
        EXPECT_EQ(DiscoveryOperations::isSecurityAccessory(a), row.security);
    }
    // No accessory is answered with false, so a caller need not check for null first.
    EXPECT_FALSE(DiscoveryOperations::isSecurityAccessory(nullptr));
}

TEST_F(PayloadChecksTest, TheDeviceIDComesOverTheTransportThePayloadNames) {
    // An empty text marks the row whose identifier is not known beforehand. The last row names no
    // transport: the device ID is then missing, yet the call still reports no error.
    const struct {
        const char* stem;
        bool ip, ble;
        std::string text;
    } rows[] = {
        {"lightbulb", true, false, "Received Device ID = 1A:2B:3C:4D:5E:01"},
        {"lock", false, true, ""},
        {"lightbulb", false, false, "Received Device ID = (null)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.stem) + (row.ip ? " IP" : row.ble ? " BLE" : " neither"));
        ZOVPayload payload(Url{uri(row.stem)});
        ASSERT_FALSE(payload.parseSetupPayload());
        // Overrides what the URI said, so that the row alone decides the transport; the lightbulb
        // can thus be tried both with IP and with neither.
        payload.supportsIP = row.ip;
        payload.supportsBTLE = row.ble;
        // Cleared so that an ID or a name left by the row before cannot pass for one found now.
        engine().setDeviceId(std::nullopt);
        engine().setAccessoryName(std::nullopt);
        auto run = runOnWorker([&] { return operations.getDeviceIDFromPayload(payload); });
        ASSERT_TRUE(run.result);
        EXPECT_FALSE(run.result->error()) << textOf(*run.result);
        // The setup ID is stored in the engine in each row, even when no device ID is found.
        EXPECT_EQ(engine().setupID(), payload.setupID);
        if (row.text.empty()) {
            ASSERT_TRUE(engine().deviceId()) << "the advertisement's identifier";
            // Compared with what the engine stored, which ties the text to the identifier without
            // fixing its value here.
            EXPECT_EQ(textOf(*run.result), "Received Device ID = " + *engine().deviceId());
        } else {
            EXPECT_EQ(textOf(*run.result), row.text);
        }
    }
}

TEST_F(PayloadChecksTest, AFailedDeviceIDScanAsksTheOperatorAndPassesTheScanOn) {
    // Unplugged before the scan, so the accessory cannot be found and the search has to time out.
    AccessorySimulator::shared().unplug("lock");
    // Accepts the alert by its title, since the scan's failure is shown to the operator and the
    // call has to get past it.
    handleOtherAlert = [](const auto& alert) { return alert->alertTitle() == "Error"; };
    person({.stem = "lock"});
    ZOVPayload payload(Url{uri("lock")});
    ASSERT_FALSE(payload.parseSetupPayload());
    auto run = runOnWorker([&] { return operations.getDeviceIDFromPayload(payload); });
    ASSERT_TRUE(run.result);
    // The error of the scan itself comes back to the caller, not the sentence that was shown in
    // the alert.
    EXPECT_EQ(run.result->errorDescription(), "Timed out waiting for accessory to be found.");
    // The full list is compared, so a second prompt, or another one before it, would fail the
    // test.
    EXPECT_EQ(prompts, (std::vector<std::string>{"Error: Failed to get Device ID from DCP"}));
}

}  // namespace
}  // namespace discoverytest
