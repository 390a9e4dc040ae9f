/*
 * Holds a normal and a highlighted image, both shared with whoever else uses them and both allowed
 * to be null. The normal image alone decides the preferred size and the description.
 */
#pragma once

#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Shows an image (or nothing).
class ImageView : public View {
public:
    ImageView() = default;
    explicit ImageView(std::shared_ptr<Image> image) : image_(std::move(image)) {}
    std::string className() const override { return "ImageView"; }

    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    std::shared_ptr<Image> highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<Image> image);

    // The offered size is ignored: a 24 x 24 image asks for 24 x 24, and no image asks for a
    // default Size.
    Size sizeThatFits(Size) const override { return image_ ? image_->size() : Size{}; }
    void describeProperties(Properties& out) const override;

private:
    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> highlightedImage_;
};

}  // namespace platform::ui
