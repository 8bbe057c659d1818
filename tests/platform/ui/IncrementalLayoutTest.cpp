/*
 * Checks that laying out only what a change marked ends in the same layout as full passes over the
 * canvas. A test builds a settled Home, usually alters it, lets a frame or ForceUpdateCanvases lay
 * it out, and then looks at two things: fingerprints and sizes show where the rectangles ended up,
 * and the counting text measurer shows how much work that took. The counters run from construction
 * on, so a test that reads them resets them first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/LayoutPass.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {
namespace {

using Fit = ContentSizeFitter::FitMode;

// A home-like screen: a vertical scroll view whose content is a column of sections (fitted to
// their height), each a header text that wraps and fits its height over a sideways row of tiles
// (fitted to its width); a tile is a picture over a name. Texts are measured by a counter, so a
// test sees which texts a layout measured.
struct Home {
    Scene scene;
    // Plain pointers to objects that the ui:: calls make in the scene; they are good only while
    // the scene holds the object.
    SceneObject* canvas;
    SceneObject* view;
    SceneObject* column;
    ScrollRect* scroll;
    std::vector<SceneObject*> sections;
    std::map<const void*, int> measured;  // text address (by its string) -> calls
    int measures = 0;

    explicit Home(int sectionCount, int tilesPerSection) {
        RunContext context;
        // The callback keeps a pointer to this Home, so a Home has to stay where it was built; the
        // tests make it a local and pass it by reference.
        context.measurer = [this](const std::string& text, float fontSize, bool, float wrap) {
            ++measures;
            // Counted by address because the words repeat: each section has its own "Story 0".
            // This relies on the measurer being handed the text's own string and not a copy.
            ++measured[&text];
            const float advance = fontSize * 0.5f;
            const float width = advance * static_cast<float>(text.size());
            // Rounds up to whole lines. At font size 20, 120 letters are 1200 wide; wrapped at 390
            // that is (1200 + 389) / 390 = 4.07, cut to 4 lines. An empty text gives 0 here and is
            // raised to one line below.
            const int lines = wrap > 0 ? static_cast<int>((width + wrap - 1) / wrap) : 1;
            return TextMeasure{wrap > 0 ? std::min(width, wrap) : width,
                               static_cast<float>(std::max(1, lines)) * fontSize};
        };
        scene.SetContext(context);
        canvas = &ui::CreateCanvas(scene, "Canvas");
        view = &ui::CreateRectAt(scene, "View", canvas, 0, 44, 390, 800);
        scroll = &view->AddComponent<ScrollRect>();
        scroll->horizontal = false;
        column = &ui::CreateRect(scene, "Column", view);
        auto& crt = ui::RectOf(*column);
        // Anchored to the view's top edge across its full width, with the pivot at the top, so a
        // growing column extends downwards. Its height is left to the fitter below.
        crt.anchorMin = {0, 1};
        crt.anchorMax = {1, 1};
        crt.pivot = {0.5f, 1};
        crt.sizeDelta = {0, 0};
        auto& group = column->AddComponent<VerticalLayoutGroup>();
        group.childControlWidth = true;
        group.childControlHeight = true;
        group.childForceExpandWidth = true;
        group.spacing = 10;
        column->AddComponent<ContentSizeFitter>().verticalFit = Fit::PreferredSize;
        scroll->content = &crt;
        for (int s = 0; s < sectionCount; ++s) AddSection(s, tilesPerSection);
        // Loaded and settled here, so a test starts with nothing marked and what it sees
        // afterwards comes from its own change.
        scene.Load();
        Canvas::ForceUpdateCanvases(scene);
    }

    void AddSection(int s, int tiles) {
        auto& section = ui::CreateRect(scene, "Section" + std::to_string(s), column);
        // The section sets its children's heights; their widths are their own (the row fits
        // its tiles).
        auto& sg = section.AddComponent<VerticalLayoutGroup>();
        sg.childControlHeight = true;
        section.AddComponent<ContentSizeFitter>().verticalFit = Fit::PreferredSize;
        auto& header = ui::CreateRectAt(scene, "Header", &section, 0, 0, 390, 20);
        header.AddComponent<Text>().text = "Section " + std::to_string(s);
        auto& row = ui::CreateRect(scene, "Row", &section);
        auto& rg = row.AddComponent<HorizontalLayoutGroup>();
        rg.childControlWidth = true;
        rg.childControlHeight = true;
        rg.spacing = 8;
        row.AddComponent<ContentSizeFitter>().horizontalFit = Fit::PreferredSize;
        // Tiles are 100 wide with gaps of 8, so five of them make a row of 5 * 100 + 4 * 8 = 532,
        // wider than the 390 of the view.
        for (int t = 0; t < tiles; ++t) {
            auto& tile = ui::CreateRect(scene, "Tile" + std::to_string(t), &row);
            auto& le = tile.AddComponent<LayoutElement>();
            le.preferredWidth = 100;
            le.preferredHeight = 160;
            tile.AddComponent<Image>();
            auto& name = ui::CreateRectAt(scene, "Name", &tile, 0, 140, 100, 20);
            name.AddComponent<Text>().text = "Story " + std::to_string(t);
        }
        sections.push_back(&section);
    }

    // These lookups dereference what they find, so the section and the child must exist. TileOf
    // goes by position in the row, so the same index can mean another tile once one was moved or
    // destroyed.
    Text& HeaderOf(int s) { return *sections[s]->FindChild("Header")->GetComponent<Text>(); }
    SceneObject& RowOf(int s) { return *sections[s]->FindChild("Row"); }
    SceneObject& TileOf(int s, int t) { return *RowOf(s).child(static_cast<size_t>(t)); }
    float ColumnHeight() { return ui::RectOf(*column).rect().height; }
    int MeasuresOf(const Text& text) {
        // Looks up the address the measurer stored; zero means the text was not measured since the
        // map was last cleared.
        auto it = measured.find(&text.text.value());
        return it == measured.end() ? 0 : it->second;
    }
};

// The layout that full passes over the canvas reach from here: equal to the incremental one when
// nothing it should have done again was left out.
void ExpectSameAsFullPasses(Home& h, const std::string& what) {
    // Taken before the passes, which overwrite the layout. Several are run because fitters nest
    // three deep, and an outer one can need a further pass after an inner one changed its size.
    const uint64_t incremental = LayoutPass::Fingerprint(*h.canvas);
    for (int i = 0; i < 4; ++i) LayoutPass::Run(*h.canvas);
    EXPECT_EQ(LayoutPass::Fingerprint(*h.canvas), incremental) << what;
}

// Every cached world rectangle against one computed afresh.
void ExpectFreshWorldRects(Home& h, const std::string& what) {
    std::vector<std::pair<RectTransform*, Rect>> cached;
    std::function<void(SceneObject&)> collect = [&](SceneObject& o) {
        if (auto* rt = o.GetComponent<RectTransform>()) cached.emplace_back(rt, rt->WorldRect());
        o.ForEachLiveChild(collect);
    };
    collect(*h.canvas);
    // Dropped only after the whole tree was read; otherwise both sides of the comparison would be
    // fresh and a stale rectangle would go unnoticed.
    h.canvas->DropCachedFrames();
    for (auto& [rt, rect] : cached)
        EXPECT_EQ(rt->WorldRect(), rect) << what << ": " << rt->object().path();
}

TEST(IncrementalLayout, AFrameWithNothingChangedMeasuresAndMovesNothing) {
    Home h(6, 5);
    const uint64_t before = LayoutPass::Fingerprint(*h.canvas);
    h.measures = 0;
    EXPECT_FALSE(Canvas::NeedsLayout(h.scene));
    h.scene.Frame(1 / 60.0f);
    // SettleCanvases returns the number of passes it ran, so 0 means the frame before it left no
    // work.
    EXPECT_EQ(Canvas::SettleCanvases(h.scene), 0) << "nothing left marked";
    EXPECT_EQ(h.measures, 0);
    EXPECT_EQ(LayoutPass::Fingerprint(*h.canvas), before);
}

// A text whose measuring is put off (it lies far from the view) keeps its size through layouts,
// also forced ones, and is measured once its owner clears the flag.
TEST(IncrementalLayout, ADeferredTextIsMeasuredOnlyOnceTheDeferralEnds) {
    Home h(3, 2);
    Text& header = h.HeaderOf(1);
    const float height = ui::RectOf(header.object()).rect().height;
    header.measureDeferred = true;
    header.text = "A title long enough to wrap onto a second line at this width, and a third";
    // Cleared before both the update and the direct full pass, so a measurement made by either
    // would show.
    h.measured.clear();
    Canvas::ForceUpdateCanvases(h.scene);
    LayoutPass::Run(*h.canvas);
    EXPECT_EQ(h.MeasuresOf(header), 0);
    EXPECT_EQ(ui::RectOf(header.object()).rect().height, height);
    // The text is not assigned again: ending the deferral has to be enough to bring the
    // measurement about.
    header.measureDeferred = false;
    Canvas::ForceUpdateCanvases(h.scene);
    EXPECT_GE(h.MeasuresOf(header), 1);
    EXPECT_GT(ui::RectOf(header.object()).rect().height, height) << "laid out at its measured size";
    ExpectSameAsFullPasses(h, "after the deferral");
}

TEST(IncrementalLayout, AChangeDeepInOneSectionLaysOutThatSectionOnlyAndMatchesAFullPass) {
    Home h(8, 6);
    const float before = h.ColumnHeight();
    h.measures = 0;
    h.measured.clear();
    // A header long enough to wrap onto a second line: its section grows, the column follows.
    Text& header = h.HeaderOf(3);
    // Each letter is half the font size wide, so 120 of them span 60 font sizes, which is more
    // than 390 for a font size above 6.5.
    header.text = std::string(120, 'x');
    // The assignment alone must mark the canvas, before a frame has run.
    EXPECT_TRUE(Canvas::NeedsLayout(h.scene));
    h.scene.Frame(1 / 60.0f);
    EXPECT_FALSE(Canvas::NeedsLayout(h.scene));
    EXPECT_GT(h.MeasuresOf(header), 0);
    EXPECT_EQ(h.MeasuresOf(h.HeaderOf(5)), 0) << "another section's header is not measured";
    EXPECT_EQ(h.MeasuresOf(*h.TileOf(3, 2).FindChild("Name")->GetComponent<Text>()), 0)
        << "the tiles of the changed section keep their layout";
    // 8 headers and 8 * 6 = 48 names make the 56. Fewer than 8 leaves room for the changed header
    // to be measured in several passes, but not for all the headers to be measured once.
    EXPECT_LT(h.measures, 8) << "a handful of texts, not the 56 of the screen";
    EXPECT_GT(h.ColumnHeight(), before);
    ExpectSameAsFullPasses(h, "after the header grew");
    ExpectFreshWorldRects(h, "after the header grew");
}

TEST(IncrementalLayout, AFitterChainSettlesInOneCall) {
    Home h(4, 3);
    // Three fitters nest above the row: row (width), section (height), column (height). A new
    // tile must reach all of them in one call.
    auto& extra = ui::CreateRect(h.scene, "Extra", &h.RowOf(2));
    auto& le = extra.AddComponent<LayoutElement>();
    le.preferredWidth = 100;
    le.preferredHeight = 400;  // taller than the others: the row, section and column grow
    // Still the old height: the tile is in the tree, but no layout has run since.
    const float before = h.ColumnHeight();
    Canvas::ForceUpdateCanvases(h.scene);
    EXPECT_FLOAT_EQ(ui::RectOf(h.RowOf(2)).rect().width, 4 * 100 + 3 * 8);
    EXPECT_FLOAT_EQ(ui::RectOf(h.RowOf(2)).rect().height, 400);
    // Only the row of section 2 grew, from 160 to 400, so the column gains exactly 240; headers
    // and gaps cancel out.
    EXPECT_FLOAT_EQ(h.ColumnHeight(), before + 400 - 160);
    EXPECT_EQ(Canvas::SettleCanvases(h.scene), 0) << "settled by the one call";
    ExpectSameAsFullPasses(h, "after a tile was added");
}

// Each change, then one settle, against full passes from the same state.
TEST(IncrementalLayout, TreeAndComponentChangesMarkWhatTheyAffect) {
    const std::vector<std::pair<std::string, std::function<void(Home&)>>> changes = {
        {"a section turned off", [](Home& h) { h.sections[1]->SetActive(false); }},
        {"a section turned off and on again",
         [](Home& h) {
             h.sections[1]->SetActive(false);
             // Settled while off, so switching back on is a change of its own and the section
             // returns with a header no layout has seen.
             Canvas::ForceUpdateCanvases(h.scene);
             h.HeaderOf(1).text = std::string(90, 'y');  // changed while off
             h.sections[1]->SetActive(true);
         }},
        {"a tile moved to another row", [](Home& h) { h.TileOf(0, 1).SetParent(&h.RowOf(2)); }},
        {"a tile moved to the front", [](Home& h) { h.TileOf(2, 2).SetAsFirstSibling(); }},
        {"a tile destroyed",
         [](Home& h) {
             h.scene.Destroy(h.TileOf(1, 0));
             h.scene.FlushDestroyed();
         }},
        {"a section cloned", [](Home& h) { h.scene.Clone(*h.sections[0], h.column); }},
        {"a layout element added",
         [](Home& h) {
             h.TileOf(0, 0).FindChild("Name")->AddComponent<LayoutElement>().preferredWidth = 300;
             h.RowOf(0).GetComponent<HorizontalLayoutGroup>()->childControlWidth = true;
         }},
        {"a fitter switched off",
         [](Home& h) { h.sections[2]->GetComponent<ContentSizeFitter>()->SetEnabled(false); }},
        {"a group's spacing",
         [](Home& h) { h.column->GetComponent<VerticalLayoutGroup>()->spacing = 30; }},
        {"a tile's preferred height",
         [](Home& h) { h.TileOf(3, 1).GetComponent<LayoutElement>()->preferredHeight = 260; }},
        {"a picture's sprite sizes a tile without a layout element",
         [](Home& h) {
             auto& tile = h.TileOf(1, 2);
             // Switched off because its preferred 100 x 160 would otherwise decide the tile's size
             // instead of the picture.
             tile.GetComponent<LayoutElement>()->SetEnabled(false);
             auto sprite = std::make_shared<Sprite>();
             sprite->textureWidth = 64;
             sprite->textureHeight = 90;
             tile.GetComponent<Image>()->sprite = sprite;
         }},
        {"the canvas resized",
         [](Home& h) {
             auto* canvas = h.canvas->GetComponent<Canvas>();
             canvas->width = 300;
             canvas->Fit();
             // The view was created 390 wide, so it is narrowed by hand to the new canvas width.
             ui::RectOf(*h.view).sizeDelta = {300, 800};
         }},
        {"the view scaled",
         [](Home& h) {
             // Scaling leaves the local sizes alone but moves the world rectangles of everything
             // below, which tests their cache.
             ui::RectOf(*h.view).localScale = {0.5f, 0.5f};
         }},
    };
    for (const auto& [what, change] : changes) {
        // A new Home for each change, so that no case builds on the one before.
        Home h(5, 4);
        change(h);
        Canvas::ForceUpdateCanvases(h.scene);
        // Checked first, while the tree is still as the single settle left it; the full passes may
        // move rectangles.
        ExpectFreshWorldRects(h, what);
        ExpectSameAsFullPasses(h, what);
    }
}

TEST(IncrementalLayout, ScrollingMovesTheContentWithoutLayingOutItsTiles) {
    Home h(10, 5);
    // There must be room to scroll: ten rows of 160 and nine gaps of 10 already make 1690, so
    // moving by 120 stays well within range.
    ASSERT_GT(h.ColumnHeight(), 800);
    const Rect tileBefore = ui::RectOf(h.TileOf(4, 1)).WorldRect();
    h.measures = 0;
    h.scroll->ScrollBy({0, 120});
    h.scene.Frame(1 / 60.0f);
    EXPECT_EQ(h.measures, 0);
    EXPECT_FLOAT_EQ(ui::RectOf(h.TileOf(4, 1)).WorldRect().y, tileBefore.y + 120)
        << "the cached world rectangle of a tile follows its content";
    // Moved by hand beyond the top: the frame's layout puts it back in range.
    ui::RectOf(*h.column).anchoredPosition = {0, -500};
    // The column's top now lies 500 below the view's top; the frame must bring the two edges
    // together again, without measuring a text.
    h.scene.Frame(1 / 60.0f);
    EXPECT_FLOAT_EQ(ui::RectOf(*h.column).WorldRect().yMax(),
                    ui::RectOf(*h.view).WorldRect().yMax());
    EXPECT_EQ(h.measures, 0);
    ExpectSameAsFullPasses(h, "after scrolling");
}

TEST(IncrementalLayout, ACloneOwnsItsFieldsAChangeToItLaysOutTheCloneNotTheOriginal) {
    Home h(2, 2);
    SceneObject& copy = h.scene.Clone(*h.sections[0], h.column);
    // The clone's first layout is done before the counters are cleared, so later counts come from
    // the header change alone.
    Canvas::ForceUpdateCanvases(h.scene);
    auto& copiedHeader = *copy.FindChild("Header")->GetComponent<Text>();
    const float originalHeight = ui::RectOf(*h.sections[0]).rect().height;
    h.measured.clear();
    copiedHeader.text = std::string(200, 'z');
    Canvas::ForceUpdateCanvases(h.scene);
    EXPECT_GT(h.MeasuresOf(copiedHeader), 0);
    EXPECT_EQ(h.MeasuresOf(h.HeaderOf(0)), 0);
    EXPECT_GT(ui::RectOf(copy).rect().height, originalHeight);
    EXPECT_FLOAT_EQ(ui::RectOf(*h.sections[0]).rect().height, originalHeight);
    ExpectSameAsFullPasses(h, "after the clone's header changed");
}

}  // namespace
}  // namespace kavlo
