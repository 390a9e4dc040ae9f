/*
 * Implements a bar item made from a title, a system kind or a custom view, with one action that
 * tap() fires. The factories fill in a default item, and displayTitle turns whichever source was
 * used into text. The description builds on that text and adds image, state and identifier.
 * Setters for what is shown are restricted to the main thread, whereas setAction is not.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/ui/Identity.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"

namespace platform::ui {

BarButtonItem::BarButtonItem() : identity_(nextIdentity()) {}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem_ = system;
    // Done is the one system kind that gets its own style; the others are plain.
    item->style_ = system == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

void BarButtonItem::setAction(const std::string& name,
                              std::function<void(const std::shared_ptr<BarButtonItem>&)> block) {
    // Removing whatever is registered under event 1 before adding makes this a replacement: after
    // two calls, a tap runs just the second block. The same 1 must be used in tap().
    actions_.removeAll(nullptr, 1);
    actions_.add(name, std::move(block), 1);
}

void BarButtonItem::setTitle(std::optional<std::string> title) {
    PLATFORM_UI_MAIN_ONLY("BarButtonItem::setTitle");
    title_ = std::move(title);
}

// An explicit title wins, even an empty one, and the system kind is used only without it. Kinds
// given as words return the word, while the rest return a bracketed name such as "[add]". Spaces,
// and items with neither title nor kind, give an empty string.
std::string BarButtonItem::displayTitle() const {
    if (title_) return *title_;
    if (!systemItem_) return {};
    switch (*systemItem_) {
        case BarButtonSystemItem::Done:
            return "Done";
        case BarButtonSystemItem::Cancel:
            return "Cancel";
        case BarButtonSystemItem::Edit:
            return "Edit";
        case BarButtonSystemItem::Save:
            return "Save";
        case BarButtonSystemItem::Undo:
            return "Undo";
        case BarButtonSystemItem::Redo:
            return "Redo";
        case BarButtonSystemItem::Close:
            return "Close";
        case BarButtonSystemItem::Add:
            return "[add]";
        case BarButtonSystemItem::Compose:
            return "[compose]";
        case BarButtonSystemItem::Reply:
            return "[reply]";
        case BarButtonSystemItem::Action:
            return "[share]";
        case BarButtonSystemItem::Organize:
            return "[organize]";
        case BarButtonSystemItem::Bookmarks:
            return "[bookmarks]";
        case BarButtonSystemItem::Search:
            return "[search]";
        case BarButtonSystemItem::Refresh:
            return "[refresh]";
        case BarButtonSystemItem::Stop:
            return "[stop]";
        case BarButtonSystemItem::Camera:
            return "[camera]";
        case BarButtonSystemItem::Trash:
            return "[trash]";
        case BarButtonSystemItem::Play:
            return "[play]";
        case BarButtonSystemItem::Pause:
            return "[pause]";
        case BarButtonSystemItem::Rewind:
            return "[rewind]";
        case BarButtonSystemItem::FastForward:
            return "[fast forward]";
        case BarButtonSystemItem::FlexibleSpace:
        case BarButtonSystemItem::FixedSpace:
            return {};
    }
    // Keeps a defined result for a value outside the enumeration.
    return {};
}

void BarButtonItem::setImage(std::shared_ptr<Image> image) {
    PLATFORM_UI_MAIN_ONLY("BarButtonItem::setImage");
    image_ = std::move(image);
}

void BarButtonItem::setEnabled(bool enabled) {
    PLATFORM_UI_MAIN_ONLY("BarButtonItem::setEnabled");
    enabled_ = enabled;
}

void BarButtonItem::setTintColor(std::optional<Color> color) {
    PLATFORM_UI_MAIN_ONLY("BarButtonItem::setTintColor");
    tintColor_ = color;
}

bool BarButtonItem::tap() {
    PLATFORM_UI_MAIN_ONLY("BarButtonItem::tap");
    if (!enabled_) return false;
    // Spaces are layout gaps, so they refuse taps even when enabled. For an item without a system
    // kind the optional is empty and both comparisons are false.
    if (systemItem_ == BarButtonSystemItem::FlexibleSpace || systemItem_ == BarButtonSystemItem::FixedSpace)
        return false;
    // Passes the item itself to the block, which requires that a shared_ptr owns it, as the
    // factories ensure.
    actions_.send(1, shared_from_this());
    // True means the tap was accepted, not that an action was registered.
    return true;
}

// Writes the label in brackets and the states after it. A disabled item titled "Save" with an
// image named "disk" gives "[Save image:disk] disabled", and a system Add item gives "[[add]]".
std::string BarButtonItem::description() const {
    std::string s = "[";
    s += displayTitle();
    if (image_) {
        // The string already holds the opening bracket, so a size above 1 means a title was
        // written and needs a separating space.
        if (s.size() > 1) s += ' ';
        s += "image:";
        s += image_->name();
    }
    s += ']';
    if (!enabled_) s += " disabled";
    if (isVisuallyHidden()) s += " invisible";
    if (!accessibilityIdentifier_.empty()) s += " id=" + accessibilityIdentifier_;
    return s;
}

}  // namespace platform::ui
