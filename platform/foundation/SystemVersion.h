#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace platform::foundation {

// The version of the platform the stand-in plays: the phone platform release whose interfaces
// it offers (the home framework's services of that release included).  Code that gates a feature
// on a release asks isOperatingSystemAtLeastVersion().
struct OperatingSystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;

    friend auto operator<=>(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

// The release the stand-in plays unless a test says otherwise: 11.4.0.  It offers every service
// type the stand-in's home framework knows, those that came with 11.2 (irrigation systems, valves,
// faucets) included.
inline constexpr OperatingSystemVersion kStandInOperatingSystemVersion{11, 4, 0};

// The version now in force.  Thread-safe.
OperatingSystemVersion operatingSystemVersion();
// "<major>.<minor>.<patch>".
std::string operatingSystemVersionString();
// True when the version in force is `version` or later.
bool isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version);

// Tests: plays another release from now on; the test reset puts the stand-in's own back.
void setOperatingSystemVersionForTesting(const OperatingSystemVersion& version);

}  // namespace platform::foundation
