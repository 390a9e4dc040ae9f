#pragma once

namespace trelmo {

// A colour as red, green, blue and alpha fractions (0...1), as the screens' colour objects take it.
struct StatusColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr StatusColor fromBytes(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1.0}; }
    friend bool operator==(const StatusColor&, const StatusColor&) = default;
};

}  // namespace trelmo
