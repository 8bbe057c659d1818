/*
 * Paints covers of one fixture story and judges the PNG bytes that come back, either by decoding
 * them and counting pixels or by comparing whole files. The size and ink checks need the decoded
 * pixels, while the other tests rely on painting being repeatable: with that given, a difference
 * in the bytes can be put down to the one field that was changed. Each paint uses a new
 * typesetter, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/images/PictureDecoder.h"
#include "typesetting/TypesettingFixtures.h"
#include "typesetting/cairo/CairoTypesetter.h"

namespace kavlo {
namespace {

// A failed decode is recorded without ending the test, so callers check the returned reference
// before they use it.
TextureRef Decode(const std::string& png) {
    const PictureResult picture =
        PictureDecoder::Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    EXPECT_TRUE(picture.Ok()) << picture.message;
    return picture.texture;
}

// How many pixels are within `tolerance` (per channel, 0..255) of `colour`.
int PixelsNear(const Texture& texture, const CoverColour& colour, int tolerance) {
    // Colours are fractions from 0 to 1 and pixels are bytes, so an ink green of 0.97 becomes 247
    // (247.35 rounded).
    const int r = static_cast<int>(std::lround(colour.r * 255)),
              g = static_cast<int>(std::lround(colour.g * 255)),
              b = static_cast<int>(std::lround(colour.b * 255));
    int count = 0;
    for (int y = 0; y < texture.Height(); ++y)
        for (int x = 0; x < texture.Width(); ++x) {
            // Red sits in the top byte, then green, then blue; the lowest byte is not compared.
            const uint32_t p = texture.PixelAt(x, y);
            if (std::abs(int(p >> 24) - r) <= tolerance &&
                std::abs(int((p >> 16) & 0xff) - g) <= tolerance &&
                std::abs(int((p >> 8) & 0xff) - b) <= tolerance)
                ++count;
        }
    return count;
}

TEST(CairoTypesetterCover, PaintsEachShapeAsAPngOfItsProportions) {
    struct Case {
        CoverShape shape;
        double ratio;  // width / height
        const char* file;
    };
    const Case cases[] = {{CoverShape::Portrait, 2.0 / 3.0, "portrait.png"},
                          {CoverShape::Landscape, 16.0 / 9.0, "landscape.png"},
                          {CoverShape::Icon, 1.0, "icon.png"}};
    const CoverDesign story = test::Design();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_STREQ(CoverDesign::FileName(c.shape), c.file);
        const TextureRef picture = Decode(CairoTypesetter().Paint(story, c.shape));
        ASSERT_TRUE(picture);
        const auto size = CoverDesign::SizeOf(c.shape);
        EXPECT_EQ(picture->Width(), size.width);
        EXPECT_EQ(picture->Height(), size.height);
        // Whole pixels cannot always hit a ratio exactly: 533 by 300 would give 1.777 against
        // 1.778, which the margin lets through.
        EXPECT_NEAR(double(size.width) / size.height, c.ratio, 0.01);
        EXPECT_GE(std::min(size.width, size.height), 300) << "sharp on a 2x screen";
        // The lettering in the ink colour, and not only the ground; a landscape picture has none
        // (the app prints the name over and below it).
        const int ink = PixelsNear(*picture, story.ink, 12);
        // The limits grow with the area, so they hold at any size: a 300 by 300 icon would need
        // more than 225 ink pixels.
        if (c.shape == CoverShape::Landscape)
            EXPECT_LT(ink, size.width * size.height / 2000);
        else
            EXPECT_GT(ink, size.width * size.height / 400);
    }
}

TEST(CairoTypesetterCover, TheSameStoryGetsTheSamePictureAndAnotherADifferentOne) {
    CoverDesign story = test::Design();
    const std::string first = CairoTypesetter().Paint(story, CoverShape::Landscape);
    // Compares the whole file, so a clock time or a random seed in the output would fail here.
    EXPECT_EQ(CairoTypesetter().Paint(story, CoverShape::Landscape), first);
    CoverDesign other = story;
    other.id = "another";
    EXPECT_NE(CairoTypesetter().Paint(other, CoverShape::Landscape), first)
        << "the pattern follows the identifier";
}

TEST(CairoTypesetterCover, DrawsEveryPatternItNames) {
    const char* patterns[] = {"waves", "stars", "circles", "beams", "leaves", "mist"};
    CoverDesign story = test::Design();
    // An unknown name must still paint, and its picture is the baseline each known pattern has to
    // differ from.
    story.pattern = "none of them";
    EXPECT_FALSE(CoverDesign::IsPattern(story.pattern));
    const std::string plain = CairoTypesetter().Paint(story, CoverShape::Icon);
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        EXPECT_TRUE(CoverDesign::IsPattern(pattern));
        story.pattern = pattern;
        const std::string png = CairoTypesetter().Paint(story, CoverShape::Icon);
        EXPECT_TRUE(Decode(png));
        EXPECT_NE(png, plain) << "the pattern shows";
    }
}

}  // namespace
}  // namespace kavlo
