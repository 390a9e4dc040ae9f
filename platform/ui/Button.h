#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace platform::ui {

class ImageView;

enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd, Close };

// A push button with a title, title colour and image per control state (the normal state's value
// stands in for a state that has none).
class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> withType(ButtonType type) { return std::make_shared<Button>(type); }
    std::string className() const override { return "Button"; }

    ButtonType buttonType() const { return type_; }

    std::optional<std::string> titleForState(uint32_t state) const;
    void setTitle(std::optional<std::string> title, uint32_t state);
    std::optional<Color> titleColorForState(uint32_t state) const;
    void setTitleColor(std::optional<Color> color, uint32_t state);
    std::shared_ptr<Image> imageForState(uint32_t state) const;
    void setImage(std::shared_ptr<Image> image, uint32_t state);

    // The title shown now: the current state's title, else what was put into the title label.
    std::string currentTitle() const;
    std::shared_ptr<Image> currentImage() const { return imageForState(state()); }
    // The label that shows the title (its text may be set directly).
    std::shared_ptr<Label> titleLabel();
    std::shared_ptr<ImageView> imageView();
    // Whether `view` is the title label or the image view: the button draws those itself.
    bool isOwnPart(const View* view) const;

    EdgeInsets imageEdgeInsets() const { return imageEdgeInsets_; }
    void setImageEdgeInsets(EdgeInsets insets) { imageEdgeInsets_ = insets; }
    EdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
    void setTitleEdgeInsets(EdgeInsets insets) { titleEdgeInsets_ = insets; }
    EdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
    void setContentEdgeInsets(EdgeInsets insets) { contentEdgeInsets_ = insets; }

    Size sizeThatFits(Size size) const override;
    void describeProperties(Properties& out) const override;

private:
    template <class V>
    static const V* lookup(const std::map<uint32_t, V>& m, uint32_t state);
    void refreshTitleLabel();

    ButtonType type_;
    std::map<uint32_t, std::string> titles_;
    std::map<uint32_t, Color> titleColors_;
    std::map<uint32_t, std::shared_ptr<Image>> images_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets imageEdgeInsets_;
    EdgeInsets titleEdgeInsets_;
    EdgeInsets contentEdgeInsets_;
};

}  // namespace platform::ui
