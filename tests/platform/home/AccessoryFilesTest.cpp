// The type table, the accessory files and the refusal of bad ones.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "platform/foundation/Folders.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/device/AccessoryDescription.h"
#include "platform/home/device/KnownTypes.h"
#include "platform/oslog/LogCapture.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

TEST(KnownTypesTest, TableHoldsEveryTypeOnceInThePlatformForm) {
    auto types = KnownTypes::shared();
    // The loops below would pass on an empty table without checking anything, so this stops the
    // test first.
    ASSERT_FALSE(types->characteristics().empty());
    ASSERT_FALSE(types->services().empty());
    // One set serves services and characteristics alike, so an identifier may not stand for both a
    // service and a characteristic.
    std::set<std::string> seen;
    for (const auto& c : types->characteristics()) {
        EXPECT_TRUE(KnownTypes::isPlatformForm(c.type)) << c.name;
        EXPECT_TRUE(seen.insert(c.type).second) << "duplicate " << c.type;
        // A file may leave the format out, and its value is then checked against the one given
        // here; an entry without a format would leave nothing to check against.
        EXPECT_TRUE(c.metadata.format.has_value()) << c.name;
    }
    for (const auto& s : types->services()) {
        EXPECT_TRUE(KnownTypes::isPlatformForm(s.type)) << s.name;
        EXPECT_TRUE(seen.insert(s.type).second) << "duplicate " << s.type;
        // The list of required characteristics holds type identifiers. One that the table cannot
        // resolve would make a service ask for something no file could supply.
        for (const auto& r : s.required) EXPECT_NE(types->characteristic(r), nullptr) << s.name << " needs " << r;
    }
    // A fixed count, so adding or removing a category has to be a deliberate change here as well.
    EXPECT_EQ(types->categories().size(), 26u);
}

TEST(KnownTypesTest, ConstantsAgreeWithTheTable) {
    struct Row {
        const char* constant;
        const char* name;
    };
    // These rows tie single constants to names without going through the constant arrays. The
    // arrays carry names of their own, so two names swapped both there and in the table would pass
    // the loops below but fail here.
    const Row characteristics[] = {
        {DXCharacteristicTypeManufacturer, "Manufacturer"},
        {DXCharacteristicTypeModel, "Model"},
        {DXCharacteristicTypeSerialNumber, "SerialNumber"},
        {DXCharacteristicTypeFirmwareVersion, "FirmwareVersion"},
        {DXCharacteristicTypePowerState, "PowerState"},
        {DXCharacteristicTypeIdentify, "Identify"},
        {DXCharacteristicTypeTargetDoorState, "TargetDoorState"},
        {DXCharacteristicTypeName, "Name"},
    };
    auto types = KnownTypes::shared();
    for (const auto& c : kDXCharacteristicTypeConstants) {
        const auto* k = types->characteristic(c.name);
        // The lookup gives null for an unknown name; ASSERT leaves the test before the next line
        // reads through the pointer.
        ASSERT_NE(k, nullptr) << c.name;
        EXPECT_EQ(k->type, c.type) << c.name;
    }
    for (const auto& s : kDXServiceTypeConstants) {
        const auto* k = types->service(s.name);
        ASSERT_NE(k, nullptr) << s.name;
        EXPECT_EQ(k->type, s.type) << s.name;
    }
    for (const auto& c : kDXAccessoryCategoryTypeConstants) {
        const auto* k = types->category(c.name);
        ASSERT_NE(k, nullptr) << c.name;
        EXPECT_EQ(k->type, c.type) << c.name;
    }
    // The loops above show that the constants are in the table. Equal sizes add the other
    // direction: with distinct names on both sides, no table entry can be left without its
    // constant.
    EXPECT_EQ(std::size(kDXCharacteristicTypeConstants), types->characteristics().size());
    EXPECT_EQ(std::size(kDXServiceTypeConstants), types->services().size());
    EXPECT_EQ(std::size(kDXAccessoryCategoryTypeConstants), types->categories().size());
    for (const auto& row : characteristics) {
        const auto* k = types->characteristic(row.name);
        ASSERT_NE(k, nullptr) << row.name;
        EXPECT_EQ(k->type, row.constant) << row.name;
    }
    // Written out in full, because a mistake made alike in the constants and in the table would
    // pass the comparisons above.
    EXPECT_STREQ(DXCharacteristicTypeManufacturer, "00000020-0000-1000-8000-00D4A7C35E19");
    EXPECT_STREQ(DXCharacteristicTypeModel, "00000021-0000-1000-8000-00D4A7C35E19");
    EXPECT_STREQ(DXCharacteristicTypeSerialNumber, "00000030-0000-1000-8000-00D4A7C35E19");
    EXPECT_STREQ(DXCharacteristicTypeFirmwareVersion, "00000052-0000-1000-8000-00D4A7C35E19");
    ASSERT_NE(types->service("AccessoryInformation"), nullptr);
    EXPECT_EQ(types->service("AccessoryInformation")->type, DXServiceTypeAccessoryInformation);
    // The lookup takes a type as well as a name: above, the name leads to the type, and here the
    // type leads to the name.
    EXPECT_EQ(types->service(DXServiceTypeLightbulb)->name, "Lightbulb");
    // The link from a target state to its current state is stored as a type identifier, not as a
    // name.
    EXPECT_EQ(types->characteristic("TargetDoorState")->currentState, DXCharacteristicTypeCurrentDoorState);
}

TEST(KnownTypesTest, PlatformFormNeedsEightHexDigitsAndTheTail) {
    // Mixed letter case is accepted in the eight leading digits.
    EXPECT_TRUE(KnownTypes::isPlatformForm("0000abCD-0000-1000-8000-00D4A7C35E19"));
    // G is no hexadecimal digit, though the length and the tail are right.
    EXPECT_FALSE(KnownTypes::isPlatformForm("0000abCG-0000-1000-8000-00D4A7C35E19"));
    // Six leading digits are too few; they are not filled up with zeros.
    EXPECT_FALSE(KnownTypes::isPlatformForm("000025-0000-1000-8000-00D4A7C35E19"));
    // The shape is right but the tail is another one, so this counts as a type from outside the
    // platform.
    EXPECT_FALSE(KnownTypes::isPlatformForm("00000025-0000-1000-8000-0026BB000000"));
}

TEST(AccessoryFilesTest, DefaultAccessoriesAllLoad) {
    std::vector<std::string> refusals;
    // The loader reports a refused file through the log and leaves it out of the list, so the
    // collected lines are the only sign of a file that failed. The former sink is kept to be put
    // back.
    auto previous = HomeLog::setSink([&](const std::string& line) { refusals.push_back(line); });
    auto list =
        AccessoryFile::loadFolder(platform::foundation::Folders::resources() / "accessories", *KnownTypes::shared());
    // The lambda refers to a local vector, so it must not stay installed beyond this test. No
    // ASSERT stands between setting and restoring the sink, since it would return early and skip
    // this line.
    HomeLog::setSink(previous);
    EXPECT_TRUE(refusals.empty()) << (refusals.empty() ? "" : refusals.front());
    std::set<std::string> categories;
    for (const auto& a : list) {
        // The category in a file may be a name or an identifier, and the lookup brings both to the
        // table's entry. A category it cannot find is accepted only from an accessory that
        // declares this very fault.
        if (const auto* category = KnownTypes::shared()->category(a.category)) categories.insert(category->name);
        else EXPECT_EQ(a.fault, "reserved-category") << a.identifier << " announces a category the table lacks";
    }
    // A minimum, not a full list: further categories among the accessories do no harm.
    for (const char* wanted :
         {"Lightbulb", "Fan", "Outlet", "DoorLock", "Thermostat", "GarageDoorOpener", "IPCamera", "Bridge"})
        EXPECT_TRUE(categories.count(wanted)) << wanted;
    // The person at the accessories names them: names, like the labels' setup IDs, are unique.
    std::set<std::string> names, setupIDs;
    for (const auto& a : list) {
        EXPECT_TRUE(names.insert(a.name).second) << "two accessories named " << a.name;
        // A label without a setup ID reads as the empty text. One such accessory would pass, but a
        // second would be reported as a duplicate.
        std::string setupID = a.discovery["setupPayload"]["setupID"].textOr("");
        EXPECT_TRUE(setupIDs.insert(setupID).second) << "two labels with setup ID " << setupID;
        // Bridged accessories share the set of names with the top-level ones, so a name may not
        // recur behind a bridge either. No setup ID is read for them.
        for (const auto& b : a.bridged) EXPECT_TRUE(names.insert(b.name).second) << "two accessories named " << b.name;
    }
    // Takes the first accessory that has others behind it; the count of 2 below holds for that
    // one.
    auto bridge = std::find_if(list.begin(), list.end(), [](const auto& a) { return !a.bridged.empty(); });
    ASSERT_NE(bridge, list.end());
    EXPECT_EQ(bridge->bridged.size(), 2u);
    for (const auto& a : list) {
        // Reading the front of an empty list is undefined, so the test stops here if an accessory
        // has no services.
        ASSERT_FALSE(a.services.empty());
        EXPECT_EQ(a.services.front().type, DXServiceTypeAccessoryInformation) << a.name;
    }
}

// The loader takes this accessory in although it breaks two rules, so a missing required
// characteristic and a value beyond its maximum are no grounds for refusing a file. The test makes
// sure that both faults stay in the file, since a well-meant correction would leave nothing faulty
// to try.
TEST(AccessoryFilesTest, FaultyAccessoryLacksARequiredCharacteristicAndHoldsAValueOutOfRange) {
    auto types = KnownTypes::shared();
    auto list = AccessoryFile::loadFolder(platform::foundation::Folders::resources() / "accessories", *types);
    auto faulty =
        std::find_if(list.begin(), list.end(), [](const auto& a) { return a.identifier == "faulty-thermostat"; });
    ASSERT_NE(faulty, list.end());
    bool missing = false, outOfRange = false;
    for (const auto& s : faulty->services) {
        const auto* known = types->service(s.type);
        for (const auto& r : known->required) {
            // One required type that no characteristic of the service carries is enough. The
            // search stays within the service, so the same type in another service does not count.
            if (std::none_of(s.characteristics.begin(), s.characteristics.end(),
                             [&](const auto& c) { return c.type == r; }))
                missing = true;
        }
        for (const auto& c : s.characteristics) {
            auto x = c.value.number();
            // Values that are not numbers and characteristics without a maximum are passed over. A
            // value equal to the maximum is still in range, and a value below a minimum is not
            // looked at.
            if (x && c.metadata.maximumValue && *x > *c.metadata.maximumValue) outOfRange = true;
        }
    }
    EXPECT_TRUE(missing);
    EXPECT_TRUE(outOfRange);
}

TEST(AccessoryFilesTest, BadFilesAreRefusedWithTheirNameAndReasonAndTheOthersLoad) {
    testsupport::TempDataRoot root;
    auto folder = root.path() / "accessories";
    std::filesystem::create_directories(folder);
    // Also the start of the row a3-nul.json, which appends a NUL byte and more text. That row is
    // refused only if the parser reads to the end of the bytes and does not stop at the NUL.
    const std::string good = R"({"name":"Good","category":"Switch","setupCode":"111-22-333","transports":["ip"],
        "services":[{"type":"Switch","characteristics":[{"type":"PowerState","value":true}]}]})";
    struct Case {
        const char* file;
        // A std::string and not a C text, because one row holds a NUL byte at which a C text would
        // end.
        std::string text;
        // A part of the expected message, looked up within the logged line, so the wording around
        // it may change.
        const char* reason;
    };
    // The file names sort in the order of the rows: the hyphen comes before the digits, so a-
    // stands before a2- and a3-. The loop at the end pairs line i of the log with row i, so a new
    // row needs a name that sorts where the row stands. The row a2-deep.json nests 100000 arrays;
    // its brackets match, so it is the depth that must be refused, without exhausting the stack.
    const Case cases[] = {
        {"a-malformed.json", "{\"name\": ", "malformed JSON"},
        {"a2-deep.json", std::string(100000, '[') + std::string(100000, ']'), "malformed JSON"},
        {"a3-nul.json", good + std::string(1, '\0') + "garbage", "malformed JSON"},
        {"b-unknown-service.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Teleporter","characteristics":[]}]})",
         "unknown service type Teleporter"},
        {"c-unknown-characteristic.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Switch","characteristics":[{"type":"0000FFFF-0000-1000-8000-00D4A7C35E19"}]}]})",
         "unknown characteristic type"},
        {"d-bad-code.json", R"({"name":"X","setupCode":"1234","transports":["ip"],"services":[]})", "setup code"},
        {"e-wrong-kind.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Switch","characteristics":[{"type":"PowerState","value":"on"}]}]})",
         "does not fit its format"},
        {"f-duplicate-instance.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Switch","characteristics":[{"type":"PowerState","instanceId":20},{"type":"Name","instanceId":20}]}]})",
         "duplicate instance identifier 20"},
        {"f2-instance-of-a-service.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Switch","instanceId":30,"characteristics":[{"type":"PowerState","instanceId":30}]}]})",
         "duplicate instance identifier 30"},
        {"f3-instance-zero.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Switch","instanceId":0,"characteristics":[{"type":"PowerState"}]}]})",
         "not a positive integer"},
        {"g-behaviour-wrong-kind.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Switch","characteristics":[{"type":"PowerState","simulation":{"storesOnWrite":"on"}}]}]})",
         "storesOnWrite of characteristic PowerState does not fit its format"},
        {"g2-reset-value-not-text.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"simulation":{"afterFactoryReset":{"serialNumber":5}},"services":[]})",
         "afterFactoryReset serialNumber"},
        {"g3-behaviour-flag-not-bool.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Outlet","characteristics":[{"type":"PowerState"},{"type":"OutletInUse","simulation":{"zeroWhilePowerOff":1}}]}]})",
         "simulation zeroWhilePowerOff of characteristic OutletInUse is not true or false"},
        {"h-unknown-service-in-platform-form.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"0000FFFE-0000-1000-8000-00D4A7C35E19","name":"Odd","characteristics":[]}]})",
         "unknown service type"},
        {"i-fault-without-twin.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"fault":{"kind":"metadata"},"services":[]})",
         "a fault without its kind and twin"},
        // A type on the base identifier that the table lacks, or such a category, only with its fault.
        {"i2-undefined-type-without-its-fault.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"fault":{"kind":"metadata","twin":"switch"},"services":[{"type":"Switch","characteristics":[{"type":"0000FFFD-0000-1000-8000-00D4A7C35E19","format":"uint8","properties":["readable"]}]}]})",
         "needs the fault kind \"undefined-type\""},
        {"i3-undefined-type-without-properties.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"fault":{"kind":"undefined-type","twin":"switch"},"services":[{"type":"Switch","characteristics":[{"type":"0000FFFD-0000-1000-8000-00D4A7C35E19","format":"uint8"}]}]})",
         "does not give its own properties"},
        {"i4-reserved-category-without-its-fault.json",
         R"({"name":"X","category":"00000005-0000-1000-8000-00D4A7C35E19","setupCode":"111-22-333","transports":["ip"],"services":[]})",
         "needs the fault kind \"reserved-category\""},
        {"i5-other-category-with-the-fault.json",
         R"({"name":"X","category":"Teleporter","setupCode":"111-22-333","transports":["ip"],"fault":{"kind":"reserved-category","twin":"switch"},"services":[]})",
         "unknown category Teleporter"},
        {"j-information-service-not-boolean.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"informationService":"no","services":[]})",
         "informationService is not a boolean"},
        {"k-network-unknown-field.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"simulation":{"network":{"newIdAtBoot":true}},"services":[]})",
         "simulation network has an unknown field newIdAtBoot"},
        {"k2-network-step-out-of-range.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"simulation":{"network":{"configNumberPerUpdate":-1}},"services":[]})",
         "configNumberPerUpdate must be a whole number from 0 to 100"},
        {"k3-network-flag-not-bool.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"simulation":{"network":{"deviceIdChangesAtBoot":"yes"}},"services":[]})",
         "simulation network deviceIdChangesAtBoot is not true or false"},
    };
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the folder is loaded. Writing a std::string puts out its full length, the NUL
    // included.
    for (const auto& c : cases) std::ofstream(folder / c.file) << c.text;
    // Sorts after the bad files, so it loads only if none of the refusals ends the walk through
    // the folder.
    std::ofstream(folder / "z-good.json") << good;

    std::vector<std::string> lines;
    auto previous = HomeLog::setSink([&](const std::string& line) { lines.push_back(line); });
    auto list = AccessoryFile::loadFolder(folder, *KnownTypes::shared());
    HomeLog::setSink(previous);

    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Good");
    // Exactly one line for a refused file and none for the good one. The loop below indexes the
    // lines by row, so a wrong count has to stop the test.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NE(lines[i].find(cases[i].file), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(cases[i].reason), std::string::npos) << lines[i];
        // Most of the refused files contain this code, so a message that quoted the file's text
        // would carry it into the log.
        EXPECT_EQ(lines[i].find("111-22-333"), std::string::npos) << "a setup code reached the log";
    }
}

TEST(AccessoryFilesTest, InstanceNumbersGivenByTheFileAreKeptAndTheOthersPassOverThem) {
    // Two services may announce one number (as a faulty accessory does); characteristics are
    // numbered around the given ones, so no number is handed out twice to a characteristic.
    auto doc = HomeJson::parse(
        R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[
            {"type":"Outlet","instanceId":8,"characteristics":[{"type":"PowerState"},{"type":"OutletInUse","instanceId":9}]},
            {"type":"Outlet","instanceId":8,"characteristics":[{"type":"PowerState"},{"type":"OutletInUse"}]},
            {"type":"com.norvale.service.energy","name":"Energy","characteristics":[
                {"type":"com.norvale.level","format":"uint8","value":3}]}]})");
    ASSERT_TRUE(doc);
    // Parsed directly from a document, without a folder, so a refusal comes back as an error to
    // print and not as a line in the log.
    auto a = AccessoryFile::parse(*doc, "x", *KnownTypes::shared());
    ASSERT_TRUE(a) << a.error().localizedDescription();
    // The file lists three services; the information service, which it does not mention, is put in
    // front and makes four.
    ASSERT_EQ(a->services.size(), 4u);
    EXPECT_EQ(a->services[0].instanceId, 1);
    // Both Outlet services keep the 8 that the file gives them. Two services may share a number,
    // while a characteristic with the number of a service is refused, as the row
    // f2-instance-of-a-service.json shows.
    EXPECT_EQ(a->services[1].instanceId, 8);
    EXPECT_EQ(a->services[2].instanceId, 8);
    // A type that does not have the platform's form is accepted without being in the table; its
    // characteristic brings its own format in the file.
    EXPECT_EQ(a->services[3].type, "com.norvale.service.energy");
    // Declared outside the loops, because numbers must be unique across the whole accessory and
    // not just within one service.
    std::set<std::int64_t> characteristics;
    for (const auto& s : a->services) {
        for (const auto& c : s.characteristics) {
            EXPECT_TRUE(characteristics.insert(c.instanceId).second) << "instance " << c.instanceId << " twice";
            // The number 8 belongs to services, yet the numbering of characteristics has to pass
            // over it as well.
            EXPECT_NE(c.instanceId, 8);
        }
    }
    // The given 9 is kept, so a characteristic that is numbered automatically had to leave it
    // free, even one that comes earlier in the file.
    EXPECT_TRUE(characteristics.count(9));
}

TEST(AccessoryFilesTest, AFileMayLeaveOutTheWholeInformationService) {
    struct Case {
        const char* field;  // the top-level field, if any
        bool hasInformation;
    };
    // Leaving the field out means the same as true: the service is added unless the file declines
    // it.
    const Case cases[] = {{"", true}, {R"("informationService":true,)", true}, {R"("informationService":false,)", false}};
    for (const auto& c : cases) {
        // The field is spliced in between two others and brings its own trailing comma, so the
        // empty text still leaves valid JSON.
        auto doc = HomeJson::parse(std::string(R"({"name":"X","setupCode":"111-22-333","transports":["ip"],)") +
                                   c.field +
                                   R"("services":[{"type":"Switch","characteristics":[{"type":"PowerState"}]}]})");
        ASSERT_TRUE(doc) << c.field;
        auto a = AccessoryFile::parse(*doc, "x", *KnownTypes::shared());
        ASSERT_TRUE(a) << c.field << ": " << a.error().localizedDescription();
        const bool hasInformation =
            std::any_of(a->services.begin(), a->services.end(),
                        [](const ServiceDescription& s) { return s.type == DXServiceTypeAccessoryInformation; });
        EXPECT_EQ(hasInformation, c.hasInformation) << c.field;
        // The information service goes in front, so the file's own Switch is last whether or not
        // it was added.
        EXPECT_EQ(a->services.back().type, DXServiceTypeSwitch) << c.field;
        EXPECT_EQ(a->services.size(), c.hasInformation ? 2u : 1u) << c.field;
    }
}

// The README's tables: every accessory they name is a file, every file is named, and the table of
// faulty accessories is exactly the files that document a fault, with the same kind and twin.
TEST(AccessoryFilesTest, ReadmeTablesMatchTheFiles) {
    const auto folder = platform::foundation::Folders::resources() / "accessories";
    std::ifstream in(folder / "README.md");
    ASSERT_TRUE(in) << "no README";
    // Only files that load get into the list, so an accessory named in the README whose file is
    // refused counts as having no file.
    auto list = AccessoryFile::loadFolder(folder, *KnownTypes::shared());
    std::map<std::string, const AccessoryDescription*> files;
    // The map points into the list, which therefore must not grow or be reordered for the rest of
    // the test.
    for (const auto& a : list) files[a.identifier] = &a;

    auto cells = [](const std::string& line) {
        // "| a | b \| c |" gives {"a", "b | c"}: an escaped bar stays in its cell.
        std::vector<std::string> out;
        std::string cell;
        // Starts at 1 to skip the bar that opens the row. A cell is stored when its closing bar is
        // met, so text after the last bar is dropped.
        for (std::size_t i = 1; i < line.size(); ++i) {
            // Tested before the plain bar, and the extra step passes over the escaped one;
            // otherwise the next turn would end the cell there.
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
                cell += '|';
                ++i;
            } else if (line[i] == '|') {
                auto b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
                // A cell of blanks has no first character to find and becomes the empty text, so a
                // row keeps its number of cells and the later columns stay in place.
                out.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
                cell.clear();
            } else {
                cell += line[i];
            }
        }
        return out;
    };
    auto quoted = [](const std::string& text) {
        std::vector<std::string> out;
        for (std::size_t at = text.find('`'); at != std::string::npos; at = text.find('`', at)) {
            auto end = text.find('`', at + 1);
            // A backtick without a partner ends the search; what follows it is not taken as
            // quoted.
            if (end == std::string::npos) break;
            out.push_back(text.substr(at + 1, end - at - 1));
            // Goes on behind the closing backtick, which would otherwise open the next pair: `a`
            // or `b` gives a and b, but not the "or" between them.
            at = end + 1;
        }
        return out;
    };

    std::string section, line;
    std::set<std::string> named, cases;
    std::map<std::string, std::pair<std::string, std::string>> faultTable;  // file: kind, twin
    while (std::getline(in, line)) {
        // The heading stays in force until the next one of the same level. A deeper heading has a
        // third # in place of the blank and does not change it.
        if (line.rfind("## ", 0) == 0) section = line.substr(3);
        for (const auto& q : quoted(line)) {
            // Quoted text with a blank, dot, slash or quotation mark is taken for a path, a file
            // name or a piece of JSON. What is left may hold more than identifiers, which does no
            // harm, because the set is only asked whether it contains a given file.
            if (q.find_first_of(" ./\"") == std::string::npos) named.insert(q);
        }
        // Searching backwards from position 0 compares just the start of the line. Lines that are
        // not table rows have given their quoted names above and are done.
        if (line.rfind("| ", 0) != 0 || line.rfind("|---", 0) == 0) continue;
        auto row = cells(line);
        // The verdict table, made from verdicts.json: case, accessory, verdict, operator, failure.
        if (section.rfind("Which accessory", 0) == 0 && row.size() == 5 && row[0] != "Test case") {
            cases.insert(row[0]);
            // Looks at the quoted names in the cell, so other words may stand beside the
            // accessory.
            EXPECT_EQ(quoted(row[1]).size(), 1u) << row[0] << " names no accessory, or more than one";
            for (const auto& name : quoted(row[1])) EXPECT_TRUE(files.count(name)) << row[0] << ": no file " << name;
            // Other verdicts may leave the last cell empty; a failure has to say what is reported.
            if (row[2] == "fail") {
                EXPECT_FALSE(row[4].empty()) << row[0] << " fails without a text";
            }
        }
        // The heading must match in full here, while the verdict table needs only its beginning.
        // Three cells and the first cell of the title row tell data rows from the rest.
        if (section == "Faulty accessories" && row.size() == 3 && row[0] != "File") {
            auto name = quoted(row[0]);
            auto twin = quoted(row[2]);
            // ASSERT and not EXPECT, since the first element of both lists is read below.
            ASSERT_EQ(name.size(), 1u) << line;
            ASSERT_EQ(twin.size(), 1u) << line;
            // The kind is taken as the bare cell text and later compared with the value in the
            // file, so the README must write it without backticks, unlike the file and the twin.
            faultTable[name[0]] = {row[1], twin[0]};
        }
    }
    // Guards the parsing itself: if a heading or the number of columns changed, the loop would
    // skip the rows and their checks would pass without having run.
    for (const char* wanted :
         {"TCH001", "TCH003", "TCH011", "TCH015", "TCH019", "TCH044", "TCH045", "TCH082", "TCICF024"})
        EXPECT_TRUE(cases.count(wanted)) << wanted << " is not in the table";
    std::map<std::string, std::pair<std::string, std::string>> documented;
    for (const auto& [id, a] : files) {
        EXPECT_TRUE(named.count(id)) << id << " is in no table of the README";
        // An empty fault marks a sound accessory, which must not appear in the table of faulty
        // ones.
        if (!a->fault.empty()) documented[id] = {a->fault, a->twin};
    }
    // Comparing whole maps covers both directions at once: a row without a faulty file, a faulty
    // file without a row, and a kind or twin that differs all fail.
    EXPECT_EQ(faultTable, documented);
}

TEST(AccessoryFilesTest, WithoutACaptureTheRefusalGoesToTheSystemLog) {
    testsupport::TempDataRoot root;
    auto folder = root.path() / "accessories";
    std::filesystem::create_directories(folder);
    // An array that is never closed, so the file is malformed and must be refused by name.
    std::ofstream(folder / "broken.json") << "[";
    // Created before the folder is loaded, so that it is in place when the refusal is written. No
    // sink is set in this test, which leaves the refusal to its default way.
    platform::oslog::LogCapture capture;
    // A folder whose only file is refused gives an empty list, not an error.
    EXPECT_TRUE(AccessoryFile::loadFolder(folder, *KnownTypes::shared()).empty());
    EXPECT_TRUE(capture.contains("broken.json")) << capture.text();
}

}  // namespace
}  // namespace hometest
