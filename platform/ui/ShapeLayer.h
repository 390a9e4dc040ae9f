#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BasicAnimation.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

// A layer that strokes and fills a path, added to a view above its own content.  Its keyed
// animations run on the platform clock (see BasicAnimation).
class ShapeLayer : public std::enable_shared_from_this<ShapeLayer> {
public:
    ShapeLayer();
    ~ShapeLayer();
    ShapeLayer(const ShapeLayer&) = delete;
    ShapeLayer& operator=(const ShapeLayer&) = delete;

    uint64_t identity() const { return identity_; }
    const BezierPath& path() const { return path_; }
    void setPath(BezierPath path) { path_ = std::move(path); }
    std::optional<Color> strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<Color> c) { strokeColor_ = c; }
    std::optional<Color> fillColor() const { return fillColor_; }
    void setFillColor(std::optional<Color> c) { fillColor_ = c; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w) { lineWidth_ = w; }
    double strokeStart() const { return strokeStart_; }
    void setStrokeStart(double v) { strokeStart_ = v; }
    double strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(double v) { strokeEnd_ = v; }
    double opacity() const { return opacity_; }
    void setOpacity(double v) { opacity_ = v; }
    Rect frame() const { return frame_; }
    void setFrame(Rect r) { frame_ = r; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }

    // Adds a copy of `animation` under `key` (replacing, and stopping, one with that key).
    void addAnimation(const std::shared_ptr<BasicAnimation>& animation, const std::string& key);
    std::shared_ptr<BasicAnimation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    // The value shown now for "strokeEnd", "strokeStart" or "opacity": a running or kept
    // animation's end value, else the property's own.
    double presentationValue(const std::string& keyPath) const;

private:
    struct Running {
        std::shared_ptr<BasicAnimation> animation;
        uint64_t generation;
        bool ended = false;
    };
    void finish(const std::string& key, uint64_t generation);
    void stop(Running running, bool finished);

    uint64_t identity_;
    BezierPath path_;
    std::optional<Color> strokeColor_;
    std::optional<Color> fillColor_ = Color::blackColor();
    double lineWidth_ = 1;
    double strokeStart_ = 0;
    double strokeEnd_ = 1;
    double opacity_ = 1;
    Rect frame_;
    bool hidden_ = false;
    std::map<std::string, Running> animations_;
    uint64_t nextGeneration_ = 1;
};

}  // namespace platform::ui
