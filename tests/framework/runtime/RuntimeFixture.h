#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/oslog/SystemLog.h"
#include "tests/platform/defaults/DefaultsFixture.h"
#include "tests/support/MainQueueFixture.h"

// Each test in a private data root.  Fresh shared instances and no log handles come from the
// test main, which resets every process-wide object around each test.
class RuntimeFixture : public ::testing::Test {
protected:
    ~RuntimeFixture() override { platform::oslog::SystemLog::shared().setStandardErrorEnabled(true); }

    // A new process over the same files: nothing in memory survives, the files do.
    static void restart() {
        platform::defaults::UserDefaults::resetStandardUserDefaults();
        trelmo::GlobalSettings::discardSharedSettingsForTesting();
        trelmo::DMGlobalData::discardSharedInstanceForTesting();
    }

    static std::string fileBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Every byte written under the data root, for checks that a secret is nowhere in the clear
    // except in the credential store.
    std::string everythingOnDiskExceptCredentials() const {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
            if (!entry.is_regular_file()) continue;
            if (entry.path().parent_path().filename() == "Credentials") continue;
            all += fileBytes(entry.path());
        }
        return all;
    }

    testsupport::TempDataRoot root_;
};
