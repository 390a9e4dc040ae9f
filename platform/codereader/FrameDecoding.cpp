// PNG and JPEG frames to grey levels, within the frame limits.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "platform/codereader/CodeReaderErrors.h"
#include "platform/codereader/GrayImage.h"

namespace platform::codereader {

using foundation::Result;

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The limit is inclusive: a side of 4096 passes and 4097 is refused. decodeJpeg also uses this to
// word the error for a size that readJpeg turned down.
Result<void> checkSide(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return codeReaderError(kErrorBadFrame, "The image has no pixels");
    if (width > kMaxFrameSide || height > kMaxFrameSide)
        return codeReaderError(kErrorBadFrame, "The image is " + std::to_string(width) + " by " +
                                                   std::to_string(height) + " pixels; the camera takes at most " +
                                                   std::to_string(kMaxFrameSide) + " by " +
                                                   std::to_string(kMaxFrameSide));
    return foundation::success();
}

Result<GrayImage> decodePng(std::string_view bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified interface needs a zeroed structure with its version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return codeReaderError(kErrorBadFrame, std::string("The PNG image cannot be read: ") + image.message);
    // Only the header has been read so far, so an oversized picture is refused before memory for
    // its pixels is reserved. The read is abandoned halfway here, so its state has to be freed by
    // hand.
    if (auto side = checkSide(image.width, image.height); !side) {
        png_image_free(&image);
        return side.error();
    }
    // Must be set before PNG_IMAGE_SIZE, which works from the format: grey takes one byte a pixel,
    // so 640 by 480 gives 307200 bytes.
    image.format = PNG_FORMAT_GRAY;
    GrayImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        std::string why = image.message;
        png_image_free(&image);
        return codeReaderError(kErrorBadFrame, "The PNG image cannot be read: " + why);
    }
    return out;
}

// The manager must stay the first member: libjpeg hands back only a pointer to it, and
// jpegErrorExit casts that pointer to the whole structure to reach the jump buffer and the
// message.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which ends the process. It must not return to the library,
// so it saves the text and jumps back into readJpeg.
void jpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Drops warnings and trace messages. Damage that libjpeg only warns about therefore does not stop
// the decoding, and the picture is still returned.
void jpegSilence(j_common_ptr, int) {}

// Reads the JPEG into `out`, which the caller has made: nothing with a destructor lives in the
// frames a long jump leaves.  0 on success, 1 for a decoding error (message in `error`), 2 for a
// picture too large (its size in `width` and `height`).
int readJpeg(std::string_view bytes, GrayImage& out, JpegError& error, std::uint32_t& width, std::uint32_t& height) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&error.manager);
    // The two handlers are set after jpeg_std_error, which fills in the whole manager and would
    // overwrite them.
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegSilence;
    // setjmp gives 0 on the first pass and 1 when jpegErrorExit jumps back. The jump skips the
    // rest of the function, so the decompressor is released here.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return 1;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    width = info.image_width;
    height = info.image_height;
    // Tested before the pixel memory is reserved. These limits must match checkSide: decodeJpeg
    // takes the error from it for result 2, and there would be none if checkSide accepted the
    // size.
    if (width == 0 || height == 0 || width > kMaxFrameSide || height > kMaxFrameSide) {
        jpeg_destroy_decompress(&info);
        return 2;
    }
    // Has to come after the header is read, which sets the default colour space, and before
    // decompression starts. It gives one byte a pixel, which the buffer size and the row offsets
    // rely on.
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, which moves the row and ends the loop. At
        // a width of 640, scanline 2 starts at byte 1280.
        JSAMPROW row = out.pixels.data() + static_cast<std::size_t>(info.output_scanline) * out.width;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return 0;
}

Result<GrayImage> decodeJpeg(std::string_view bytes) {
    GrayImage out;
    JpegError error{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    switch (readJpeg(bytes, out, error, width, height)) {
        case 0:
            return out;
        case 2:
            return checkSide(width, height).error();
        default:
            return codeReaderError(kErrorBadFrame, std::string("The JPEG image cannot be read: ") + error.message);
    }
}

}  // namespace

// Chooses the decoder by the leading bytes alone. The file size is tested first, and a file of
// exactly kMaxFrameBytes is still taken.
Result<GrayImage> decodeFrameImage(std::string_view bytes) {
    if (bytes.size() > kMaxFrameBytes)
        return codeReaderError(kErrorBadFrame, "The image file is " + std::to_string(bytes.size()) +
                                                   " bytes; the camera takes at most 4 MiB");
    if (bytes.size() >= sizeof kPngSignature && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0)
        return decodePng(bytes);
    // The casts matter where char is signed: there the byte 0xFF reads as -1 and would never equal
    // 0xFF.
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
        return decodeJpeg(bytes);
    return codeReaderError(kErrorBadFrame, "The file is neither a PNG nor a JPEG image");
}

}  // namespace platform::codereader
