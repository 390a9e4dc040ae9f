/*
 * Keeps a button's title, title colour and image per control state and works out which of them
 * apply now. The setters change a map and then refresh the label or image view, if that part
 * exists; both parts are created on first request and filled from the maps at that moment.
 * Measuring and describing read the same maps, so they work without either part.
 */
#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/ui/ImageView.h"
#include "platform/ui/MainThread.h"

namespace platform::ui {

Button::Button(ButtonType type) : type_(type) {}

// Tries the exact state, then its single parts in the order Disabled, Selected, Highlighted, then
// Normal. For Disabled|Selected with entries for Selected and Normal, the exact and Disabled
// lookups miss and Selected wins. The pointer leads into the map, so callers copy the value before
// the map can change.
template <class V>
const V* Button::lookup(const std::map<uint32_t, V>& m, uint32_t state) {
    if (auto it = m.find(state); it != m.end()) return &it->second;
    // A combined state falls back to its parts, then to normal.
    for (uint32_t s : {ControlState::Disabled, ControlState::Selected, ControlState::Highlighted})
        if ((state & s) != 0)
            if (auto it = m.find(s); it != m.end()) return &it->second;
    if (auto it = m.find(ControlState::Normal); it != m.end()) return &it->second;
    return nullptr;
}

std::optional<std::string> Button::titleForState(uint32_t state) const {
    if (auto t = lookup(titles_, state)) return *t;
    return std::nullopt;
}

// An empty optional removes the state's entry, so that state falls back again; an empty string is
// a real title and does not.
void Button::setTitle(std::optional<std::string> title, uint32_t state) {
    PLATFORM_UI_MAIN_ONLY("Button::setTitle");
    if (title)
        titles_[state] = *title;
    else
        titles_.erase(state);
    refreshTitleLabel();
}

std::optional<Color> Button::titleColorForState(uint32_t state) const {
    if (auto c = lookup(titleColors_, state)) return *c;
    return std::nullopt;
}

void Button::setTitleColor(std::optional<Color> color, uint32_t state) {
    PLATFORM_UI_MAIN_ONLY("Button::setTitleColor");
    if (color)
        titleColors_[state] = *color;
    else
        titleColors_.erase(state);
    refreshTitleLabel();
}

std::shared_ptr<Image> Button::imageForState(uint32_t state) const {
    if (auto i = lookup(images_, state)) return *i;
    return nullptr;
}

void Button::setImage(std::shared_ptr<Image> image, uint32_t state) {
    PLATFORM_UI_MAIN_ONLY("Button::setImage");
    if (image)
        images_[state] = std::move(image);
    else
        images_.erase(state);
    // Shows the image for the current state, which need not be the one just set.
    if (imageView_) imageView_->setImage(currentImage());
}

std::string Button::currentTitle() const {
    if (auto t = titleForState(state())) return *t;
    return titleLabel_ ? titleLabel_->text() : std::string();
}

// Calling this adds a subview the first time. titleLabel_ must be assigned before
// refreshTitleLabel(), which does nothing while it is null.
std::shared_ptr<Label> Button::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setTextAlignment(TextAlignment::Center);
        addSubview(titleLabel_);
        refreshTitleLabel();
    }
    return titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        addSubview(imageView_);
        imageView_->setImage(currentImage());
    }
    return imageView_;
}

// The null check matters: parts not yet created are null too, and a null view would otherwise
// match them.
bool Button::isOwnPart(const View* view) const {
    return view && (view == titleLabel_.get() || view == imageView_.get());
}

// With no title for the state the label's text is left alone, since it may have been set directly.
// The colour comes from the state first, then from the tint for a System button; other types keep
// the label's own colour.
void Button::refreshTitleLabel() {
    if (!titleLabel_) return;
    if (auto t = titleForState(state())) titleLabel_->setText(*t);
    if (auto c = titleColorForState(state()))
        titleLabel_->setTextColor(*c);
    else if (type_ == ButtonType::System)
        titleLabel_->setTextColor(tintColor());
}

// Ignores the offered size. Title and image sit side by side, so widths add up and the larger
// height counts: a 60x20 title, a 24x24 image and content insets of 8 at the sides and 4 above and
// below give 100x32. Image and title insets are not counted.
Size Button::sizeThatFits(Size) const {
    const Font f = titleLabel_ ? titleLabel_->font() : Font::systemFont(17);
    Size s = f.measure(currentTitle());
    if (auto img = currentImage()) {
        s.width += img->size().width;
        s.height = std::max(s.height, img->size().height);
    }
    s.width += contentEdgeInsets_.left + contentEdgeInsets_.right;
    s.height += contentEdgeInsets_.top + contentEdgeInsets_.bottom;
    return s;
}

void Button::describeProperties(Properties& out) const {
    out.emplace_back("title", currentTitle());
    if (auto img = currentImage()) {
        out.emplace_back("image", img->name());
        // A template image is drawn in the tint colour, inside the image insets.
        if (img->renderingMode() == ImageRenderingMode::AlwaysTemplate) out.emplace_back("imageTemplate", "yes");
        // Insets are written as top, left, bottom, right, and only when one of them is not zero.
        const EdgeInsets& i = imageEdgeInsets_;
        if (i.top != 0 || i.left != 0 || i.bottom != 0 || i.right != 0)
            out.emplace_back("imageInsets", formatNumber(i.top) + " " + formatNumber(i.left) + " " +
                                                formatNumber(i.bottom) + " " + formatNumber(i.right));
    }
    // The title's colour and font as the title label draws them.
    if (auto c = titleColorForState(state()))
        out.emplace_back("titleColor", c->hex());
    else if (titleLabel_)
        out.emplace_back("titleColor", titleLabel_->textColor().hex());
    if (titleLabel_) out.emplace_back("font", titleLabel_->font().description());
    Control::describeProperties(out);
}

}  // namespace platform::ui
