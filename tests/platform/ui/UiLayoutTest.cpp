/*
 * Builds small UI scenes in code and checks where layout puts their rectangles and what pointer
 * input does to them. A test usually creates objects, calls Load, runs Canvas::ForceUpdateCanvases
 * so the rectangles are final, then acts through PointerInput or the component and reads the
 * result back. World coordinates have y growing upward on a 390 x 844 canvas, while CreateRectAt
 * takes its offsets from the top-left, so expected y values are worked out as 844 minus an offset.
 * The scrolling and click tests share one grid fixture; the fitter, list, page and toggle tests
 * build their own scenes.
 */
#include <gtest/gtest.h>

#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/HorizontalScrollSnap.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/PointerInput.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {
namespace {

// A canvas with "View" (a 390 x 600 area below a 100-point header) holding a vertical scroll view
// whose content is a 3-column grid of 100 x 150 tiles that fits its height to the tiles.
struct GridFixture {
    Scene scene;
    SceneObject* canvas;
    SceneObject* view;
    SceneObject* content;
    ScrollRect* scroll;
    // Filled in creation order, so the index is also the number a click records. With three
    // columns tile i sits in row i / 3, column i % 3: tile 4 in row 1, column 1, tile 15 in row 5,
    // column 0.
    std::vector<SceneObject*> tiles;
    std::vector<int> clicks;

    explicit GridFixture(int count) {
        canvas = &ui::CreateCanvas(scene, "Canvas");
        view = &ui::CreateRectAt(scene, "View", canvas, 0, 100, 390, 600);
        view->AddComponent<Image>();
        view->AddComponent<RectMask2D>();
        scroll = &view->AddComponent<ScrollRect>();
        scroll->horizontal = false;
        content = &ui::CreateRect(scene, "Content", view);
        auto& crt = ui::RectOf(*content);
        // Stretched across the view's width and pinned to its top edge. With the pivot at the top
        // too, the height set by the fitter extends downward and the first row stays at the top of
        // the view.
        crt.anchorMin = {0, 1};
        crt.anchorMax = {1, 1};
        crt.pivot = {0.5f, 1};
        crt.sizeDelta = {0, 0};
        auto& grid = content->AddComponent<GridLayoutGroup>();
        grid.cellSize = {100, 150};
        // Tiles repeat every 100 + 20 = 120 points across and 150 + 10 = 160 points down. The
        // padding lists left and right before top and bottom. A full row takes 15 + 3 * 100 + 2 *
        // 20 + 15 = 370 points, which fits the 390-point view.
        grid.spacing = {20, 10};
        grid.padding = {15, 15, 10, 10};
        grid.constraint = GridLayoutGroup::Constraint::FixedColumnCount;
        grid.constraintCount = 3;
        auto& fitter = content->AddComponent<ContentSizeFitter>();
        fitter.verticalFit = ContentSizeFitter::FitMode::PreferredSize;
        scroll->content = &crt;
        scroll->viewport = &ui::RectOf(*view);
        for (int i = 0; i < count; ++i) {
            auto& tile = ui::CreateRect(scene, "tile" + std::to_string(i), content);
            tile.AddComponent<Image>();
            auto& button = tile.AddComponent<Button>();
            // The listener keeps the fixture's address, so a fixture must stay where it was built:
            // a copy's tiles would still report to the original's list.
            button.onClick.AddListener([this, i] { clicks.push_back(i); });
            tiles.push_back(&tile);
        }
        scene.Load();
        Canvas::ForceUpdateCanvases(scene);
    }
};

TEST(UiLayout, GridInsideAScrollViewInsideViewHasTheRightWorldCorners) {
    GridFixture f(7);
    // View: from y = 844 - 100 - 600 = 144 to 744.
    EXPECT_EQ(ui::RectOf(*f.view).WorldRect(), (Rect{0, 144, 390, 600}));
    // Content: 3 rows: 10 + 3*150 + 2*10 + 10 = 490 high, top at the view's top.
    EXPECT_EQ(ui::RectOf(*f.content).WorldRect(), (Rect{0, 254, 390, 490}));
    std::array<Vector3, 4> c;
    ui::RectOf(*f.tiles[4]).GetWorldCorners(c);  // row 1, column 1
    // The corners run from bottom-left through top-left and top-right to bottom-right. For tile 4
    // that gives x from 135 to 235 and y from 424 to 574.
    EXPECT_FLOAT_EQ(c[0].x, 15 + 120);
    EXPECT_FLOAT_EQ(c[0].y, 744 - 10 - 160 - 150);
    EXPECT_FLOAT_EQ(c[1].y, 744 - 10 - 160);
    EXPECT_FLOAT_EQ(c[2].x, 15 + 120 + 100);
    EXPECT_FLOAT_EQ(c[3].x, 235);
    EXPECT_FLOAT_EQ(c[3].y, c[0].y);
}

TEST(UiLayout, WheelAndDragScrollTheContentWithinRange) {
    GridFixture f(30);  // 10 rows: 10 + 1500 + 90 + 10 = 1610 high
    PointerInput input(f.scene);
    const Vector2 middle = ui::CenterOf(*f.view);
    // The vertical position is 1 with the content's top in view and 0 with its bottom in view, so
    // scrolling down lowers it.
    EXPECT_FLOAT_EQ(f.scroll->normalizedPosition().y, 1);
    ASSERT_TRUE(input.Wheel(middle, -2));  // two steps down
    // Negative wheel steps move the content up, which reveals lower rows. Two steps shift it by 80
    // points, 40 for each step.
    EXPECT_FLOAT_EQ(ui::RectOf(*f.content).WorldRect().yMax(), 744 + 80);
    input.Drag(middle, middle + Vector2{50, 100000});
    // The content is 1610 high in a 600-point view, so it can travel 1010 points. The drag asks
    // for far more and stops where the content's bottom meets the view's bottom at y = 144.
    EXPECT_FLOAT_EQ(ui::RectOf(*f.content).WorldRect().y, 144) << "clamped at the bottom";
    EXPECT_FLOAT_EQ(ui::RectOf(*f.content).WorldRect().x, 0) << "horizontal movement is off";
    EXPECT_FLOAT_EQ(f.scroll->normalizedPosition().y, 0);
    ASSERT_TRUE(input.Wheel(middle, 1000));
    EXPECT_FLOAT_EQ(ui::RectOf(*f.content).WorldRect().yMax(), 744) << "clamped at the top";
}

TEST(UiLayout, ClicksReachTheTileUnderThePointOnlyInsideTheViewport) {
    GridFixture f(30);
    PointerInput input(f.scene);
    EXPECT_TRUE(input.Click(ui::CenterOf(*f.tiles[4])));
    EXPECT_EQ(f.clicks, std::vector<int>{4});
    // Tile 15 (row 5) lies below the viewport: its rectangle is clipped away.
    const Vector2 hidden = ui::CenterOf(*f.tiles[15]);
    // Guards the check below: row 5 has its top at 744 - 10 - 5 * 160 = -66, so the tile's centre
    // is at -141. If a layout change brought it into view, the click would prove nothing about
    // clipping.
    ASSERT_LT(hidden.y, 144);
    EXPECT_FALSE(input.Click(hidden));
    EXPECT_EQ(f.clicks, std::vector<int>{4});
    // A tile in front (a later sibling at the top level) takes the click.
    auto& overlay = ui::CreateCanvas(f.scene, "Overlay", 1);
    auto& blocker = ui::CreateStretched(f.scene, "blocker", &overlay);
    blocker.AddComponent<Image>();
    Canvas::ForceUpdateCanvases(f.scene);
    // The blocker has an image but no button, so it stops the click without handling it, and Click
    // returns false rather than passing the point on to tile 4.
    EXPECT_FALSE(input.Click(ui::CenterOf(*f.tiles[4])));
    blocker.SetActive(false);
    EXPECT_TRUE(input.Click(ui::CenterOf(*f.tiles[4])));
}

// Notes its steps; its click handler throws when asked to.
class Panel : public ComponentBase<Panel> {
  public:
    // Borrowed from the test. It must be set before the object first becomes active, because Awake
    // and OnEnable use it without a null check.
    std::vector<std::string>* steps = nullptr;
    void Awake() override { steps->push_back("panel.Awake"); }
    void OnEnable() override { steps->push_back("panel.OnEnable"); }
    void Explode() { throw std::runtime_error("no such story"); }
};

TEST(UiLayout, ClickHandlersRunInsideTheFaultBoundaryAndTheirTreeChangesWaitForThem) {
    GridFixture f(3);
    std::vector<std::string> steps;
    auto& panelObject = ui::CreateRect(f.scene, "Panel", f.canvas);
    // Switched off before the component is added, so Awake has not run when steps is assigned. The
    // first activation then happens inside the click handler, which is the case under test.
    panelObject.SetActive(false);
    auto& panel = panelObject.AddComponent<Panel>();
    panel.steps = &steps;
    f.tiles[0]->GetComponent<Button>()->onClick.AddListener([&] {
        panelObject.SetActive(true);
        steps.push_back("handler done");
    });
    f.tiles[1]->GetComponent<Button>()->onClick.AddListener(&panel, &Panel::Explode);
    PointerInput input(f.scene);

    EXPECT_TRUE(input.Click(ui::CenterOf(*f.tiles[0])));
    // The handler activates the panel before it notes its own step, yet its step comes first: the
    // activation callbacks are held back until the handler has returned.
    EXPECT_EQ(steps, (std::vector<std::string>{"handler done", "panel.Awake", "panel.OnEnable"}));

    // Has to exist before the click so that it catches the error logged during it. The click still
    // counts as handled although a listener threw.
    LogRecorder recorded;
    EXPECT_TRUE(input.Click(ui::CenterOf(*f.tiles[1])));
    EXPECT_EQ(recorded.Texts(LogLevel::Error),
              std::vector<std::string>{
                  "An event handler of Panel on Canvas/Panel failed: no such story"});
    EXPECT_TRUE(input.Click(ui::CenterOf(*f.tiles[2])));
    EXPECT_EQ(f.clicks, (std::vector<int>{0, 1, 2})) << "the other listeners still ran";
}

TEST(UiLayout, AListDestroyedInTheMiddleOfADragEndsTheDrag) {
    GridFixture f(30);
    PointerInput input(f.scene);
    int moves = 0;
    f.scroll->onValueChanged.AddListener([&](Vector2) { ++moves; });
    const Vector2 middle = ui::CenterOf(*f.view);
    input.BeginDrag(middle);
    // Moves the content up by 40 points, well inside its 1010-point range, so the position really
    // changes and the listener is called once.
    input.DragTo(middle + Vector2{0, 40});
    EXPECT_EQ(moves, 1);
    f.scene.Destroy(*f.view);  // the section is rebuilt while the finger is down
    // From here on the fixture's view and scroll pointers must not be used. The test goes on with
    // only the point computed earlier and its own counter, which stays at 1 if no further move
    // reaches the list.
    f.scene.Frame(1 / 60.0f);  // the list is freed at the end of the frame
    input.DragTo(middle + Vector2{0, 80});
    input.EndDrag(middle + Vector2{0, 120});
    EXPECT_EQ(moves, 1);
    // The next drag starts afresh on whatever is under the point.
    input.Drag(middle, middle + Vector2{0, 40});
    EXPECT_EQ(moves, 1);
}

TEST(UiLayout, AspectRatioFitterEnvelopesItsParent) {
    Scene scene;
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    auto& frame = ui::CreateRectAt(scene, "frame", &canvas, 0, 0, 200, 100);
    auto& picture = ui::CreateRect(scene, "picture", &frame);
    auto& fitter = picture.AddComponent<AspectRatioFitter>();
    fitter.aspectMode = AspectRatioFitter::AspectMode::EnvelopeParent;
    fitter.aspectRatio = 1.0f;  // square picture in a wide frame
    scene.Load();
    Canvas::ForceUpdateCanvases(scene);
    // A square that covers a 200 x 100 frame must match the longer side, giving 200 x 200. Fitting
    // inside matches the shorter side, giving 100 x 100 after the mode change and another update.
    EXPECT_EQ(ui::RectOf(picture).rect().width, 200);
    EXPECT_EQ(ui::RectOf(picture).rect().height, 200);
    fitter.aspectMode = AspectRatioFitter::AspectMode::FitInParent;
    Canvas::ForceUpdateCanvases(scene);
    EXPECT_EQ(ui::RectOf(picture).rect().width, 100);
    EXPECT_EQ(ui::RectOf(picture).rect().height, 100);
}

TEST(UiLayout, HorizontalListFitsItsWidthToItsTiles) {
    Scene scene;
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    auto& row = ui::CreateRect(scene, "row", &canvas);
    ui::RectOf(row).pivot = {0, 1};  // grows to the right
    // The starting width of 50 is replaced by the fitter. With the pivot on the left edge, the row
    // widens to 536 points while its left side stays at x = 0.
    ui::RectOf(row).PlaceFromTopLeft(0, 0, 50, 200);
    auto& h = row.AddComponent<HorizontalLayoutGroup>();
    h.spacing = 8;
    h.padding = {16, 16, 0, 0};
    row.AddComponent<ContentSizeFitter>().horizontalFit = ContentSizeFitter::FitMode::PreferredSize;
    for (int i = 0; i < 4; ++i) ui::CreateRectAt(scene, "t", &row, 0, 0, 120, 180);
    auto& hiddenTile = ui::CreateRectAt(scene, "hidden", &row, 0, 0, 120, 180);
    hiddenTile.SetActive(false);
    scene.Load();
    Canvas::ForceUpdateCanvases(scene);
    EXPECT_FLOAT_EQ(ui::RectOf(row).rect().width, 16 + 4 * 120 + 3 * 8 + 16)
        << "inactive children take no room";
    // Each tile advances the next by 120 + 8 = 128 points, so the third one starts at 16 + 256 =
    // 272.
    EXPECT_FLOAT_EQ(ui::RectOf(*row.child(2)).WorldRect().x, 16 + 2 * 128);
}

TEST(UiLayout, PageViewGoesToPagesWrapsAndHighlightsItsPoint) {
    Scene scene;
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    auto& slider = ui::CreateRectAt(scene, "slider", &canvas, 0, 0, 390, 220);
    slider.AddComponent<Image>();
    auto& scroll = slider.AddComponent<ScrollRect>();
    auto& content = ui::CreateRect(scene, "content", &slider);
    scroll.content = &ui::RectOf(content);
    auto& snap = slider.AddComponent<HorizontalScrollSnap>();
    auto& infinite = slider.AddComponent<InfiniteScroll>();
    // Kept off while the pages and points are added and the scene loads, so that it is switched on
    // with all five in place.
    snap.SetEnabled(false);
    auto& points = ui::CreateRect(scene, "points", &canvas);
    snap.pagination = &points;
    for (int i = 0; i < 5; ++i) {
        ui::CreateRect(scene, "page", &content);
        ui::CreateRect(scene, "point", &points).AddComponent<Image>();
    }
    scene.Load();
    snap.SetEnabled(true);
    EXPECT_EQ(snap.ChildObjects().size(), 5u);
    EXPECT_EQ(snap.CurrentPage(), 0);
    EXPECT_FLOAT_EQ(points.child(0)->GetComponent<Image>()->color.a, 1);
    EXPECT_FLOAT_EQ(points.child(1)->GetComponent<Image>()->color.a, 0.35f);
    snap.GoToScreen(4);
    EXPECT_EQ(snap.CurrentPage(), 4);
    snap.GoToScreen(5);
    EXPECT_EQ(snap.CurrentPage(), 4) << "kept in range before the infinite scroll is set up";
    infinite.Init();
    // The same request that stopped at page 4 now wraps round to page 0, because Init has set up
    // the endless mode.
    snap.GoToScreen(5);
    EXPECT_EQ(snap.CurrentPage(), 0);
    snap.GoToScreen(2);
    // The page number changes at once, but the content travels over the following frames. 120
    // frames of 1/60 s give it two seconds to come to rest.
    for (int i = 0; i < 120; ++i) scene.Frame(1 / 60.0f);
    EXPECT_FLOAT_EQ(ui::RectOf(*content.child(2)).WorldRect().x, 0) << "page 2 rests in view";
    PointerInput input(scene);
    // The swipe covers 150 points, less than half of the 390-point page, and is still enough to
    // turn it.
    input.Drag(ui::CenterOf(slider), ui::CenterOf(slider) - Vector2{150, 0});
    EXPECT_EQ(snap.CurrentPage(), 3) << "a swipe to the left goes to the next page";
}

TEST(UiLayout, ToggleFiresOnChangeAndShowsItsMark) {
    Scene scene;
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    auto& t = ui::CreateRectAt(scene, "toggle", &canvas, 10, 10, 40, 40);
    t.AddComponent<Image>();
    auto& toggle = t.AddComponent<Toggle>();
    auto& mark = ui::CreateStretched(scene, "mark", &t);
    toggle.graphic = &mark;
    std::vector<bool> values;
    toggle.onValueChanged.AddListener([&](bool v) { values.push_back(v); });
    scene.Load();
    // Sets a known starting state with the listener already attached. The recorded values must
    // begin with the click's true, so this call may not add one.
    toggle.SetIsOnWithoutNotify(false);
    PointerInput input(scene);
    Canvas::ForceUpdateCanvases(scene);
    EXPECT_TRUE(input.Click(ui::CenterOf(t)));
    EXPECT_TRUE(toggle.isOn());
    EXPECT_TRUE(mark.activeSelf());
    toggle.SetIsOn(true);  // no change, no event
    toggle.SetIsOn(false);
    EXPECT_EQ(values, (std::vector<bool>{true, false}));
    EXPECT_FALSE(mark.activeSelf());
}

}  // namespace
}  // namespace kavlo
