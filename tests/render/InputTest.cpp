#include <gtest/gtest.h>

#include <fstream>

#include "platform/scene/Scene.h"
#include "platform/tasks/TaskSystem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "render/CanvasViewport.h"
#include "render/HeadlessRunner.h"
#include "render/InputRouter.h"
#include "render/InputScript.h"
#include "render/SceneRenderer.h"
#include "render/WindowSizeStore.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

// Counts the keys the scene reads in its frames, as the screens poll them.
class KeyRecorder : public ComponentBase<KeyRecorder> {
  public:
    int back = 0;
    int right = 0;
    int pageDown = 0;
    void Update(float) override {
        if (scene().BackKeyReleasedThisFrame()) ++back;
        if (scene().KeyReleasedThisFrame(Key::Right)) ++right;
        if (scene().KeyReleasedThisFrame(Key::PageDown)) ++pageDown;
    }
};

// A button at the top (20, 40, 150 x 50 points from the top-left) and, below it, a list of
// forty 50-point rows in a 390 x 400 viewport from y = 200.
struct InputScene {
    Scene scene;
    SceneRenderer renderer;
    SceneObject* canvas = &ui::CreateCanvas(scene, "Canvas");
    ScrollRect* scroll = nullptr;
    RectTransform* content = nullptr;
    KeyRecorder* keys = nullptr;
    int clicks = 0;

    InputScene() {
        auto& button = ui::CreateRectAt(scene, "Button", canvas, 20, 40, 150, 50);
        button.AddComponent<Image>();
        button.AddComponent<Button>().onClick.AddListener([this] { ++clicks; });
        auto& view = ui::CreateRectAt(scene, "View", canvas, 0, 200, 390, 400);
        view.AddComponent<Image>();
        view.AddComponent<RectMask2D>();
        scroll = &view.AddComponent<ScrollRect>();
        scroll->horizontal = false;
        auto& list = ui::CreateRect(scene, "Content", &view);
        content = &ui::RectOf(list);
        content->anchorMin = {0, 1};
        content->anchorMax = {1, 1};
        content->pivot = {0.5f, 1};
        content->sizeDelta = {0, 2000};
        scroll->content = content;
        for (int i = 0; i < 40; ++i)
            ui::CreateRectAt(scene, "Row", &list, 0, i * 50.0f, 390, 50).AddComponent<Image>();
        keys = &scene.CreateObject("Keys").AddComponent<KeyRecorder>();
        scene.Load();
        Canvas::ForceUpdateCanvases(scene);
    }
    float ContentTop() const { return content->WorldRect().yMax(); }
};

TEST(InputScript, ParsesEveryCommand) {
    const auto script = InputScript::Parse(
        "# start-up\n"
        "frames 30\n"
        "\n"
        "wait 1.5   # a second and a half\n"
        "idle\n"
        "click 195 422.5\n"
        "drag 10 20 30 40\n"
        "drag 10 20 30 40 3\n"
        "wheel 100 200 -2\n"
        "key escape\n"
        "key pagedown\n"
        "screenshot out/home.png\n");
    using T = ScriptCommand::Type;
    const auto& c = script.commands();
    ASSERT_EQ(c.size(), 10u);
    EXPECT_EQ(c[0].type, T::Frames);
    EXPECT_EQ(c[0].count, 30);
    EXPECT_EQ(c[0].line, 2);
    EXPECT_EQ(c[1].type, T::Wait);
    EXPECT_FLOAT_EQ(c[1].seconds, 1.5f);
    EXPECT_EQ(c[2].type, T::Idle);
    EXPECT_EQ(c[3].type, T::Click);
    EXPECT_FLOAT_EQ(c[3].y1, 422.5f);
    EXPECT_EQ(c[4].count, 10);
    EXPECT_FLOAT_EQ(c[4].y2, 40);
    EXPECT_EQ(c[5].count, 3);
    EXPECT_FLOAT_EQ(c[6].steps, -2);
    EXPECT_EQ(c[7].key, Key::Escape);
    EXPECT_EQ(c[8].key, Key::PageDown);
    EXPECT_EQ(c[9].file, "out/home.png");
    EXPECT_EQ(c[9].line, 12);
}

TEST(InputScript, ReadsTheDesktopKeysAndTheSidewaysWheel) {
    const auto script = InputScript::Parse(
        "key tab\nkey backtab\nkey enter\nkey f1\nkey ?\nhwheel 10 20 -3\nwheel 10 20 1\n"
        "key /\nkey find\n");
    const auto& c = script.commands();
    ASSERT_EQ(c.size(), 9u);
    EXPECT_EQ(c[0].key, Key::Tab);
    EXPECT_EQ(c[1].key, Key::BackTab);
    EXPECT_EQ(c[2].key, Key::Enter);
    EXPECT_EQ(c[3].key, Key::Help);
    EXPECT_EQ(c[4].key, Key::Help);
    EXPECT_EQ(c[5].type, ScriptCommand::Type::Wheel);
    EXPECT_TRUE(c[5].sideways);
    EXPECT_FLOAT_EQ(c[5].steps, -3);
    EXPECT_FALSE(c[6].sideways);
    EXPECT_EQ(c[7].key, Key::Find);
    EXPECT_EQ(c[8].key, Key::Find);
}

TEST(InputScript, RejectsBadLinesNamingTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"frames 1\njump 3", "line 2: unknown command \"jump\""},
        {"frames -1", "line 1: expected a whole number"},
        {"frames 2.5", "line 1: expected a whole number"},
        {"click 10", "line 1: usage: click X Y"},
        {"click 10 abc", "line 1: not a number for Y"},
        {"click 10 nan", "line 1: not a number for Y"},
        {"\n\nkey f13", "line 3: unknown key \"f13\""},
        {"wait -1", "line 1: wait takes"},
        {"drag 1 2 3 4 0", "line 1: a drag takes at least one step"},
        {"screenshot", "line 1: usage: screenshot FILE"},
        {"idle now", "line 1: usage: idle"},
        {"settle 3", "line 1: usage: settle"},
        {"until", "line 1: usage: until FILE"},
    };
    for (const auto& [text, message] : cases) {
        try {
            InputScript::Parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ScriptError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos)
                << e.what() << " for " << text;
        }
    }
    EXPECT_THROW(InputScript::Load("/nonexistent/script.txt"), ScriptError);
    // A file longer than any script is refused before it is read.
    test::TempDir dir;
    std::ofstream(dir / "long.txt") << std::string(InputScript::MaxBytes + 1, '#');
    std::ofstream(dir / "most.txt") << std::string(InputScript::MaxBytes, '#');
    EXPECT_THROW(InputScript::Load(dir / "long.txt"), ScriptError);
    EXPECT_TRUE(InputScript::Load(dir / "most.txt").commands().empty());
}

TEST(HeadlessRunner, ScriptedInputReachesTheScene) {
    InputScene s;
    test::TempDir dir;
    const auto shot = dir / "after.png";
    HeadlessRunner runner(s.scene, s.renderer);
    const float top = s.ContentTop();
    runner.Run(
        InputScript::Parse("frames 2\n"
                           "click 300 65\n"  // beside the button
                           "click 95 65\n"   // on it
                           "key escape\n"
                           "key right\n"
                           "frames 3\n"
                           "key pagedown\n"
                           "wheel 195 400 -2\n"  // two steps down the list
                           "screenshot " +
                           shot.string() + "\n"));
    EXPECT_EQ(s.clicks, 1);
    EXPECT_EQ(s.keys->back, 1);  // read in exactly one frame
    EXPECT_EQ(s.keys->right, 1);
    EXPECT_EQ(s.keys->pageDown, 1);
    EXPECT_FLOAT_EQ(s.ContentTop(), top + 2 * s.scroll->scrollSensitivity);
    EXPECT_TRUE(std::filesystem::file_size(shot) > 0);

    // A drag up the list moves it by the drag's length; outside the list it moves nothing.
    const float before = s.ContentTop();
    runner.Run(InputScript::Parse("drag 195 550 195 450 5\ndrag 195 100 195 20"));
    EXPECT_NEAR(s.ContentTop(), before + 100, 0.01);
    EXPECT_EQ(s.clicks, 1);
}

TEST(HeadlessRunner, ScreenshotThatCannotBeWrittenNamesItsLine) {
    InputScene s;
    HeadlessRunner runner(s.scene, s.renderer);
    try {
        runner.Run(InputScript::Parse("frames 1\nscreenshot /nonexistent-folder/x.png"));
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.line(), 2);
    }
}

// Finishes background work in its first frame, as an adapter's completion would.
class BackgroundJob : public ComponentBase<BackgroundJob> {
  public:
    bool done = false;
    void Start() override {
        TaskSystem* tasks = scene().tasks();
        tasks->RunInBackground([this, tasks] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            tasks->PostToMain([this] { done = true; });
        });
    }
};

TEST(HeadlessRunner, IdleWaitsForBackgroundWork) {
    TaskSystem tasks(1);
    InputScene s;
    s.scene.SetTaskSystem(&tasks);
    auto& job = s.scene.CreateObject("Job").AddComponent<BackgroundJob>();
    HeadlessRunner runner(s.scene, s.renderer);
    runner.Run(InputScript::Parse("idle"));
    EXPECT_TRUE(job.done);
}

// Background work whose answer starts a fade in the scene's own time, as the catalogue's
// settings start the splash's: a delay, then a fade of some frames, then a delayed call.
class FadesWhenAnswered : public ComponentBase<FadesWhenAnswered> {
  public:
    bool answered = false, faded = false, called = false;
    void Start() override {
        TaskSystem* tasks = scene().tasks();
        Ref<FadesWhenAnswered> self(this);
        tasks->RunInBackground([self, tasks] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            tasks->PostToMain([self] {
                if (!self) return;
                self->answered = true;
                self->StartRoutine(self->Fade());
            });
        });
    }
    Routine Fade() {
        co_await WaitSeconds{3};
        for (int i = 0; i < 30; ++i) co_await WaitNextFrame{};
        faded = true;
        Invoke([this] { called = true; }, 1);
    }
};

TEST(HeadlessRunner, SettleWaitsForWhatTheAnswerStartedIdleDoesNot) {
    TaskSystem tasks(1);
    for (const char* verb : {"idle", "settle"}) {
        InputScene s;
        s.scene.SetTaskSystem(&tasks);
        auto& fader = s.scene.CreateObject("Fader").AddComponent<FadesWhenAnswered>();
        HeadlessRunner runner(s.scene, s.renderer);
        runner.Run(InputScript::Parse(verb));
        EXPECT_TRUE(fader.answered) << verb;
        const bool settle = std::string(verb) == "settle";
        EXPECT_EQ(fader.faded, settle) << verb;
        EXPECT_EQ(fader.called, settle) << verb;
        EXPECT_EQ(s.scene.TimedWorkPending(), !settle) << verb;
    }
}

// Makes a file on its third frame, as another process would once it has reached the app.
class MakesAFile : public ComponentBase<MakesAFile> {
  public:
    std::filesystem::path file;
    int frames = 0;
    void Update(float) override {
        if (++frames == 3) std::ofstream(file) << "here\n";
    }
};

TEST(HeadlessRunner, UntilRunsFramesUntilTheFileIsThere) {
    test::TempDir dir;
    InputScene s;
    auto& maker = s.scene.CreateObject("Maker").AddComponent<MakesAFile>();
    maker.file = dir / "reached";
    HeadlessRunner runner(s.scene, s.renderer);
    runner.Run(InputScript::Parse("until " + maker.file.string() + "\nframes 1"));
    EXPECT_EQ(maker.frames, 4) << "the frames ran until the file came, then one more";
    runner.Run(InputScript::Parse("until " + maker.file.string()));
    EXPECT_EQ(maker.frames, 4) << "a file already there: no frame";
}

TEST(InputRouter, ShortPressesClickLongerMovesDrag) {
    InputScene s;
    InputRouter router(s.scene);
    HeadlessRunner runner(s.scene, s.renderer);
    auto at = [&](float x, float y) { return runner.World(x, y); };

    router.PointerDown(at(95, 65));
    router.PointerMove(at(99, 62));  // within the threshold
    router.PointerUp(at(99, 62));
    EXPECT_EQ(s.clicks, 1);

    const float top = s.ContentTop();
    router.PointerDown(at(195, 500));
    for (float y = 490; y >= 440; y -= 10) router.PointerMove(at(195, y));
    EXPECT_TRUE(router.dragging());
    router.PointerUp(at(195, 440));
    EXPECT_NEAR(s.ContentTop(), top + 60, 0.01);

    // A drag that starts on the button is no click.
    router.PointerDown(at(95, 65));
    router.PointerMove(at(95, 140));
    router.PointerUp(at(95, 140));
    EXPECT_EQ(s.clicks, 1);

    // Losing the pointer ends the drag where it was.
    const float mid = s.ContentTop();
    router.PointerDown(at(195, 500));
    router.PointerMove(at(195, 470));
    router.Cancel();
    router.PointerUp(at(195, 300));
    EXPECT_NEAR(s.ContentTop(), mid + 30, 0.01);
}

TEST(CanvasViewport, FitsTheCanvasLetterboxedAndMapsWindowPoints) {
    struct Case {
        int ww, wh, dw, dh;
        float scale;
        int x, y, w, h;
    };
    const Case cases[] = {
        {390, 844, 390, 844, 1, 0, 0, 390, 844},
        {390, 844, 780, 1688, 2, 0, 0, 780, 1688},   // HiDPI: pixels twice the units
        {800, 844, 800, 844, 1, 205, 0, 390, 844},   // wide: bars left and right
        {390, 1000, 390, 1000, 1, 0, 78, 390, 844},  // tall: bars above and below
        {195, 422, 195, 422, 0.5f, 0, 0, 195, 422},
    };
    for (const Case& c : cases) {
        const auto v = CanvasViewport::Fit({390, 844}, c.ww, c.wh, c.dw, c.dh);
        EXPECT_FLOAT_EQ(v.scale, c.scale) << c.ww << "x" << c.wh;
        EXPECT_EQ(v.x, c.x);
        EXPECT_EQ(v.y, c.y);
        EXPECT_EQ(v.width, c.w);
        EXPECT_EQ(v.height, c.h);
        // The canvas's top-left and bottom-right corners.
        const Vector2 tl = v.WindowToWorld(
            {c.x * static_cast<float>(c.ww) / c.dw, c.y * static_cast<float>(c.wh) / c.dh});
        EXPECT_NEAR(tl.x, 0, 1e-3);
        EXPECT_NEAR(tl.y, 844, 1e-3);
        const Vector2 p = v.WorldToWindow({100, 200});
        const Vector2 back = v.WindowToWorld(p);
        EXPECT_NEAR(back.x, 100, 1e-3);
        EXPECT_NEAR(back.y, 200, 1e-3);
    }
    // A HiDPI window: a window point maps to the same canvas point as on a plain one.
    const auto hidpi = CanvasViewport::Fit({390, 844}, 390, 844, 780, 1688);
    const Vector2 w = hidpi.WindowToWorld({10, 44});
    EXPECT_NEAR(w.x, 10, 1e-3);
    EXPECT_NEAR(w.y, 800, 1e-3);
}

TEST(CanvasViewport, TheCanvasIsTheWindowsSizeAt1xAndFillsWindowsTooSmallForIt) {
    struct Case {
        int dw, dh;
        float pixelsPerPoint;
        Vector2 canvas;  // in points
        float scale;     // drawable pixels per canvas point
        int x, y;        // where it sits
    };
    const Case cases[] = {
        {390, 844, 1, {390, 844}, 1, 0, 0},
        {360, 779, 1, {390, 844}, 360.0f / 390, 0, 0},   // the phone's shape in whole units
        {780, 1688, 2, {390, 844}, 2, 0, 0},             // HiDPI
        {390, 1000, 1, {390, 1000}, 1, 0, 0},            // taller: more to see
        {300, 844, 1, {390, 1097}, 300.0f / 390, 0, 0},  // narrower: the phone's width, no bars
        {1280, 800, 1, {1280, 800}, 1, 0, 0},
        {1920, 1080, 1, {1920, 1080}, 1, 0, 0},
        {2560, 1080, 1, {2560, 1080}, 1, 0, 0},
        {3840, 2160, 2, {1920, 1080}, 2, 0, 0},           // the same window on a HiDPI screen
        {1280, 500, 1, {1536, 600}, 500.0f / 600, 0, 0},  // too low: the lowest canvas, no bars
        {3000, 1000, 1, {3000, 1000}, 1, 0, 0},           // three times wider than tall: the widest
        {8000, 1000, 1, {3000, 1000}, 1, 2500, 0},        // wider still: bars left and right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dw) + "x" + std::to_string(c.dh));
        const Vector2 canvas = CanvasViewport::CanvasFor({390, 844}, c.dw, c.dh, c.pixelsPerPoint);
        EXPECT_FLOAT_EQ(canvas.x, c.canvas.x);
        EXPECT_FLOAT_EQ(canvas.y, c.canvas.y);
        const auto v = CanvasViewport::Fit(canvas, c.dw, c.dh, c.dw, c.dh);
        EXPECT_NEAR(v.scale, c.scale, 1e-3);
        EXPECT_EQ(v.x, c.x);
        EXPECT_EQ(v.y, c.y);
        // The window's far corner is the canvas's bottom-right (or lies on the bars beside it).
        const Vector2 corner =
            v.WindowToWorld({static_cast<float>(c.dw - c.x), static_cast<float>(c.dh - c.y)});
        EXPECT_NEAR(corner.x, canvas.x, 1.5f);
        EXPECT_NEAR(corner.y, 0, 1.5f);
    }
}

TEST(WindowSizeStore, RemembersTheSizeAndIgnoresADamagedFile) {
    test::TempDir dir;
    WindowSizeStore store(dir.path());
    EXPECT_FALSE(store.Load());
    store.Save({480, 900});
    EXPECT_EQ(store.Load(), (WindowSizeStore::Size{480, 900}));
    EXPECT_EQ(WindowSizeStore(dir.path()).Load(), (WindowSizeStore::Size{480, 900}));
    for (const char* text : {"", "480", "abc def", "480 900 12", "10 10", "480 99999"}) {
        std::ofstream(store.file()) << text;
        EXPECT_FALSE(store.Load()) << text;
    }
    store.Save({5, 5});  // not a window size: nothing stored
    EXPECT_FALSE(store.Load());
}

}  // namespace
}  // namespace kavlo

namespace kavlo {
namespace {

// A text field tapped in the scene takes what the window delivers: typed and pasted text at the
// caret (replacing a selection), the input method's composition until it is committed, the
// editing keys; a tap elsewhere ends the editing.
TEST(TextInput, TheTappedFieldTakesTypingPasteCompositionAndEditingKeys) {
    InputScene s;
    auto& fieldObject = ui::CreateRectAt(s.scene, "Field", s.canvas, 20, 120, 300, 40);
    fieldObject.AddComponent<Image>();
    auto& shown = ui::CreateRect(s.scene, "Text", &fieldObject).AddComponent<Text>();
    auto& field = fieldObject.AddComponent<InputField>();
    field.textComponent = &shown;
    field.characterLimit = 12;
    std::vector<std::string> ended;
    field.onEndEdit.AddListener([&](const std::string& text) { ended.push_back(text); });
    s.scene.Frame(0.016f);  // the field is switched on at the frame's fixed point
    Canvas::ForceUpdateCanvases(s.scene);
    InputRouter input(s.scene);
    HeadlessRunner runner(s.scene, s.renderer);
    auto at = [&](float x, float y) { return runner.World(x, y); };

    input.TextInput("ignored");  // nothing has the keyboard yet
    EXPECT_EQ(field.text(), "");
    EXPECT_FALSE(InputRouter::TextInputWanted());
    input.PointerDown(at(100, 140));
    input.PointerUp(at(100, 140));
    s.scene.Frame(0.016f);
    ASSERT_TRUE(InputRouter::TextInputWanted());

    struct Step {
        std::function<void()> act;
        std::string text;   // the field's text after it
        std::string shown;  // what the field shows
        size_t caret;
    };
    const std::vector<Step> steps = {
        {[&] { input.TextInput("abcd"); }, "abcd", "abcd", 4},
        {[&] { input.TextEdit(TextEditKey::Left, false); }, "abcd", "abcd", 3},
        {[&] { input.TextEdit(TextEditKey::Left, true); }, "abcd", "abcd", 2},  // selects "c"
        {[&] { input.TextInput("XY"); }, "abXYd", "abXYd", 4},
        {[&] { input.TextComposing("\xE3\x81\x8B"); }, "abXYd",
         "abXY\xE3\x81\x8B"
         "d",
         4},
        {[&] { input.TextInput("\xE3\x81\x8C"); },
         "abXY\xE3\x81\x8C"
         "d",
         "abXY\xE3\x81\x8C"
         "d",
         7},
        {[&] { input.TextEdit(TextEditKey::Backspace, false); }, "abXYd", "abXYd",
         4},  // one character
        {[&] { input.TextEdit(TextEditKey::Home, false); }, "abXYd", "abXYd", 0},
        {[&] { input.TextEdit(TextEditKey::Delete, false); }, "bXYd", "bXYd", 0},
        {[&] { input.TextEdit(TextEditKey::SelectAll, false); }, "bXYd", "bXYd", 4},
        {[&] { input.TextInput("pasted\nline 0123456789"); }, "pastedline 0", "pastedline 0", 12},
        {[&] { input.TextInput("more"); }, "pastedline 0", "pastedline 0", 12},  // the limit
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].act();
        EXPECT_EQ(field.text(), steps[i].text) << "step " << i;
        EXPECT_EQ(shown.text, steps[i].shown) << "step " << i;
        EXPECT_EQ(field.caret(), steps[i].caret) << "step " << i;
    }

    input.PointerDown(at(100, 700));  // elsewhere
    input.PointerUp(at(100, 700));
    s.scene.Frame(0.016f);
    EXPECT_FALSE(InputRouter::TextInputWanted());
    EXPECT_EQ(ended, std::vector<std::string>{"pastedline 0"});
    input.TextInput("after");
    EXPECT_EQ(field.text(), "pastedline 0");
}

}  // namespace
}  // namespace kavlo
