#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::ui {

// Baseline JPEG of `width` x `height` 8-bit RGBA pixels (row by row from the top; alpha is
// dropped), at `quality` from 0 (smallest) to 1 (best).  Nothing when the pixels do not match
// the size, when this build has no JPEG library, or when the encoder fails.
std::optional<foundation::Data> encodeJpeg(const std::vector<std::uint8_t>& rgba, int width, int height,
                                           double quality);

}  // namespace platform::ui
