#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "platform/foundation/ProcessWide.h"

namespace vetrix {

// The one maker of a screen that a lower module opens without linking the module that owns it:
// the owner installs it when the program starts (tests install their own).  A function-local
// static per maker; tests start without one installed.  Thread-safe.
template <typename Maker>
class InstalledMaker {
public:
    explicit InstalledMaker(const char* name)
        : slot_(std::string(name), [](Slot& s) {
              std::lock_guard lock(s.m);
              s.maker = nullptr;
          }) {}

    // Replaces the installed maker; an empty one uninstalls it.
    void install(Maker maker) {
        std::lock_guard lock(slot_->m);
        slot_->maker = std::move(maker);
    }
    // The installed maker (empty when none is).
    Maker get() {
        std::lock_guard lock(slot_->m);
        return slot_->maker;
    }

private:
    struct Slot {
        std::mutex m;
        Maker maker;
    };
    platform::foundation::ProcessWide<Slot> slot_;
};

}  // namespace vetrix
