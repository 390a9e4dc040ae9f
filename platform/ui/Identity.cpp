/*
 * Hands out increasing numbers from 1 through one atomic counter.
 */
#include "platform/ui/Identity.h"

#include <atomic>

namespace platform::ui {

uint64_t nextIdentity() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

}  // namespace platform::ui
