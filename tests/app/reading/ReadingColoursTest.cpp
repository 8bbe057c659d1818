/*
 * Checks how the reading screen turns a chosen or stored colour theme into what is drawn, and what
 * it writes back to the preferences. The theme is three preferences: isDefault, bgColor and
 * textColor. Opening a document reads and applies them, and a tap on a swatch replaces them.
 * Outside the plain look the page tint is the background colour inverted, and the text colour goes
 * unchanged to the material of an overlay above the page. Values meant as stored input have to be
 * set before the document is opened.
 */
#include <gtest/gtest.h>

#include "ReadingRun.h"
#include "app/ui/ColorItem.h"
#include "app/util/Base64.h"
#include "app/util/PreferenceExtensions.h"
#include "platform/prefs/PreferenceStore.h"

namespace kavlo {
namespace {

using test::ReadingRun;

// Compared as text with what the preferences hold, so the tests also pin down the stored form and
// not just the colour.
constexpr const char* kWhite = "AAAAgD8AAIA/AACAPwAAgD8=";
constexpr const char* kBlack = "AAAAAAAAAAAAAAAAAAAAgD8=";

// With the ad settings off, no ad gets between the tap on a row and the reading screen.
DocumentMap QuietSettings() {
    return DocumentMap{{"episode_unlockAd", Value(false)},
                       {"showAdOnNovelStart", Value(false)},
                       {"showAdOnBackFromReading", Value(false)}};
}

// For colours that went through arithmetic, such as 1 - 0.2f, where the last bits may differ.
// Colours passed on unchanged are compared exactly.
void ExpectNear(Color actual, Color expected, const char* what) {
    EXPECT_NEAR(actual.r, expected.r, 1e-6) << what;
    EXPECT_NEAR(actual.g, expected.g, 1e-6) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-6) << what;
    EXPECT_NEAR(actual.a, expected.a, 1e-6) << what;
}

struct ColourRun : ReadingRun {
    ColourRun() { catalogue.Settings(QuietSettings()); }
    void Open() {
        // The PDF is put on the device first, so the document can be expected to be loaded as soon
        // as the row is opened, without waiting for a download.
        PutCachedPdf(EpisodeFile("s", 1), 5);
        OpenRow(StoryMap("s", 1), 0);
        ASSERT_TRUE(reading().DocumentLoaded());
    }
    SceneObject& Overlay() { return *reading().colorOverlay; }
    // Read from the material, not from the image's own colour, and readable while the overlay is
    // hidden.
    Color OverlayColour() { return Overlay().GetComponent<Image>()->material().GetColor("_Color"); }
    SceneObject& Palette() { return *reading().colorPallete; }
    ColorItem& Swatch(const char* name) {
        return *Child(Palette(), {name}).GetComponent<ColorItem>();
    }
    // The colour the current page's image is drawn with: the viewer's tint (clear: no image).
    Color PageColour() {
        // A page without an image gives the clear colour, so a comparison with the tint fails
        // instead of dereferencing null.
        const Image* page = viewer().PageImage(viewer().CurrentPageIndex());
        return page ? page->color : Color::Clear();
    }
};

TEST(ReadingColours, AFreshInstallShowsThePlainLookAndStoresIt) {
    ColourRun run;
    run.Start();
    for (const char* key : {"bgColor", "textColor", "isDefault"})
        EXPECT_FALSE(run.p.prefs->HasKey(key));
    run.Open();
    // The fallback -1 tells a missing key apart from a stored 0.
    EXPECT_EQ(run.p.prefs->GetInt("isDefault", -1), 1);
    EXPECT_EQ(run.p.prefs->GetString("bgColor"), kWhite);
    EXPECT_EQ(run.p.prefs->GetString("textColor"), kBlack);
    EXPECT_FALSE(run.Overlay().activeSelf());
    EXPECT_EQ(run.OverlayColour(), Color::Black()) << "set for the plain look too";
    EXPECT_EQ(run.viewer().PageTint(), Color::White());
    EXPECT_EQ(run.PageColour(), Color::White());
}

TEST(ReadingColours, PickingASwatchAppliesAndStoresItsTheme) {
    ColourRun run;
    run.Start();
    run.Open();
    ColorItem& swatch = run.Swatch("Night");
    // Colours set here make the expected numbers independent of those the scene gives this swatch.
    swatch.bgImage->color = {0.2f, 0.3f, 0.4f, 0.5f};
    swatch.fgImage->color = {0.9f, 0.8f, 0.7f, 1};
    run.reading().OnColorChange();
    ASSERT_TRUE(run.Palette().activeSelf());
    swatch.object().GetComponent<Button>()->Click();

    EXPECT_FALSE(run.Palette().activeSelf());
    EXPECT_TRUE(run.Overlay().activeSelf());
    EXPECT_EQ(run.OverlayColour(), (Color{0.9f, 0.8f, 0.7f, 1}));
    // One minus the background for each channel: 0.2, 0.3, 0.4 become 0.8, 0.7, 0.6. The alpha is
    // 1 although the background's is 0.5.
    ExpectNear(run.viewer().PageTint(), {0.8f, 0.7f, 0.6f, 1}, "tint");
    ExpectNear(run.PageColour(), {0.8f, 0.7f, 0.6f, 1}, "page");
    EXPECT_EQ(run.p.prefs->GetInt("isDefault", -1), 0);
    // The background is stored as picked, with its alpha of 0.5, and not as the inverted tint.
    EXPECT_EQ(PreferenceExtensions::GetColor(run.p.prefs.get(), "bgColor", Color::White()),
              (Color{0.2f, 0.3f, 0.4f, 0.5f}));
    EXPECT_EQ(PreferenceExtensions::GetColor(run.p.prefs.get(), "textColor", Color::White()),
              (Color{0.9f, 0.8f, 0.7f, 1}));

    // The next document opens in the same colours.
    run.reading().Back();
    run.OpenRow(ReadingRun::StoryMap("s", 1), 0);
    EXPECT_TRUE(run.Overlay().activeSelf());
    ExpectNear(run.PageColour(), {0.8f, 0.7f, 0.6f, 1}, "page after reopening");

    // The plain look.
    run.ReadingButton("ColorsButton").Click();
    run.Swatch("Paper").object().GetComponent<Button>()->Click();
    EXPECT_FALSE(run.Overlay().activeSelf());
    // The plain look is a case of its own: its stored background is white, which inverted would
    // give a black page, yet the tint is white.
    EXPECT_EQ(run.viewer().PageTint(), Color::White());
    EXPECT_EQ(run.p.prefs->GetInt("isDefault", -1), 1);
    EXPECT_EQ(run.p.prefs->GetString("bgColor"), kWhite);
}

TEST(ReadingColours, StoredValuesAsTheNextDocumentReadsThem) {
    const std::string kindOne =
        Base64::Encode({1, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f});
    const std::string threeFloats =
        Base64::Encode({0, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f});
    // One row holds the three stored preferences and what opening a document makes of them. In the
    // first, isDefault 2 does not count as the plain look, so the white background is inverted to
    // a black tint.
    const struct Case {
        const char* what;
        int isDefault;
        std::string bg, text;
        bool overlay;
        Color tint, overlayColour;
        // The exact list of error messages, in order; an empty one means that the value is taken
        // without an error, as with the text colour of three floats.
        std::vector<std::string> errors;
    } cases[] = {
        {"isDefault 2 reads as false", 2, kWhite, kWhite, true, {0, 0, 0, 1}, Color::White(), {}},
        {"a background with kind byte 1",
         0,
         kindOne,
         kWhite,
         true,
         Color::White(),
         Color::White(),
         {"bgColor is not a Float array"}},
        {"a text colour of three floats",
         0,
         kBlack,
         threeFloats,
         true,
         Color::White(),
         Color::Clear(),
         {}},
        {"a text colour that is no Base64",
         0,
         kBlack,
         "#ffffff",
         true,
         Color::White(),
         Color::Black(),
         {"The preference textColor holds no Base64 text; the default colour is used"}},
        {"a background of 16 bytes",
         1,
         Base64::Encode(std::vector<uint8_t>(16, 0)),
         kBlack,
         false,
         Color::White(),
         Color::Black(),
         {"Corrupt preference file for bgColor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new run for each case, because opening writes the preferences back and would change
        // the input of the next one.
        ColourRun run;
        run.p.prefs->SetInt("isDefault", c.isDefault);
        run.p.prefs->SetString("bgColor", c.bg);
        run.p.prefs->SetString("textColor", c.text);
        run.Start();
        // Started after the app is up, so only errors from opening the document are recorded.
        LogRecorder log;
        run.Open();
        EXPECT_EQ(run.Overlay().activeSelf(), c.overlay);
        ExpectNear(run.viewer().PageTint(), c.tint, "tint");
        EXPECT_EQ(run.OverlayColour(), c.overlayColour);
        EXPECT_EQ(log.Texts(LogLevel::Error), c.errors);
        // What was applied is written back in the stored form.
        EXPECT_EQ(run.p.prefs->GetString("bgColor").size(), 24u);
        // Base64 turns 17 bytes into 24 characters. The short text colours above, 13 bytes (20
        // characters) and "#ffffff", have therefore been replaced by a full value.
        EXPECT_EQ(run.p.prefs->GetString("textColor").size(), 24u);
    }
}

TEST(ReadingColours, ThePaletteToggleAndAPageTurnHideIt) {
    ColourRun run;
    run.Start();
    run.Open();
    EXPECT_FALSE(run.Palette().activeSelf());
    Button& colours = run.ReadingButton("ColorsButton");
    colours.Click();
    EXPECT_TRUE(run.Palette().activeSelf());
    colours.Click();
    EXPECT_FALSE(run.Palette().activeSelf()) << "twice leaves it as it was";
    colours.Click();
    // The key acts on its release, and the frame after it lets the page turn happen. The palette
    // was opened again just before, so there is something to hide.
    run.p.scene->ReleaseKey(Key::Right);
    run.Frames(1);
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 1);
    EXPECT_FALSE(run.Palette().activeSelf()) << "a page turn hides it";
}

}  // namespace
}  // namespace kavlo
