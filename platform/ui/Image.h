#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class ImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

// An image known by its resource name.  Images come from registered names (tests, code) or from
// files in the resource folders; a name that is found nowhere gives nullptr, so fallback chains
// can tell a missing image.
class Image {
public:
    Image(std::string name, Size size, ImageRenderingMode mode = ImageRenderingMode::Automatic);

    // Looks `name` up: registered names first, then "<name>", "<name>.png", "<name>@2x.png",
    // "<name>.jpg", "<name>.pdf" in each resource folder.
    static std::shared_ptr<Image> named(const std::string& name);
    static void registerNamed(const std::string& name, Size size = Size{24, 24});
    static void addResourceFolder(const std::filesystem::path& folder);
    // Forgets registered names and folders.
    static void resetRegistry();

    const std::string& name() const { return name_; }
    Size size() const { return size_; }
    ImageRenderingMode renderingMode() const { return mode_; }
    std::shared_ptr<Image> withRenderingMode(ImageRenderingMode mode) const;

private:
    std::string name_;
    Size size_;
    ImageRenderingMode mode_;
};

}  // namespace platform::ui
