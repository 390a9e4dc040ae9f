/*
 * Encodes grey pixel buffers in memory as PNG or JPEG bytes, and makes all-white images to feed
 * the encoders, with one byte to a pixel and rows packed without padding.
 */
#pragma once

// PNG and JPEG files of grey images, for frames the tests show the camera.

#include <csetjmp>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <png.h>

#include "platform/codereader/GrayImage.h"

namespace codereadertest {

inline std::string pngFile(const platform::codereader::GrayImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out the size needed and stores it in size; a failure
    // here or in the write below gives an empty string.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

inline std::string jpegFile(const platform::codereader::GrayImage& image, int quality = 95) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and zero size libjpeg allocates the memory itself and sets both when
    // compression finishes, so the bytes are copied after jpeg_finish_compress and released with
    // free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // The defaults are chosen from in_color_space, so that field has to be set before this call.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + static_cast<std::size_t>(info.next_scanline) * image.width);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

inline platform::codereader::GrayImage blankImage(std::uint32_t width, std::uint32_t height) {
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 0xFF)};
}

}  // namespace codereadertest
