/*
 * Stores the two images of the view, on the main queue only, and reports the shown one by name.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/MainThread.h"

namespace platform::ui {

void ImageView::setImage(std::shared_ptr<Image> image) {
    PLATFORM_UI_MAIN_ONLY("ImageView::setImage");
    image_ = std::move(image);
}

void ImageView::setHighlightedImage(std::shared_ptr<Image> image) {
    PLATFORM_UI_MAIN_ONLY("ImageView::setHighlightedImage");
    highlightedImage_ = std::move(image);
}

void ImageView::describeProperties(Properties& out) const {
    // Written even for an empty view, as "none", and placed ahead of the entries View adds.
    out.emplace_back("image", image_ ? image_->name() : std::string("none"));
    View::describeProperties(out);
}

}  // namespace platform::ui
