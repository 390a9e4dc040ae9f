#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/AnimationDelegate.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace platform::ui {
class BasicAnimation;
}

namespace vetrix {

// The three strokes of the scanner glyph for a view of `size` whose curves bend around the
// vertical centre `yCenter`: an "N" of two bows joined by a diagonal, then a shorter and a taller
// bow to its right, like waves leaving the phone.
struct ScannerGlyphPaths {
    platform::ui::BezierPath n;
    platform::ui::BezierPath middle;
    platform::ui::BezierPath right;
};
ScannerGlyphPaths scannerGlyphPaths(platform::ui::Size size, double yCenter);

// The animated glyph of the NFC scanning screen: its strokes are drawn one after another, the
// first by its stroke end and the other two by their opacity, each over half a second on the
// platform clock, and the cycle starts again from an empty view until it is asked to stop; it then
// ends once its current pass is drawn, the strokes staying.  The cycle ends too when the view has
// gone.  Main queue only.
class DMNFCScannerView : public platform::ui::View {
public:
    static constexpr double kCurveFactor = 0.2;
    static constexpr double kStepSeconds = 0.5;
    static constexpr double kLineWidth = 2;
    static constexpr const char* kNAnimationKey = "nAnimation";
    static constexpr const char* kMiddleAnimationKey = "middleAnimation";
    static constexpr const char* kRightAnimationKey = "rightAnimation";

    // initWithFrame: the curves' centre is half the frame's height; clear background, light grey strokes.
    explicit DMNFCScannerView(platform::ui::Rect frame);
    std::string className() const override { return "DMNFCScannerView"; }

    // Starts the cycle from its first stroke.
    void startAnimating();
    // The cycle ends after the pass being drawn.
    void stopAnimating() { animationShouldStop = true; }
    // The next step of the cycle (the finished flag plays no part).
    void animationDidStop(const std::shared_ptr<platform::ui::BasicAnimation>& animation, bool finished);

    std::int32_t timing = 0;  // step of the cycle, 0-3
    double yCenter = 0;
    bool animationShouldStop = false;
    platform::ui::Color nfcScannerColor = platform::ui::Color::lightGrayColor();

private:
    void drawStroke(const platform::ui::BezierPath& path, const std::shared_ptr<platform::ui::BasicAnimation>& animation,
                    const std::string& key);
    std::shared_ptr<platform::ui::BasicAnimation> strokeAnimation();
    std::shared_ptr<platform::ui::BasicAnimation> opacityAnimation();
    // The animations' delegate: hands their stops to this view while it exists, so that a running
    // animation does not keep a view that has gone.
    std::shared_ptr<platform::ui::AnimationDelegate> animationDelegate();

    std::shared_ptr<platform::ui::AnimationDelegate> delegate_;
};

}  // namespace vetrix
