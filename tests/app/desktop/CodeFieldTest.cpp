// The profile's code field on the desktop, with the reader documents on a real kavlo-server:
// the keyboard goes where the focus is and leaves a field that is hidden.
#include <gtest/gtest.h>

#include "app/desktop/DesktopRun.h"
#include "app/managers/SyncManager.h"
#include "app/ui/ProfileScreen.h"
#include "platform/net/ServiceClient.h"
#include "platform/readers/ServiceReaderDocuments.h"
#include "platform/ui/InputField.h"
#include "render/InputRouter.h"
#include "server/KavloServer.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

using test::DesktopRun;
using test::ReadingRun;

// The app with its reader documents on `port`, the keys handed over as the window does: while a
// text field has the keyboard, typed text and the editing keys go to the field and only Escape,
// Tab, Shift+Tab and F1 reach the scene.
struct Desk {
    DesktopRun run;
    std::unique_ptr<ServiceReaderDocuments> readers;
    InputRouter router{*run.p.scene};

    explicit Desk(int port) {
        ServiceClient::Options options;
        options.baseUrl = "http://127.0.0.1:" + std::to_string(port);
        readers = std::make_unique<ServiceReaderDocuments>(std::make_unique<ServiceClient>(options),
                                                           run.p.tasks);
        run.p.services.readers = readers.get();
        run.catalogue.Story("s1");
        run.catalogue.Section("new", Value(int64_t{1}), {"s1"});
        run.Start();
        run.Settle();
        run.p.driver->Advance(5.5f);  // the splash is gone
        run.Settle();
    }
    ~Desk() {
        run.Settle();
        run.p.scene.reset();  // before the reader documents it uses
    }

    void Key(kavlo::Key key) {
        const bool reachesScene =
            key == Key::Escape || key == Key::Tab || key == Key::BackTab || key == Key::Help;
        if (InputRouter::TextInputWanted() && !reachesScene) {
            if (key == Key::Enter) router.TextEdit(TextEditKey::Enter, false);
            run.Frames(1);
            return;
        }
        run.Press(key);
    }
    void Type(const std::string& text) {
        if (InputRouter::TextInputWanted()) router.TextInput(text);
        run.Frames(1);
    }

    SceneObject& Panel() const {
        return ReadingRun::Child(run.app.profileScreen->object(),
                                 {"Scroll", "Content", "DeviceLinks"});
    }
    InputField& Field() const {
        return *ReadingRun::Child(Panel(), {"EnterCode", "CodeInput"}).GetComponent<InputField>();
    }
    Text& Message() const { return *ReadingRun::Child(Panel(), {"Message"}).GetComponent<Text>(); }
};

TEST(CodeField, EscapeFromTheFieldGivesTheKeyboardBackToTheHomeScreen) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    Desk desk(server.port());
    DesktopRun& run = desk.run;
    run.Tap(run.app.profileButton->object());
    ASSERT_TRUE(desk.Panel().activeInHierarchy());
    run.Tap(desk.Field().object());
    ASSERT_TRUE(desk.Field().focused());
    desk.Type("AB");
    EXPECT_EQ(desk.Field().text(), "AB");

    desk.Key(Key::Escape);
    EXPECT_FALSE(run.app.profileScreen->object().activeSelf());
    EXPECT_EQ(InputField::Focused(), nullptr) << "the hidden field gave up the keyboard";
    EXPECT_FALSE(InputRouter::TextInputWanted());
    desk.Type("cd");
    EXPECT_EQ(desk.Field().text(), "AB") << "typing on the home screen reaches no hidden field";

    desk.Key(Key::Help);
    EXPECT_TRUE(run.keyboard().helpOverlay->activeSelf()) << "F1 reaches the home screen";
    desk.Key(Key::Escape);
    EXPECT_FALSE(run.keyboard().helpOverlay->activeSelf());
    desk.Key(Key::Tab);
    ASSERT_NE(run.keyboard().Focused(), nullptr);
    EXPECT_TRUE(run.keyboard().Focused()->IsDescendantOf(run.home().object()));
}

TEST(CodeField, TabReachesTheFieldTypingGoesInAndEnterSubmitsIt) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    Desk desk(server.port());
    DesktopRun& run = desk.run;
    run.Tap(run.app.profileButton->object());
    SceneObject& link = ReadingRun::Child(desk.Panel(), {"LinkAnotherDevice"});
    SceneObject& enter = ReadingRun::Child(desk.Panel(), {"EnterCode", "LinkButton"});

    // Tab goes through the screen in reading order: the field after "Link another device",
    // then its "Link" button beside it.
    std::vector<SceneObject*> seen;
    for (int i = 0; i < 12 && run.keyboard().Focused() != &desk.Field().object(); ++i) {
        desk.Key(Key::Tab);
        seen.push_back(run.keyboard().Focused());
    }
    ASSERT_EQ(run.keyboard().Focused(), &desk.Field().object()) << "Tab reaches the field";
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], &link);
    EXPECT_TRUE(desk.Field().focused()) << "the focus brings the keyboard";
    desk.Type("ZZZZ-ZZZZ");
    EXPECT_EQ(desk.Field().text(), "ZZZZ-ZZZZ");
    desk.Key(Key::Tab);
    EXPECT_EQ(run.keyboard().Focused(), &enter);
    EXPECT_FALSE(desk.Field().focused()) << "and takes it along";
    desk.Key(Key::BackTab);
    ASSERT_TRUE(desk.Field().focused());

    desk.Key(Key::Enter);
    EXPECT_FALSE(desk.Field().focused());
    // Enter submits the code: "Linking…" shows, unless the service's answer is already in.
    EXPECT_TRUE(desk.Message().text == "Linking\xE2\x80\xA6" ||
                desk.Message().text == "That code is wrong or has expired")
        << "Enter submits the code: " << desk.Message().text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (desk.Message().text != "That code is wrong or has expired" &&
           std::chrono::steady_clock::now() < deadline) {
        run.Frames(1);
        run.p.tasks.WaitForActivity(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(desk.Message().text, "That code is wrong or has expired");
}

TEST(CodeField, TheFieldShowsItsCaretAndSelectionSaysWhenAPasteIsCutAndClearsAnOldMessage) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    Desk desk(server.port());
    DesktopRun& run = desk.run;
    run.Tap(run.app.profileButton->object());
    InputField& field = desk.Field();
    SceneObject& caret = ReadingRun::Child(field.object(), {"Caret"});
    SceneObject& selection = ReadingRun::Child(field.object(), {"Selection"});
    EXPECT_FALSE(caret.activeSelf()) << "no caret before the field edits";
    run.Tap(field.object());
    ASSERT_TRUE(caret.activeSelf());
    EXPECT_EQ(run.keyboard().Focused(), &field.object()) << "the focus ring shows on the field";
    const Rect text = ui::RectOf(field.textComponent->object()).WorldRect();
    EXPECT_NEAR(ui::RectOf(caret).WorldRect().x, text.x, 0.5f) << "at the start when empty";

    desk.Type("ABCD");
    const float afterFour = ui::RectOf(caret).WorldRect().x;
    EXPECT_GT(afterFour, text.x + 20) << "the caret follows the text";
    desk.router.TextEdit(TextEditKey::Left, false);
    EXPECT_LT(ui::RectOf(caret).WorldRect().x, afterFour);
    EXPECT_FALSE(selection.activeSelf());
    desk.router.TextEdit(TextEditKey::SelectAll, false);
    ASSERT_TRUE(selection.activeSelf()) << "Ctrl+A shows the selection";
    const Rect shown = ui::RectOf(selection).WorldRect();
    EXPECT_NEAR(shown.x, text.x, 0.5f);
    EXPECT_NEAR(shown.xMax(), afterFour, 0.5f);
    run.Draw("code-field-selected", 2);

    // A paste longer than a code replaces the selection, is cut to the field and says so.
    desk.Type("ABCD-2345-EFGH-6789");
    EXPECT_EQ(field.text(), "ABCD-2345-EF");
    EXPECT_FALSE(selection.activeSelf());
    EXPECT_EQ(desk.Message().text,
              "That is longer than a code: only the first 12 characters were kept");
    // Typing again clears the old message.
    desk.router.TextEdit(TextEditKey::Backspace, false);
    EXPECT_EQ(desk.Message().text, "");
    desk.Key(Key::Escape);
    EXPECT_FALSE(caret.activeInHierarchy());
}

}  // namespace
}  // namespace kavlo
