#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/runtime/SettingEntry.h"
#include "tests/framework/runtime/RuntimeFixture.h"
#include "tests/framework/runtime/SettingSchemas.h"

namespace trelmo {
namespace {

using platform::foundation::Value;
using settingschemas::entry;
using settingschemas::schema;
using settingschemas::storedSettings;

class SettingEntrySaves : public RuntimeFixture {};

// Each save reads the stored tree, changes it and writes it back: without the settings store's
// lock around the three steps, concurrent saves overwrite each other's values.
TEST_F(SettingEntrySaves, SavesFromEightThreadsLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kSavesPerThread = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kSavesPerThread; ++i) {
                const auto name = "T" + std::to_string(t) + "_" + std::to_string(i);
                const auto setting = entry(schema({{"Label", name}, {"Default Value", t * 100 + i}}), std::string("Shared"));
                EXPECT_TRUE(setting->saveToUserDefaults());
            }
        });
    }
    for (auto& thread : threads) thread.join();

    const Value shared = storedSettings()["Shared"];
    ASSERT_EQ(shared.count(), static_cast<std::size_t>(kThreads * kSavesPerThread)) << shared.description();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kSavesPerThread; ++i)
            EXPECT_EQ(shared["T" + std::to_string(t) + "_" + std::to_string(i)], Value(t * 100 + i));
}

}  // namespace
}  // namespace trelmo
