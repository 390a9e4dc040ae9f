#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace vetrix {

// A keyed record of the stress tester with its display order: a map from text keys to values,
// plus the key "sorted", the list of the record's keys in the order they are shown.  It is plain
// data: a copy is a snapshot, with its own entries and its own "sorted" list, that later changes
// to the original never reach.
//
// The iteration record of a stress test and the analysis entry of the result store share this
// form.
//
//     StressIterationRecord r({{"date", Value(d)}, {"testNum", Value(1)}}, {"date", "testNum"});
//     r.write("writeTime", Value(0.25));   // entry and "sorted" both
//     r.set("failureReason", Value("…"));  // the entry only
//     r.append("failureReason");
class StressIterationRecord {
public:
    using Value = platform::foundation::Value;
    using Dictionary = platform::foundation::Dictionary;
    static constexpr const char* kSorted = "sorted";

    // No entries, no "sorted" list yet.
    StressIterationRecord() = default;
    // The entries and the "sorted" list.  A key listed without an entry is allowed (a value the
    // framework did not have).
    StressIterationRecord(Dictionary entries, const std::vector<std::string>& sorted);

    // Sets the entry of `key` (a second write replaces the first), leaving "sorted" as it is.
    void set(const std::string& key, Value value);
    // Appends `key` to "sorted" (again, when it is there already).
    void append(const std::string& key);
    // Appends `key` to "sorted" only when it is not there yet.
    void appendIfMissing(const std::string& key);
    // set() then append().
    void write(const std::string& key, Value value);
    // An operation's error: sets `errorKey` to `error` and "failureReason" to `reason`, then
    // appends both, in that order.
    void writeError(const std::string& errorKey, const std::string& error, const std::string& reason);

    // The value under `key`, null when there is none ("sorted" included).
    const Value& operator[](std::string_view key) const;
    bool contains(std::string_view key) const { return entries_.contains(key); }
    std::vector<std::string> sorted() const;
    // Every entry, "sorted" among them as a list of texts.
    const Dictionary& entries() const { return entries_; }
    Value asValue() const { return Value(entries_); }

    // The record on one line, for log lines: {key = value; key = value} in the keys' order, the
    // "sorted" list as (a, b).  Line breaks and backslashes inside values are escaped (\n, \r, \\),
    // so that no value, an accessory's name say, can start a line of its own in a log.
    std::string description() const;

    friend bool operator==(const StressIterationRecord& a, const StressIterationRecord& b) {
        return a.entries_ == b.entries_;
    }

private:
    Dictionary entries_;
};

// An operation's timing analysis in the result store, in the same keyed form.
using StressAnalysisEntry = StressIterationRecord;

}  // namespace vetrix
