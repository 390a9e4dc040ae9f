#pragma once

namespace trelmo {

// A colour's channels in the RGB colour space, each 0.0-1.0.
struct RGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

// UIColor(Contrast).
// (299 red + 587 green + 114 blue) / 1000.
double brightness(const RGBColor& color);
bool isBright(const RGBColor& color);  // brightness above 0.5
bool isDark(const RGBColor& color);    // brightness at most 0.5
// Sum of the absolute red, green and blue differences (0.0-3.0).
double difference(const RGBColor& color, const RGBColor& other);
// difference below 0.5.
bool isVisibleOnColor(const RGBColor& color, const RGBColor& other);

}  // namespace trelmo
