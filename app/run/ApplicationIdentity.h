#pragma once

namespace vetrix {

// The program's bundle identifier: what the platform reads from the main bundle.
inline constexpr const char* kApplicationBundleIdentifier = "com.norvale.DomoraCert";

}  // namespace vetrix
