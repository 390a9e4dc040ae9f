#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace verdicts {

// The verdict table: resources/accessories/verdicts.json, one row per test case, accessory and
// expected verdict.  Its fields are described in resources/accessories/README.md; the README's
// table is rendered from the rows (renderReadmeTable) and checked against them.
//
// A row's operator script is the person at the accessory: each step waits for its named point
// ("at": a text in the title or message of a prompt the run shows, else a console line equal to
// it), then does its actions on the row's accessory in order and, at a prompt, types its text
// into the prompt's field and taps its answer, which may depend on what the person sees of the
// accessory (OperatorAccessoryState::observed), never on which accessory it is.

struct OperatorAction {
    std::string action;  // identify, powerCycle, factoryReset, unplug, plug, sleep, changeValue, goUnreachable, comeBack,
                         // updateFirmware, addEndpoint, acceptInvitation, manageUsers; at the controller: signOut,
                         // setWiFi, setRadio, setUpResidentController
    std::string accessory;  // the accessory acted on; the row's when empty
    std::string characteristic;  // changeValue: the characteristic's name or type
    std::string serviceType;  // changeValue: in a service of this type, when given
    nlohmann::json value;  // changeValue: the value
    std::string revision;  // updateFirmware: the new firmware's revision
    std::string change;  // updateFirmware: addService, addCharacteristic or none
    // manageUsers: what the tester does on the next screens: invite, remove or cancel.
    std::string choice;
    std::string account;  // acceptInvitation: the invited account (empty: the oldest invitation's)
    std::string state;    // setWiFi and setRadio: on or off
};

struct OperatorStep {
    std::string at;
    std::vector<OperatorAction> actions;
    std::optional<std::string> answer;  // the prompt's button
    std::optional<std::string> typed;  // typed into the prompt's first text field before the answer
    // Answers from what the person sees: `answer` when the accessory's observed texts hold
    // `ifSees`, else `otherwise`.
    std::optional<std::string> ifSees;
    std::optional<std::string> otherwise;
    bool waitsForPower = false;  // after the actions, answers only once the accessory has power again
    double waitSeconds = 0;  // at a prompt: platform time the person lets pass after the actions, before the answer
    double waitsFirstSeconds = 0;  // at a prompt: platform time the person lets pass before the actions
    bool optional = false;  // a prompt that may not come (a case that stops at an earlier failure)
    // A standing step ("every"): answers every prompt that names it, wherever the script is,
    // instead of once in turn.
    bool every = false;
    // At the prompt, notes the picture the camera view shows ("notesPicture"), or answers from it
    // ("ifPictureChanged"): `answer` when it differs from the picture noted last, else `otherwise`.
    bool notesPicture = false;
    bool ifPictureChanged = false;
};

struct Row {
    std::size_t index = 0;  // position in the file, from 0
    std::string caseId;  // the catalogue test case ("case")
    std::optional<std::string> subTest;  // a sub-test of the case, checked by its own record
    std::string accessory;  // the accessory file's stem
    std::string verdict;  // "pass", "fail" or "not applicable"
    std::optional<std::string> failure;  // the exact failure text
    std::optional<std::string> failurePrefix;  // or its start, where the text carries a varying value
    std::vector<OperatorStep> operatorScript;
    std::vector<OperatorAction> beforeRun;  // what the person does before the run starts ("beforeRun")
    std::vector<std::string> stepArguments;  // the step's form; "{name}" is the accessory's name
    std::optional<std::string> whyNoFailingRow;
    std::optional<std::string> note;  // shown in the README beside the accessory
    bool secondController = false;  // runs with a second controller linked over the peer link
    std::optional<std::string> secondAccount;  // the second controller's account; none: the first one's
    bool pairFirst = false;  // the accessory is paired into the home before the run
    // The platform time the run must at least take ("platformSecondsAtLeast"): a case whose pauses
    // are its point.
    std::optional<double> platformSecondsAtLeast;
    // The verdicts of the run's other result records ("results"), by their test identifier (a
    // case that answers one record per sub-check, as the camera controls case does).
    std::map<std::string, std::string> results;
    nlohmann::json source;  // the row as written

    // "row 12 (verifyService/TCH011 on faulty-brightness-write: fail)": how failures name the row.
    std::string label() const;
    // The identifier the README and the checks know the row's case by: the sub-test, else the case.
    const std::string& shownCase() const { return subTest ? *subTest : caseId; }
};

struct Table {
    std::vector<Row> rows;
    std::vector<std::string> problems;  // rows that are not well formed, each naming its row
};

// The rows of a verdict table file; a malformed row is left out with a problem naming it.
Table load(const std::filesystem::path& file);
Table parse(const nlohmann::json& document);

// What one row's run showed.
struct Outcome {
    bool ran = false;  // the run ended and reported its results
    std::string verdict;  // "pass", "fail", "not applicable", or what the record said
    std::string failure;  // the reason the run reported
    std::vector<std::string> problems;  // what went wrong around the verdict: the operator's
                                        // script, the setup code seen in the clear, the run itself
    std::vector<std::string> prompts;  // "title: message" of every prompt the operator saw
    std::string console;  // the console lines, for failure messages
    std::map<std::string, std::string> results;  // every result record's verdict by its test identifier
    double platformSeconds = 0;  // the platform time from the run's start to its results

    nlohmann::json toJson() const;
    static Outcome fromJson(const nlohmann::json& json);
};

// Nothing when the outcome holds the row; else what differs, starting with the row's label.
std::optional<std::string> check(const Row& row, const Outcome& outcome);

// Why the row is pending (its case not registered), or nothing when it can run.
std::optional<std::string> pendingReason(const Row& row, const std::set<std::string>& registeredCases);

// The README's table (a markdown table, one line per row, with its heading and rule).
std::string renderReadmeTable(const std::vector<Row>& rows);
// The part of `readme` between the table's markers, or nothing when a marker is missing.
std::optional<std::string> readmeTableOf(const std::string& readme);
inline constexpr const char* kReadmeBegin = "<!-- verdict table: made from verdicts.json -->";
inline constexpr const char* kReadmeEnd = "<!-- end of verdict table -->";

// Every case with rows that lacks a failing row and a row saying why none can exist, for the
// cases in `cases` (the registered ones): each with the reason.  A sub-test counts as a case of
// its own.
std::vector<std::string> casesWithoutRequiredRows(const std::vector<Row>& rows, const std::set<std::string>& cases);

// Runs `rows` each in its own process of `program` (the row runner), at most `jobs` at a time,
// with `resourcesDir` as the resources folder when given.  Each job starts the runner once as a
// fork server (tests/support/ForkServer.h) and runs its rows in forked copies of it, or, should
// the server refuse, in processes started for them.  One outcome per row, in order; a
// process that ends without an outcome gives one that did not run, with its exit status and the
// end of what it wrote to standard error.
std::vector<Outcome> runInProcesses(const std::filesystem::path& program, const std::vector<Row>& rows,
                                    std::size_t jobs, const std::optional<std::filesystem::path>& resourcesDir = {});

// The number of rows to run at a time: $VETRIX_VERDICT_JOBS, else four (the shared machine's
// limit), never more than the processors.
std::size_t defaultJobs();

// Environment variables through which the runner gets its row and hands back its outcome.
inline constexpr const char* kRowVariable = "VETRIX_VERDICT_ROW";
inline constexpr const char* kOutcomeVariable = "VETRIX_VERDICT_OUTCOME";

}  // namespace verdicts
