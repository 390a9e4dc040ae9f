#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace platform::codereader {

// A frame as the code finder sees it: eight-bit grey levels, row after row.
struct GrayImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// What a frame may be: its file at most 4 MiB, its picture at most 4096 by 4096 pixels.
inline constexpr std::size_t kMaxFrameBytes = 4 * 1024 * 1024;
inline constexpr std::uint32_t kMaxFrameSide = 4096;

// A PNG or JPEG file as grey levels.  Errors (codereader domain) say why not: too large a file,
// too large a picture, neither PNG nor JPEG, or a file that does not decode.
foundation::Result<GrayImage> decodeFrameImage(std::string_view bytes);

// The texts of the QR codes zbar finds in the image, in zbar's order.
std::vector<std::string> findQRCodes(const GrayImage& image);

// The text as a QR code, each module `scale` pixels with a quiet zone of four modules; an empty
// image when libqrencode cannot encode it.
GrayImage drawQRCode(const std::string& text, std::uint32_t scale = 4);

}  // namespace platform::codereader
