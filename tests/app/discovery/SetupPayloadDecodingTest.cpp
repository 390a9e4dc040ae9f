// The setup payload decoder against known payloads, every default accessory's label and the
// edge cases of the format; the setup ID check; and how payloads and codes are masked.
#include <gtest/gtest.h>

#include <limits>

#include "app/discovery/DiscoveryOperations.h"
#include "app/discovery/SetupSecrets.h"
#include "app/discovery/ZOVPayload.h"
#include "platform/foundation/UrlParts.h"
#include "platform/home/DXConstants.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/home/device/KnownTypes.h"
#include "tests/support/KnownSetupPayloads.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using platform::foundation::Url;
using platform::foundation::urlFromString;
using vetrix::DiscoveryOperations;
using vetrix::ZOVPayload;

ZOVPayload payloadOf(const std::string& text) { return ZOVPayload(urlFromString(text)); }

// Folds the result into one string so that a table row can hold "" for success. An error's domain
// and code are checked on the way, so comparing the text covers them too, and an error without
// "desc" gives "(no desc)" and cannot pass for success.
std::string errorText(const std::optional<platform::foundation::Error>& e) {
    if (!e) return "";
    EXPECT_EQ(e->domain, "DomoraCert");
    EXPECT_EQ(e->code, 1);
    return e->userInfo.count("desc") ? e->userInfo.at("desc").textOr("") : "(no desc)";
}

TEST(SetupPayloadDecodingTest, KnownPayloadsDecodeToTheirFields) {
    for (const auto& row : testsupport::kKnownSetupPayloads) {
        SCOPED_TRACE(row.uri);
        auto p = payloadOf(row.uri);
        EXPECT_EQ(p.parseSetupPayload(), std::nullopt);
        EXPECT_EQ(p.categoryNumber, row.category);
        EXPECT_EQ(p.version, row.version);
        if (row.version != 0) {
            EXPECT_EQ(p.setupCode, std::nullopt);
            EXPECT_EQ(p.setupID, std::nullopt);
            continue;
        }
        EXPECT_EQ(p.setupCodeInNumberFormat, row.setupCode);
        EXPECT_EQ(p.setupCode, row.setupCodeText);
        EXPECT_EQ(p.setupID, row.setupID);
        EXPECT_EQ(p.paired, row.paired);
        EXPECT_EQ(p.supportsIP, row.supportsIP);
        EXPECT_EQ(p.supportsBTLE, row.supportsBLE);
        EXPECT_EQ(p.supportsRNC, row.supportsConfigurationMode);
    }
}

TEST(SetupPayloadDecodingTest, EveryDefaultAccessorysLabelDecodes) {
    testsupport::TempDataRoot dataRoot;
    auto& world = platform::home::AccessorySimulator::shared();
    world.reset();
    // Counts the labels decoded. Accessories without a URI are skipped, so without the check after
    // the loop the test would pass when no accessory has one.
    int labels = 0;
    for (const auto& id : world.accessoryIdentifiers()) {
        auto uri = world.setupPayloadURI(id);
        if (!uri) continue;
        SCOPED_TRACE(id);
        ++labels;
        const auto description = world.description(id);
        auto p = payloadOf(*uri);
        ASSERT_EQ(p.parseSetupPayload(), std::nullopt);
        EXPECT_EQ(p.setupCode, description->setupCode);
        EXPECT_EQ(p.setupID, description->discovery["setupPayload"]["setupID"].textOr(""));
        EXPECT_EQ(p.supportsIP, (description->transportTypes & platform::home::DXAccessoryTransportTypeIP) != 0);
        EXPECT_EQ(p.supportsBTLE,
                  (description->transportTypes & platform::home::DXAccessoryTransportTypeBluetoothLE) != 0);
        EXPECT_FALSE(p.paired);
        // A file may announce a category the type table lacks (the reserved-category fault): its
        // label decodes all the same, with whatever number the label carries.
        if (const auto* category = platform::home::KnownTypes::shared()->category(description->category)) {
            EXPECT_EQ(p.categoryNumber, static_cast<std::uint64_t>(category->identifier));
        }
        // A label whose setup ID is malformed on purpose fails the format check; every other passes.
        EXPECT_EQ(DiscoveryOperations::verifyFormatWithPayload(p).didPass(), description->fault != "setup-id-format");
    }
    EXPECT_GT(labels, 0);
}

// Each case decodes one URI on a new payload: the error (or none) and, when it decodes, the
// code text, setup ID, version and category.
TEST(SetupPayloadDecodingTest, EdgeCasesOfTheFormat) {
    struct Case {
        const char* name;
        std::optional<std::string> uri;
        const char* error;  // "" for none
        std::optional<std::string> code;
        std::optional<std::string> setupID;
        std::uint64_t version;
        // After an error the row expects the untouched state: no code, no setup ID, version 0 and
        // no category. A category of 0 is therefore different from none.
        std::optional<std::uint64_t> category;
    };
    // The first 9 characters are one base 36 number and the other 4 are the setup ID. "010000000"
    // is 36^7 = 78364164096: its low 27 bits are 115228672, shown as 1152-28-672, and shifting
    // right by 31 gives category 36. The category takes 8 bits, so the reserved bits above it do
    // not change the 16 of "2XOH2NT0L". Code text splits off the last 3 digits and the 2 before
    // them, so 2^27 - 1 = 134217727 becomes 1342-17-727. A bad character is reported ahead of
    // excess length.
    const Case cases[] = {
        {"no URL", std::nullopt, "Setup Payload URL is nil", {}, {}, 0, {}},
        {"12 bytes", "X-DX://010000000000", "Setup Payload is nil in URL 'X-DX://*********000'", {}, {}, 0, {}},
        {"no host", "X-DX:0100000000000", "Setup Payload is nil in URL 'X-DX:*********0000'", {}, {}, 0, {}},
        {"13 bytes", "X-DX://0100000000000", "", "1152-28-672", "0000", 0, 36},
        {"14 bytes", "X-DX://01000000000000", "Setup Payload length longer than specified format - 14", {}, {}, 0, {}},
        {"14 bytes, lower case in 0-8", "X-DX://0100a00000000X",
         "Encoded string encountered an invalid character - a", {}, {}, 0, {}},
        {"lower case in 0-8", "X-DX://01000000z0000", "Encoded string encountered an invalid character - z", {}, {}, 0,
         {}},
        {"invalid byte before a bad length", "X-DX://0-00000000000000",
         "Encoded string encountered an invalid character - -", {}, {}, 0, {}},
        {"lower case in 9-12", "X-DX://010000000ab-d", "", "1152-28-672", "ab-d", 0, 36},
        {"scheme in lower case", "x-dx://0100000000000",
         "Unsupported URI scheme 'x-dx' in URL: 'x-dx://*********0000'", {}, {}, 0, {}},
        {"another scheme", "https://0100000000000",
         "Unsupported URI scheme 'https' in URL: 'https://*********0000'", {}, {}, 0, {}},
        {"reserved bits set", "X-DX://2XOH2NT0LVT05", "", "101-48-005", "VT05", 0, 16},
        {"version 1", "X-DX://34P112TUTVT05", "", {}, {}, 1, 16},
        {"version 7", "X-DX://LU68T52G5VT05", "", {}, {}, 7, 16},
        {"code 100,000,000", "X-DX://0001NJCHSVT05", "", "1000-00-000", "VT05", 0, 0},
        {"largest code", "X-DX://00027WR27VT05", "", "1342-17-727", "VT05", 0, 0},
        {"non-ASCII setup ID bytes", "X-DX://000000000A%C3%84B", "", "000-00-000", "A\u00C3\u0084B", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZOVPayload p(c.uri ? urlFromString(*c.uri) : std::nullopt);
        if (c.uri) {
            // Without this, a row whose text fails to parse as a URL would be decoded as the "no
            // URL" case.
            ASSERT_TRUE(p.setupPayloadURL) << "not a URL";
        }
        EXPECT_EQ(errorText(p.parseSetupPayload()), c.error);
        EXPECT_EQ(p.setupCode, c.code);
        // Each byte left after percent decoding becomes one character: %C3%84 is expected as
        // U+00C3 and U+0084, and the two count as 2 of the 13 bytes.
        EXPECT_EQ(p.setupID, c.setupID);
        EXPECT_EQ(p.version, c.version);
        EXPECT_EQ(p.categoryNumber, c.category);
        if (*c.error) {
            EXPECT_FALSE(p.paired || p.supportsIP || p.supportsBTLE || p.supportsRNC) << "no flag after an error";
        }
    }
}

TEST(SetupPayloadDecodingTest, ASecondDecodingKeepsTheFlagsOfTheFirst) {
    // "070JYF0U7" is 2^39 - 1 in base 36, so the 27 bits of the code, the 4 flags and the 8 bits
    // of the category are all ones.
    auto p = payloadOf("X-DX://070JYF0U7ZZZZ");  // every flag set
    ASSERT_EQ(p.parseSetupPayload(), std::nullopt);
    p.setupPayloadURL = urlFromString("X-DX://000000000AB12");  // no flag set
    ASSERT_EQ(p.parseSetupPayload(), std::nullopt);
    // Decoding sets flags and does not clear them, while the code and the setup ID are replaced.
    // Code that needs the flags of the second label has to use a new payload.
    EXPECT_TRUE(p.paired && p.supportsIP && p.supportsBTLE && p.supportsRNC);
    EXPECT_EQ(p.setupCode, "000-00-000");
    EXPECT_EQ(p.setupID, "AB12");
}

TEST(SetupPayloadDecodingTest, Base36DecodesTwelveCharactersAndGivesAllOnesForThirteen) {
    constexpr auto kAllOnes = std::numeric_limits<std::uint64_t>::max();
    std::optional<platform::foundation::Error> error;
    // Twelve characters are the most that fit: 36^13 is larger than 2^64.
    EXPECT_EQ(ZOVPayload::base36Decode("ZZZZZZZZZZZZ", 12, &error), 4738381338321616895ull);  // 36^12 - 1
    EXPECT_FALSE(error);
    // The value here would be 1; the limit goes by the number of characters, and leading zeros
    // count.
    EXPECT_EQ(ZOVPayload::base36Decode("0000000000001", 13, &error), kAllOnes);
    EXPECT_FALSE(error) << "no error for too many characters";
    // Only the first 12 characters are read, so the final 1 is left out and the result is 0. A
    // null error pointer is accepted.
    EXPECT_EQ(ZOVPayload::base36Decode("0000000000001", 12, nullptr), 0u);
    // The same all-ones value as for too many characters, but with an error set. The checks that
    // the error is empty have to stay above this call, which fills it.
    EXPECT_EQ(ZOVPayload::base36Decode("1a", 2, &error), kAllOnes);
    EXPECT_EQ(errorText(error), "Encoded string encountered an invalid character - a");
}

TEST(SetupPayloadDecodingTest, TheSetupIDMustBeFourLettersOrDigitsOfAnyScript) {
    struct Case {
        std::optional<std::string> setupID;
        const char* error;  // "" passes
    };
    // The length counts characters, not UTF-8 bytes: the four Greek capitals take 8 bytes and
    // pass. Being a letter or digit does not depend on case or script, while a hyphen or a space
    // fails even at length 4.
    const Case cases[] = {
        {"VL01", ""},
        {"\u0391\u0392\u0393\u0394", ""},  // Greek capitals
        {"\u0436\u0437\u0438\u0439", ""},  // Cyrillic small letters
        {"\u0663\u0664\u0665\u0666", ""},  // Arabic-Indic digits
        {"VL-1", "Setup ID is not alphanumberic: VL-1"},
        {"VL 1", "Setup ID is not alphanumberic: VL 1"},
        {"VL0", "Setup ID length should be 4, not 3"},
        {"VL012", "Setup ID length should be 4, not 5"},
        {std::nullopt, "Setup ID length should be 4, not 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setupID.value_or("(none)"));
        ZOVPayload p;
        p.setupID = c.setupID;
        const auto r = DiscoveryOperations::verifyFormatWithPayload(p);
        if (!*c.error) {
            EXPECT_TRUE(r.didPass());
            EXPECT_EQ(r.response(), platform::foundation::Value("Setup ID has the correct format"));
            continue;
        }
        EXPECT_EQ(r.response(), platform::foundation::Value(c.error));
        EXPECT_EQ(r.errorDescription(), c.error);
    }
    // A later version decodes without a setup ID: length 0.
    auto later = payloadOf("X-DX://34P112TUTVT05");
    ASSERT_EQ(later.parseSetupPayload(), std::nullopt);
    EXPECT_EQ(DiscoveryOperations::verifyFormatWithPayload(later).errorDescription(),
              "Setup ID length should be 4, not 0");
}

TEST(SetupSecretsTest, PayloadsAndCodesAreMaskedWhereverTheyAppear) {
    using namespace vetrix::setupsecrets;
    EXPECT_EQ(maskedPayload("X-DX://0100000000000"), "X-DX://*********0000");
    EXPECT_EQ(maskedPayload("X-DX://00G5QEGF9VL01"), "X-DX://*********VL01");
    // A payload shorter than 9 characters is hidden whole, with one asterisk for each character.
    EXPECT_EQ(maskedPayload("X-DX://0100"), "X-DX://****");
    // Nine characters of two bytes each give 9 asterisks, not 18, so the mask does not cut a
    // character in half.
    EXPECT_EQ(maskedPayload("X-DX://\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4AB"), "X-DX://*********AB");
    EXPECT_EQ(maskedCode("101-48-005"), "***-**-***");
    EXPECT_EQ(maskedCode(""), "");
    struct Case {
        const char* text;
        const char* masked;
    };
    // The scheme is matched in either case and keeps its spelling. A code has 3 or 4 digits, then
    // 2, then 3, and the mask has 3 asterisks in front for both, so 1152-28-672 does not show its
    // extra digit. The last row misses the pattern each time: 2 digits in front, 2 at the end, 4
    // at the end.
    const Case cases[] = {
        {"Setup URL = X-DX://00G5QEGF9VL01.", "Setup URL = X-DX://*********VL01."},
        {"read x-dx://0100000000000 twice", "read x-dx://*********0000 twice"},
        {"Pairing with setup code 101-48-005", "Pairing with setup code ***-**-***"},
        {"codes 1152-28-672 and 101-48-005", "codes ***-**-*** and ***-**-***"},
        {"not a code: 12-34-567, 2026-12-17, 101-48-0055", "not a code: 12-34-567, 2026-12-17, 101-48-0055"},
    };
    for (const auto& c : cases) EXPECT_EQ(maskedText(c.text), c.masked) << c.text;
}

}  // namespace
