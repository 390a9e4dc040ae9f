/*
 * Draws a glyph of three strokes in a repeating cycle. Starting adds the first stroke as a layer
 * with an animation, and the end of each animation, passed on by the relay, triggers the next
 * step. The step counter decides which stroke follows, and after the third the layers are cleared
 * and the cycle begins again. Because the chain is driven only by animation ends, there is no
 * timer. A request to stop is just a flag that is looked at when a pass is complete.
 */
#include "app/discovery/DMNFCScannerView.h"

#include "platform/ui/BasicAnimation.h"
#include "platform/ui/ShapeLayer.h"

namespace vetrix {

using namespace platform::ui;

namespace {

// Holds the view weakly: the view owns this relay, and an animation that is still running may hold
// it too. If the view has gone, the stop is dropped and no further stroke follows.
class ScannerAnimationRelay : public AnimationDelegate {
public:
    explicit ScannerAnimationRelay(std::weak_ptr<DMNFCScannerView> view) : view_(std::move(view)) {}
    void animationDidStop(const std::shared_ptr<BasicAnimation>& animation, bool finished) override {
        if (auto view = view_.lock()) view->animationDidStop(animation, finished);
    }

private:
    std::weak_ptr<DMNFCScannerView> view_;
};

}  // namespace

// Works out the strokes as fractions of the size. For 90 by 60 with centre 30, the first two bows
// run between y 40 and 20 at x 0 and 30, the middle one from y 12 to 48 at x 45, and the right one
// from y 0 to 60 at x 60.
ScannerGlyphPaths scannerGlyphPaths(Size size, double yCenter) {
    const double w = size.width;
    const double h = size.height;
    const double k = DMNFCScannerView::kCurveFactor;
    const double c = yCenter;
    ScannerGlyphPaths glyph;
    const double top = h / 3;
    const double bottom = 2 * h / 3;
    glyph.n.moveToPoint({0, bottom});
    // The control point lies to the side by 0.2 of the bow's height, and a quadratic curve reaches
    // half of that offset: a height of 20 gives a control offset of 4 and a bulge of 2. This bow
    // bends left, the others right.
    glyph.n.addQuadCurveToPoint({0, top}, {-(bottom - top) * k, c});
    // The path goes on from the top of the left bow, so this line is the diagonal down to the foot
    // of the second bow.
    glyph.n.addLineToPoint({w / 3, bottom});
    glyph.n.addQuadCurveToPoint({w / 3, top}, {w / 3 + (bottom - top) * k, c});
    const double mx = w / 2;
    glyph.middle.moveToPoint({mx, h / 5});
    glyph.middle.addQuadCurveToPoint({mx, 4 * h / 5}, {mx + (4 * h / 5 - h / 5) * k, c});
    const double rx = 2 * w / 3;
    glyph.right.moveToPoint({rx, 0});
    glyph.right.addQuadCurveToPoint({rx, h}, {rx + h * k, c});
    return glyph;
}

DMNFCScannerView::DMNFCScannerView(Rect frame) : View(frame) {
    // Taken once from the initial frame, whereas the strokes use the frame's size at the moment
    // they are drawn. Code that changes the height should therefore set yCenter as well.
    yCenter = frame.size.height / 2;
    setBackgroundColor(Color::clearColor());
}

std::shared_ptr<AnimationDelegate> DMNFCScannerView::animationDelegate() {
    // Made at first use and then kept, so the animations of all strokes share one relay.
    if (!delegate_)
        delegate_ = std::make_shared<ScannerAnimationRelay>(std::static_pointer_cast<DMNFCScannerView>(sharedView()));
    return delegate_;
}

std::shared_ptr<BasicAnimation> DMNFCScannerView::strokeAnimation() {
    auto animation = BasicAnimation::withKeyPath("strokeEnd");
    animation->setFromValue(0);
    animation->setToValue(1);
    animation->setDuration(kStepSeconds);
    animation->setDelegate(animationDelegate());
    return animation;
}

std::shared_ptr<BasicAnimation> DMNFCScannerView::opacityAnimation() {
    auto animation = BasicAnimation::withKeyPath("opacity");
    animation->setFromValue(0);
    animation->setToValue(1);
    animation->setDuration(kStepSeconds);
    animation->setDelegate(animationDelegate());
    return animation;
}

void DMNFCScannerView::drawStroke(const BezierPath& path, const std::shared_ptr<BasicAnimation>& animation,
                                  const std::string& key) {
    auto layer = std::make_shared<ShapeLayer>();
    layer->setPath(path);
    layer->setStrokeColor(nfcScannerColor);
    layer->setFillColor(Color::clearColor());
    layer->setLineWidth(kLineWidth);
    layer->setStrokeStart(0);
    // The layer's own value is already the full stroke; the animation only covers the way there,
    // and the stroke remains afterwards.
    layer->setStrokeEnd(1);
    addSublayer(layer);
    layer->addAnimation(animation, key);
}

void DMNFCScannerView::startAnimating() {
    // The counter must be 0 before the first stroke is added, since the end of its animation
    // counts as step 1. Clearing the flag lets a stopped view start again.
    timing = 0;
    animationShouldStop = false;
    drawStroke(scannerGlyphPaths(frame().size, yCenter).n, strokeAnimation(), kNAnimationKey);
}

void DMNFCScannerView::animationDidStop(const std::shared_ptr<BasicAnimation>&, bool) {
    const auto glyph = scannerGlyphPaths(frame().size, yCenter);
    // Counts finished strokes: 1 brings the middle one, 2 the right one and 3 completes the pass.
    // With half a second a stroke, a pass lasts 1.5 seconds.
    ++timing;
    if (timing == 1) {
        drawStroke(glyph.middle, opacityAnimation(), kMiddleAnimationKey);
    } else if (timing == 2) {
        drawStroke(glyph.right, opacityAnimation(), kRightAnimationKey);
    } else if (timing >= 3) {
        // The flag is read only here, so a stop asked for during the first stroke still lets the
        // other two be drawn.
        if (animationShouldStop) return;  // the strokes stay drawn
        // Walks over a copy of the list, because removing a layer while walking the view's own
        // list would upset the iteration.
        for (const auto& layer : std::vector<std::shared_ptr<ShapeLayer>>(sublayers())) removeSublayer(layer);
        timing = 0;
        drawStroke(glyph.n, strokeAnimation(), kNAnimationKey);
    }
}

}  // namespace vetrix
