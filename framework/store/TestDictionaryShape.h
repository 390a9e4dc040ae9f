#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace trelmo {

// The shape check of a test dictionary, run before any record is made from it: every key the
// format knows holds its kind, and the whole stays within the bounds below.  Keys the format
// does not know are left alone.  The check reads the value in place, without recursion, so a
// hostile nesting depth cannot exhaust the stack.
namespace test_dictionary {

inline constexpr std::size_t kMaxDepth = 64;  // levels of "tests" below the root
inline constexpr std::size_t kMaxNodes = 10000;  // node dictionaries, the root included
inline constexpr std::size_t kMaxListEntries = 10000;  // entries of any one list
inline constexpr std::size_t kMaxTotalEntries = 100000;  // entries of all lists together
inline constexpr std::size_t kMaxTextBytes = 65536;
inline constexpr std::size_t kMaxDataBytes = 1 << 20;
inline constexpr std::size_t kMaxValueDepth = 16;  // collections inside a free-form value

struct ShapeProblem {
    std::string keyPath;  // "tests[2].parameters[0].index"; "" for the dictionary itself
    std::string reason;
};

// Checks one root node dictionary (a member of a file set is checked on its own).
std::optional<ShapeProblem> checkShape(const platform::foundation::Value& root);
// Checks a list of node dictionaries to be made below an existing node.
std::optional<ShapeProblem> checkTestsShape(const platform::foundation::Value& tests);

// The decimal text of an unsigned number (digits only, within 64 bits), as "result" holds it.
std::optional<std::uint64_t> decimalValue(const std::string& text);
// A node's "result" read as unsigned: a number, or a decimal text; 0 when absent or unreadable.
std::uint64_t resultValue(const platform::foundation::Value& result);

}  // namespace test_dictionary
}  // namespace trelmo
