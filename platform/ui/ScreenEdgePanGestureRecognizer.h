/*
 * Adds a choice of screen edges to the pan recognizer, stored as a bit mask that starts out empty.
 */
#pragma once

#include <cstdint>

#include "platform/ui/PanGestureRecognizer.h"

namespace platform::ui {

namespace RectEdge {
// One bit for each edge, so edges combine with |: Top | Left is 1 + 2 = 3, and All is 15.
inline constexpr uint32_t None = 0;
inline constexpr uint32_t Top = 1 << 0;
inline constexpr uint32_t Left = 1 << 1;
inline constexpr uint32_t Bottom = 1 << 2;
inline constexpr uint32_t Right = 1 << 3;
inline constexpr uint32_t All = Top | Left | Bottom | Right;
}  // namespace RectEdge

// A pan that starts at an edge of the screen.
class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
public:
    std::string className() const override { return "ScreenEdgePanGestureRecognizer"; }
    uint32_t edges() const { return edges_; }
    void setEdges(uint32_t edges) { edges_ = edges; }

private:
    uint32_t edges_ = RectEdge::None;
};

}  // namespace platform::ui
