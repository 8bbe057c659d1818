/*
 * Checks PictureDecoder against pictures encoded on the spot by the test helpers and against
 * broken byte strings. The local Decode wrapper turns a string into the pointer and length the
 * decoder takes, so both tests work on plain strings. Accepted input is judged by the texture's
 * size and pixels, refused input by its error code and a non-empty message.
 */
#include <gtest/gtest.h>

#include "platform/images/PictureDecoder.h"
#include "platform/images/TestPictures.h"

namespace kavlo {
namespace {

PictureResult Decode(const std::string& bytes, PictureDecoder::Limits limits = {}) {
    return PictureDecoder::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  limits);
}

TEST(PictureDecoder, PngAndJpegBecomeRgbaTextures) {
    const auto png = Decode(test::Png(7, 5, 0x11223380));
    ASSERT_TRUE(png.Ok()) << png.message;
    EXPECT_EQ(png.texture->Width(), 7);
    EXPECT_EQ(png.texture->Height(), 5);
    EXPECT_EQ(png.texture->ByteSize(), 7u * 5 * 4);
    EXPECT_EQ(png.texture->PixelAt(6, 4), 0x11223380u) << "straight alpha, channels in order";

    const auto jpeg = Decode(test::Jpeg(16, 8, 0xC08040FF));
    ASSERT_TRUE(jpeg.Ok()) << jpeg.message;
    EXPECT_EQ(jpeg.texture->Width(), 16);
    // PixelAt packs red in the top byte and alpha in the lowest. JPEG is lossy, so each colour
    // channel may be off by up to 6, while alpha must be exact.
    const uint32_t p = jpeg.texture->PixelAt(3, 3);
    EXPECT_NEAR(int(p >> 24), 0xC0, 6);
    EXPECT_NEAR(int((p >> 16) & 0xFF), 0x80, 6);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 0x40, 6);
    EXPECT_EQ(p & 0xFF, 0xFFu) << "a JPEG is opaque";
}

TEST(PictureDecoder, BytesThatAreNotAnIntactPictureAreRefused) {
    const std::string png = test::Png(32, 32, 0xFF0000FF);
    struct Case {
        const char* name;
        std::string bytes;
        ImageError error;
    };
    // A PNG starts with 8 signature bytes and a 25-byte header chunk, so offset 33 is the next
    // chunk's length field; the last case overwrites just those 4 bytes and resumes at 37.
    const std::vector<Case> cases = {
        {"empty", "", ImageError::Undecodable},
        {"text", "<html>not found</html>", ImageError::Undecodable},
        {"gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", ImageError::Undecodable},
        {"png signature only", png.substr(0, 8), ImageError::Undecodable},
        {"png cut in half", png.substr(0, png.size() / 2), ImageError::Undecodable},
        {"jpeg signature only", std::string("\xFF\xD8\xFF\xE0", 4), ImageError::Undecodable},
        {"too wide", test::Png(20000, 1, 0), ImageError::TooLarge},
        // The first chunk after the header claims 2 GB: refused from the lengths, before the
        // decoder grows a buffer by them (the fuzzer's case is in fuzz/regressions/picture).
        {"png chunk past its end",
         png.substr(0, 33) + std::string("\x7F\xFF\xFF\xF0", 4) + png.substr(37),
         ImageError::Undecodable},
    };
    for (const auto& c : cases) {
        const auto result = Decode(c.bytes);
        EXPECT_FALSE(result.Ok()) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name << ": " << result.message;
        EXPECT_FALSE(result.message.empty()) << c.name;
    }
    PictureDecoder::Limits small;
    // The limit is inclusive: 11 x 10 is 110 pixels and refused, 10 x 10 is exactly 100 and
    // passes.
    small.maxPixels = 100;
    EXPECT_EQ(Decode(test::Png(11, 10, 0), small).error, ImageError::TooLarge);
    EXPECT_TRUE(Decode(test::Png(10, 10, 0), small).Ok());
}

}  // namespace
}  // namespace kavlo
