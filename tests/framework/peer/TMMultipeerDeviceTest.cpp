/*
 * Checks how a device turns the texts it is constructed with into what is shown: a formatted phone
 * number, a dictionary of details and the two switch values. Each test runs a table of inputs
 * through freshly made devices, so the cases share nothing but the peer identity. The exception is
 * the locale override, which is global state that the last test sets for each case and clears at
 * its end.
 */
#include <gtest/gtest.h>

#include "framework/peer/TMMultipeerDevice.h"
#include "platform/foundation/Formatters.h"

namespace {

using trelmo::TMMultipeerDevice;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using Text = TMMultipeerDevice::Text;

// The name holds a curly apostrophe, so the displayName() check below also covers text outside
// ASCII.
const auto kPeer = platform::peer::PeerIdentity::make("Beta’s iPhone");

// Fills only the two switch texts, the fifth and sixth constructor arguments. Both have the same
// type, so swapping them would still compile.
TMMultipeerDevice withSwitches(Text volte, Text wifi) {
    return TMMultipeerDevice(kPeer, std::nullopt, "U", std::nullopt, std::move(volte), std::move(wifi), std::nullopt,
                             std::nullopt, std::nullopt);
}

TEST(TMMultipeerDevice, DisplayPhoneNumber) {
    struct Case {
        Text number;
        Text shown;
    };
    // Ten units are split three, three and four: "4155550123" gives 415, 555 and 0123. In the last
    // case the emoji takes two units, so it and the 3 form the first group, then come 456 and
    // 7890.
    const Case cases[] = {
        {"4155550123", "(415) 555-0123"},
        {"+14155550123", "+14155550123"},    // twelve: unchanged
        {"415555012", "415555012"},          // nine: unchanged
        {std::nullopt, std::nullopt},        // absent stays absent
        {"", ""},
        {"١٢٣٤٥٦٧٨٩٠", "(١٢٣) ٤٥٦-٧٨٩٠"},    // ten units of two bytes each: counted in UTF-16 units
        {"12😀4567890", "12😀4567890"},      // ten units, the split after the third would cut the pair
        {"12345😀7890", "12345😀7890"},      // ten units, the split after the sixth would cut the pair
        {"😀34567890", "(😀3) 456-7890"},    // ten units, both splits between whole characters
    };
    for (const auto& c : cases) {
        TMMultipeerDevice device(kPeer, c.number, "U");
        EXPECT_EQ(device.displayPhoneNumber(), c.shown) << c.number.value_or("(absent)");
    }
}

TEST(TMMultipeerDevice, InformationAsDictionary) {
    struct Case {
        const char* what;
        TMMultipeerDevice device;
        Dictionary expected;
    };
    // The uuid alone yields an empty dictionary: neither it nor the peer's name is among the
    // details, and absent values get no key. The switch texts "1" and "0" come out as integers,
    // while the IMSI and the phone number stay text. A RAT equal to the bare prefix keeps its key
    // with an empty text.
    const Case cases[] = {
        {"only uuid", TMMultipeerDevice(kPeer, std::nullopt, "U", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt),
         {}},
        {"every value, RAT with the prefix",
         TMMultipeerDevice(kPeer, "4155550123", "U", "310150123456789", "1", "0", "Carrier",
                           "kQFRegistrationRadioAccessTechnologyLTE", "SN1"),
         {{"Phone Number", Value("4155550123")},
          {"Serial Number", Value("SN1")},
          {"Operator Name", Value("Carrier")},
          {"RAT", Value("LTE")},
          {"Is VoLTE Enabled", Value(std::int64_t{1})},
          {"Is WiFi Calling Enabled", Value(std::int64_t{0})},
          {"IMSI", Value("310150123456789")}}},
        {"RAT without the prefix", TMMultipeerDevice(kPeer, std::nullopt, "U", std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt, "NR", std::nullopt),
         {{"RAT", Value("NR")}}},
        {"RAT that is the prefix alone", TMMultipeerDevice(kPeer, std::nullopt, "U", std::nullopt, std::nullopt,
                                                           std::nullopt, std::nullopt,
                                                           "kQFRegistrationRadioAccessTechnology", std::nullopt),
         {{"RAT", Value("")}}},
    };
    // Whole dictionaries are compared, so a surplus key fails just as a missing one does.
    for (const auto& c : cases) EXPECT_EQ(Value(c.device.informationAsDictionary()), Value(c.expected)) << c.what;
    EXPECT_EQ(TMMultipeerDevice(kPeer, "1", "U").displayName(), "Beta’s iPhone");
}

TEST(TMMultipeerDevice, SwitchTextsAreWholeDecimalNumbersInTheCurrentLocale) {
    struct Case {
        const char* locale;
        Text text;
        std::optional<Value> stored;
    };
    // The same comma is read by locale: it groups thousands in en_US, so "1,000" is 1000, and
    // marks the fraction in de_DE, so "0,5" is 0.5. Anything left over, even a leading space,
    // makes the value absent rather than partly read.
    const Case cases[] = {
        {"en_US", "1", Value(std::int64_t{1})},
        {"en_US", "yes", std::nullopt},
        {"en_US", std::nullopt, std::nullopt},
        {"en_US", " 1", std::nullopt},
        {"en_US", "1x", std::nullopt},
        {"en_US", "1,000", Value(std::int64_t{1000})},
        {"de_DE", "0,5", Value(0.5)},
    };
    for (const auto& c : cases) {
        // Set before the device is made, so that the texts are read under this case's locale.
        platform::foundation::locale::setLocaleOverride(c.locale);
        const auto device = withSwitches(c.text, c.text);
        EXPECT_EQ(device.isVoLTEEnabled(), c.stored) << c.locale << " " << c.text.value_or("(absent)");
        EXPECT_EQ(device.isWiFiCallingEnabled(), c.stored);
    }
    // The override would otherwise stay in force for later tests. The loop uses EXPECT and not
    // ASSERT, so a failed case still reaches this line.
    platform::foundation::locale::setLocaleOverride(std::nullopt);
}

}  // namespace
