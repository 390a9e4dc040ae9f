/*
 * Keeps values by key together with the order in which to show them, both in one dictionary: the
 * order is itself an entry, under kSorted. Setting a value and listing its key are separate steps,
 * so an entry can exist unlisted and a listed key can lack an entry. Readers therefore have to
 * cope with both.
 */
#include "app/stress/StressIterationRecord.h"

#include <algorithm>

#include "platform/foundation/ValueDescription.h"

namespace vetrix {

using platform::foundation::Array;

namespace {

// `text` with its line breaks and backslashes escaped, so that it stays on one line.
std::string oneLine(std::string_view text) {
    // Escaping the backslash too keeps the result unambiguous: a real line break becomes \n, while
    // a backslash followed by the letter n becomes \\n.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

StressIterationRecord::StressIterationRecord(Dictionary entries, const std::vector<std::string>& sorted)
    : entries_(std::move(entries)) {
    Array keys;
    for (const auto& key : sorted) keys.emplace_back(key);
    // Replaces a "sorted" entry that came in with the dictionary.
    entries_[kSorted] = Value(std::move(keys));
}

void StressIterationRecord::set(const std::string& key, Value value) { entries_[key] = std::move(value); }

void StressIterationRecord::append(const std::string& key) {
    Value& list = entries_[kSorted];
    // Covers the first append to a default-constructed record, where the lookup above has just
    // made a null entry, and replaces a value that isn't a list.
    if (!list.array()) list = Value(Array{});
    list.array()->emplace_back(key);
}

void StressIterationRecord::appendIfMissing(const std::string& key) {
    // This lookup creates the "sorted" entry if it is absent; append then turns it into a list.
    const Value& list = entries_[kSorted];
    if (list.array() && std::find(list.array()->begin(), list.array()->end(), Value(key)) != list.array()->end()) return;
    append(key);
}

void StressIterationRecord::write(const std::string& key, Value value) {
    set(key, std::move(value));
    append(key);
}

// A record has one "failureReason" entry, so a second error replaces the reason of the first.
void StressIterationRecord::writeError(const std::string& errorKey, const std::string& error,
                                       const std::string& reason) {
    set(errorKey, Value(error));
    set("failureReason", Value(reason));
    append(errorKey);
    append("failureReason");
}

const platform::foundation::Value& StressIterationRecord::operator[](std::string_view key) const {
    const auto it = entries_.find(key);
    // Unlike the map's own operator[], a lookup here adds no entry. The reference to a found value
    // lasts only as long as that entry does.
    return it == entries_.end() ? platform::foundation::nullValue() : it->second;
}

std::vector<std::string> StressIterationRecord::sorted() const {
    std::vector<std::string> keys;
    if (const Array* list = (*this)[kSorted].array()) {
        // A list element that isn't text is given by its description, so the result has one string
        // per element.
        for (const Value& key : *list) keys.push_back(key.textOr(key.description()));
    }
    return keys;
}

std::string StressIterationRecord::description() const {
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : entries_) {
        if (!first) text += "; ";
        first = false;
        text += oneLine(key) + " = ";
        // Lists are written out here so that each element is escaped on its own; a list nested
        // inside one goes through describe as a single element.
        if (const Array* items = value.array()) {
            text += "(";
            for (std::size_t i = 0; i < items->size(); ++i) {
                if (i > 0) text += ", ";
                text += oneLine(platform::foundation::describe((*items)[i]));
            }
            text += ")";
        } else {
            text += oneLine(platform::foundation::describe(value));
        }
    }
    return text + "}";
}

}  // namespace vetrix
