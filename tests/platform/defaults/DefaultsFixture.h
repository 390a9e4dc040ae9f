#pragma once

#include <gtest/gtest.h>

#include "platform/defaults/UserDefaults.h"
#include "platform/oslog/SystemLog.h"
#include "tests/support/MainQueueFixture.h"

// Each test in a private data root, starting from nothing in memory.
class DefaultsFixture : public ::testing::Test {
protected:
    DefaultsFixture() { platform::defaults::UserDefaults::resetStandardUserDefaults(); }
    ~DefaultsFixture() override { platform::defaults::UserDefaults::resetStandardUserDefaults(); }
    // A fresh process over the same files.
    static void restart() { platform::defaults::UserDefaults::resetStandardUserDefaults(); }

    testsupport::TempDataRoot root_;
};
