/*
 * Checks the builder that turns a model and a JSON description into a seed database. The good case
 * builds into the fixture's resources folder before the first store() call, since the store opened
 * afterwards must already find the seed there, and then reads the records back through the store.
 * The bad cases call the builder alone and expect an error and no output file.
 */
#include <fstream>

#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "platform/foundation/Archive.h"
#include "tests/framework/store/StoreFixture.h"
#include "tools/seedstore/SeedStoreBuilder.h"

namespace storetest {
namespace {

class SeedStoreTest : public StoreFixture {};

TEST_F(SeedStoreTest, TheBuiltSeedStoreSeedsTheTestDatabase) {
    auto source = std::filesystem::path(TRELMO_SOURCE_RESOURCES);
    auto error = seedstore::SeedStoreBuilder::build(
        source / "TrelmoDataModel.json", source / "seed" / "TrelmoSeed.json", resources / DataManager::kStoreFileName);
    ASSERT_FALSE(error) << error->localizedDescription();
    // The partial file must be gone once the build has succeeded, leaving just the finished store.
    EXPECT_FALSE(std::filesystem::exists(resources / "Trelmo.sqlite.partial"));

    auto enums = store().fetchAPIParameterEnumEntitiesWithName("RunIf");
    ASSERT_TRUE(enums);
    ASSERT_EQ(enums->size(), 1u);
    auto values = enums->front()->enumvalues();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0]->name(), std::optional<std::string>("kRunIfAlways"));
    EXPECT_EQ(values[0]->associatedEnum(), enums->front());
    // The enum value is stored as archived bytes, so it has to be unarchived before it can be
    // compared with the text.
    auto bytes = values[2]->value().value();
    auto decoded = platform::foundation::unarchive(std::string(bytes.begin(), bytes.end()),
                                                   platform::foundation::UnarchiveLimits::propertyListKinds());
    EXPECT_EQ(decoded, Value("kRunIfPreviousFailOrSkip"));
}

TEST_F(SeedStoreTest, RefusesDescriptionsThatDoNotFitTheModel) {
    auto model = std::filesystem::path(TRELMO_SOURCE_RESOURCES) / "TrelmoDataModel.json";
    const char* bad[] = {
        R"({"records": [{"key": "a", "entity": "NoSuchEntity"}]})",
        R"({"records": [{"key": "a", "entity": "API", "values": {"nosuch": 1}}]})",
        R"({"records": [{"key": "a", "entity": "API", "values": {"name": 5}}]})",
        R"({"records": [{"key": "a", "entity": "API", "relationships": {"category": "missing"}}]})",
        R"({"records": [{"key": "a", "entity": "API"}, {"key": "a", "entity": "API"}]})",
        R"({"nothing": []})",
    };
    // One output path serves all the bad descriptions, so a file left behind by one of them would
    // also fail those after it.
    auto out = root.path() / "out" / "Trelmo.sqlite";
    for (auto text : bad) {
        auto seed = root.path() / "seed.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the builder reads it.
        std::ofstream(seed) << text;
        EXPECT_TRUE(seedstore::SeedStoreBuilder::build(model, seed, out)) << text;
        EXPECT_FALSE(std::filesystem::exists(out)) << text;
    }
}

}  // namespace
}  // namespace storetest
