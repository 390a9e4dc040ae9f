#pragma once

#include <memory>
#include <string>

#include "platform/ui/Image.h"

namespace platform::ui {

class ImagePickerController;

// What the user picked: its media type ("image" or "movie") and the image.
struct ImagePickerInfo {
    std::string mediaType;
    std::shared_ptr<Image> originalImage;
    std::shared_ptr<Image> editedImage;
};

inline constexpr const char* kImagePickerMediaTypeImage = "image";
inline constexpr const char* kImagePickerMediaTypeMovie = "movie";

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&, const ImagePickerInfo&) {}
    // An absent answer closes the picker.
    virtual bool imagePickerControllerDidCancel(ImagePickerController&) { return false; }
};

}  // namespace platform::ui
