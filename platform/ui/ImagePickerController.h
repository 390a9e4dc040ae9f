#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImagePickerControllerDelegate.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

enum class ImagePickerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };

// The system's picker of photos and camera shots.  Which sources exist is a property of the
// device: by default the photo library and saved album do and the camera does not; tests and the
// front end change that.  userPick and userCancel are what the user does.
class ImagePickerController : public ViewController {
public:
    std::string className() const override { return "ImagePickerController"; }

    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    static void setSourceTypeAvailable(ImagePickerSourceType type, bool available);

    ImagePickerSourceType sourceType() const { return sourceType_; }
    void setSourceType(ImagePickerSourceType type) { sourceType_ = type; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool on) { allowsEditing_ = on; }
    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(std::vector<std::string> types) { mediaTypes_ = std::move(types); }
    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ImagePickerControllerDelegate>& delegate) { delegate_ = delegate; }

    // The user chose `image` (of `mediaType`).  Refused for a media type the picker does not offer.
    bool userPick(const std::shared_ptr<Image>& image, const std::string& mediaType = kImagePickerMediaTypeImage);
    // The user chose entry `index` of the photo library (photoLibraryItems()) that this picker
    // shows: delivered as the library holds it, a movie included, as a file the user chose.
    // Refused for the camera, or an index the library does not have.
    bool userPickLibraryItem(std::size_t index);
    bool userCancel();

    // The source, and for the library sources its entries ("name|type|#colour").
    void describeProperties(Properties& out) const override;

private:
    ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    std::vector<std::string> mediaTypes_{kImagePickerMediaTypeImage};
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
};

}  // namespace platform::ui
