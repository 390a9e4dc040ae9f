/*
 * Reads a JSON table of expected verdicts, runs its rows in child processes and compares what they
 * record with what was expected. Loading keeps the rows that pass validation and collects a
 * problem text for the others. For a run, a row's own JSON goes to a child through an environment
 * variable and an outcome comes back through a scratch file; outcomes are matched to rows by
 * position, so the two vectors must keep the same order. The rows also feed a markdown table and a
 * coverage check, neither of which needs a run.
 */
#include "tests/app/verdicts/table/VerdictTable.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// POSIX leaves the declaration of this variable to the program. runInProcesses copies it once,
// before its threads start, to build the children's environment.
extern char** environ;

namespace verdicts {

using nlohmann::json;

namespace {

// Both a row's own verdict and the entries of its "results" are held to these spellings, which are
// matched exactly: "Pass" is refused.
const std::set<std::string> kVerdicts = {"pass", "fail", "not applicable"};
// parseStep refuses an action that is not in this set. A name added here also needs its phrase in
// describeAction, whose last line describes whatever is left as a changed value.
const std::set<std::string> kActions = {"identify",    "powerCycle",    "factoryReset", "unplug", "plug",
                                        "changeValue", "goUnreachable", "comeBack",     "sleep",  "updateFirmware",
                                        "acceptInvitation", "manageUsers", "addEndpoint",
                                        // at the controller
                                        "signOut", "setWiFi", "setRadio", "setUpResidentController",
                                        // NFC tags and labels
                                        "nfcTap", "showLabel"};
// describeAction words "remove" and "cancel" explicitly and treats the remaining choice as an
// invitation, so a fourth entry needs a phrase of its own there.
const std::set<std::string> kManageUsersChoices = {"invite", "remove", "cancel"};
// An update that changes nothing else has to say "none": a missing "change" is refused too, so
// that it cannot be left out by accident.
const std::set<std::string> kFirmwareChanges = {"addService", "addCharacteristic", "none"};

// An absent key and a value of the wrong type both come back as nullopt; what tells them apart is
// `problem`, which is set only for the wrong type. It is not cleared here, so a caller can read
// several keys in a row and test it once at the end. A JSON null counts as a wrong type, not as
// absent.
std::optional<std::string> optionalText(const json& object, const char* key, std::string& problem) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (!it->is_string()) {
        problem = std::string("\"") + key + "\" is not a text";
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Gathers faults in `problem` and goes on reading, so a later check may replace an earlier
// message; one test at the end decides whether the step is returned. A problem already set on
// entry therefore also leads to a refusal.
std::optional<OperatorStep> parseStep(const json& s, std::string& problem) {
    if (!s.is_object()) {
        problem = "an operator step is not an object";
        return std::nullopt;
    }
    OperatorStep step;
    step.at = optionalText(s, "at", problem).value_or("");
    // The second condition keeps the more exact message: with "at": 5 the text is already empty
    // because of the wrong type, and that is what gets reported.
    if (step.at.empty() && problem.empty()) problem = "an operator step has no \"at\"";
    step.answer = optionalText(s, "answer", problem);
    step.typed = optionalText(s, "type", problem);
    step.ifSees = optionalText(s, "ifSees", problem);
    step.otherwise = optionalText(s, "otherwise", problem);
    // Pairs a key with the address of the flag it fills, so that these switches share one check.
    // An absent key leaves the step's default untouched.
    for (auto [key, flag] : {std::pair{"every", &step.every}, std::pair{"notesPicture", &step.notesPicture},
                             std::pair{"ifPictureChanged", &step.ifPictureChanged}}) {
        auto it = s.find(key);
        if (it == s.end()) continue;
        if (!it->is_boolean()) problem = std::string("\"") + key + "\" is not true or false";
        else *flag = it->get<bool>();
    }
    // The two conditions both choose between "answer" and "otherwise", so a step can carry just
    // one of them.
    if (problem.empty() && step.ifSees && step.ifPictureChanged)
        problem = "both \"ifSees\" and \"ifPictureChanged\"";
    // A condition and the pair of texts it chooses from must come together. "ifSees" with "answer"
    // but no "otherwise" compares true with false and is refused; "answer" and "otherwise" with no
    // condition is refused the other way round; a plain "answer" compares false with false and
    // passes. describeScript relies on this when it dereferences `otherwise`.
    if (problem.empty() && (step.ifSees.has_value() || step.ifPictureChanged) != (step.answer && step.otherwise))
        problem = std::string("\"") + (step.ifPictureChanged ? "ifPictureChanged" : "ifSees") +
                  "\" goes with \"answer\" and \"otherwise\"";
    if (problem.empty() && step.every && !step.answer) problem = "a standing step (\"every\") answers a prompt";
    if (auto it = s.find("waitsForPower"); it != s.end()) {
        if (!it->is_boolean()) problem = "\"waitsForPower\" is not true or false";
        else step.waitsForPower = it->get<bool>();
    }
    if (auto it = s.find("optional"); it != s.end()) {
        if (!it->is_boolean()) problem = "\"optional\" is not true or false";
        else step.optional = it->get<bool>();
    }
    // The type is tested first because get<double>() throws on a value that is not a number. Both
    // ends of the range are allowed, and so are fractions. The upper limit also keeps the
    // conversion to whole seconds in describeScript within range.
    if (auto it = s.find("waitSeconds"); it != s.end()) {
        if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 86400)
            problem = "\"waitSeconds\" is not a number of seconds from 0 to a day";
        else
            step.waitSeconds = it->get<double>();
    }
    if (auto it = s.find("waitsFirstSeconds"); it != s.end()) {
        if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 86400)
            problem = "\"waitsFirstSeconds\" is not a number of seconds from 0 to a day";
        else
            step.waitsFirstSeconds = it->get<double>();
    }
    if (auto it = s.find("do"); it != s.end()) {
        if (!it->is_array()) problem = "\"do\" is not a list";
        // A value that is not a list is replaced by an empty one, so the loop is skipped and the
        // problem set above stands.
        for (const auto& a : it->is_array() ? *it : json::array()) {
            OperatorAction action;
            // An entry that is not an object gets an empty action name, which is not in kActions.
            // The loop thus stops before the lookups further down, which would throw on anything
            // but an object.
            action.action = a.is_object() ? a.value("action", "") : "";
            if (!kActions.count(action.action)) {
                problem = "unknown operator action \"" + action.action + "\"";
                break;
            }
            action.accessory = a.value("accessory", "");
            action.characteristic = a.value("characteristic", "");
            action.serviceType = a.value("serviceType", "");
            // Kept as JSON because a characteristic may take a number, a truth value or a text. A
            // missing value becomes null, which changeValue refuses; false and 0 are not null and
            // pass.
            action.value = a.value("value", json());
            if (action.action == "changeValue" && (action.characteristic.empty() || action.value.is_null()))
                problem = "changeValue needs \"characteristic\" and \"value\"";
            action.revision = a.value("revision", "");
            action.change = a.value("change", "");
            if (action.action == "updateFirmware" && (action.revision.empty() || !kFirmwareChanges.count(action.change)))
                problem = "updateFirmware needs \"revision\" and \"change\" (addService, addCharacteristic or none)";
            action.state = a.value("state", "");
            action.choice = a.value("choice", "");
            if ((action.action == "setWiFi" || action.action == "setRadio") && action.state != "on" &&
                action.state != "off")
                problem = action.action + " needs \"state\": on or off";
            if (action.action == "manageUsers" && !kManageUsersChoices.count(action.choice))
                problem = "manageUsers needs \"choice\" (invite, remove or cancel)";
            action.account = a.value("account", "");
            step.actions.push_back(std::move(action));
        }
    }
    // Actions are appended even after a problem was noted, so this test is what keeps a half-valid
    // step from reaching a row.
    if (!problem.empty()) return std::nullopt;
    return step;
}

// Works in stages: the texts first, then the rules between them, then the flags, lists and nested
// steps. The first two stages return early, so the later ones can rely on a known verdict and on
// the failure fields agreeing with it.
std::optional<Row> parseRow(const json& r, std::size_t index, std::string& problem) {
    if (!r.is_object()) {
        problem = "not an object";
        return std::nullopt;
    }
    Row row;
    row.index = index;
    // The row's JSON is kept whole because runInProcesses passes it on to the child as it was
    // written, rather than rebuilding it from the parsed fields.
    row.source = r;
    row.caseId = optionalText(r, "case", problem).value_or("");
    row.accessory = optionalText(r, "accessory", problem).value_or("");
    row.verdict = optionalText(r, "verdict", problem).value_or("");
    row.subTest = optionalText(r, "subTest", problem);
    row.failure = optionalText(r, "failure", problem);
    row.failurePrefix = optionalText(r, "failurePrefix", problem);
    row.whyNoFailingRow = optionalText(r, "whyNoFailingRow", problem);
    row.note = optionalText(r, "note", problem);
    row.secondAccount = optionalText(r, "secondAccount", problem);
    // Returning here keeps a type error from being overwritten below: "case": 5 is reported as not
    // a text and not as missing.
    if (!problem.empty()) return std::nullopt;
    // The chain reports the first rule broken. A failing row gives exactly one of "failure" and
    // "failurePrefix", and a row with another verdict gives neither: a "pass" with a "failure"
    // compares false with true and is refused. It is the key's presence that counts, so a failing
    // row may give an empty failure text.
    if (row.caseId.empty() || row.accessory.empty()) problem = "\"case\" and \"accessory\" are required";
    else if (!kVerdicts.count(row.verdict)) problem = "\"verdict\" is not pass, fail or not applicable";
    else if (row.failure && row.failurePrefix) problem = "both \"failure\" and \"failurePrefix\"";
    else if ((row.verdict == "fail") != (row.failure || row.failurePrefix))
        problem = "a failing row, and only a failing row, gives its failure text";
    else if (row.whyNoFailingRow && row.verdict == "fail") problem = "a failing row says why no failing row exists";
    if (!problem.empty()) return std::nullopt;
    for (auto [key, flag] : {std::pair{"secondController", &row.secondController}, std::pair{"pairFirst", &row.pairFirst}}) {
        auto it = r.find(key);
        if (it == r.end()) continue;
        if (!it->is_boolean()) problem = std::string("\"") + key + "\" is not true or false";
        else *flag = it->get<bool>();
    }
    if (auto it = r.find("platformSecondsAtLeast"); it != r.end()) {
        if (!it->is_number() || it->get<double>() < 0) problem = "\"platformSecondsAtLeast\" is not a number of seconds";
        else row.platformSecondsAtLeast = it->get<double>();
    }
    // Has to follow the loop that reads the flags, since until then `secondController` holds its
    // default.
    if (row.secondAccount && !row.secondController) problem = "\"secondAccount\" without \"secondController\"";
    if (auto it = r.find("stepArguments"); it != r.end()) {
        if (!it->is_array()) problem = "\"stepArguments\" is not a list";
        for (const auto& a : it->is_array() ? *it : json::array()) {
            if (!a.is_string()) {
                problem = "a step argument is not a text";
                break;
            }
            row.stepArguments.push_back(a.get<std::string>());
        }
    }
    if (auto it = r.find("results"); it != r.end()) {
        if (!it->is_object()) problem = "\"results\" is not an object";
        else
            for (const auto& [id, verdict] : it->items()) {
                if (!verdict.is_string() || !kVerdicts.count(verdict.get<std::string>())) {
                    problem = "result " + id + " is not pass, fail or not applicable";
                    break;
                }
                row.results[id] = verdict.get<std::string>();
            }
    }
    // The list is wrapped in a made-up step so that its actions pass the same checks as an
    // operator's. The "at" text is there because parseStep demands one; of the parsed step, just
    // the actions are kept.
    if (auto it = r.find("beforeRun"); it != r.end()) {
        if (!it->is_array()) problem = "\"beforeRun\" is not a list";
        else if (auto step = parseStep(json{{"at", "before the run"}, {"do", *it}}, problem))
            row.beforeRun = std::move(step->actions);
    }
    if (auto it = r.find("operator"); it != r.end()) {
        if (!it->is_array()) problem = "\"operator\" is not a list";
        for (const auto& s : it->is_array() ? *it : json::array()) {
            // parseStep returns nothing only with `problem` set, so leaving the loop here leads to
            // the whole row being refused below, not to a row with a shortened script.
            auto step = parseStep(s, problem);
            if (!step) break;
            row.operatorScript.push_back(std::move(*step));
        }
    }
    if (!problem.empty()) return std::nullopt;
    return row;
}

// Does no escaping: the result is for people to read in messages and tables, not for parsing back.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A cell of a markdown table: the column rule escaped, a carriage return shown as \r and a line
// break as \n, so that a row stays on one line.
std::string cell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            out += c == '\r' ? "\\r" : "\\n";
            continue;
        }
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

// Expects an action that parseStep has accepted. The last return is the changeValue case, and
// dump() writes the value as JSON: a characteristic On with true gives "sets On to true", while a
// text value appears in quotes.
std::string describeAction(const OperatorAction& a) {
    if (a.action == "identify") return "identifies it";
    if (a.action == "powerCycle") return "power cycles it";
    if (a.action == "factoryReset") return "resets it to factory settings";
    if (a.action == "nfcTap") return "holds the phone to its NFC tag";
    if (a.action == "showLabel") return "shows its label to the camera";
    if (a.action == "unplug") return "unplugs it";
    if (a.action == "plug") return "plugs it back";
    if (a.action == "goUnreachable") return "takes it off the network";
    if (a.action == "comeBack") return "brings it back";
    if (a.action == "sleep") return "puts it to sleep";
    if (a.action == "addEndpoint") return "adds an endpoint to it";
    if (a.action == "acceptInvitation") return "accepts the invitation on the second controller";
    if (a.action == "manageUsers")
        return a.choice == "remove"   ? "removes the second user on the next manage-users screen"
               : a.choice == "cancel" ? "closes the next manage-users screen without a change"
                                      : "invites the second user on the next manage-users screen";
    if (a.action == "signOut") return "signs the controller out of its account";
    if (a.action == "setWiFi") return "turns the controller's Wi-Fi " + a.state;
    if (a.action == "setRadio") return "turns the controller's Bluetooth " + a.state;
    if (a.action == "setUpResidentController") return "sets up a resident controller";
    if (a.action == "updateFirmware")
        return "updates its firmware to " + a.revision +
               (a.change == "addService"          ? " adding a service"
                : a.change == "addCharacteristic" ? " adding a characteristic"
                                                  : " changing nothing else");
    return "sets " + a.characteristic + " to " + a.value.dump();
}

// The prefix goes before the first action alone, recognised by `out` still being empty. An empty
// list gives an empty text, which renderReadmeTable tests before it adds a separator.
std::string describeBeforeRun(const std::vector<OperatorAction>& actions) {
    std::string out;
    for (const auto& a : actions) out += (out.empty() ? "before the run: " : ", ") + describeAction(a);
    return out;
}

// Joins the steps with "; " and words a step's parts in a fixed order. A step at "Pair" with a
// powerCycle action and the answer Yes becomes: at "Pair": power cycles it, answers Yes.
std::string describeScript(const std::vector<OperatorStep>& script) {
    std::string out;
    for (const auto& step : script) {
        if (!out.empty()) out += "; ";
        out += (step.optional ? "if asked, at " : step.every ? "at every " : "at ") + quoted(step.at) + ":";
        // Collected apart from `out` so that emptiness shows whether a part is the first one: the
        // first starts with a space after the colon, later ones with a comma. If it is still empty
        // at the end, the step does nothing but wait.
        std::string what;
        if (step.waitsFirstSeconds > 0)
            what += " waits " + std::to_string(static_cast<long long>(step.waitsFirstSeconds)) + " s first";
        for (const auto& a : step.actions) what += (what.empty() ? " " : ", ") + describeAction(a);
        if (step.waitsForPower) what += (what.empty() ? " " : ", ") + std::string("waits for it to come back");
        if (step.waitSeconds > 0) {
            const double w = step.waitSeconds;
            // Whole seconds are printed without decimals. std::to_string of a double writes six of
            // them, so 5 gives "5" and 2.5 gives "2.500000".
            const std::string seconds = w == static_cast<double>(static_cast<long long>(w))
                                            ? std::to_string(static_cast<long long>(w))
                                            : std::to_string(w);
            what += (what.empty() ? " waits " : ", waits ") + seconds + " s";
        }
        if (step.notesPicture) what += (what.empty() ? " " : ", ") + std::string("notes the camera's picture");
        if (step.typed) what += (what.empty() ? " types " : ", types ") + quoted(*step.typed);
        if (step.answer) what += (what.empty() ? " answers " : ", answers ") + *step.answer;
        if (step.ifSees) what += " if it sees " + quoted(*step.ifSees) + ", else " + *step.otherwise;
        if (step.ifPictureChanged) what += " if the picture changed, else " + *step.otherwise;
        out += what.empty() ? " waits" : what;
    }
    return out;
}

// Returns at most the last `limit` bytes, with an ellipsis in front when something was cut. The
// count is in bytes, so the cut may fall inside a multi-byte character. A file that cannot be
// opened gives an empty text.
std::string tail(const std::filesystem::path& file, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    return text.size() > limit ? "…" + text.substr(text.size() - limit) : text;
}

}  // namespace

std::string Row::label() const {
    return "row " + std::to_string(index) + " (" + caseId + (subTest ? "/" + *subTest : "") + " on " + accessory +
           ": " + verdict + ")";
}

// A refused row becomes an entry in `problems` and does not stop the rows after it, so one pass
// reports the faulty rows together.
Table parse(const json& document) {
    Table table;
    const json* rows = document.is_object() ? &document["rows"] : nullptr;
    if (!rows || !rows->is_array()) {
        table.problems.push_back("the verdict table has no \"rows\" list");
        return table;
    }
    // Counts refused rows too, so a row's number is its zero-based place in the file and not in
    // `table.rows`. With three rows of which the second is refused, the kept rows carry 0 and 2.
    std::size_t index = 0;
    for (const auto& r : *rows) {
        std::string problem;
        if (auto row = parseRow(r, index, problem))
            table.rows.push_back(std::move(*row));
        else
            table.problems.push_back("row " + std::to_string(index) + " " + r.dump() + ": " + problem);
        ++index;
    }
    return table;
}

// The parser is told not to throw, so malformed text comes back as a discarded value. That and an
// unreadable file both give a table with no rows and one problem; a caller has to look at
// `problems` before taking an empty table for an empty list.
Table load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Table{{}, {"cannot read " + file.string()}};
    json document = json::parse(in, nullptr, false);
    if (document.is_discarded()) return Table{{}, {file.string() + " is not well-formed JSON"}};
    return parse(document);
}

// The keys must match those fromJson reads: a key renamed on one side alone would silently turn
// into a default on the other.
json Outcome::toJson() const {
    return json{{"ran", ran},           {"verdict", verdict}, {"failure", failure}, {"problems", problems},
                {"prompts", prompts}, {"console", console}, {"results", results},
                {"platformSeconds", platformSeconds}};
}

// Missing keys fall back to defaults. In particular a missing "ran" reads as false, so that check
// reports the row instead of comparing an empty verdict.
Outcome Outcome::fromJson(const json& j) {
    Outcome o;
    if (!j.is_object()) return o;
    o.ran = j.value("ran", false);
    o.verdict = j.value("verdict", "");
    o.failure = j.value("failure", "");
    o.problems = j.value("problems", std::vector<std::string>{});
    o.prompts = j.value("prompts", std::vector<std::string>{});
    o.console = j.value("console", "");
    o.results = j.value("results", std::map<std::string, std::string>{});
    o.platformSeconds = j.value("platformSeconds", 0.0);
    return o;
}

// Returns nothing when the row is met, otherwise one message with the faults found. The outcome's
// own problems come first and are enough to fail a row whose verdict matches.
std::optional<std::string> check(const Row& row, const Outcome& outcome) {
    std::vector<std::string> wrong = outcome.problems;
    if (!outcome.ran) {
        if (wrong.empty()) wrong.push_back("the run did not end");
    } else {
        // The failure text is compared once the verdicts agree; on a wrong verdict it is quoted in
        // the message instead. Searching backwards from position 0 can match there alone, which
        // makes rfind a test for "starts with".
        if (outcome.verdict != row.verdict)
            wrong.push_back("verdict " + quoted(outcome.verdict) + ", expected " + quoted(row.verdict) +
                            (outcome.failure.empty() ? "" : " (failure: " + quoted(outcome.failure) + ")"));
        else if (row.failure && outcome.failure != *row.failure)
            wrong.push_back("failure text " + quoted(outcome.failure) + ", expected " + quoted(*row.failure));
        else if (row.failurePrefix && outcome.failure.rfind(*row.failurePrefix, 0) != 0)
            wrong.push_back("failure text " + quoted(outcome.failure) + ", expected one starting " +
                            quoted(*row.failurePrefix));
        if (row.platformSecondsAtLeast && outcome.platformSeconds < *row.platformSecondsAtLeast)
            wrong.push_back("platform time " + std::to_string(static_cast<long long>(outcome.platformSeconds)) +
                            " s, expected at least " + std::to_string(static_cast<long long>(*row.platformSecondsAtLeast)) + " s");
        // Goes by the row's expectations: results the run recorded beyond those named in the row
        // are not reported.
        for (const auto& [id, verdict] : row.results) {
            auto it = outcome.results.find(id);
            if (it == outcome.results.end()) wrong.push_back("no result for " + id + ", expected " + quoted(verdict));
            else if (it->second != verdict)
                wrong.push_back("result " + id + " " + quoted(it->second) + ", expected " + quoted(verdict));
        }
    }
    if (wrong.empty()) return std::nullopt;
    std::string message = row.label() + ":";
    // Prompts and console output are added after the faults and do not count as faults themselves,
    // so a row that is met returns above without them.
    for (const auto& w : wrong) message += "\n  " + w;
    for (const auto& p : outcome.prompts) message += "\n  prompt shown: " + p;
    if (!outcome.console.empty()) message += "\n  console:" + outcome.console;
    return message;
}

// Nothing returned means the row can be run. The set is passed in, so this code does not need the
// application's modules to answer.
std::optional<std::string> pendingReason(const Row& row, const std::set<std::string>& registeredCases) {
    if (!registeredCases.count(row.caseId)) return "its case " + row.caseId + " is not registered";
    return std::nullopt;
}

// Builds the header and one line for a row, in the order given. The texts pass through cell()
// last, once they are fully assembled, so that a column rule or line break from a note or failure
// text cannot split the row.
std::string renderReadmeTable(const std::vector<Row>& rows) {
    std::string out = "| Test case | Accessory | Verdict | What the operator does | Failure text |\n"
                      "|---|---|---|---|---|\n";
    for (const auto& row : rows) {
        std::string accessory = "`" + row.accessory + "`";
        if (row.note) accessory += " (" + *row.note + ")";
        if (row.pairFirst) accessory += ", paired before the run";
        if (row.platformSecondsAtLeast)
            accessory += ", at least " + std::to_string(static_cast<long long>(*row.platformSecondsAtLeast)) +
                         " s of platform time";
        if (row.secondController)
            accessory += row.secondAccount ? ", with a second controller of another account" : ", with a second controller";
        // The ellipsis marks a text of which just the beginning is checked.
        std::string failure = row.failure ? *row.failure : row.failurePrefix ? *row.failurePrefix + "…" : "";
        // A case may fail with an error that carries no description: the run then records none.
        if (row.verdict == "fail" && failure.empty()) failure = "(no reason recorded)";
        // Nothing is lost by overwriting: parseRow accepts this reason on rows that do not fail,
        // and those have no failure text.
        if (row.whyNoFailingRow) failure = "no failing row: " + *row.whyNoFailingRow;
        std::string verdict = row.verdict;
        if (!row.results.empty()) {
            // The other records, runs of one verdict shown together: "TCICF011 to TCICF019 pass".
            std::string shown;
            for (auto it = row.results.begin(); it != row.results.end();) {
                // Moves on while the next entry has the same verdict, so `last` ends on the final
                // entry of the run and the outer loop resumes right after it. A1 pass, A2 pass, A3
                // fail gives "A1 to A2 pass, A3 fail".
                auto last = it;
                while (std::next(last) != row.results.end() && std::next(last)->second == it->second) ++last;
                shown += (shown.empty() ? "" : ", ") + it->first + (last != it ? " to " + last->first : "") + " " +
                         it->second;
                it = std::next(last);
            }
            verdict += " (" + shown + ")";
        }
        std::string script = describeBeforeRun(row.beforeRun);
        const std::string steps = describeScript(row.operatorScript);
        // The separator goes in when both parts have text, so a row with one of them has no stray
        // semicolon.
        script += (script.empty() || steps.empty() ? "" : "; ") + steps;
        out += "| " + cell(row.shownCase()) + " | " + cell(accessory) + " | " + cell(verdict) + " | " + cell(script) +
               " | " + cell(failure) + " |\n";
    }
    return out;
}

// Returns what lies between the line of the begin marker and the end marker, without the markers.
// With the begin marker's line break at position 1 and the end marker at 6, the four characters
// from position 2 are returned, final line break included. Missing markers, markers in the wrong
// order or both on one line give nothing.
std::optional<std::string> readmeTableOf(const std::string& readme) {
    const auto begin = readme.find(kReadmeBegin);
    const auto end = readme.find(kReadmeEnd);
    if (begin == std::string::npos || end == std::string::npos || end < begin) return std::nullopt;
    const auto start = readme.find('\n', begin);
    if (start == std::string::npos || start > end) return std::nullopt;
    return readme.substr(start + 1, end - start - 1);
}

// Demands that a case, and also a sub-test named by some row, has a failing row or a row saying
// why none can exist. A row with a sub-test counts for both keys: with X/a failing and X/b
// passing, X is satisfied and X/b is reported.
std::vector<std::string> casesWithoutRequiredRows(const std::vector<Row>& rows, const std::set<std::string>& cases) {
    struct Seen {
        bool any = false, failing = false, why = false;
    };
    std::map<std::string, Seen> seen;  // by case, and by case/sub-test
    // Creates an entry for the case before the rows are read; without it a case with no row would
    // be absent from the map and go unreported.
    for (const auto& c : cases) seen[c];
    for (const auto& row : rows) {
        if (!cases.count(row.caseId)) continue;
        std::vector<std::string> keys{row.caseId};
        if (row.subTest) keys.push_back(row.caseId + "/" + *row.subTest);
        for (const auto& key : keys) {
            auto& s = seen[key];
            s.any = true;
            s.failing = s.failing || row.verdict == "fail";
            s.why = s.why || row.whyNoFailingRow.has_value();
        }
    }
    std::vector<std::string> out;
    for (const auto& [key, s] : seen) {
        if (!s.any) out.push_back(key + ": no row");
        else if (!s.failing && !s.why) out.push_back(key + ": no failing row, and no row says why none can exist");
    }
    return out;
}

namespace {

// How a row's process ended.
struct Ended {
    bool exited = false;
    int code = 0;  // the exit code, or the signal that ended it
};

// The pointers lead into the strings themselves, so the vector must outlive the result and stay
// unchanged meanwhile. The closing null is how the spawn call finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// One row in a process started for it: `variables` added to `environment`, output to `logFile`.
std::optional<Ended> runSpawned(const std::string& program, std::vector<std::string> arguments,
                                std::vector<std::string> environment, const std::vector<std::string>& variables,
                                const std::filesystem::path& logFile, std::string& problem) {
    // Must come before the pointers are taken: inserting may move the strings and leave earlier
    // pointers dangling.
    environment.insert(environment.end(), variables.begin(), variables.end());
    auto envp = pointersTo(environment);
    auto argv = pointersTo(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Duplicated after the log is opened, so both streams share one open file and one write
    // position and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, which is why the message is
    // made from the result.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        problem = "cannot start " + program + ": " + std::strerror(spawned);
        return std::nullopt;
    }
    int status = 0;
    // A signal handled by this process can interrupt the wait, which is then taken up again;
    // otherwise the child would stay unreaped and its status unknown.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? Ended{true, WEXITSTATUS(status)} : Ended{false, WTERMSIG(status)};
}

// The row runner started once with --fork-server (tests/support/ForkServer.h): each row is a
// fresh forked copy of it, without the program's start every time.  When it refuses or is gone,
// run() says so and the caller starts the runner for the row instead.
class RowServer {
public:
    // Failure leaves `socket_` at -1 instead of throwing; run() then returns nothing and the
    // caller falls back to a process for the row.
    RowServer(const std::string& program, std::vector<std::string> arguments, std::vector<std::string> environment,
              const std::filesystem::path& logFile) {
        int pair[2];
        // One socket pair carries requests and replies. Close-on-exec matters because other
        // workers spawn children at the same time: a child that inherited this end would keep the
        // connection open after stop() closes it, and the wait there would not end. The copies
        // made by dup2 for the server do not carry the flag.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        arguments.push_back("--fork-server");
        auto argv = pointersTo(arguments);
        auto envp = pointersTo(environment);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
        // Error output goes to a file of its own, since standard output is the reply channel.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        // After the spawn this process gives up its copy of the child's end; with it still open,
        // recv would not see the connection end when the server dies.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
        if (spawned != 0) {
            ::close(pair[0]);
            pid_ = -1;
            return;
        }
        socket_ = pair[0];
    }
    // Two copies would close the same descriptor and wait for the same child.
    RowServer(const RowServer&) = delete;
    RowServer& operator=(const RowServer&) = delete;
    ~RowServer() { stop(); }

    // Sends the log path, one line for a variable and an empty line to close the request, then
    // waits for a one-line reply. Line breaks are the framing, so a variable must not contain one;
    // a row dumped as compact JSON has its line breaks escaped. Once stop() has been called, later
    // calls return nothing at once.
    std::optional<Ended> run(const std::filesystem::path& logFile, const std::vector<std::string>& variables) {
        if (socket_ < 0) return std::nullopt;
        std::string request = logFile.string() + "\n";
        for (const auto& v : variables) request += v + "\n";
        request += "\n";
        const std::string reply = send(request) ? readLine() : std::string();
        if (reply.empty()) {  // gone
            stop();
            return std::nullopt;
        }
        // For "signal 9" the space is at 6, giving the kind "signal" and the code 9. A reply
        // without a space is taken whole as the kind, with code 0.
        const auto space = reply.find(' ');
        const std::string kind = reply.substr(0, space);
        const int code = space == std::string::npos ? 0 : std::atoi(reply.c_str() + space + 1);
        if (kind == "exit") return Ended{true, code};
        if (kind == "signal") return Ended{false, code};
        stop();  // refused: the rows go to processes of their own
        return std::nullopt;
    }

private:
    // A stream socket may take part of the text, so the loop continues from what was sent.
    // MSG_NOSIGNAL turns a vanished server into an error return; the default would be a SIGPIPE,
    // which ends the process.
    bool send(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Joins a reply that arrives in pieces and keeps bytes after the line break for the next call.
    // An empty result stands for a closed connection or an error, and run() treats it so.
    std::string readLine() {
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[256];
            const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // The socket is closed before the wait: the server ends when its input does, so waiting first
    // would block. Both members are reset, which makes a second call, such as the destructor's
    // after a refusal, do nothing.
    void stop() {
        if (socket_ >= 0) ::close(socket_);  // the end of its input ends it
        socket_ = -1;
        // The test also matters for the value -1, with which waitpid would wait for any child and
        // could take the status of one that another worker started.
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int socket_ = -1;
    // Bytes received but not yet returned by readLine.
    std::string buffer_;
};

}  // namespace

// Returns one outcome for a row, at the row's position. The vector has its full size before the
// threads start, so workers write to different elements and need no lock.
std::vector<Outcome> runInProcesses(const std::filesystem::path& program, const std::vector<Row>& rows,
                                    std::size_t jobs, const std::optional<std::filesystem::path>& resourcesDir) {
    std::vector<Outcome> outcomes(rows.size());
    // mkdtemp replaces the X's in place, which is why the text must be writable and why it holds
    // the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vetrix-verdicts-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        for (auto& o : outcomes) o.problems.push_back(std::string("no scratch folder: ") + std::strerror(errno));
        return outcomes;
    }
    const std::filesystem::path scratch = pattern;  // mode 0700, as mkdtemp makes it

    std::vector<std::string> inherited;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto name = entry.substr(0, entry.find('='));
        // Inherited values of the variables set here are dropped, since with a name listed twice
        // it would be unclear which one a child sees. The resources folder is dropped only when
        // the caller gives another.
        if (name != kRowVariable && name != kOutcomeVariable && !(resourcesDir && name == "VETRIX_RESOURCES_DIR"))
            inherited.push_back(entry);
    }
    if (resourcesDir) inherited.push_back("VETRIX_RESOURCES_DIR=" + resourcesDir->string());
    const std::string path = program.string();
    const std::vector<std::string> arguments{path, "--gtest_filter=VerdictRow.*"};

    // Hands out row numbers: the increment is atomic, so no two workers get the same row, and a
    // slow row does not hold up the others. With three rows and two workers, they take 0 to 2,
    // then draw 3 and 4 and stop.
    std::atomic<std::size_t> next{0};
    auto worker = [&](std::size_t job) {
        // Belongs to one worker, so requests and replies on its socket are not interleaved with
        // another's.
        RowServer server(path, arguments, inherited, scratch / ("server-" + std::to_string(job) + ".log"));
        for (std::size_t i = next++; i < rows.size(); i = next++) {
            // Named by position in `rows`, not by Row::index, which has gaps where rows were
            // refused.
            const auto outcomeFile = scratch / ("row-" + std::to_string(i) + ".json");
            const auto logFile = scratch / ("row-" + std::to_string(i) + ".log");
            const std::vector<std::string> variables{std::string(kRowVariable) + "=" + rows[i].source.dump(),
                                                     std::string(kOutcomeVariable) + "=" + outcomeFile.string()};
            std::string problem;
            auto ended = server.run(logFile, variables);
            // Same variables and same log as the request to the server; opening the log again
            // empties it first.
            if (!ended) ended = runSpawned(path, arguments, inherited, variables, logFile, problem);
            if (!ended) {
                outcomes[i].problems.push_back(problem);
                continue;
            }
            std::ifstream in(outcomeFile, std::ios::binary);
            json written = in ? json::parse(in, nullptr, false) : json();
            // Replaces the whole element, so it has to come before problems are appended below.
            if (in && !written.is_discarded()) outcomes[i] = Outcome::fromJson(written);
            // A child that wrote its outcome and then crashed or exited with another code still
            // gets a problem, so check fails the row even if the verdict matches.
            const bool exitedCleanly = ended->exited && ended->code == 0;
            if (!exitedCleanly || !in)
                outcomes[i].problems.push_back(
                    "the row's process " +
                    (ended->exited ? "exited with " + std::to_string(ended->code)
                                   : "ended by signal " + std::to_string(ended->code)) +
                    (in ? "" : " without an outcome") + "; its output ends:\n" + tail(logFile, 4000));
        }
    };
    std::vector<std::thread> threads;
    // With `jobs` at 0 one worker still runs; otherwise the rows would come back without having
    // been tried.
    for (std::size_t j = 0; j < std::max<std::size_t>(1, jobs); ++j) threads.emplace_back(worker, j);
    // The workers use this function's locals by reference and files in the scratch folder, so they
    // must have ended before the folder is removed and the function returns.
    for (auto& t : threads) t.join();
    // Taking an error code keeps a failed clean-up from throwing away the outcomes.
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return outcomes;
}

// Four unless the variable gives a positive number, and not more than the processors: 16 on a
// machine with 8 gives 8, and the default on one with 2 gives 2. A value that is not a number
// reads as 0 and is ignored.
std::size_t defaultJobs() {
    std::size_t jobs = 4;
    if (const char* v = std::getenv("VETRIX_VERDICT_JOBS"); v && std::atoi(v) > 0) jobs = std::atoi(v);
    // hardware_concurrency may return 0 when the count is unknown; the lower bound keeps the
    // result at one job or more.
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return std::min(jobs, processors);
}

}  // namespace verdicts
