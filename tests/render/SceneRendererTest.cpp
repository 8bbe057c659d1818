/*
 * Checks by reading pixels back how a scene of canvases, images and texts becomes a bitmap, and
 * how a texture becomes a cairo surface. A typical drawing test builds a Fixture, places
 * rectangles on its canvas, sets fields through the returned references, calls Draw and reads the
 * buffer with At or Ink. Draw loads the scene once, then lays out and renders on each call, so a
 * change made after one drawing shows in the next. Expected numbers rest on a black buffer of 390
 * x 844 points, which the scale turns into pixels.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "platform/images/Texture.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "render/SceneRenderer.h"
#include "render/TextureCache.h"

namespace kavlo {
namespace {

// The converted copy of a texture: cairo's premultiplied 0xAARRGGBB words, tinted. Rows of opaque
// pixels go four at a time; a pixel that is not opaque, the tail of a row (a width of 7) and a
// tint take the general way, and every pixel comes out as that way makes it.
TEST(TextureCacheTest, ConvertedPixelsArePremultipliedAndTintedWhateverTheRun) {
    // Seven is one run of four plus a tail of three, so both ways of converting meet within a
    // single row.
    const int w = 7, h = 3;
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Row 0 is wholly opaque. Row 1 has its half-transparent pixel at x = 5, in the tail,
            // and row 2 has its empty one at x = 0, inside the run of four.
            const uint8_t a = (y == 1 && x == 5) ? 128 : (y == 2 && x == 0) ? 0 : 255;
            // Red and blue grow with x and green falls with y, so a swapped channel or a shifted
            // pixel gives a different word. The extremes, 190, 120 and 42, stay within a byte.
            rgba.insert(rgba.end(),
                        {static_cast<uint8_t>(30 * x + 10), static_cast<uint8_t>(200 - 40 * y),
                         static_cast<uint8_t>(7 * x), a});
        }
    auto texture = std::make_shared<const Texture>(w, h, rgba);
    // Multiplies two bytes as fractions of 255, rounded to the nearest: 160 by 128 is 20607 / 255
    // = 80. A factor of 255 leaves the other unchanged, so opaque, untinted pixels keep their
    // exact bytes.
    const auto mul = [](uint32_t a, uint32_t b) { return (a * b + 127) / 255; };
    // White changes nothing and leaves the fast run possible; the second tint has a different
    // factor for each channel, which would expose factors applied to the wrong one.
    for (uint32_t tint : {0xFFFFFFu, 0x80C0FFu}) {
        TextureCache cache;
        // Asked for at the texture's own size, so one texel is one pixel and no scaling blurs the
        // comparison. The cache is new for each tint and outlives the reads of the surface's data
        // below.
        cairo_surface_t* surface = cache.Surface(texture, tint, w, h);
        ASSERT_NE(surface, nullptr);
        const uint8_t* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Tint comes first and alpha second, each step rounding, so another order could
                // differ by one. Untinted, pixel (5, 1) is (160, 160, 35) with alpha 128, giving
                // 80, 80, 18 and the word 0x80505012.
                const uint8_t* p = &rgba[static_cast<size_t>(y * w + x) * 4];
                const uint32_t a = p[3];
                const uint32_t r = mul(mul(p[0], (tint >> 16) & 0xFF), a);
                const uint32_t g = mul(mul(p[1], (tint >> 8) & 0xFF), a);
                const uint32_t b = mul(mul(p[2], tint & 0xFF), a);
                uint32_t word;
                // Cairo keeps a pixel as a 32-bit word in the machine's byte order, so it is
                // copied out whole and not byte by byte. Rows are stepped by the stride, which may
                // exceed the 28 bytes of seven pixels.
                std::memcpy(&word, data + static_cast<size_t>(y) * stride + 4 * x, 4);
                EXPECT_EQ(word, (a << 24) | (r << 16) | (g << 8) | b)
                    << "pixel " << x << "," << y << " tint " << std::hex << tint;
            }
    }
}

using Rgba = SceneRenderer::Rgba;

// Also stands for "nothing drawn here": Ink counts whatever differs from exactly this value.
const Rgba kBlack{0, 0, 0, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kWhite{255, 255, 255, 255};

// A scene with one canvas; rectangles are placed by their top-left corner in canvas points,
// y down, so the expected pixels read straight off the numbers.
struct Fixture {
    Scene scene;
    // Initialised from the scene, so it has to be declared after it: members are built in the
    // order of declaration.
    SceneObject* canvas = &ui::CreateCanvas(scene, "Canvas");
    SceneRenderer renderer;

    // Hands the renderer's text measuring to the scene before a label exists, so that layout and
    // drawing agree on the size of texts.
    explicit Fixture(float scale = 1) : renderer(Options(scale)) { renderer.MeasureTextsOf(scene); }
    // Static because it runs in the constructor's initialiser list, before the renderer member
    // exists.
    static SceneRenderer::Options Options(float scale) {
        SceneRenderer::Options o;
        o.scale = scale;
        return o;
    }

    // The position counts from the parent's top-left corner; without a parent, that is the canvas.
    // A rect at 200 inside one at 100 is therefore drawn at 300.
    SceneObject& Rect(const std::string& name, float l, float t, float w, float h,
                      SceneObject* parent = nullptr) {
        return ui::CreateRectAt(scene, name, parent ? parent : canvas, l, t, w, h);
    }
    Image& Box(float l, float t, float w, float h, Color color, SceneObject* parent = nullptr) {
        auto& image = Rect("box", l, t, w, h, parent).AddComponent<Image>();
        image.color = color;
        return image;
    }
    // White on the black buffer, so that Ink can find the strokes, including their grey, smoothed
    // edges.
    Text& Label(const std::string& text, float l, float t, float w, float h, float size = 24) {
        auto& label = Rect("label", l, t, w, h).AddComponent<Text>();
        label.text = text;
        label.fontSize = size;
        label.color = Color::White();
        return label;
    }
    // Loading happens on the first call alone. The layout is forced before rendering so that
    // rectangles placed or changed since the last drawing have their final positions.
    void Draw() {
        if (!scene.loaded()) scene.Load();
        Canvas::ForceUpdateCanvases(scene);
        renderer.Render(scene);
    }
    // The pixel at canvas point (x, y), y down.
    Rgba At(float x, float y) const {
        // Truncates to the pixel containing the point. At scale 1.5, x = 10.5 becomes 15.75 and so
        // pixel 15, the first of a rect starting at 10, while 9.5 becomes pixel 14, just outside.
        const float s = renderer.scale();
        return renderer.PixelAt(static_cast<int>(x * s), static_cast<int>(y * s));
    }
    // Pixels differing from black inside a rectangle of canvas points (y down).
    int Ink(float l, float t, float w, float h) const {
        // The ranges leave out their right and bottom ends, so rectangles that touch share no
        // pixel and their counts can be added. The comparison is exact: one channel off by one
        // already counts as ink.
        const float s = renderer.scale();
        int count = 0;
        for (int y = static_cast<int>(t * s); y < static_cast<int>((t + h) * s); ++y)
            for (int x = static_cast<int>(l * s); x < static_cast<int>((l + w) * s); ++x)
                if (!(renderer.PixelAt(x, y) == kBlack)) ++count;
        return count;
    }
    int InkEverywhere() const { return Ink(0, 0, 390, 844); }
};

// Takes four bytes a pixel, red first, the top row first. The byte count must match w x h, or the
// Texture constructor throws std::invalid_argument. The sprite carries its size apart from the
// texture, so both are set.
std::shared_ptr<Sprite> SpriteOf(int w, int h, std::vector<uint8_t> rgba) {
    auto texture = std::make_shared<Texture>(w, h, std::move(rgba));
    auto sprite = std::make_shared<Sprite>();
    sprite->textureWidth = w;
    sprite->textureHeight = h;
    sprite->texture = texture;
    return sprite;
}

// Compares channel by channel, alpha included, with the tolerance itself still accepted. The
// default of 2 absorbs the rounding of blends and scaling; flat, opaque fills are compared exactly
// instead.
bool Near(Rgba a, Rgba b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// The parameter is the number of pixels per canvas point.
class ScaleTest : public ::testing::TestWithParam<float> {};

// The rect's edges fall on whole pixels at each scale used, at 1.5 on 15, 165, 30 and 105, so no
// edge pixel is half covered and the ink is exactly 150 x 75 = 11250 pixels. Keep that in mind
// when changing the coordinates.
TEST_P(ScaleTest, ColouredImageFillsItsRectAndNothingElse) {
    const float s = GetParam();
    Fixture f(s);
    f.Box(10, 20, 100, 50, {1, 0, 0, 1});
    f.Draw();
    EXPECT_EQ(f.renderer.width(), static_cast<int>(390 * s));
    EXPECT_EQ(f.renderer.height(), static_cast<int>(844 * s));
    EXPECT_EQ(f.At(60, 45), kRed);
    EXPECT_EQ(f.At(10.5f, 20.5f), kRed);   // just inside the top-left corner
    EXPECT_EQ(f.At(109.5f, 69.5f), kRed);  // just inside the bottom-right corner
    EXPECT_EQ(f.At(9.5f, 45), kBlack);
    EXPECT_EQ(f.At(60, 70.5f), kBlack);
    EXPECT_EQ(f.At(60, 844 - 45), kBlack);  // not drawn upside down
    EXPECT_EQ(f.Ink(0, 0, 390, 844), static_cast<int>(100 * s * 50 * s));
}

// A texel covers 40 x 30 points, with centres at x 120 and 160 and y 215 and 245. The probes lie
// outside these centres, towards the corners, where even a smoothing filter has no neighbour to
// mix in.
TEST_P(ScaleTest, TextureIsScaledIntoItsRect) {
    const float s = GetParam();
    Fixture f(s);
    // Top row red, green; bottom row blue, white.
    f.Box(100, 200, 80, 60, Color::White()).sprite =
        SpriteOf(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    f.Draw();
    EXPECT_TRUE(Near(f.At(110, 210), kRed));
    EXPECT_TRUE(Near(f.At(170, 210), kGreen));
    EXPECT_TRUE(Near(f.At(110, 250), kBlue));
    EXPECT_TRUE(Near(f.At(170, 250), kWhite));
    EXPECT_EQ(f.At(99, 230), kBlack);
    EXPECT_EQ(f.At(181, 230), kBlack);
    EXPECT_EQ(f.At(140, 199), kBlack);
    EXPECT_EQ(f.At(140, 261), kBlack);
}

// The fractional 1.5 shows rounding mistakes that whole scales would hide.
INSTANTIATE_TEST_SUITE_P(Scales, ScaleTest, ::testing::Values(1.0f, 2.0f, 1.5f));

// The bar sets no fill method and is cut along x: a quarter of 200 points ends at 50, between the
// probes at 49 and 51. The column spans y 100 to 200 and fills from the bottom, so half of it
// begins at 150.
TEST(SceneRenderer, FilledImagesAreCutAtTheirFillAmount) {
    Fixture f(2);
    auto& bar = f.Box(0, 100, 200, 10, {0, 1, 0, 1});
    bar.type = Image::Type::Filled;
    bar.SetFillAmount(0.25f);
    auto& column = f.Box(300, 100, 20, 100, {0, 0, 1, 1});
    column.type = Image::Type::Filled;
    column.fillMethod = Image::FillMethod::Vertical;
    column.SetFillAmount(0.5f);
    auto& picture = f.Box(0, 300, 100, 100, Color::White());
    picture.sprite = SpriteOf(1, 1, {255, 0, 0, 255});
    picture.type = Image::Type::Filled;
    picture.SetFillAmount(0.5f);
    auto& none = f.Box(0, 500, 100, 100, Color::White());
    none.type = Image::Type::Filled;
    none.SetFillAmount(0);
    f.Draw();

    EXPECT_EQ(f.At(10, 105), kGreen);
    EXPECT_EQ(f.At(49, 105), kGreen);
    EXPECT_EQ(f.At(51, 105), kBlack);
    EXPECT_EQ(f.At(150, 105), kBlack);
    EXPECT_EQ(f.At(310, 190), kBlue);  // the bottom half of the column is filled
    EXPECT_EQ(f.At(310, 110), kBlack);
    EXPECT_TRUE(Near(f.At(25, 350), kRed));  // a picture is cut, not squeezed
    EXPECT_EQ(f.At(75, 350), kBlack);
    EXPECT_EQ(f.Ink(0, 500, 100, 100), 0);
}

// The outer mask spans x 50 to 250 and the inner one 50 to 150, both y 100 to 200. The box spans x
// -50 to 450 and y 0 to 400, so what remains is the overlap, 100 x 100 points or 200 x 200 pixels
// at this scale.
TEST(SceneRenderer, RectMask2DClipsEverythingBelowIt) {
    Fixture f(2);
    auto& view = f.Rect("view", 50, 100, 200, 100);
    view.AddComponent<RectMask2D>();
    auto& inner = f.Rect("inner", 0, 0, 100, 100, &view);
    inner.AddComponent<RectMask2D>();
    // Reaches beyond both masks on every side.
    f.Box(-100, -100, 500, 400, {1, 0, 0, 1}, &inner);
    f.Draw();
    EXPECT_EQ(f.At(55, 105), kRed);
    EXPECT_EQ(f.At(145, 195), kRed);
    EXPECT_EQ(f.At(155, 150), kBlack);  // inside the outer mask, outside the inner one
    EXPECT_EQ(f.At(45, 150), kBlack);
    EXPECT_EQ(f.At(100, 95), kBlack);
    EXPECT_EQ(f.At(100, 205), kBlack);
    EXPECT_EQ(f.Ink(0, 0, 390, 844), 100 * 2 * 100 * 2);
}

// Opacities multiply along the path to the root: one half gives 128 of 255, and a half within a
// half gives 64, whether the second half is a nested group's or the image's own colour. A group at
// 0 leaves no ink at all.
TEST(SceneRenderer, CanvasGroupAlphaMultipliesDownTheTree) {
    Fixture f(1);
    auto& half = f.Rect("half", 0, 0, 390, 400);
    half.AddComponent<CanvasGroup>().alpha = 0.5f;
    f.Box(0, 0, 100, 100, Color::White(), &half);
    auto& quarter = f.Rect("quarter", 0, 200, 390, 200, &half);
    quarter.AddComponent<CanvasGroup>().alpha = 0.5f;
    f.Box(0, 0, 100, 100, {1, 0, 0, 1}, &quarter);
    auto& gone = f.Rect("gone", 0, 500, 390, 100);
    gone.AddComponent<CanvasGroup>().alpha = 0;
    f.Box(0, 0, 100, 100, Color::White(), &gone);
    // A half-transparent image in a half-transparent group.
    f.Box(200, 0, 100, 100, {1, 1, 1, 0.5f}, &half);
    f.Draw();
    EXPECT_TRUE(Near(f.At(50, 50), {128, 128, 128, 255}));
    EXPECT_TRUE(Near(f.At(50, 250), {64, 0, 0, 255}));
    EXPECT_TRUE(Near(f.At(250, 50), {64, 64, 64, 255}));
    EXPECT_EQ(f.Ink(0, 500, 390, 100), 0);
}

// The pixel is texture times image colour times material colour, channel by channel. For the third
// box, (1, 1, 0) times (0, 1, 1) keeps green alone, so leaving out either factor would show as
// yellow or cyan.
TEST(SceneRenderer, ColourTintAndMaterialColourMultiply) {
    Fixture f(1);
    auto& tinted = f.Box(0, 0, 50, 50, {0, 1, 0, 1});
    tinted.sprite = SpriteOf(1, 1, {255, 255, 255, 255});
    auto& material = f.Box(100, 0, 50, 50, {0.5f, 0.5f, 0.5f, 1});
    material.material().SetColor("_Color", {1, 0, 0, 1});
    auto& both = f.Box(200, 0, 50, 50, {1, 1, 0, 1});
    both.sprite = SpriteOf(1, 1, {255, 255, 255, 255});
    both.material().SetColor("_Color", {0, 1, 1, 1});
    f.Draw();
    EXPECT_TRUE(Near(f.At(25, 25), kGreen));
    EXPECT_TRUE(Near(f.At(125, 25), {128, 0, 0, 255}));
    EXPECT_TRUE(Near(f.At(225, 25), kGreen));
}

TEST(SceneRenderer, DifferenceBlendInvertsWhatLiesBelow) {
    Fixture f(1);
    f.Box(0, 0, 200, 100, {0.9f, 0.8f, 0.7f, 1});  // paper
    f.Box(0, 0, 50, 100, Color::Black());          // a stroke of text
    auto& overlay = f.Box(0, 0, 100, 100, Color::White());
    overlay.material().SetColor("_Color", {1, 1, 1, 1});
    overlay.material().blend = Material::Blend::Difference;
    auto& after = f.Box(150, 0, 50, 100, {0, 0, 1, 1});  // drawn over again normally
    (void)after;
    f.Draw();
    EXPECT_TRUE(Near(f.At(25, 50), kWhite)) << "black text turns white";
    EXPECT_TRUE(Near(f.At(75, 50), {26, 51, 77, 255})) << "paper turns dark";
    EXPECT_TRUE(Near(f.At(125, 50), {230, 204, 179, 255})) << "outside the overlay: unchanged";
    EXPECT_TRUE(Near(f.At(175, 50), kBlue)) << "later items blend normally";
}

TEST(SceneRenderer, ShrunkPicturesAverageTheirPixels) {
    // Two-pixel stripes, black and white, shrunk seventeen times: grey, not stripes or moiré.
    std::vector<uint8_t> stripes(256 * 256 * 4);
    for (size_t i = 0; i < stripes.size(); i += 4) {
        // The column is (i / 4) % 256; halving it and taking the parity makes columns 0 and 1
        // black, 2 and 3 white, and so on.
        const uint8_t v = ((i / 4) % 256 / 2 % 2) ? 255 : 0;
        stripes[i] = stripes[i + 1] = stripes[i + 2] = v;
        stripes[i + 3] = 255;
    }
    Fixture f(1);
    // One drawn pixel spans about 17.07 columns: four whole periods of four, half white, and 1.07
    // columns more. A plain average thus lies between about 120 and 136, well within the tolerance
    // of 12, while picking single texels would give 0 or 255.
    f.Box(0, 0, 15, 15, Color::White()).sprite = SpriteOf(256, 256, stripes);
    f.Draw();
    for (int y = 1; y < 14; y += 3)
        for (int x = 1; x < 14; ++x)
            EXPECT_TRUE(Near(f.At(x, y), {128, 128, 128, 255}, 12)) << x << "," << y;
}

TEST(SceneRenderer, PreserveAspectFitsThePictureInsideItsRect) {
    Fixture f(1);
    auto& wide = f.Box(0, 0, 100, 100, Color::White());
    wide.sprite = SpriteOf(2, 1, {0, 0, 255, 255, 0, 0, 255, 255});
    wide.preserveAspect = true;
    f.Draw();
    EXPECT_TRUE(Near(f.At(50, 50), kBlue));
    EXPECT_EQ(f.At(50, 20), kBlack);  // 100 x 50, centred: rows 25..75
    EXPECT_EQ(f.At(50, 80), kBlack);
    EXPECT_TRUE(Near(f.At(1, 30), kBlue));
}

// To cover the square, the 8 x 4 picture grows 25 times to 200 x 100 and loses 50 points on each
// side. Columns 2 to 5 remain, red up to x = 50 and blue after it. The probes at (30, 1) and (70,
// 98) lie beyond the 20-point corners, so they test the height and not the rounding.
TEST(SceneRenderer, CropToFillCoversTheRectInThePicturesShapeCutToItsRoundCorners) {
    // Twice as wide as high: green quarters at the sides, red and blue between them. Covering a
    // square, only the red and the blue show.
    const uint32_t columns[] = {0x00FF00, 0x00FF00, 0xFF0000, 0xFF0000,
                                0x0000FF, 0x0000FF, 0x00FF00, 0x00FF00};
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 4; ++y)
        for (uint32_t rgb : columns)
            pixels.insert(pixels.end(),
                          {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                           static_cast<uint8_t>(rgb), 255});
    Fixture f(1);
    auto& picture = f.Box(0, 0, 100, 100, Color::White());
    picture.sprite = SpriteOf(8, 4, pixels);
    picture.cornerRadius = 20;
    picture.cropToFill = true;
    f.Draw();
    EXPECT_TRUE(Near(f.At(15, 50), kRed));
    EXPECT_TRUE(Near(f.At(85, 50), kBlue));
    EXPECT_TRUE(Near(f.At(30, 1), kRed)) << "it covers the whole height";
    EXPECT_TRUE(Near(f.At(70, 98), kBlue));
    EXPECT_EQ(f.At(1, 1), kBlack) << "the corners stay round";
    EXPECT_EQ(f.At(98, 98), kBlack);
    EXPECT_EQ(f.At(110, 50), kBlack) << "nothing beyond the rect";
}

TEST(SceneRenderer, SpritesWithoutUsablePixelsShowAPlaceholder) {
    Fixture f(1);
    // This sprite states a size but has no texture, so the renderer has to notice the absence
    // itself and draw something visible in place of the picture.
    auto empty = std::make_shared<Sprite>();
    empty->textureWidth = 10;
    empty->textureHeight = 10;
    f.Box(0, 0, 50, 50, Color::White()).sprite = empty;
    // A texture's pixels always cover its size: the texture type refuses anything else.
    EXPECT_THROW(SpriteOf(4, 4, {255, 0, 0, 255}), std::invalid_argument);
    f.Draw();
    for (Rgba p : {f.At(25, 25)}) {
        EXPECT_FALSE(p == kBlack);
        EXPECT_FALSE(Near(p, kRed, 40));
        EXPECT_NEAR(p.r, p.g, 10);  // a neutral grey
    }
}

// A corner's circle is centred 20 points in from both edges, so (1, 1) is about 26.9 points from
// it and lies outside the radius, while (50, 1) is on the straight edge. Plain fills and pictures
// are both tried.
TEST(SceneRenderer, RoundedCornersLeaveTheCornersEmpty) {
    Fixture f(2);
    f.Box(0, 0, 100, 100, {1, 0, 0, 1}).cornerRadius = 20;
    auto& picture = f.Box(200, 0, 100, 100, Color::White());
    picture.sprite = SpriteOf(1, 1, {0, 0, 255, 255});
    picture.cornerRadius = 20;
    f.Draw();
    EXPECT_EQ(f.At(50, 50), kRed);
    EXPECT_EQ(f.At(50, 1), kRed);
    EXPECT_EQ(f.At(1, 1), kBlack);
    EXPECT_EQ(f.At(99, 99), kBlack);
    EXPECT_TRUE(Near(f.At(250, 50), kBlue));
    EXPECT_EQ(f.At(201, 1), kBlack);
}

// The hidden box is inactive through its parent, the second through its own switch, so the third
// alone makes the 10000 pixels.
TEST(SceneRenderer, InactiveObjectsAndDisabledGraphicsAreNotDrawn) {
    Fixture f(1);
    auto& hidden = f.Rect("hidden", 0, 0, 390, 100);
    f.Box(0, 0, 100, 100, Color::White(), &hidden);
    hidden.SetActive(false);
    f.Box(0, 200, 100, 100, Color::White()).SetEnabled(false);
    auto& destroyed = f.Box(0, 400, 100, 100, Color::White());
    f.Draw();
    EXPECT_EQ(f.InkEverywhere(), 100 * 100);
    // No scene frame runs between this and the next drawing: a destroyed object must be gone from
    // the picture at once.
    f.scene.Destroy(destroyed.object());
    f.Draw();
    EXPECT_EQ(f.InkEverywhere(), 0);
}

TEST(SceneRenderer, CanvasesAreDrawnInSortingOrder) {
    Fixture f(1);
    // The red box is created after the veil but on the other canvas, so the canvas order decides
    // and not the age of the objects. Switching the whole overlay off uncovers the box.
    auto& top = ui::CreateCanvas(f.scene, "Overlay", 5);
    ui::CreateRectAt(f.scene, "veil", &top, 0, 0, 390, 844).AddComponent<Image>().color = {0, 0, 1,
                                                                                           1};
    f.Box(0, 0, 100, 100, {1, 0, 0, 1});  // on the first canvas, created later
    f.Draw();
    EXPECT_EQ(f.At(50, 50), kBlue);
    top.SetActive(false);
    f.Draw();
    EXPECT_EQ(f.At(50, 50), kRed);
}

// The two rects do not overlap, so if their ink adds up to the ink of the whole buffer, no stroke
// lies outside them.
TEST(SceneRenderer, TextIsDrawnInsideItsRect) {
    Fixture f(2);
    f.Label("Hello world", 20, 100, 300, 40);
    auto& bold = f.Label("Hello world", 20, 200, 300, 40);
    bold.fontStyle = Text::Style::Bold;
    f.Draw();
    const int inside = f.Ink(20, 100, 300, 40);
    EXPECT_GT(inside, 400);
    // Nothing outside the two texts' rectangles.
    EXPECT_EQ(f.InkEverywhere(), inside + f.Ink(20, 200, 300, 40));
    EXPECT_GT(f.Ink(20, 200, 300, 40), inside);  // bold strokes are thicker
    // Upper-left aligned: the ink starts near the left and is gone well before the right end.
    EXPECT_GT(f.Ink(20, 100, 30, 40), 0);
    EXPECT_EQ(f.Ink(200, 100, 120, 40), 0);
}

TEST(SceneRenderer, TextAlignmentWrappingAndEllipsis) {
    Fixture f(1);
    auto& right = f.Label("Right", 0, 0, 390, 30);
    right.alignment = TextAnchor::MiddleRight;
    auto& centre = f.Label("Centre", 0, 40, 390, 60);
    centre.alignment = TextAnchor::LowerCenter;
    const std::string longText = "A long line of words that cannot fit in a hundred points";
    // This label and the next share text, size and width and differ only in the ellipsis, so the
    // differing ink to the right of x = 100 is due to that flag.
    auto& cut = f.Label(longText, 0, 100, 100, 30, 16);
    cut.wrap = false;
    cut.ellipsis = true;
    auto& overflow = f.Label(longText, 0, 150, 100, 30, 16);
    overflow.wrap = false;
    f.Label(longText, 0, 200, 100, 300, 16);
    auto& twoLines = f.Label(longText, 200, 200, 100, 300, 16);
    twoLines.maxLines = 2;
    twoLines.ellipsis = true;
    f.Draw();

    EXPECT_EQ(f.Ink(0, 0, 250, 30), 0);
    EXPECT_GT(f.Ink(300, 0, 90, 30), 0);
    EXPECT_EQ(f.Ink(0, 40, 120, 60), 0);
    EXPECT_EQ(f.Ink(270, 40, 120, 60), 0);
    EXPECT_GT(f.Ink(150, 70, 90, 30), 0);
    // The box spans y 40 to 100 and its single 24-point line rests on the bottom, which leaves the
    // first 25 points free.
    EXPECT_EQ(f.Ink(0, 40, 390, 25), 0);  // lower aligned: the top of the box stays empty

    EXPECT_GT(f.Ink(0, 100, 100, 30), 0);
    EXPECT_EQ(f.Ink(100, 100, 290, 30), 0);  // cut with an ellipsis at the box's edge
    EXPECT_GT(f.Ink(100, 150, 290, 30), 0);  // without one it runs on

    // Wrapped: stays in its width, takes several lines.
    EXPECT_EQ(f.Ink(100, 200, 90, 300), 0);
    // Ink 60 points below the top of a 16-point text means that it wrapped well beyond two lines.
    EXPECT_GT(f.Ink(0, 260, 100, 20), 0);
    // Two lines at most, the second ending in an ellipsis.
    EXPECT_GT(f.Ink(200, 220, 100, 15), 0);
    EXPECT_EQ(f.Ink(200, 245, 190, 255), 0);
}

// Measured before the drawing, then held against the ink: none may lie more than a point past the
// measured width, and some must lie in its last 12 points. A measure too small fails the first
// check, one too large the second.
TEST(SceneRenderer, LayoutPassMeasuresTextsAsTheyAreDrawn) {
    Fixture f(2);
    auto& label = f.Label("Measured text", 10, 10, 300, 40, 20);
    label.wrap = false;
    const TextMeasure m = label.Measure(300);  // through the scene's run context
    f.Draw();
    // The ink ends within the measured width (and not far before it).
    EXPECT_GT(m.width, 50);
    EXPECT_GT(f.Ink(10, 10, m.width, 40), 0);
    EXPECT_EQ(f.Ink(10 + m.width + 1, 10, 300 - m.width - 1, 40), 0);
    EXPECT_GT(f.Ink(10 + m.width - 12, 10, 12, 40), 0);
    // Wrapping at a width: more lines, no line wider than the width.
    const TextMeasurer measure = f.renderer.Measurer();
    const TextMeasure wrapped = measure("one two three four five six", 20, false, 80);
    EXPECT_LE(wrapped.width, 80);
    // More than two and a half times the height of a single line, so at least three lines.
    EXPECT_GT(wrapped.height, 2.5f * measure("one", 20, false, 0).height);
    // The measurer is the scene's, not the process's: another scene still estimates.
    Scene other;
    // Text, size and wrapping repeat those of the first label, so the widths can differ only
    // through the measuring. This scene was never passed to MeasureTextsOf.
    auto& estimated =
        ui::CreateRect(other, "label", &ui::CreateCanvas(other, "Canvas")).AddComponent<Text>();
    estimated.text = label.text;
    estimated.fontSize = 20;
    estimated.wrap = false;
    EXPECT_NE(estimated.Measure(300).width, m.width);
}

// Render returns true when it drew and false when it kept the last picture. The test calls it
// directly, because the fixture's Draw drops that result.
TEST(SceneRenderer, DrawsOnlyWhenSomethingChanged) {
    Fixture f(1);
    auto& image = f.Box(0, 0, 100, 100, {1, 0, 0, 1});
    image.sprite = SpriteOf(1, 1, {255, 255, 255, 255});
    auto& label = f.Label("One", 0, 200, 200, 40);
    f.scene.Load();
    Canvas::ForceUpdateCanvases(f.scene);
    EXPECT_TRUE(f.renderer.Render(f.scene));
    EXPECT_FALSE(f.renderer.Render(f.scene));
    f.scene.Frame(1 / 60.0f);
    EXPECT_FALSE(f.renderer.Render(f.scene));  // a frame where nothing changed

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The changes are applied in order to one scene and add up, so each must alter something
    // compared with the case before it. "Shown" relies on "hidden", and the last colour check on
    // the first two.
    const std::vector<Case> cases = {
        {"colour", [&] { image.color.g = 0.5f; }},
        {"material colour",
         [&] {
             image.material().SetColor("_Color", {0.5f, 1, 1, 1});
         }},
        {"text", [&] { label.text = "Two"; }},
        {"font size", [&] { label.fontSize = 30; }},
        {"moved",
         [&] {
             ui::RectOf(image.object()).anchoredPosition =
                 ui::RectOf(image.object()).anchoredPosition + Vector2{1, 0};
         }},
        {"new texture with the same pixels",
         [&] {
             // Equal bytes in a new texture object still count as a change; the contents are not
             // what decides.
             image.sprite = SpriteOf(1, 1, {255, 255, 255, 255});
         }},
        {"hidden", [&] { image.object().SetActive(false); }},
        {"shown", [&] { image.object().SetActive(true); }},
        {"scale", [&] { f.renderer.SetScale(2); }},
        {"invalidated", [&] { f.renderer.Invalidate(); }},
    };
    for (const auto& c : cases) {
        c.change();
        // The first call must notice the change with no forced layout before it, and the second
        // must find nothing left to draw, which shows that the change was taken into the retained
        // state.
        EXPECT_TRUE(f.renderer.Render(f.scene)) << c.what;
        EXPECT_FALSE(f.renderer.Render(f.scene)) << c.what;
    }
    EXPECT_TRUE(Near(f.At(50, 50), {128, 128, 0, 255}));  // (1, 0.5, 0) x (0.5, 1, 1)
}

TEST(SceneRenderer, TheLastDrawingNeverShowsThrough) {
    Fixture f(1);
    auto& square = f.Box(0, 0, 100, 100, {1, 0, 0, 1});
    auto& veil = f.Box(0, 0, 390, 844, {1, 1, 1, 1});
    // The veil was created after the square and would cover it; as first sibling it is drawn
    // beneath.
    veil.object().SetAsFirstSibling();  // the background
    f.Draw();
    EXPECT_EQ(f.At(50, 50), kRed);
    EXPECT_EQ(f.At(200, 200), kWhite);
    square.object().SetActive(false);
    // Half-white over cleared black is 128 everywhere. Over the old picture it would give (255,
    // 128, 128) where the square was and plain white elsewhere.
    veil.color.a = 0.5f;  // a see-through background: the buffer is cleared first
    f.Draw();
    EXPECT_TRUE(Near(f.At(50, 50), {128, 128, 128, 255}));
    EXPECT_TRUE(Near(f.At(200, 200), {128, 128, 128, 255}));
}

TEST(SceneRenderer, ItemsOutsideTheirViewportAreNotDrawn) {
    Fixture f(1);
    auto& view = f.Rect("view", 0, 100, 390, 200);
    view.AddComponent<RectMask2D>();
    auto& scroll = view.AddComponent<ScrollRect>();
    auto& content = ui::CreateRect(f.scene, "content", &view);
    auto& crt = ui::RectOf(content);
    // Anchored to the view's top edge with the pivot there too, the content hangs down from it, as
    // wide as the view and 5000 points high.
    crt.anchorMin = {0, 1};
    crt.anchorMax = {1, 1};
    crt.pivot = {0.5f, 1};
    crt.sizeDelta = {0, 5000};
    scroll.content = &crt;
    for (int i = 0; i < 100; ++i) f.Box(0, i * 50.0f, 390, 40, {0, 1, 0, 1}, &content);
    f.Draw();
    // The view shows 200 points of content. The row at 200 begins exactly at its end and is not
    // counted.
    EXPECT_EQ(f.renderer.stats().drawn, 4u);  // rows at 0, 50, 100, 150 of the content
    EXPECT_EQ(f.Ink(0, 0, 390, 100), 0);
    EXPECT_EQ(f.Ink(0, 300, 390, 544), 0);
    // The view now shows content from 25 to 225: the rows at 0 to 150 still reach into it and the
    // one at 200 has come in, which makes five. The count starts afresh with each drawing.
    scroll.ScrollBy({0, 25});
    f.renderer.Invalidate();  // a whole drawing, not the retained one moved
    f.Draw();
    EXPECT_EQ(f.renderer.stats().drawn, 5u);
    EXPECT_EQ(f.At(10, 105), kGreen);  // row 0 is now at -25 .. 15
}

// ChildWorldRect works down from a parent's rect, while WorldRect answers for an object by itself;
// the two have to agree. Uneven scales, off-centre pivots, stretched anchors and offsets are mixed
// so that a term left out shows up.
TEST(SceneRenderer, TopDownRectsAgreeWithWorldRects) {
    Scene scene;
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    auto& a = ui::CreateRectAt(scene, "a", &canvas, 30, 40, 200, 300);
    ui::RectOf(a).localScale = {0.5f, 2};
    auto& b = ui::CreateRect(scene, "b", &a);
    auto& brt = ui::RectOf(b);
    brt.anchorMin = {0.1f, 0.2f};
    brt.anchorMax = {0.9f, 0.7f};
    brt.pivot = {0.3f, 0.8f};
    brt.sizeDelta = {-10, 20};
    brt.anchoredPosition = {7, -3};
    brt.localScale = {1.5f, 0.75f};
    auto& c = ui::CreateRect(scene, "c", &b);
    ui::RectOf(c).anchoredPosition = {11, 13};

    // The scale passed in is the one accumulated down to the parent, without the object's own.
    auto down = [](SceneObject& o, Rect parent, Vector2 scale) {
        return SceneRenderer::ChildWorldRect(ui::RectOf(o), parent, scale);
    };
    const Rect cw = ui::RectOf(canvas).WorldRect();
    const Rect aw = down(a, down(canvas, {}, {1, 1}), {1, 1});
    const Rect bw = down(b, aw, {0.5f, 2});
    // The scales of a and b multiplied: 0.5 x 1.5 = 0.75 across and 2 x 0.75 = 1.5 down.
    const Rect ccw = down(c, bw, {0.75f, 1.5f});
    EXPECT_EQ(down(canvas, {}, {1, 1}), cw);
    for (auto [got, want] :
         {std::pair{aw, ui::RectOf(a).WorldRect()}, std::pair{bw, ui::RectOf(b).WorldRect()},
          std::pair{ccw, ui::RectOf(c).WorldRect()}}) {
        EXPECT_NEAR(got.x, want.x, 1e-3);
        EXPECT_NEAR(got.y, want.y, 1e-3);
        EXPECT_NEAR(got.width, want.width, 1e-3);
        EXPECT_NEAR(got.height, want.height, 1e-3);
    }
}

TEST(SceneRenderer, WritesAPngOfTheBuffer) {
    Fixture f(2);
    f.Box(0, 0, 100, 100, {1, 0, 0, 1});
    f.Draw();
    const auto file = std::filesystem::temp_directory_path() /
                      ("kavlo-render-" +
                       std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".png");
    f.renderer.WritePng(file);
    std::ifstream in(file, std::ios::binary);
    // A PNG starts with an 8-byte signature, then the length and name of its first chunk, 4 bytes
    // each. Width and height follow at bytes 16 and 20, so 24 bytes are enough to check the size.
    std::vector<unsigned char> head(24);
    in.read(reinterpret_cast<char*>(head.data()), 24);
    ASSERT_EQ(in.gcount(), 24);
    EXPECT_EQ(std::string(head.begin() + 1, head.begin() + 4), "PNG");
    auto be32 = [&](int at) {
        // PNG numbers have their highest byte first. The bytes must be unsigned: 1688 is 0x0698,
        // and 0x98 in a signed char would turn negative and spoil the sum.
        return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3];
    };
    EXPECT_EQ(be32(16), 780);
    EXPECT_EQ(be32(20), 1688);
    std::filesystem::remove(file);
    // A file that cannot be opened has to be reported by an exception, so a caller does not take a
    // missing picture for a written one.
    EXPECT_THROW(f.renderer.WritePng("/nonexistent-folder/x.png"), std::runtime_error);
}

}  // namespace
}  // namespace kavlo
