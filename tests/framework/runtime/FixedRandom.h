#pragma once

#include <cstdint>
#include <vector>

#include "framework/runtime/UtilitiesRandom.h"

namespace trelmo::testutil {

// Makes the utility routines draw the given numbers, in turn, while it lives.
class FixedRandom {
public:
    explicit FixedRandom(std::vector<std::uint32_t> values) : values_(std::move(values)) {
        setRandomSource([this] { return values_[next_++ % values_.size()]; });
    }
    ~FixedRandom() { setRandomSource(nullptr); }

private:
    std::vector<std::uint32_t> values_;
    std::size_t next_ = 0;
};

}  // namespace trelmo::testutil
