/*
 * Holds what one bar button shows (a title, an image, a system item or a custom view), how it is
 * styled, and whom it tells when tapped. The static factories build an item and hand it out as a
 * shared_ptr; when given a target they also register it in actions_. Content fields are
 * independent of each other, so setting a title leaves an image or system item in place.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/TargetActions.h"

namespace platform::ui {

// A forward declaration is enough, because the class holds and passes View only through
// shared_ptr.
class View;

enum class BarButtonItemStyle { Plain, Done };
enum class BarButtonSystemItem {
    Done,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Compose,
    Reply,
    Action,
    Organize,
    Bookmarks,
    Search,
    Refresh,
    Stop,
    Camera,
    Trash,
    Play,
    Pause,
    Rewind,
    FastForward,
    Undo,
    Redo,
    Close
};

// A button on a navigation bar or toolbar.  It is not a view.  Enabled (takes taps) and visible
// are separate: a clear tint hides the title or image while taps still reach the action.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    // Public because std::make_shared in the factories has to reach it.
    BarButtonItem();
    // Items are passed around by shared_ptr and told apart by identity_, so copying is ruled out.
    BarButtonItem(const BarButtonItem&) = delete;
    BarButtonItem& operator=(const BarButtonItem&) = delete;

    // A null target gives an item with no action. It must be a typed null shared_ptr, since T
    // cannot be deduced from a bare nullptr; the overload without a target avoids the question.
    template <class T, class A>
    static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style,
                                                    const std::shared_ptr<T>& target, A action) {
        auto item = std::make_shared<BarButtonItem>();
        item->title_ = std::move(title);
        item->style_ = style;
        if (target) item->actions_.add(target, action, 1);
        return item;
    }
    template <class T, class A>
    static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<Image> image, BarButtonItemStyle style,
                                                    const std::shared_ptr<T>& target, A action) {
        auto item = std::make_shared<BarButtonItem>();
        item->image_ = std::move(image);
        item->style_ = style;
        if (target) item->actions_.add(target, action, 1);
        return item;
    }
    // The style follows from the system item: Done gives the Done style, while Save, Cancel and
    // the rest give Plain. A caller who wants another style sets it afterwards with setStyle.
    template <class T, class A>
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem system, const std::shared_ptr<T>& target,
                                                         A action) {
        auto item = std::make_shared<BarButtonItem>();
        item->systemItem_ = system;
        item->style_ = system == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain;
        if (target) item->actions_.add(target, action, 1);
        return item;
    }
    static std::shared_ptr<BarButtonItem> withTitle(std::string title,
                                                    BarButtonItemStyle style = BarButtonItemStyle::Plain);
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem system);
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    uint64_t identity() const { return identity_; }

    // Clears the earlier registration before adding, so the new target replaces the old one
    // instead of joining it. Both calls pass the same 1 that the factories use, and the values
    // have to stay in step.
    template <class T, class A>
    void setTarget(const std::shared_ptr<T>& target, A action) {
        actions_.removeAll(nullptr, 1);
        actions_.add(target, action, 1);
    }
    // The block is handed the item, so it need not capture a shared_ptr to it, which could keep
    // the item alive through its own action.
    void setAction(const std::string& name, std::function<void(const std::shared_ptr<BarButtonItem>&)> block);

    // Only the title that was set: an item made by the templated withSystemItem has none here, so
    // use displayTitle() for the text to show.
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    // The title shown: the set title, else the system item's word.
    std::string displayTitle() const;
    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style) { style_ = style; }
    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);
    // False when no tint is set. Only the tint counts here, not enabled_.
    bool isVisuallyHidden() const { return tintColor_ && tintColor_->isClear(); }
    std::shared_ptr<View> customView() const { return customView_; }
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag) { tag_ = tag; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }

    // The user's tap: sends the action when enabled.  Returns whether it did.
    bool tap();
    std::string description() const;

private:
    // Has no default value, so the constructor must set it.
    uint64_t identity_;
    TargetActions<BarButtonItem> actions_;
    std::optional<std::string> title_;
    std::shared_ptr<Image> image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::optional<BarButtonSystemItem> systemItem_;
    bool enabled_ = true;
    // Empty means the item has no tint of its own, which is different from a clear tint.
    std::optional<Color> tintColor_;
    std::shared_ptr<View> customView_;
    double width_ = 0;
    int64_t tag_ = 0;
    std::string accessibilityIdentifier_;
};

}  // namespace platform::ui
