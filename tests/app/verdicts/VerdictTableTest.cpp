// The verdict table (resources/accessories/verdicts.json) as the test of every registered case:
// each row whose case is registered runs in a process of its own (the row runner, row/) against
// the accessory it names, and must end with its verdict and failure text, with the setup code
// nowhere in the clear.  Rows whose case is not registered yet are listed as pending.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Folders.h"
#include "tests/app/verdicts/table/RegisteredCases.h"
#include "tests/app/verdicts/table/VerdictTable.h"
#include "tests/support/MainQueueFixture.h"

namespace verdicttest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class VerdictTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        table = verdicts::load(platform::foundation::Folders::resources() / "accessories" / "verdicts.json");
        ASSERT_TRUE(table.problems.empty()) << table.problems.front();
        registered = verdicts::registeredCases();
        ASSERT_FALSE(registered.empty()) << "no catalogue, or no case registered";
    }

    // The rows that can run; each pending one listed on a line of its own.
    std::vector<verdicts::Row> runnableRows(bool listPending) const {
        std::vector<verdicts::Row> out;
        for (const auto& row : table.rows) {
            if (auto why = verdicts::pendingReason(row, registered)) {
                if (listPending) std::cout << "pending: " << row.label() << ": " << *why << "\n";
            } else {
                out.push_back(row);
            }
        }
        return out;
    }

    verdicts::Table table;
    std::set<std::string> registered;
};

// The row check itself: that it fails, naming the row, where the run and the row disagree.
class VerdictRowCheckTest : public VerdictTableTest {};

// The runnable rows in four parts, each its own test program run, so that the table's rows
// spread over the cores with the other tests and no single test holds the whole table.
constexpr std::size_t kRowParts = 4;

class VerdictRows : public VerdictTableTest {
protected:
    void checkPart(std::size_t part) {
        const auto all = runnableRows(part == 0);
        ASSERT_FALSE(all.empty());
        std::vector<verdicts::Row> rows;
        for (std::size_t i = part; i < all.size(); i += kRowParts) rows.push_back(all[i]);
        const auto outcomes = verdicts::runInProcesses(VETRIX_VERDICT_ROW_PROGRAM, rows, verdicts::defaultJobs());
        ASSERT_EQ(outcomes.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (auto wrong = verdicts::check(rows[i], outcomes[i])) ADD_FAILURE() << *wrong;
    }
};
class VerdictRowsPart1 : public VerdictRows {};
class VerdictRowsPart2 : public VerdictRows {};
class VerdictRowsPart3 : public VerdictRows {};
class VerdictRowsPart4 : public VerdictRows {};

TEST_F(VerdictRowsPart1, EveryRowOfARegisteredCaseHolds) { checkPart(0); }
TEST_F(VerdictRowsPart2, EveryRowOfARegisteredCaseHolds) { checkPart(1); }
TEST_F(VerdictRowsPart3, EveryRowOfARegisteredCaseHolds) { checkPart(2); }
TEST_F(VerdictRowsPart4, EveryRowOfARegisteredCaseHolds) { checkPart(3); }

// Nothing registers without rows: every registered case (and each sub-test a row names) has a
// failing row or a row that says why no accessory file can show its failure.  Every row, pending
// ones too, names an accessory file that exists.
TEST_F(VerdictTableTest, EveryRegisteredCaseHasRowsAndAFailingRowOrSaysWhyNot) {
    for (const auto& row : table.rows)
        EXPECT_TRUE(fs::exists(platform::foundation::Folders::resources() / "accessories" / (row.accessory + ".json")))
            << row.label() << ": no accessory file";
    const auto missing = verdicts::casesWithoutRequiredRows(table.rows, registered);
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string all;
        for (const auto& m : missing) all += "\n  " + m;
        return all;
    }();

    // The rule itself, on small tables.
    struct Case {
        const char* what;
        json rows;
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {"no row", json::array(), {"A: no row"}},
        {"only a passing row",
         json::array({{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"}}}),
         {"A: no failing row, and no row says why none can exist"}},
        {"a passing and a failing row",
         json::array({{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"}},
                      {{"case", "A"}, {"accessory", "y"}, {"verdict", "fail"}, {"failure", "f"}}}),
         {}},
        {"a row saying why",
         json::array({{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"}, {"whyNoFailingRow", "w"}}}),
         {}},
        {"a sub-test without a failing row, its case failing elsewhere",
         json::array({{{"case", "A"}, {"subTest", "S1"}, {"accessory", "x"}, {"verdict", "pass"}},
                      {{"case", "A"}, {"subTest", "S2"}, {"accessory", "y"}, {"verdict", "fail"}, {"failure", "f"}}}),
         {"A/S1: no failing row, and no row says why none can exist"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto small = verdicts::parse(json{{"rows", c.rows}});
        ASSERT_TRUE(small.problems.empty()) << small.problems.front();
        EXPECT_EQ(verdicts::casesWithoutRequiredRows(small.rows, {"A"}), c.missing);
    }
}

TEST_F(VerdictRowCheckTest, MalformedRowsAreRefusedNamingThem) {
    struct Case {
        json row;
        std::string problem;
    };
    const Case cases[] = {
        {{{"accessory", "x"}, {"verdict", "pass"}}, "\"case\" and \"accessory\" are required"},
        {{{"case", "A"}, {"accessory", "x"}, {"verdict", "passes"}}, "\"verdict\" is not pass, fail or not applicable"},
        {{{"case", "A"}, {"accessory", "x"}, {"verdict", "fail"}}, "a failing row, and only a failing row"},
        {{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"}, {"failure", "f"}}, "a failing row, and only"},
        {{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"}, {"operator", json::array({{{"answer", "OK"}}})}},
         "an operator step has no \"at\""},
        {{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"},
          {"operator", json::array({{{"at", "p"}, {"do", json::array({{{"action", "dance"}}})}}})}},
         "unknown operator action \"dance\""},
        {{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"},
          {"operator", json::array({{{"at", "p"}, {"ifSees", "Blades still"}, {"answer", "Yes"}}})}},
         "\"ifSees\" goes with \"answer\" and \"otherwise\""},
        {{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"},
          {"operator", json::array({{{"at", "p"}, {"do", json::array({{{"action", "manageUsers"}, {"choice", "maybe"}}})}}})}},
         "manageUsers needs \"choice\""},
        {{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"}, {"secondAccount", "b@vetrix.test"}},
         "\"secondAccount\" without \"secondController\""},
        {{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"},
          {"operator", json::array({{{"at", "p"}, {"ifPictureChanged", true}, {"answer", "Yes"}}})}},
         "\"ifPictureChanged\" goes with \"answer\" and \"otherwise\""},
        {{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"},
          {"operator", json::array({{{"at", "p"}, {"every", true}}})}},
         "a standing step (\"every\") answers a prompt"},
        {{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"}, {"results", {{"S1", "passes"}}}},
         "result S1 is not pass, fail or not applicable"},
        {{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"}, {"platformSecondsAtLeast", "long"}},
         "\"platformSecondsAtLeast\" is not a number of seconds"},
    };
    for (const auto& c : cases) {
        const auto parsed = verdicts::parse(json{{"rows", json::array({c.row})}});
        ASSERT_EQ(parsed.problems.size(), 1u) << c.row.dump();
        EXPECT_EQ(parsed.problems.front().rfind("row 0 ", 0), 0u) << parsed.problems.front();
        EXPECT_NE(parsed.problems.front().find(c.problem), std::string::npos) << parsed.problems.front();
    }
}

// A row's "results" hold against every other record of the run: a differing or missing one fails
// the row, naming it.
TEST_F(VerdictRowCheckTest, OtherResultsOfTheRunAreCheckedByIdentifier) {
    const auto parsed = verdicts::parse(json{{"rows", json::array({{{"case", "A"},
                                                                    {"accessory", "x"},
                                                                    {"verdict", "pass"},
                                                                    {"results", {{"S1", "pass"}, {"S2", "fail"}}}}})}});
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    verdicts::Outcome outcome;
    outcome.ran = true;
    outcome.verdict = "pass";
    outcome.results = {{"S1", "pass"}, {"S2", "fail"}, {"S3", "not applicable"}};
    EXPECT_FALSE(verdicts::check(parsed.rows[0], outcome));
    outcome.results = {{"S1", "fail"}};
    const auto wrong = verdicts::check(parsed.rows[0], outcome);
    ASSERT_TRUE(wrong);
    EXPECT_NE(wrong->find("result S1 \"fail\", expected \"pass\""), std::string::npos) << *wrong;
    EXPECT_NE(wrong->find("no result for S2"), std::string::npos) << *wrong;
}

// A case whose pauses are its point: a run shorter in platform time than the row's floor fails.
TEST_F(VerdictRowCheckTest, PlatformTimeBelowTheRowsFloorFails) {
    const auto parsed = verdicts::parse(
        json{{"rows", json::array({{{"case", "A"}, {"accessory", "x"}, {"verdict", "pass"}, {"platformSecondsAtLeast", 3000}}})}});
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    verdicts::Outcome outcome;
    outcome.ran = true;
    outcome.verdict = "pass";
    outcome.platformSeconds = 3004;
    EXPECT_FALSE(verdicts::check(parsed.rows[0], verdicts::Outcome::fromJson(outcome.toJson())));
    outcome.platformSeconds = 2999;
    const auto wrong = verdicts::check(parsed.rows[0], outcome);
    ASSERT_TRUE(wrong);
    EXPECT_NE(wrong->find("platform time 2999 s, expected at least 3000 s"), std::string::npos) << *wrong;
}

// The operator's script is part of the row: a prompt it does not answer, or a step whose point
// never comes, fails the row even when the verdict matches.
TEST_F(VerdictRowCheckTest, RowFailsWhenTheRunAndTheOperatorsScriptDisagree) {
    struct Case {
        json row;
        std::string problem;
    };
    const Case cases[] = {
        {{{"case", "TCH002"}, {"accessory", "lightbulb"}, {"verdict", "pass"}},
         "a prompt the operator's script does not answer: Manual Change Required"},
        {{{"case", "TCH001"},
          {"accessory", "lightbulb"},
          {"verdict", "pass"},
          {"operator", json::array({{{"at", "Manual Change Required"}, {"answer", "OK"}}})}},
         "the operator's step at \"Manual Change Required\" never came"},
    };
    json rows = json::array();
    for (const auto& c : cases) rows.push_back(c.row);
    const auto parsed = verdicts::parse(json{{"rows", rows}});
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    const auto outcomes = verdicts::runInProcesses(VETRIX_VERDICT_ROW_PROGRAM, parsed.rows, verdicts::defaultJobs());
    for (std::size_t i = 0; i < parsed.rows.size(); ++i) {
        SCOPED_TRACE(parsed.rows[i].label());
        EXPECT_TRUE(outcomes[i].ran);
        EXPECT_EQ(outcomes[i].verdict, "pass");
        const auto wrong = verdicts::check(parsed.rows[i], outcomes[i]);
        ASSERT_TRUE(wrong);
        EXPECT_NE(wrong->find(cases[i].problem), std::string::npos) << *wrong;
    }
}

// One source of truth: the README's table is the rows rendered.
TEST_F(VerdictTableTest, ReadmeTableIsMadeFromTheRows) {
    const fs::path source = VETRIX_SOURCE_RESOURCES;
    const auto rows = verdicts::load(source / "accessories" / "verdicts.json");
    ASSERT_TRUE(rows.problems.empty()) << rows.problems.front();
    const auto shown = verdicts::readmeTableOf(readText(source / "accessories" / "README.md"));
    ASSERT_TRUE(shown) << "the README lacks the table's markers";
    const auto made = verdicts::renderReadmeTable(rows.rows);
    EXPECT_EQ(*shown, made) << "the README's table differs from verdicts.json; the table made from it:\n" << made;
}

// Every failing row on a faulty accessory fails its check, naming the row, once the accessory's
// fault is taken out: in a scratch copy of the resources each faulty file becomes its conforming
// twin under its own name, setup code and discovery data (less any record keys pinned, and with
// the fault's own "mends" applied).
TEST_F(VerdictRowCheckTest, FailsNamingTheRowWhenTheAccessorysFaultIsRemoved) {
    const fs::path scratch = fs::path(platform::foundation::Folders::dataRoot()) / "resources";
    fs::copy(platform::foundation::Folders::resources(), scratch, fs::copy_options::recursive);
    const fs::path accessories = scratch / "accessories";

    std::set<std::string> mended;
    for (const auto& entry : fs::directory_iterator(accessories)) {
        if (entry.path().extension() != ".json" || entry.path().filename() == "verdicts.json") continue;
        json faulty = json::parse(readText(entry.path()));
        if (!faulty.contains("fault")) continue;
        const auto twin = faulty["fault"].value("twin", "");
        ASSERT_FALSE(twin.empty()) << entry.path();
        // The twin as shipped: a twin may carry a departure of its own ("custom") and be mended too.
        json mendedFile =
            json::parse(readText(platform::foundation::Folders::resources() / "accessories" / (twin + ".json")));
        for (const char* own : {"name", "setupCode", "discovery"}) mendedFile[own] = faulty[own];
        // Keys pinned in its network service record are a fault of their own.
        mendedFile["discovery"].erase("txtFixed");
        // A fault in its discovery data (its tag, its label's setup ID) says how it is mended.
        if (faulty["fault"].contains("mends")) mendedFile.merge_patch(faulty["fault"]["mends"]);
        std::ofstream(entry.path(), std::ios::trunc) << mendedFile.dump(1);
        mended.insert(entry.path().stem().string());
    }

    std::vector<verdicts::Row> rows;
    for (const auto& row : runnableRows(false))
        if (row.verdict == "fail" && mended.count(row.accessory)) rows.push_back(row);
    ASSERT_FALSE(rows.empty()) << "no failing row on a faulty accessory";
    const auto outcomes = verdicts::runInProcesses(VETRIX_VERDICT_ROW_PROGRAM, rows, verdicts::defaultJobs(), scratch);
    ASSERT_EQ(outcomes.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].label());
        EXPECT_TRUE(outcomes[i].ran) << verdicts::check(rows[i], outcomes[i]).value_or("");
        const auto wrong = verdicts::check(rows[i], outcomes[i]);
        ASSERT_TRUE(wrong) << "the row still holds without its accessory's fault";
        EXPECT_EQ(wrong->rfind(rows[i].label() + ":", 0), 0u) << *wrong;
        EXPECT_NE(wrong->find("verdict \"pass\", expected \"fail\""), std::string::npos) << *wrong;
    }
}

}  // namespace
}  // namespace verdicttest
