/*
 * Runs a layer's keyed animations as bookkeeping plus a timer: adding one stores a copy, tells its
 * delegate that it started and queues a call to finish on the main queue for when its time is up.
 * Entries carry a generation number, so a timer left over from a replaced or removed animation
 * finds no match and does nothing.
 */
#include "platform/ui/ShapeLayer.h"

#include <chrono>

#include "platform/dispatch/Queue.h"
#include "platform/ui/Identity.h"
#include "platform/ui/MainThread.h"

namespace platform::ui {

ShapeLayer::ShapeLayer() : identity_(nextIdentity()) {}
ShapeLayer::~ShapeLayer() = default;

void ShapeLayer::addAnimation(const std::shared_ptr<BasicAnimation>& animation, const std::string& key) {
    PLATFORM_UI_MAIN_ONLY("ShapeLayer::addAnimation");
    if (!animation) return;
    if (auto it = animations_.find(key); it != animations_.end()) {
        // Copied out and erased before the delegate hears of the stop, so a delegate that looks at
        // the layer no longer finds the old entry.
        Running old = it->second;
        animations_.erase(it);
        stop(old, false);
    }
    auto copy = std::make_shared<BasicAnimation>(*animation);
    const uint64_t generation = nextGeneration_++;
    animations_[key] = Running{copy, generation};
    if (auto d = copy->delegate()) d->animationDidStart(copy);
    const double seconds = copy->beginTimeOffset() + copy->duration();
    // The layer must be owned by a shared_ptr here. The timer holds it weakly, so a pending
    // animation doesn't keep a discarded layer alive.
    std::weak_ptr<ShapeLayer> weak = shared_from_this();
    dispatch::Queue::main()->after(
        std::chrono::duration_cast<dispatch::Clock::Duration>(std::chrono::duration<double>(seconds)),
        [weak, key, generation] {
            if (auto layer = weak.lock()) layer->finish(key, generation);
        });
}

void ShapeLayer::finish(const std::string& key, uint64_t generation) {
    auto it = animations_.find(key);
    if (it == animations_.end() || it->second.generation != generation || it->second.ended) return;
    Running running = it->second;
    // A kept animation stays in the map so that presentationValue goes on giving its end value;
    // the ended mark keeps the remove methods from reporting a second stop.
    if (running.animation->isRemovedOnCompletion())
        animations_.erase(it);
    else
        it->second.ended = true;
    stop(running, true);
}

void ShapeLayer::stop(Running running, bool finished) {
    // Holds the layer through the callback, in which the delegate may drop the last other
    // reference.
    auto keep = shared_from_this();
    if (auto d = running.animation->delegate()) d->animationDidStop(running.animation, finished);
}

std::shared_ptr<BasicAnimation> ShapeLayer::animationForKey(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : it->second.animation;
}

std::vector<std::string> ShapeLayer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, r] : animations_) keys.push_back(k);
    return keys;
}

void ShapeLayer::removeAnimationForKey(const std::string& key) {
    PLATFORM_UI_MAIN_ONLY("ShapeLayer::removeAnimationForKey");
    auto it = animations_.find(key);
    if (it == animations_.end()) return;
    Running running = it->second;
    animations_.erase(it);
    if (!running.ended) stop(running, false);
}

void ShapeLayer::removeAllAnimations() {
    PLATFORM_UI_MAIN_ONLY("ShapeLayer::removeAllAnimations");
    // Emptied first, so animations that a delegate adds during the stop callbacks stay.
    auto all = std::move(animations_);
    animations_.clear();
    for (auto& [k, r] : all)
        if (!r.ended) stop(r, false);
}

double ShapeLayer::presentationValue(const std::string& keyPath) const {
    // Keys come in sorted order, so of two animations on the same path the one with the smaller
    // key wins.
    for (const auto& [k, r] : animations_)
        if (r.animation->keyPath() == keyPath && r.animation->toValue()) return *r.animation->toValue();
    if (keyPath == "strokeEnd") return strokeEnd_;
    if (keyPath == "strokeStart") return strokeStart_;
    if (keyPath == "opacity") return opacity_;
    return 0;
}

}  // namespace platform::ui
