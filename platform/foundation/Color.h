#pragma once

#include <string>

namespace platform::foundation {

// An RGBA colour with components from 0 to 1.  The named system colours are fixed values so that
// screens and tests agree on them.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    // A colour that tiles a named image; the components are then unused.
    std::string patternImage;

    Color() = default;
    Color(double r, double g, double b, double a = 1, std::string pattern = {})
        : red(r), green(g), blue(b), alpha(a), patternImage(std::move(pattern)) {}

    static Color rgb(double r, double g, double b, double a = 1) { return Color{r, g, b, a}; }
    // Components from 0 to 255.
    static Color rgb255(int r, int g, int b, double a = 1) { return Color{r / 255.0, g / 255.0, b / 255.0, a}; }
    static Color white(double level, double a = 1) { return Color{level, level, level, a}; }

    static Color clearColor() { return Color{0, 0, 0, 0}; }
    static Color blackColor() { return Color{0, 0, 0, 1}; }
    static Color whiteColor() { return Color{1, 1, 1, 1}; }
    static Color grayColor() { return white(0.5); }
    static Color lightGrayColor() { return white(2.0 / 3.0); }
    static Color darkGrayColor() { return white(1.0 / 3.0); }
    static Color redColor() { return Color{1, 0, 0, 1}; }
    static Color greenColor() { return Color{0, 1, 0, 1}; }
    static Color blueColor() { return Color{0, 0, 1, 1}; }
    // The toolkit's default tint.
    static Color systemBlueColor() { return Color{0, 122 / 255.0, 1, 1}; }
    // Background of grouped lists and hairlines.
    static Color groupTableViewBackgroundColor() { return rgb255(239, 239, 244); }

    static Color withPatternImage(std::string imageName) { return Color{0, 0, 0, 1, std::move(imageName)}; }
    Color withAlpha(double a) const { return Color{red, green, blue, a, patternImage}; }
    bool isClear() const { return alpha <= 0; }
    bool operator==(const Color&) const = default;
    // "#rrggbbaa" (or "pattern:<image>"), for dumps and renderers.
    std::string hex() const;
};

}  // namespace platform::foundation
