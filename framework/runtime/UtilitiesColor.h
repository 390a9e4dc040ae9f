#pragma once

#include "platform/foundation/Color.h"

namespace trelmo {

// Contrast of the toolkit's RGB colours (channels 0.0-1.0).
// (299 red + 587 green + 114 blue) / 1000.
double brightness(const platform::foundation::Color& color);
bool isBright(const platform::foundation::Color& color);  // brightness above 0.5
bool isDark(const platform::foundation::Color& color);  // brightness at most 0.5
// Sum of the absolute red, green and blue differences (0.0-3.0).
double difference(const platform::foundation::Color& color, const platform::foundation::Color& other);
// difference below 0.5.
bool isVisibleOnColor(const platform::foundation::Color& color, const platform::foundation::Color& other);

}  // namespace trelmo
