#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class ImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

// An image known by its resource name.  Images come from registered names (tests, code) or from
// files in the resource folders; a name that is found nowhere gives nullptr, so fallback chains
// can tell a missing image.  An image that was taken or picked (a camera shot, a photo) also
// carries its pixels, and only such an image can be encoded.
class Image {
public:
    Image(std::string name, Size size, ImageRenderingMode mode = ImageRenderingMode::Automatic);

    // An image of `width` x `height` pixels, 8-bit RGBA, row by row from the top.  nullptr when the
    // sizes are not positive or do not match the bytes.
    static std::shared_ptr<Image> withPixels(std::string name, int width, int height, std::vector<std::uint8_t> rgba);

    // Looks `name` up: registered names first, then "<name>", "<name>.png", "<name>@2x.png",
    // "<name>.jpg", "<name>.pdf" in each resource folder.
    static std::shared_ptr<Image> named(const std::string& name);
    static void registerNamed(const std::string& name, Size size = Size{24, 24});
    static void addResourceFolder(const std::filesystem::path& folder);
    // The file a named image comes from, when it is a PNG or JPEG file of the resource folders.
    static std::optional<std::filesystem::path> resourceFile(const std::string& name);
    // Forgets registered names and folders.
    static void resetRegistry();

    const std::string& name() const { return name_; }
    Size size() const { return size_; }
    ImageRenderingMode renderingMode() const { return mode_; }
    std::shared_ptr<Image> withRenderingMode(ImageRenderingMode mode) const;

    bool hasPixels() const { return static_cast<bool>(pixels_); }
    // The image as JPEG data; `compressionQuality` from 0 (smallest) to 1 (best).  Nothing for an
    // image without pixels, or when the encoder fails.
    std::optional<foundation::Data> jpegData(double compressionQuality) const;

private:
    std::string name_;
    Size size_;
    ImageRenderingMode mode_;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
};

}  // namespace platform::ui
