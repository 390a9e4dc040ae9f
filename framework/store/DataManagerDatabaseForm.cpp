// The database forms of dictionaries: the key forms the record-dictionary layer reads, plain
// values prefixed with their entity's name, relationships under their capitalised names.

#include "framework/store/DataManager.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Text.h"

namespace trelmo {

using platform::foundation::Array;
using platform::foundation::Value;
using Dictionary = DataManager::Dictionary;

namespace {

Value archivedValue(const Value& value) { return Value(test_utilities::archiveValue(value)); }

// Replaces each named entry that holds a dictionary by that dictionary's "name" (when it has one).
void replaceByName(Dictionary& item, std::initializer_list<const char*> keys) {
    // Only entries holding a dictionary are touched, so a second pass over an item already reduced
    // to names changes nothing.
    for (const char* key : keys) {
        auto it = item.find(key);
        if (it == item.end() || !it->second.dictionary()) continue;
        // The name is copied out before the assignment, because it lives inside the very
        // dictionary that the assignment replaces.
        auto name = it->second["name"];
        if (!name.isNull()) it->second = std::move(name);
    }
}

}  // namespace

// A key counts as a relationship when it equals its own capitalizedName: "Suite" does, "name" and
// "startDate" do not. With entity "Process", {"name": "x"} becomes {"Process": {"process_name":
// "x"}}. The result replaces the dictionary passed in.
void DataManager::normalDictToDatabaseDict(Dictionary* place, const std::string& entity) {
    if (!place) return;
    const auto prefix = platform::foundation::text::lowercase(entity) + "_";
    Dictionary out;
    for (auto& [key, value] : *place) {
        if (key != capitalizedName(key)) {
            out[prefix + key] = value;
            continue;
        }
        auto convert = [&](const Dictionary& element) -> Value {
            // Both converters rewrite their argument in place, so they work on a copy and the
            // caller's element stays whole until the end.
            Dictionary copy = element;
            if (key == "Test")
                testDictToDatabaseDict(&copy);
            else
                normalDictToDatabaseDict(&copy, key);
            // The converters wrap their result under the entity name, which here is the key
            // itself. Only the inner dictionary is taken, since the entry in out already carries
            // that name.
            auto it = copy.find(key);
            return it == copy.end() ? Value() : it->second;
        };
        if (auto list = value.array()) {
            // List elements that are not dictionaries are dropped; an empty list stays as an empty
            // array.
            Array converted;
            for (auto& element : *list)
                if (auto d = element.dictionary()) converted.push_back(convert(*d));
            out[key] = Value(std::move(converted));
        } else if (auto d = value.dictionary()) {
            out[key] = convert(*d);
        }
        // A relationship key holding anything else is left out.
    }
    *place = Dictionary{{entity, Value(std::move(out))}};
}

void DataManager::processDictToDatabaseDict(Dictionary* place) { normalDictToDatabaseDict(place, "Process"); }

void DataManager::testDictToDatabaseDict(Dictionary* place) {
    if (!place) return;
    // This refers to the caller's dictionary, so the whole record must be built before *place is
    // overwritten at the end.
    const Dictionary& test = *place;
    // A key the test lacks gives null, so the record has the same set of keys for every test.
    auto at = [&](const char* key) {
        auto it = test.find(key);
        return it == test.end() ? Value() : it->second;
    };
    Dictionary record{{"test_startDate", at("startDate")},
                      {"test_stopDate", at("stopDate")},
                      {"test_timeZone", at("timeZone")},
                      {"test_version", at("version")},
                      {"test_author", at("author")},
                      {"Results", Value(Dictionary{{"results_data", archivedValue(at("results"))}})}};
    *place = Dictionary{{"Test", Value(std::move(record))}};
}

// Walks the test tree and changes it on the way: list items get an "itemNumber", and steps lose
// their "verification". Child suites, cases and steps recurse with their own prefix, so "name"
// under "suite" becomes "suite_name".
Dictionary DataManager::testDictToDatabaseDictWithPrefix(Dictionary& dictionary, const std::string& prefix) {
    Dictionary out;
    auto convertAll = [](std::vector<Dictionary*>& items, const std::string& itemPrefix) {
        Array converted;
        for (auto* item : items) converted.push_back(Value(testDictToDatabaseDictWithPrefix(*item, itemPrefix)));
        return Value(std::move(converted));
    };
    for (auto& [key, value] : dictionary) {
        const auto databaseKey = prefix + "_" + key;
        // These settings are stored by name only, and one without a name is left out. A setting
        // already reduced to its name is no dictionary and is copied further down as a plain
        // value.
        if ((key == "dumpLogFrequency" || key == "handleFailureAs" || key == "runIf") && value.dictionary()) {
            if (auto name = value["name"]; !name.isNull()) out[databaseKey] = name;
            continue;
        }
        // Must come before the dictionary and list checks, since these entries are archived whole
        // whatever their shape.
        if (key == "complexTypes" || key == "value") {
            out[databaseKey] = archivedValue(value);
            continue;
        }
        // A nested dictionary keeps the prefix of its parent, for its own keys as well.
        if (auto nested = value.dictionary()) {
            out[databaseKey] = Value(testDictToDatabaseDictWithPrefix(*nested, prefix));
            continue;
        }
        auto list = value.array();
        if (!list) {
            out[databaseKey] = value;
            continue;
        }
        if (key == "results") continue;
        if (key == "signature") {
            Array signatures;
            for (auto& element : *list)
                if (auto d = element.dictionary()) signatures.push_back(Value(testDictToDatabaseDictWithPrefix(*d, "signature")));
            out["Signature"] = Value(std::move(signatures));
            continue;
        }
        if (key == "logs") {
            // One line for each element: ["a", "b"] gives "a\nb". An element that is not text
            // leaves an empty line, so positions are kept.
            std::string joined;
            for (std::size_t i = 0; i < list->size(); ++i)
                joined += (i ? "\n" : "") + (*list)[i].textOr("");
            out[databaseKey] = Value(joined);
            continue;
        }
        // These point into the list's own elements, so the list must not grow or shrink before
        // convertAll has run.
        std::vector<Dictionary*> suites, cases, steps;
        for (std::size_t i = 0; i < list->size(); ++i) {
            // The number is the position in the mixed list, not within its kind: for a suite, a
            // case and a suite, the suites get 0 and 2 and the case gets 1.
            auto item = (*list)[i].dictionary();
            if (!item) continue;  // only a dictionary can carry its number
            (*item)["itemNumber"] = Value(static_cast<std::int64_t>(i));
            // The first match decides, so an item with both "tests" and "steps" is a suite. An
            // item with none of the three keys goes into no group.
            if (item->count("tests"))
                suites.push_back(item);
            else if (item->count("steps"))
                cases.push_back(item);
            else if (item->count("signature"))
                steps.push_back(item);
        }
        if (!suites.empty()) {
            for (auto* suite : suites) replaceByName(*suite, {"dumpLogFrequency", "runIf"});
            out["Suite"] = convertAll(suites, "suite");
        }
        if (!cases.empty()) {
            for (auto* item : cases) replaceByName(*item, {"dumpLogFrequency", "runIf"});
            out["Case"] = convertAll(cases, "case");
        }
        if (!steps.empty()) {
            for (auto* step : steps) {
                replaceByName(*step, {"dumpLogFrequency", "handleFailureAs", "runIf"});
                auto it = step->find("verification");
                if (it == step->end()) continue;
                // Moved out before the erase, which destroys the entry. The fields wanted from it
                // are then put on the step itself.
                const Value verification = std::move(it->second);
                step->erase(it);
                if (verification.contains("expected")) (*step)["expected"] = archivedValue(verification["expected"]);
                if (verification.contains("disabled")) (*step)["verificationDisabled"] = verification["disabled"];
                // Not archived here, because the recursion archives "complexTypes" itself;
                // "expected" and "actual" get no such treatment there and are archived above and
                // below.
                if (verification.contains("complexTypes")) (*step)["complexTypes"] = verification["complexTypes"];
                if (verification.contains("actual")) (*step)["actual"] = archivedValue(verification["actual"]);
            }
            // Converts last, so that the fields lifted out of "verification" get the "step_"
            // prefix too.
            out["Step"] = convertAll(steps, "step");
        }
        // A list that yields no suite, case or step, an empty one included, is recorded as null
        // under its prefixed key.
        if (suites.empty() && cases.empty() && steps.empty()) out[databaseKey] = Value();
    }
    return out;
}

}  // namespace trelmo
