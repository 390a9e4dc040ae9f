// Pictures shown to the camera: any bytes give a grey image within the frame limits, whose QR
// codes zbar looks for, or the reason the camera does not take them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/codereader/GrayImage.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::codereader;
    auto image = decodeFrameImage(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!image) return 0;
    FUZZ_CHECK(image->width > 0 && image->width <= kMaxFrameSide);
    FUZZ_CHECK(image->height > 0 && image->height <= kMaxFrameSide);
    FUZZ_CHECK(image->pixels.size() == static_cast<std::size_t>(image->width) * image->height);
    (void)findQRCodes(*image);
    return 0;
}
