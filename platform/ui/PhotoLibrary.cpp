/*
 * Builds the simulated photo library in memory. The list is created on the first call to
 * photoLibraryItems, which runs drawn once per entry; later calls return the same list.
 */
#include "platform/ui/PhotoLibrary.h"

#include <cstdint>

#include "platform/ui/ImagePickerControllerDelegate.h"

namespace platform::ui {

namespace {

// A 64 x 48 picture: a vertical blend from `top` to `bottom`, with a lighter disc (a sun, a
// lamp) in its upper third.
std::shared_ptr<Image> drawn(const std::string& name, std::uint32_t top, std::uint32_t bottom) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth * kHeight * 4));
    auto channel = [](std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto at = static_cast<std::size_t>((y * kWidth + x) * 4);
            // The disc is centred at x = 42, y = 12 with a radius just under 6: a pixel 6 away
            // gives 36 and is left out.
            const int dx = x - kWidth * 2 / 3;
            const int dy = y - kHeight / 4;
            const bool disc = dx * dx + dy * dy < 36;
            for (int c = 0; c < 3; ++c) {
                // Takes red, green and blue from bits 16, 8 and 0 as c goes 0, 1, 2.
                const int shift = 16 - 8 * c;
                const int blend = (channel(top, shift) * (kHeight - y) + channel(bottom, shift) * y) / kHeight;
                // Sunset's red runs from 224 to 64, so row 12 blends to 184; inside the disc,
                // three quarters of the way to white makes it 238.
                rgba[at + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(disc ? 255 - (255 - blend) / 4 : blend);
            }
            rgba[at + 3] = 255;
        }
    return Image::withPixels(name, kWidth, kHeight, std::move(rgba));
}

}  // namespace

const std::vector<PhotoLibraryItem>& photoLibraryItems() {
    static const std::vector<PhotoLibraryItem> items = {
        {"Sunset", kImagePickerMediaTypeImage, "#e0703a", drawn("Sunset", 0xE0703A, 0x402060)},
        {"Forest", kImagePickerMediaTypeImage, "#3a7a3a", drawn("Forest", 0x9AD09A, 0x1A4A1A)},
        {"Sea", kImagePickerMediaTypeImage, "#2a6ab0", drawn("Sea", 0xA0D0F0, 0x104080)},
        {"Garden walk", kImagePickerMediaTypeMovie, "#707070", drawn("Garden walk", 0x909090, 0x303030)},
    };
    return items;
}

}  // namespace platform::ui
