#pragma once

#include <string>
#include <string_view>

namespace platform::oslog {

// How a secret (setup code, password, key) appears in a log line or on screen: "********" for
// any non-empty secret, whatever its length, and "" for the empty one.
std::string maskSecret(std::string_view secret);

}  // namespace platform::oslog
