#include "platform/ui/Geometry.h"

#include <cstdio>

namespace platform::ui {

std::string formatNumber(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string describe(const Rect& r) {
    return "(" + formatNumber(r.origin.x) + "," + formatNumber(r.origin.y) + " " + formatNumber(r.size.width) + "x" + formatNumber(r.size.height) + ")";
}

std::string describe(const Size& s) { return formatNumber(s.width) + "x" + formatNumber(s.height); }

}  // namespace platform::ui
