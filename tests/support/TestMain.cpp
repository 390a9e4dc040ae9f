// Entry point of every test executable: each process works in a private data root, removed when
// it ends, so that tests never touch the user's own data; and every process-wide object is put
// back as a fresh process has it before the first test and after each one, so that no fixture
// has to remember to.
#include <gtest/gtest.h>

#include "tests/support/ForkServer.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/TestResets.h"

namespace {

class ResetProcessWideObjects : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override { testsupport::runRegisteredTestResets(); }
    // Runs once the fixture is gone, before the test's result is reported, so a reset that fails
    // is counted against the test that left the state behind.
    void OnTestEnd(const ::testing::TestInfo&) override { testsupport::runRegisteredTestResets(); }
};

}  // namespace

int main(int argc, char** argv) {
    testsupport::serveForkedRunsIfAsked(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::TempDataRoot root;
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetProcessWideObjects);
    return RUN_ALL_TESTS();
}
