// QR codes: found by zbar, drawn by libqrencode.
#include <qrencode.h>
#include <zbar.h>

#include <memory>

#include "platform/codereader/GrayImage.h"

namespace platform::codereader {

// An empty list can mean an empty picture, too few pixels for its size, a failed scan or simply no
// code; the caller cannot tell these apart.
std::vector<std::string> findQRCodes(const GrayImage& image) {
    std::vector<std::string> found;
    // zbar is told the width and height and reads that many bytes, so a shorter buffer would be
    // read past its end.
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * image.height)
        return found;
    std::unique_ptr<zbar::zbar_image_scanner_t, void (*)(zbar::zbar_image_scanner_t*)> scanner(
        zbar::zbar_image_scanner_create(), zbar::zbar_image_scanner_destroy);
    // ZBAR_NONE applies the setting to every symbology, so all are switched off first and QR alone
    // back on. The other order would switch QR off as well.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    std::unique_ptr<zbar::zbar_image_t, void (*)(zbar::zbar_image_t*)> zimage(zbar::zbar_image_create(),
                                                                             zbar::zbar_image_destroy);
    // Y800 is eight-bit grey, one byte a pixel, which is how GrayImage stores its rows.
    zbar::zbar_image_set_format(zimage.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(zimage.get(), image.width, image.height);
    // zbar reads the pixels in place; they outlive the scan.
    zbar::zbar_image_set_data(zimage.get(), image.pixels.data(), image.pixels.size(), nullptr);
    if (zbar::zbar_scan_image(scanner.get(), zimage.get()) <= 0) return found;
    for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(zimage.get()); symbol;
         symbol = zbar::zbar_symbol_next(symbol)) {
        if (zbar::zbar_symbol_get_type(symbol) != zbar::ZBAR_QRCODE) continue;
        // Copied by length, so a zero byte inside the code does not cut the text short, and the
        // string outlives the zbar image.
        found.emplace_back(zbar::zbar_symbol_get_data(symbol), zbar::zbar_symbol_get_data_length(symbol));
    }
    return found;
}

GrayImage drawQRCode(const std::string& text, std::uint32_t scale) {
    GrayImage out;
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    if (!code || scale == 0) return out;
    constexpr std::uint32_t kQuietZone = 4;
    const auto modules = static_cast<std::uint32_t>(code->width);
    // The quiet zone counts on both sides: 21 modules at scale 4 give (21 + 8) * 4 = 116 pixels.
    const std::uint32_t side = (modules + 2 * kQuietZone) * scale;
    out.width = side;
    out.height = side;
    // Starts all white, so only dark modules need drawing.
    out.pixels.assign(static_cast<std::size_t>(side) * side, 0xFF);
    for (std::uint32_t y = 0; y < modules; ++y) {
        for (std::uint32_t x = 0; x < modules; ++x) {
            // Only the lowest bit says whether a module is dark; libqrencode uses the other bits
            // for its own marks.
            if ((code->data[y * modules + x] & 1) == 0) continue;
            for (std::uint32_t dy = 0; dy < scale; ++dy) {
                // At scale 4 the module at 0, 0 fills rows and columns 16 to 19.
                auto* row = out.pixels.data() + static_cast<std::size_t>((y + kQuietZone) * scale + dy) * side;
                std::fill_n(row + (x + kQuietZone) * scale, scale, std::uint8_t{0});
            }
        }
    }
    return out;
}

}  // namespace platform::codereader
