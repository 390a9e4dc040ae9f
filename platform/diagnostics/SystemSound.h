#pragma once

#include <cstdint>
#include <vector>

namespace platform::diagnostics {

// System sounds.  Nothing is played: every identifier asked for is recorded, in order, and
// written to the system log ("Played system sound <id>").
class SystemSound {
public:
    // The identifier that makes the device vibrate.
    static constexpr std::int32_t kVibrate = 4095;

    static void play(std::int32_t soundId);
    // The identifiers played since the process started (or since the last test reset).
    static std::vector<std::int32_t> played();
};

}  // namespace platform::diagnostics
