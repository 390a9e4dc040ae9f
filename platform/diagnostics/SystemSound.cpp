/*
 * Appends each requested identifier to one process-wide list, then logs it; played() hands back a
 * copy. The mutex stored beside the list guards both calls and the clearing function given to
 * ProcessWide.
 */
#include "platform/diagnostics/SystemSound.h"

#include <mutex>
#include <string>

#include "platform/foundation/ProcessWide.h"
#include "platform/oslog/LogHandle.h"

namespace platform::diagnostics {

namespace {

struct Played {
    std::mutex m;
    std::vector<std::int32_t> ids;
};

Played& playedSounds() {
    static foundation::ProcessWide<Played> played("system sounds", [](Played& p) {
        std::lock_guard lock(p.m);
        p.ids.clear();
    });
    return *played;
}

}  // namespace

void SystemSound::play(std::int32_t soundId) {
    static const auto log = oslog::LogHandle::make("platform.diagnostics", "SystemSound");
    {
        auto& played = playedSounds();
        std::lock_guard lock(played.m);
        played.ids.push_back(soundId);
    }
    // Logged after the lock is released, so concurrent calls may appear in the log in another
    // order than in the list.
    oslog::write(log, oslog::LogType::Info, "Played system sound " + std::to_string(soundId));
}

std::vector<std::int32_t> SystemSound::played() {
    auto& played = playedSounds();
    std::lock_guard lock(played.m);
    return played.ids;
}

}  // namespace platform::diagnostics
