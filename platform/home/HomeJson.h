#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::home {

// The home framework's JSON files: read and written through the foundation's JSON codec
// (iterative reading, nesting capped), with data and dates in their own forms.  Nothing throws.
class HomeJson {
public:
    // Error domain of a home file that cannot be read, written or understood.
    static constexpr const char* kErrorDomain = "platform.home.file";

    [[nodiscard]] static foundation::Result<foundation::Value> parse(std::string_view text);
    [[nodiscard]] static foundation::Result<foundation::Value> readFile(const std::filesystem::path& file);
    // Data values are written as {"hex": "..."}; dates as {"date": seconds}; URLs as their text
    // and sets as arrays.  Integers stay integers, unsigned ones above the signed range included.
    [[nodiscard]] static foundation::Result<std::string> write(const foundation::Value& value);
    // Writes atomically (a private temporary file renamed over the target), mode 0600.
    [[nodiscard]] static foundation::Result<void> writeFile(const std::filesystem::path& file,
                                                            const foundation::Value& value);
    // Writes `snapshot` to `file` later, in order with the other writes of this module, outside
    // every lock of the framework; a failure is logged with `what`.
    static void writeInOrder(const std::filesystem::path& file, foundation::Value snapshot, std::string what);
    // Waits until every write handed to writeInOrder is on disk (before a file is read back).
    static void flushWrites();
    // The reverse of the {"hex"} / {"date"} forms, applied to one value.
    static foundation::Value decodeSpecial(const foundation::Value& v);

    // An error of this module's files, with `reason` as its description.
    static foundation::Error error(std::string reason);
};

}  // namespace platform::home
