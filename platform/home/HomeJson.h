#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::home {

// JSON reading and writing for the home framework's files.  Nothing throws: a failure gives
// nothing and a reason.
class HomeJson {
public:
    static std::optional<foundation::Value> parse(std::string_view text, std::string* error);
    static std::optional<foundation::Value> readFile(const std::filesystem::path& file, std::string* error);
    // Data values are written as {"hex": "..."}; dates as {"date": seconds}.
    static std::string write(const foundation::Value& value);
    // Writes atomically (a private temporary file renamed over the target), mode 0600.
    static bool writeFile(const std::filesystem::path& file, const foundation::Value& value, std::string* error);
    // The reverse of the {"hex"} / {"date"} forms, applied to one value.
    static foundation::Value decodeSpecial(const foundation::Value& v);
};

}  // namespace platform::home
