/*
 * Defines layout values as plain doubles, with equality that compares members exactly, without
 * tolerance. Rect works out its edges and centre from origin and size on each call, so either can
 * be written directly with nothing else to update.
 */
#pragma once

#include <string>

namespace platform::ui {

// Points, sizes and rectangles in points, with the toolkit's top-left origin.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // A negative width or height counts as empty too.
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // The right and bottom edges are outside: Rect(0, 0, 10, 10) contains (0, 0) but not (10, 5).
    // Rectangles side by side therefore never share a point, and an empty one contains none.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// Shortest form of a number ("%g"), for dumps.
std::string formatNumber(double v);
std::string describe(const Rect& r);
std::string describe(const Size& s);

}  // namespace platform::ui
