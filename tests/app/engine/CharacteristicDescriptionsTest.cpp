// The one loader of the type descriptions: which type texts name a file, which files are
// descriptions, and how their number texts read.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/engine/CharacteristicDescriptions.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/Serialization.h"
#include "platform/foundation/ValueDescription.h"
#include "tests/support/MainQueueFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using vetrix::CharacteristicDescriptions;

// Checks how the loader turns a type text into a description, using files written to a temporary
// folder. A text must first have the identifier form, then `<type>.plist` must exist in the
// folder, and its content must be a dictionary within the size bound; otherwise there is no
// description. The folder and the locale override are settings outside the fixture object, so the
// code that changes them also puts them back.
constexpr const char* kType = "00000111-0000-1000-8000-00D4A7C35E19";

class CharacteristicDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder lies two levels below the root, so the "../" and "../../" types used in
        // PathLikeTypesReadNoFile still point inside the temporary tree.
        folder = root.path() / "resources" / "descriptions";
        fs::create_directories(folder);
        CharacteristicDescriptions::setFolderForTesting(folder);
    }
    // The override is set through a static call and outlives the fixture; without this reset,
    // later lookups in the process would go on using this test's folder.
    void TearDown() override { CharacteristicDescriptions::setFolderForTesting(std::nullopt); }

    static std::string plist(const Value& v) {
        return platform::foundation::writePropertyList(v, platform::foundation::PropertyListFormat::Xml).value();
    }
    static void write(const fs::path& file, const std::string& bytes) {
        // Binary mode keeps the bytes of a binary property list unchanged, and truncation lets a
        // test rewrite the same file. The stream is a temporary, so the file is closed by the end
        // of the statement and complete for the next lookup.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }

    testsupport::TempDataRoot root;
    fs::path folder;
};

TEST_F(CharacteristicDescriptionsTest, OnlyAnIdentifierInTheHexadecimalFormNamesAFile) {
    const Value description = Value::dictionary({{"CharName", "Name"}});
    // A file for every text below, where the file system allows one: only the well-formed
    // identifiers may be read.
    struct Case {
        std::string type;
        bool named;
    };
    // Hexadecimal digits count in either case. Several refused texts miss by one detail: 11 or 13
    // digits in the last group instead of 12, a G, an underscore for a hyphen, a leading space, or
    // the file suffix already attached.
    const Case cases[] = {
        {kType, true},
        {"0000abcd-0000-1000-8000-00d4a7c35e19", true},
        {"", false},
        {"Name", false},
        {"00000111-0000-1000-8000-00D4A7C35E1", false},
        {"00000111-0000-1000-8000-00D4A7C35E199", false},
        {"0000011G-0000-1000-8000-00D4A7C35E19", false},
        {"00000111_0000-1000-8000-00D4A7C35E19", false},
        {"00000111-0000-1000-8000-00D4A7C35E19.plist", false},
        {" 00000111-0000-1000-8000-00D4A7C35E19", false},
        {"111-0000-1000-8000-00D4A7C35E19", false},
        {"com.norvale.characteristic.limit", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CharacteristicDescriptions::isTypeIdentifier(c.type), c.named) << "'" << c.type << "'";
        if (!c.type.empty()) write(folder / (c.type + ".plist"), plist(description));
    }
    // This loop runs once the files are in place. A malformed text normally has its file on disk,
    // so a false answer comes from its form and not from a missing file; only the empty text was
    // given none.
    for (const auto& c : cases) EXPECT_EQ(CharacteristicDescriptions::exists(c.type), c.named) << "'" << c.type << "'";
}

TEST_F(CharacteristicDescriptionsTest, PathLikeTypesReadNoFile) {
    // Descriptions that lie outside the folder, where a type joined into a path would reach them.
    const std::string body = plist(Value::dictionary({{"CharName", "Outside"}}));
    write(folder.parent_path() / (std::string(kType) + ".plist"), body);
    fs::create_directories(folder / "sub");
    write(folder / "sub" / (std::string(kType) + ".plist"), body);
    write(root.path() / "evil-0000-1000-8000-00D4A7C35E19.plist", body);
    // With ".plist" added, each of the first four spells a way to one of the files above. The
    // fourth is absolute, and joining an absolute path to a folder with `/` drops the folder. The
    // last begins with a valid identifier of 36 characters and must still be refused for the NUL
    // byte and the "x" after it.
    const std::string types[] = {
        std::string("../") + kType,
        std::string("sub/") + kType,
        "../../evil-0000-1000-8000-00D4A7C35E19",
        (root.path() / "evil-0000-1000-8000-00D4A7C35E19").string(),
        std::string(kType) + std::string(1, '\0') + "x",
    };
    for (const auto& type : types) EXPECT_FALSE(CharacteristicDescriptions::load(type)) << type;
}

TEST_F(CharacteristicDescriptionsTest, OnlyADictionaryFileWithinTheBoundIsADescription) {
    // The text alone fills the whole bound, so the XML around it takes the file past the limit.
    const std::string big(CharacteristicDescriptions::kMaxFileBytes, 'x');
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // nothing: no file
        bool isDescription;
    };
    // What counts is a dictionary at the top level, even an empty one, in XML or binary form. An
    // array or a text is refused although it is a well-formed property list.
    const Case cases[] = {
        {"a dictionary", plist(Value::dictionary({{"CharName", "Name"}})), true},
        {"an empty dictionary", plist(Value(Dictionary{})), true},
        {"binary form", platform::foundation::writePropertyList(Value::dictionary({{"Format", "bool"}}),
                                                                platform::foundation::PropertyListFormat::Binary)
                            .value(),
         true},
        {"no file", std::nullopt, false},
        {"an array", plist(Value::array({Value("a")})), false},
        {"a text", plist(Value("Name")), false},
        {"malformed", "<?xml version=\"1.0\"?><plist><dict><key>CharName", false},
        {"empty", "", false},
        {"beyond the size bound", plist(Value::dictionary({{"CharName", Value(big)}})), false},
    };
    for (const auto& c : cases) {
        // The cases share one file name, so "no file" would otherwise find the file of the case
        // before it. Removing a file that does not exist is no error, which covers the first
        // round.
        fs::remove(folder / (std::string(kType) + ".plist"));
        if (c.bytes) write(folder / (std::string(kType) + ".plist"), *c.bytes);
        EXPECT_EQ(CharacteristicDescriptions::load(kType).has_value(), c.isDescription) << c.what;
    }
}

TEST_F(CharacteristicDescriptionsTest, EachLookupReadsTheFileAnew) {
    const fs::path file = folder / (std::string(kType) + ".plist");
    write(file, plist(Value::dictionary({{"CharName", "First"}})));
    auto first = CharacteristicDescriptions::load(kType);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["CharName"], Value("First"));
    write(file, plist(Value::dictionary({{"CharName", "Second"}})));
    // A cached description would still say "First" here, and would still answer after the file is
    // removed below.
    auto second = CharacteristicDescriptions::load(kType);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["CharName"], Value("Second"));
    fs::remove(file);
    EXPECT_FALSE(CharacteristicDescriptions::load(kType));
}

TEST_F(CharacteristicDescriptionsTest, NumberTextsReadTheSameInEveryLocale) {
    struct Case {
        const char* text;
        std::optional<Value> number;
    };
    // The whole text must be the number: surrounding spaces, trailing letters and group separators
    // are refused, not skipped.
    const Case cases[] = {
        {"100", Value(100)},
        {"-5", Value(-5)},
        {"0", Value(0)},
        {"0.1", Value(0.1)},
        {"21.5", Value(21.5)},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"1,000", std::nullopt},
        {"0,1", std::nullopt},
    };
    // German and French write the decimal sign as a comma. "0.1" must be read and "0,1" refused
    // under them too, which shows that the locale has no say.
    const char* locales[] = {"en_US", "de_DE", "fr_FR"};
    for (const char* locale : locales) {
        // The previous override is restored at the end of each round. Only EXPECT checks stand in
        // between, because a failing ASSERT would return early and leave the locale changed.
        auto previous = platform::foundation::locale::setLocaleOverride(locale);
        for (const auto& c : cases) {
            auto n = CharacteristicDescriptions::parseNumber(c.text);
            EXPECT_EQ(n.has_value(), c.number.has_value()) << locale << " '" << c.text << "'";
            // Values are compared only when both sides have one, since reading an empty optional
            // is undefined; a mismatch in presence was already reported above.
            if (n && c.number) {
                EXPECT_EQ(*n, *c.number) << locale << " '" << c.text << "'";
            }
            // The lookup by key must accept and refuse the same texts as parseNumber does.
            Dictionary d{{"MaxValue", Value(c.text)}};
            EXPECT_EQ(CharacteristicDescriptions::number(d, "MaxValue").has_value(), c.number.has_value())
                << locale << " '" << c.text << "'";
        }
        platform::foundation::locale::setLocaleOverride(previous);
    }
    // Only text holds a number: a number stored in its place, or no key, gives none.
    Dictionary d{{"MaxValue", Value(100)}, {"Step", Value(true)}};
    EXPECT_FALSE(CharacteristicDescriptions::number(d, "MaxValue"));
    EXPECT_FALSE(CharacteristicDescriptions::number(d, "Step"));
    EXPECT_FALSE(CharacteristicDescriptions::number(d, "MinValue"));
}

}  // namespace
