#pragma once

#include "platform/foundation/Color.h"

namespace platform::ui {

// Colours are plain values of the foundation; the toolkit names them here too.
using Color = foundation::Color;

}  // namespace platform::ui
