#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"

namespace platform::ui {

// One entry of the device's photo library: its name, media type ("image" or "movie"), the colour
// a thumbnail shows ("#rrggbb") and its picture (a movie's first frame).
struct PhotoLibraryItem {
    std::string name;
    std::string mediaType;
    std::string colour;
    std::shared_ptr<Image> image;
};

// The simulated device's photo library: a few pictures drawn in memory and one video.
const std::vector<PhotoLibraryItem>& photoLibraryItems();

}  // namespace platform::ui
