/*
 * Checks the TXT record codec in both directions, the reading of values as text, and the text form
 * of hardware addresses. Expected wire bytes are built by a small helper apart from the encoder,
 * so encoder and decoder are not merely measured against each other. Decoding keeps values as raw
 * bytes and refuses a malformed record whole; whether a value is UTF-8 is asked only when it is
 * read as text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/netservice/HardwareAddress.h"
#include "platform/netservice/TXTRecord.h"

namespace {

using namespace platform::netservice;
using platform::foundation::Data;

// A record from its strings, each behind its length byte.
std::string record(std::initializer_list<std::string> strings) {
    std::string out;
    for (const auto& s : strings) {
        // The length is one byte, so a string here may have at most 255 bytes; a longer one would
        // wrap and give a wrong record. "flag" becomes 04 66 6c 61 67.
        out.push_back(static_cast<char>(s.size()));
        out += s;
    }
    return out;
}

Data bytes(const std::string& s) { return Data(s.begin(), s.end()); }

TEST(TXTRecordTest, DecodesWellFormedRecordsAndRefusesMalformedOnes) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        std::string input;
        std::optional<Map> expected;  // nothing: no dictionary
    };
    const std::string longest(255, 'v');
    // The longest string is "k=" plus 253 bytes, exactly 255. In "a length past the end" the last
    // length byte says 5 while 2 bytes follow, and the good "id=1" before it does not save the
    // record.
    const Case cases[] = {
        {"keys and values", record({"id=1A:2B", "c#=2", "md=Lamp"}), Map{{"id", "1A:2B"}, {"c#", "2"}, {"md", "Lamp"}}},
        {"a bare key and an empty value", record({"flag", "pv="}), Map{{"flag", ""}, {"pv", ""}}},
        {"a value holding =", record({"k=a=b"}), Map{{"k", "a=b"}}},
        {"keys ignore case, the first counts", record({"ID=first", "id=second"}), Map{{"id", "first"}}},
        {"a string without a key is passed over", record({"=orphan", "md=x"}), Map{{"md", "x"}}},
        {"the empty record: one zero byte", std::string(1, '\0'), Map{}},
        {"the empty record: no bytes", "", Map{}},
        {"a string of 255 bytes", record({"k=" + longest.substr(2)}), Map{{"k", longest.substr(2)}}},
        {"a length past the end", record({"id=1"}) + "\x05" + "ab", std::nullopt},
        {"a key with a control byte", record({"i\x01=1"}), std::nullopt},
        {"a key with a byte above ASCII", record({"\xc3\xa9=1"}), std::nullopt},
        {"longer than 65535 bytes", std::string(65536, '\0'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = TXTRecordCreateDictionary(c.input);
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        // Both sides are empty here, as the assertion above has just shown, so there is nothing to
        // compare.
        if (!decoded) continue;
        Map got;
        for (const auto& [k, v] : *decoded) got[k] = std::string(v.begin(), v.end());
        EXPECT_EQ(got, *c.expected);
        // The decoder takes a string or Data; each case goes through both, so the two cannot drift
        // apart.
        EXPECT_EQ(TXTRecordCreateDictionary(bytes(c.input)), decoded) << "the data form decodes alike";
    }
}

TEST(TXTRecordTest, EncodesWhatItDecodesAndRefusesWhatCannotBeWritten) {
    // nullopt writes the bare key "flag", while an empty string writes "md=". Decoded, both have
    // an empty value.
    const std::vector<TXTEntry> entries = {{"c#", "12"}, {"flag", std::nullopt}, {"md", ""}, {"sh", "AbC+/w=="}};
    auto encoded = TXTRecordCreateData(entries);
    ASSERT_TRUE(encoded) << encoded.error().localizedDescription();
    EXPECT_EQ(*encoded, bytes(record({"c#=12", "flag", "md=", "sh=AbC+/w=="})));
    auto decoded = TXTRecordCreateDictionary(*encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 4u);
    EXPECT_EQ(TXTRecordText(*decoded, "sh"), "AbC+/w==");

    auto none = TXTRecordCreateData({});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, Data{0}) << "no entries: the lone zero byte";

    // The last case is one byte too long: "k", "=" and 254 bytes make 256.
    const std::pair<const char*, std::vector<TXTEntry>> refused[] = {
        {"an empty key", {{"", "1"}}},
        {"= in a key", {{"a=b", "1"}}},
        {"a control byte in a key", {{"a\nb", "1"}}},
        {"a string over 255 bytes", {{"k", std::string(254, 'x')}}},
    };
    for (const auto& [what, bad] : refused) {
        SCOPED_TRACE(what);
        auto result = TXTRecordCreateData(bad);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, kEchowayErrorBadParameter);
    }
    // 300 strings of 255 bytes pass the record's limit.
    std::vector<TXTEntry> many;
    // Each string is 243 to 245 bytes and would be accepted alone. With the length bytes the total
    // is 73,690, over the 65,535 limit, so it is the sum that is refused.
    for (int i = 0; i < 300; ++i) many.emplace_back("k" + std::to_string(i), std::string(240, 'x'));
    EXPECT_FALSE(TXTRecordCreateData(many));
}

TEST(TXTRecordTest, TextIsGivenOnlyForWellFormedUtf8) {
    // "cut" is a lead byte without its continuation, "surrogate" encodes U+D800, and "overlong"
    // spends two bytes on "/". None of them spoils the dictionary, since values are bytes there;
    // only reading them as text fails.
    const auto decoded = TXTRecordCreateDictionary(
        record({"ok=Lampe \xc3\xa9", "cut=\xc3", "surrogate=\xed\xa0\x80", "overlong=\xc0\xaf", "four=\xf0\x9f\x92\xa1"}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(TXTRecordText(*decoded, "ok"), "Lampe \xc3\xa9");
    EXPECT_EQ(TXTRecordText(*decoded, "four"), "\xf0\x9f\x92\xa1");
    EXPECT_FALSE(TXTRecordText(*decoded, "cut"));
    EXPECT_FALSE(TXTRecordText(*decoded, "surrogate"));
    EXPECT_FALSE(TXTRecordText(*decoded, "overlong"));
    // An absent key gives the same empty answer as bad UTF-8, so a caller who must tell them apart
    // has to look in the dictionary.
    EXPECT_FALSE(TXTRecordText(*decoded, "absent"));
}

TEST(HardwareAddressTest, WritesUpperCasePairsAndReadsOnlySixPairs) {
    // Writing takes any number of bytes, even none, whereas reading below insists on six pairs.
    EXPECT_EQ(HardwareAddressToCString(Data{0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x0f}), "1A:2B:3C:4D:5E:0F");
    EXPECT_EQ(HardwareAddressToCString(Data{}), "");
    EXPECT_EQ(HardwareAddressToCString(Data{0xff}), "FF");

    EXPECT_EQ(hardwareAddressFromText("1a:2B:3c:4D:5e:0f"), (Data{0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x0f}));
    // In order: five pairs, a trailing colon, dashes for colons, a digit that is not hexadecimal,
    // and no text at all.
    for (const char* bad : {"1A:2B:3C:4D:5E", "1A:2B:3C:4D:5E:0F:", "1A-2B-3C-4D-5E-0F", "1A:2B:3C:4D:5E:0G", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(hardwareAddressFromText(bad));
    }
}

}  // namespace
