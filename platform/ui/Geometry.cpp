/*
 * Formats numbers, rectangles and sizes as short text, all through formatNumber: Rect(0, 8, 100,
 * 44.5) reads "(0,8 100x44.5)".
 */
#include "platform/ui/Geometry.h"

#include <cstdio>

namespace platform::ui {

std::string formatNumber(double v) {
    char buf[32];
    // Six significant digits are kept, so 1234567 prints as 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string describe(const Rect& r) {
    std::string s = "(";
    s += formatNumber(r.origin.x);
    s += ',';
    s += formatNumber(r.origin.y);
    s += ' ';
    s += formatNumber(r.size.width);
    s += 'x';
    s += formatNumber(r.size.height);
    s += ')';
    return s;
}

std::string describe(const Size& s) { return formatNumber(s.width) + "x" + formatNumber(s.height); }

}  // namespace platform::ui
