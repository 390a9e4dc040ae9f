/*
 * Writes a path as SVG path text, one command per element in the order they were added; an empty
 * path gives an empty string.
 */
#include "platform/ui/BezierPath.h"

namespace platform::ui {

std::string BezierPath::svg() const {
    std::string s;
    auto pt = [](Point p) { return formatNumber(p.x) + " " + formatNumber(p.y); };
    for (const auto& e : elements_) {
        if (!s.empty()) s += ' ';
        switch (e.kind) {
            case Element::Kind::MoveTo:
                s += "M " + pt(e.point);
                break;
            case Element::Kind::LineTo:
                s += "L " + pt(e.point);
                break;
            case Element::Kind::QuadCurveTo:
                // SVG puts the control point before the end point, the reverse of their order in
                // Element.
                s += "Q " + pt(e.control) + " " + pt(e.point);
                break;
            case Element::Kind::Close:
                s += "Z";
                break;
        }
    }
    return s;
}

}  // namespace platform::ui
