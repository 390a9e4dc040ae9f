// Entry point of every test executable: each process works in a private data root, removed when
// it ends, so that tests never touch the user's own data.
#include <gtest/gtest.h>

#include "tests/support/MainQueueFixture.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::TempDataRoot root;
    return RUN_ALL_TESTS();
}
