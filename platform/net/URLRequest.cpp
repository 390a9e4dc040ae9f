/*
 * Keeps header fields as a list of pairs in the order they were first set and searches it
 * linearly. Both setters look for an existing entry before they append, so a name occurs at most
 * once and the getter can stop at its first match.
 */
#include "platform/net/URLRequest.h"

#include <algorithm>
#include <cctype>

namespace platform::net {

namespace {

bool sameField(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter because std::tolower is undefined for negative values other than
               // EOF.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
    for (const auto& [name, value] : fields_)
        if (sameField(name, field)) return value;
    return std::nullopt;
}

void URLRequest::setValue(const std::optional<std::string>& value, std::string_view field) {
    auto it =
        std::find_if(fields_.begin(), fields_.end(), [&](const auto& entry) { return sameField(entry.first, field); });
    if (!value) {
        if (it != fields_.end()) fields_.erase(it);
    } else if (it != fields_.end()) {
        // Name and position stay: "Accept" set again as "ACCEPT" is still listed as "Accept".
        it->second = *value;
    } else {
        fields_.emplace_back(std::string(field), *value);
    }
}

void URLRequest::addValue(const std::string& value, std::string_view field) {
    auto it =
        std::find_if(fields_.begin(), fields_.end(), [&](const auto& entry) { return sameField(entry.first, field); });
    if (it == fields_.end())
        fields_.emplace_back(std::string(field), value);
    else
        it->second += "," + value;
}

}  // namespace platform::net
