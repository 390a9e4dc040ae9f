/*
 * Holds one operating-system version for the whole process and answers version queries from it.
 * Readers and the test setter reach the same state through one accessor and take its mutex, so a
 * version is read or replaced as a whole.
 */
#include "platform/foundation/SystemVersion.h"

#include <mutex>

#include "platform/foundation/ProcessWide.h"

namespace platform::foundation {
namespace {

struct VersionState {
    std::mutex m;
    OperatingSystemVersion version = kStandInOperatingSystemVersion;
};

VersionState& state() {
    static ProcessWide<VersionState> s("operating system version", [](VersionState& v) {
        // Only the version is put back, under the lock; a mutex cannot be assigned.
        std::lock_guard lock(v.m);
        v.version = kStandInOperatingSystemVersion;
    });
    return *s;
}

}  // namespace

OperatingSystemVersion operatingSystemVersion() {
    auto& s = state();
    std::lock_guard lock(s.m);
    return s.version;
}

std::string operatingSystemVersionString() {
    // One copy supplies all three parts, so a concurrent change cannot mix two versions.
    const auto v = operatingSystemVersion();
    return std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion) + "." + std::to_string(v.patchVersion);
}

bool isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version) {
    return operatingSystemVersion() >= version;
}

void setOperatingSystemVersionForTesting(const OperatingSystemVersion& version) {
    auto& s = state();
    std::lock_guard lock(s.m);
    s.version = version;
}

}  // namespace platform::foundation
