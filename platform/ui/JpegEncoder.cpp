/*
 * Turns RGBA pixels into JPEG data through libjpeg. encodeJpeg checks the sizes, strips the alpha
 * and maps the quality, then compress drives the C library and leaves its output in a malloc'ed
 * buffer, which encodeJpeg copies and frees. Library errors come back as a false result, which is
 * logged and returned as nothing.
 */
#include "platform/ui/JpegEncoder.h"

#include <cstddef>
#include <cstdlib>

#include "platform/ui/Log.h"

#ifdef PLATFORM_UI_HAVE_JPEG
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#endif

namespace platform::ui {

#ifdef PLATFORM_UI_HAVE_JPEG
namespace {

struct ErrorManager {
    // Must stay the first member: the library only knows a pointer to it, and onError casts that
    // pointer back to the whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// The library requires that this handler does not return; its default one would end the process.
[[noreturn]] void onError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
// Replaces the default handler, which prints the library's messages to stderr.
void onMessage(j_common_ptr) {}

// Only C objects live in this function: the library reports errors by a long jump back into it.
// The output buffer is the caller's to free, whatever the result.
bool compress(const unsigned char* rgb, int width, int height, int quality, unsigned char** out,
              unsigned long* outSize) {
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    // Fills in the default handlers, so the two overrides have to come after it.
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.output_message = onMessage;
    // Set before the first call that can fail. A later error lands here with a nonzero value, and
    // the compressor's memory is released.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Reads in_color_space, so that must be set first, and it resets the quality, so
    // jpeg_set_quality must follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace
#endif

std::optional<foundation::Data> encodeJpeg(const std::vector<std::uint8_t>& rgba, int width, int height,
                                           double quality) {
    // Widened before multiplying, so that large sizes do not overflow int. A 2 x 3 image needs
    // exactly 24 bytes.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return std::nullopt;
#ifdef PLATFORM_UI_HAVE_JPEG
    // Three bytes for each four: 24 bytes of RGBA become 18 of RGB.
    std::vector<unsigned char> rgb(rgba.size() / 4 * 3);
    for (std::size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3) {
        rgb[j] = rgba[i];
        rgb[j + 1] = rgba[i + 1];
        rgb[j + 2] = rgba[i + 2];
    }
    // 0 to 1 onto the library's 1 to 100 (anything not a number is the lowest).
    const double q = quality >= 0 ? (quality <= 1 ? quality : 1) : 0;
    // Rounds to the nearest level, with 1 as the floor: 0.756 gives 76, and 0.004 gives 1.
    const int level = q * 100 < 1 ? 1 : static_cast<int>(q * 100 + 0.5);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool ok = compress(rgb.data(), width, height, level, &out, &outSize);
    std::optional<foundation::Data> data;
    if (ok && out) data.emplace(out, out + outSize);
    // Runs on failure too; freeing null does nothing, and data holds its own copy by now.
    std::free(out);
    if (!data) logError("JPEG encoding of a " + std::to_string(width) + "x" + std::to_string(height) + " image failed");
    return data;
#else
    (void)quality;
    logError("JPEG encoding is not available in this build");
    return std::nullopt;
#endif
}

}  // namespace platform::ui
