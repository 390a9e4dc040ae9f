#pragma once

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/defaults/CredentialStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/oslog/SystemLog.h"
#include "tests/support/MainQueueFixture.h"

// Each test in a private data root, starting from nothing in memory (the test main resets the
// defaults around every test).
class DefaultsFixture : public ::testing::Test {
protected:
    // A fresh process over the same files.
    static void restart() { platform::defaults::UserDefaults::resetStandardUserDefaults(); }

    testsupport::TempDataRoot root_;
};

// A file where the credential store's folder belongs makes every store write fail, as a store
// that cannot be written would; unblockCredentialStore() takes it away again.
inline void blockCredentialStore() {
    const auto folder = platform::defaults::CredentialStore::storePath().parent_path();
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "in the way";
}

inline void unblockCredentialStore() {
    const auto folder = platform::defaults::CredentialStore::storePath().parent_path();
    if (std::filesystem::is_regular_file(folder)) std::filesystem::remove(folder);
}
