// Hostile accessory files and damaged state files: refused with a clear reason, never a crash.
#include <fstream>

#include "platform/foundation/Folders.h"
#include "platform/home/device/AccessoryDescription.h"
#include "platform/home/device/KnownTypes.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

// Feeds broken accessory files and broken saved state to the home code, then checks that the
// refusal is logged and that sound input still works. The small text builders make the inputs, and
// Refusals catches what is logged while it is in scope. The state test works in rounds: it shuts
// the manager down, damages one state file, starts everything again and pairs an accessory, so the
// order of its steps matters.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// An accessory document whose Switch service has one PowerState characteristic, with `simulation`
// spliced in as the simulation object.
std::string switchWithSimulation(const std::string& simulation) {
    // The argument is pasted in as raw text, not serialised, so a case can also put in something
    // that is not JSON, such as a bare NaN.
    return R"({"name":"X","category":"Switch","setupCode":"111-22-333","transports":["ip"],"simulation":)" +
           simulation + R"(,"services":[{"type":"Switch","characteristics":[{"type":"PowerState","value":true}]}]})";
}

// Collects HomeLog lines for as long as it lives. The installed sink holds `this`, so the object
// has to stay where it was built and must not be copied.
struct Refusals {
    std::vector<std::string> lines;
    HomeLog::Sink previous;
    Refusals() {
        // What setSink returns is kept for the destructor to put back; without that, later log
        // lines would call into a dead object.
        previous = HomeLog::setSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~Refusals() { HomeLog::setSink(previous); }
    // Both texts must stand in the same line, so one file's name and another file's reason do not
    // add up to a match.
    bool mention(const std::string& a, const std::string& b) const {
        for (const auto& l : lines) {
            if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
        }
        return false;
    }
};

TEST(HostileFilesTest, AccessoryFilesAreRefusedWithTheirReasonAndTheOthersLoad) {
    testsupport::TempDataRoot root;
    auto folder = root.path() / "accessories";
    std::filesystem::create_directories(folder);
    const std::string good = switchWithSimulation(R"({"transitionSeconds": 2})");
    struct Case {
        const char* file;
        std::string text;
        const char* reason;
    };
    // Each reason is a fragment of the expected message. Several cases miss a limit by one: 256
    // for a uint8 that ends at 255, 86401 for a day of 86400 seconds.
    const Case cases[] = {
        {"deep-array.json", nested(10000), "malformed JSON"},
        {"deep-inside.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"discovery":)" + nested(10000) +
             R"(,"services":[]})",
         "malformed JSON"},
        {"truncated.json", good.substr(0, good.size() / 2), "malformed JSON"},
        {"not-utf8.json", "{\"name\":\"Bad \xff\xfe name\",\"setupCode\":\"111-22-333\"}", "malformed JSON"},
        {"name-is-number.json", R"({"name":5,"setupCode":"111-22-333","transports":["ip"],"services":[]})", "no name"},
        {"services-not-list.json", R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":{}})",
         "no services list"},
        {"limit-is-text.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Switch","characteristics":[{"type":"PowerState","value":true},{"type":"vendor.level","format":"uint8","maximumValue":"high","value":1}]}]})",
         "limit that is not a number"},
        {"value-beyond-format.json",
         R"({"name":"X","setupCode":"111-22-333","transports":["ip"],"services":[{"type":"Switch","characteristics":[{"type":"vendor.level","format":"uint8","value":256}]}]})",
         "outside its format"},
        {"delay-huge.json", switchWithSimulation(R"({"transitionSeconds": 1e300})"), "transitionSeconds"},
        {"delay-negative.json", switchWithSimulation(R"({"discoveryDelaySeconds": -1})"), "discoveryDelaySeconds"},
        {"delay-nan.json", switchWithSimulation(R"({"transitionSeconds": NaN})"), "malformed JSON"},
        {"delay-text.json", switchWithSimulation(R"({"transitionSeconds": "soon"})"), "transitionSeconds"},
        {"delay-beyond-a-day.json", switchWithSimulation(R"({"discoveryDelaySeconds": 86401})"),
         "discoveryDelaySeconds"},
        {"camera-not-object.json", switchWithSimulation(R"({"camera": 2})"), "simulation camera is not an object"},
        {"camera-start-negative.json", switchWithSimulation(R"({"camera": {"startSeconds": -1}})"), "startSeconds"},
        {"camera-start-text.json", switchWithSimulation(R"({"camera": {"startSeconds": "soon"}})"), "startSeconds"},
        {"camera-switch-number.json", switchWithSimulation(R"({"camera": {"snapshotFails": 1}})"),
         "snapshotFails is not true or false"},
        {"camera-unknown-field.json", switchWithSimulation(R"({"camera": {"startSecs": 2}})"),
         "unknown field startSecs"},
    };
    // Binary mode keeps the bytes as given, the invalid \xff\xfe included. Each temporary stream
    // closes at the end of its statement, so the files are complete before the folder is loaded.
    for (const auto& c : cases) std::ofstream(folder / c.file, std::ios::binary) << c.text;
    std::ofstream(folder / "z-good.json") << good;

    Refusals refusals;
    auto list = AccessoryFile::loadFolder(folder, *KnownTypes::shared());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].identifier, "z-good");
    EXPECT_EQ(list[0].transition, std::chrono::seconds(2));
    // One line for each broken file and none for the good one; together with the check below this
    // rules out extra messages.
    EXPECT_EQ(refusals.lines.size(), std::size(cases));
    for (const auto& c : cases)
        EXPECT_TRUE(refusals.mention(c.file, c.reason)) << c.file << " should be refused for " << c.reason;
}

// The accepted side of the limit: 86400 seconds is exactly 24 hours, while 86401 is refused in the
// folder test.
TEST(HostileFilesTest, ADayIsTheLongestDelayAndItIsKeptExactly) {
    auto parsed = AccessoryFile::parse(*HomeJson::parse(switchWithSimulation(R"({"discoveryDelaySeconds": 86400})")),
                                       "slow", *KnownTypes::shared());
    ASSERT_TRUE(parsed) << parsed.error().localizedDescription();
    EXPECT_EQ(parsed->discoveryDelay, std::chrono::hours(24));
}

TEST(HostileFilesTest, CameraFieldsAreKeptAndDefaultToAnInstantSoundCamera) {
    auto parse = [](const std::string& simulation) {
        return AccessoryFile::parse(*HomeJson::parse(switchWithSimulation(simulation)), "cam", *KnownTypes::shared());
    };
    auto sound = parse(R"({})");
    ASSERT_TRUE(sound) << sound.error().localizedDescription();
    EXPECT_EQ(sound->camera.startDelay, std::chrono::seconds(0));
    EXPECT_FALSE(sound->camera.startStaysStarting || sound->camera.snapshotFails ||
                 sound->camera.noStreamAfterPowerCycle || sound->camera.noStreamControl);
    // Every field differs from its default, so a field that was not read would show.
    auto faulty = parse(
        R"({"camera": {"startSeconds": 301, "startStaysStarting": true, "snapshotFails": true, "noStreamAfterPowerCycle": true,
                       "noStreamControl": true}})");
    ASSERT_TRUE(faulty) << faulty.error().localizedDescription();
    EXPECT_EQ(faulty->camera.startDelay, std::chrono::seconds(301));
    EXPECT_TRUE(faulty->camera.startStaysStarting && faulty->camera.snapshotFails &&
                faulty->camera.noStreamAfterPowerCycle && faulty->camera.noStreamControl);
}

// Adds nothing to the fixture; it gives the suite its own name, as googletest does not let TEST
// and TEST_F share one suite.
class DamagedStateTest : public HomeFixture {};

TEST_F(DamagedStateTest, DeeplyNestedStateFilesAreRefusedAndTheWorldStillWorks) {
    auto homeData = platform::foundation::Folders::library() / "HomeData";
    struct Case {
        const char* file;
        std::string text;
    };
    // Two files nested very deep, one cut off before its closing braces, and one with broken
    // UTF-8: \xc3 opens a two-byte character, but \x28 cannot continue it.
    const Case cases[] = {
        {"simulator.json", R"({"pairings":)" + nested(10000) + "}"},
        {"homes.json", R"({"homes":)" + nested(10000) + "}"},
        {"simulator.json", "{\"pairings\": {\"fan\": \"here\""},
        {"homes.json", "{\"homes\": [{\"uuid\": \"\xc3\x28\"}]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The old manager has to be gone and its pending writes finished before the file is
        // damaged; a write landing later could replace the broken text with a good file.
        drainFrameworkQueue();
        manager.reset();
        HomeJson::flushWrites();
        std::filesystem::create_directories(homeData);
        std::ofstream(homeData / c.file, std::ios::binary | std::ios::trunc) << c.text;
        // New for each round, so a line from an earlier round cannot satisfy the check, and in
        // place before the simulator and the manager start again.
        Refusals refusals;
        AccessorySimulator::shared().reset();
        managerDelegate = std::make_shared<ManagerDelegate>();
        manager = DXHomeManager::make(managerDelegate);
        ASSERT_TRUE(testsupport::waitUntil([&] { return managerDelegate->updates.load() == 1; }, "homes loaded"));
        EXPECT_TRUE(refusals.mention(c.file, "refused")) << (refusals.lines.empty() ? "" : refusals.lines.front());
        // Nothing was taken from the damaged file, and the world still pairs.
        EXPECT_FALSE(AccessorySimulator::shared().isPaired("fan"));
        auto home = manager->homes().empty() ? addHome("Fresh") : manager->homes().front();
        ASSERT_TRUE(home);
        EXPECT_TRUE(pair(home, "Vetrix Fan", "fan"));
        auto o = outcome();
        // Frees the fan for the next round. When homes.json is the damaged file, simulator.json is
        // still whole, and a pairing left in it would fail the isPaired check.
        home->removeAccessory(home->accessories().at(0), o->completion(o));
        ASSERT_TRUE(await(o, "unpair"));
    }
}

}  // namespace
}  // namespace hometest
