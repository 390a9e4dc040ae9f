#pragma once

#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform::ui {

// A path of lines and quadratic curves, kept as its elements.
class BezierPath {
public:
    struct Element {
        enum class Kind { MoveTo, LineTo, QuadCurveTo, Close };
        Kind kind;
        Point point;
        Point control;
        bool operator==(const Element&) const = default;
    };

    void moveToPoint(Point p) { elements_.push_back({Element::Kind::MoveTo, p, {}}); }
    void addLineToPoint(Point p) { elements_.push_back({Element::Kind::LineTo, p, {}}); }
    void addQuadCurveToPoint(Point end, Point control) {
        elements_.push_back({Element::Kind::QuadCurveTo, end, control});
    }
    void closePath() { elements_.push_back({Element::Kind::Close, {}, {}}); }
    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    // "M x y L x y Q cx cy x y Z", the form of an SVG path.
    std::string svg() const;
    bool operator==(const BezierPath&) const = default;

private:
    std::vector<Element> elements_;
};

}  // namespace platform::ui
