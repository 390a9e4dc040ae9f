// The stress result list as the main screen's "results" segue shows it: one section per record,
// headed by its operation name when it has one, rows in each record's own order, and a listed key
// without a value shown as the text of an absent object.
#include <string>
#include <vector>

#include "app/stress/StressResultController.h"
#include "app/stress/StressTestReporter.h"
#include "tests/app/stress/StressScreensFixture.h"

namespace {

using platform::foundation::Value;
using vetrix::StressIterationRecord;
using vetrix::StressResultController;
using vetrix::StressTestReporter;

// Drives the result list through the real navigation: it shows the stress stack, follows the
// "results" segue with a title and records, then reads headers and rows back from the table. One
// test feeds it an analysis from the shared store and compares each section with its entry; the
// other feeds hand-made records of different shapes. Screen objects are read inside onMain.
class StressResultList : public stressscreens::StressScreensFixture {
protected:
    std::shared_ptr<StressResultController> openList(const std::string& title, std::vector<StressIterationRecord> list) {
        showStressStack();
        // The segue's sender is a list of title and records. The records were taken by value, so
        // they can be moved on while the caller keeps its own copy to compare with.
        segueFromRoot("results", StressResultController::Results{{title, std::move(list)}});
        auto screen = top<StressResultController>();
        // An ASSERT cannot be used in a function that returns a value, so a missing screen is
        // reported here and the null pointer is still returned.
        EXPECT_TRUE(screen);
        return screen;
    }
    std::vector<std::string> headers() {
        std::vector<std::string> out;
        onMain([&] {
            auto table = topTable();
            for (std::int64_t s = 0; s < table->numberOfSections(); ++s)
                out.push_back(table->dataSource()->tableViewTitleForHeaderInSection(*table, s).value_or("<none>"));
        });
        return out;
    }
};

TEST_F(StressResultList, AnAnalysisShowsASectionPerOperationWithItsTimesOrTooLittleData) {
    auto& store = StressTestReporter::shared();
    store.setupWithThresholds({}, {"Write Value", "Read Value", "Combined Iteration Times", "Per Operation Times"});
    // Twelve times are enough for percentiles. The "Write Value" times also count towards "Per
    // Operation Times", so that section needs no adds of its own; the combined times do not.
    for (int i = 1; i <= 12; ++i) {
        store.addTimeResult(0.1 * i, "Write Value");
        store.addTimeResult(0.123456, "Combined Iteration Times");
    }
    store.addTimeResult(0.2, "Read Value");  // too little data
    auto analysis = store.summarizedResults();
    auto screen = openList("Analysis", analysis);
    onMain([&] { EXPECT_EQ(screen->title(), "Analysis"); });
    const auto sections = rows();
    // Sizes are asserted before the loop indexes both lists side by side.
    ASSERT_EQ(sections.size(), analysis.size());
    ASSERT_EQ(sections.size(), 4u);
    const auto shownHeaders = headers();
    for (std::size_t s = 0; s < analysis.size(); ++s) {
        EXPECT_EQ(shownHeaders[s], analysis[s]["state"].textOr("")) << s;
        // The entry's display order decides the rows. Its "state" is not part of that order, as it
        // already serves as the header.
        const auto keys = analysis[s].sorted();
        ASSERT_EQ(sections[s].size(), keys.size()) << shownHeaders[s];
        for (std::size_t r = 0; r < keys.size(); ++r) {
            EXPECT_EQ(sections[s][r].text, keys[r]);
            EXPECT_EQ(sections[s][r].detail, analysis[s][keys[r]].textOr("?"));
        }
    }
    const auto write = std::find(shownHeaders.begin(), shownHeaders.end(), "Write Value") - shownHeaders.begin();
    std::vector<std::string> writeRows;
    for (const auto& r : sections[static_cast<std::size_t>(write)]) writeRows.push_back(r.text);
    // The display order, not the alphabetical one, in which "count" would come first.
    EXPECT_EQ(writeRows, (std::vector<std::string>{"min", "max", "p50", "p95", "p99", "count"}));
    EXPECT_EQ(sections[static_cast<std::size_t>(write)].back().detail, "12 tests");
    const auto read = std::find(shownHeaders.begin(), shownHeaders.end(), "Read Value") - shownHeaders.begin();
    // With a single time the section has just the failure row, without a count or partial figures.
    ASSERT_EQ(sections[static_cast<std::size_t>(read)].size(), 1u);
    EXPECT_EQ(sections[static_cast<std::size_t>(read)][0].text, "Failure");
    EXPECT_EQ(sections[static_cast<std::size_t>(read)][0].detail, "Too Little Data");
}

TEST_F(StressResultList, RecordsOfDifferentShapesShowTheirOwnRowsWithoutHeadersAndMissingValuesShowAsAbsent) {
    // Neither record has a "state", so both sections go without a header. The second argument
    // lists the keys in row order, which need not be the order of the values.
    StressIterationRecord paired({{"testNum", Value(std::int64_t{3})}, {"pairTime", Value(1.5)},
                                  {"failureReason", Value("Pairing failed: Timed out")}},
                                 {"testNum", "pairTime", "failureReason"});
    // "findError" comes before "testNum" here, the reverse of the values.
    StressIterationRecord found({{"testNum", Value(std::int64_t{4})}, {"findError", Value("No error")}},
                                {"findError", "testNum", "readError"});  // "readError" has no value
    auto screen = openList("Theshold-0.500s", {paired, found});
    onMain([&] { EXPECT_EQ(screen->title(), "Theshold-0.500s"); });
    EXPECT_EQ(headers(), (std::vector<std::string>{"<none>", "<none>"}));
    const auto sections = rows();
    ASSERT_EQ(sections.size(), 2u);
    ASSERT_EQ(sections[0].size(), 3u);
    EXPECT_EQ(sections[0][0].text, "testNum");
    EXPECT_EQ(sections[0][0].detail, "3");
    EXPECT_EQ(sections[0][1].detail, "1.5");
    EXPECT_EQ(sections[0][2].detail, "Pairing failed: Timed out");
    ASSERT_EQ(sections[1].size(), 3u);
    EXPECT_EQ(sections[1][0].text, "findError");
    EXPECT_EQ(sections[1][1].text, "testNum");
    EXPECT_EQ(sections[1][2].text, "readError");
    // The key keeps its row although it has no value, so a listed key is not silently skipped.
    EXPECT_EQ(sections[1][2].detail, "(null)");
    // Going back removes the result list and leaves the stress screen alone on the stack.
    ASSERT_TRUE(back());
    EXPECT_EQ(stackClasses(), std::vector<std::string>{"AccessoryStressTableViewController"});
}

}  // namespace
