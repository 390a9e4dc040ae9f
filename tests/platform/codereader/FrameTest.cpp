// Frames the camera is shown: PNG and JPEG pictures within the limits, and the QR codes zbar
// finds in them.
#include <gtest/gtest.h>

#include "platform/codereader/CodeReaderErrors.h"
#include "platform/codereader/GrayImage.h"
#include "tests/platform/codereader/FrameFiles.h"

namespace {

using namespace platform::codereader;
using codereadertest::blankImage;
using codereadertest::jpegFile;
using codereadertest::pngFile;

constexpr const char* kPayload = "X-DX://00G5QEGF9VT05";

TEST(FrameTest, AQRCodeDrawnByQrencodeIsFoundInPngAndJpegFiles) {
    // The drawn image is searched before any file is made, so a failure here points at drawing or
    // finding and not at a file format.
    const auto drawn = drawQRCode(kPayload);
    ASSERT_GT(drawn.width, 0u);
    EXPECT_EQ(findQRCodes(drawn), std::vector<std::string>{kPayload});
    // JPEG may change pixel values even at quality 95, so the size and the text found are
    // compared, not the pixels.
    for (const auto& [kind, file] : {std::pair{"PNG", pngFile(drawn)}, std::pair{"JPEG", jpegFile(drawn)}}) {
        SCOPED_TRACE(kind);
        auto image = decodeFrameImage(file);
        ASSERT_TRUE(image) << image.error().localizedDescription();
        EXPECT_EQ(image->width, drawn.width);
        EXPECT_EQ(findQRCodes(*image), std::vector<std::string>{kPayload});
    }
    EXPECT_TRUE(findQRCodes(*decodeFrameImage(pngFile(blankImage(64, 64)))).empty());
}

TEST(FrameTest, WhatIsNoPictureTheCameraTakesIsRefusedSayingWhy) {
    const std::string png = pngFile(blankImage(32, 32));
    std::string padded = png;
    // One byte over the limit with a complete PNG at the front, so the size alone is the reason to
    // refuse it.
    padded.resize(kMaxFrameBytes + 1, '\0');  // trailing bytes after the image end
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    };
    // The expected texts fix the limits: kMaxFrameSide + 1 has to print as 4097, so a changed
    // limit needs new texts. The cut files keep their opening bytes and are still recognised as
    // PNG or JPEG, which is why they fail with a different message from the text and the empty
    // input.
    const Case cases[] = {
        {"over 4 MiB", padded, "at most 4 MiB"},
        {"PNG too wide", pngFile(blankImage(kMaxFrameSide + 1, 1)), "4097 by 1 pixels"},
        {"JPEG too tall", jpegFile(blankImage(8, kMaxFrameSide + 1)), "8 by 4097 pixels"},
        {"text", "hello, camera", "neither a PNG nor a JPEG"},
        {"empty", "", "neither a PNG nor a JPEG"},
        {"cut PNG", png.substr(0, png.size() / 2), "The PNG image cannot be read"},
        {"cut JPEG", jpegFile(blankImage(16, 16)).substr(0, 40), "The JPEG image cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = decodeFrameImage(c.bytes);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().domain, kCodeReaderErrorDomain);
        EXPECT_EQ(image.error().code, kErrorBadFrame);
        // Every case shares one domain and code, so only this fragment shows that the picture was
        // refused for its own reason.
        EXPECT_NE(image.error().localizedDescription().find(c.why), std::string::npos)
            << image.error().localizedDescription();
    }
    // The largest picture still taken.
    EXPECT_TRUE(decodeFrameImage(pngFile(blankImage(kMaxFrameSide, 2))));
}

}  // namespace
