// The catalogue search of the home screen and the library, typed as the window hands keys over,
// on the embedded catalogue and on the same catalogue behind a real kavlo-server.
#include <gtest/gtest.h>

#include "app/desktop/DesktopRun.h"
#include "app/desktop/ServiceCatalogue.h"
#include "app/ui/LibraryScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/ui/StorySearch.h"
#include "app/util/Convert.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "render/InputRouter.h"
#include "server/KavloServer.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;
using test::DesktopRun;

struct Details {
    const char* id;
    const char* name;
    const char* author;
    const char* genre;
    const char* description;
};

// Written oldest first: equal ranks come newest first.
const Details kStories[] = {
    {"lodz",
     "Nights in \xC5\x81\xC3\xB3"
     "d\xC5\xBA",
     "Ann Lee", "Mystery", "A city at night."},
    {"cafe", "Caf\xC3\xA9 Wolves", "Zo\xC3\xAB Brandt", "Romance", "Love by the sea."},
    {"sea", "Deep Water", "Marek Nowak", "Sea Adventure", "Wolves of the north sea."},
    {"dune", "Sand", "Ann Marsh", "Science Fiction", "A planet of sand."},
};

// The app as the desktop runs it, with the stories above (published, with their pictures), one
// home section, and the keys handed over as the window does: while a text field has the keyboard,
// typed text and the editing keys go to the field and only Escape, Tab and F1 reach the scene.
struct SearchRun {
    DesktopRun run;
    InputRouter router{*run.p.scene};

    SearchRun() { Fill(); }
    void Fill() {
        for (const Details& story : kStories) {
            run.catalogue.Story(story.id);
            ASSERT_TRUE(run.catalogue.store
                            ->Update(std::string("stories/") + story.id,
                                     DocumentMap{{"name", story.name},
                                                 {"author", story.author},
                                                 {"genre", story.genre},
                                                 {"description", story.description}})
                            .Ok());
        }
        run.catalogue.Story("hidden", 3, /*publish=*/false);
        run.catalogue.Section("new", Value(int64_t{1}), {"lodz", "cafe"});
    }
    ~SearchRun() { run.Settle(); }

    void Key(kavlo::Key key) {
        const bool reachesScene = key == Key::Escape || key == Key::Tab || key == Key::Help;
        if (InputRouter::TextInputWanted() && !reachesScene) {
            run.Frames(1);
            return;
        }
        run.Press(key);
    }
    // One key typed: the text, one frame, as a reader types (answers arrive when they arrive).
    void Type(const std::string& text) {
        for (size_t i = 0; i < text.size();) {
            size_t next = i + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
                ++next;
            if (InputRouter::TextInputWanted()) router.TextInput(text.substr(i, next - i));
            run.Frames(1);
            i = next;
        }
    }
    void Backspace(int times = 1) {
        for (int i = 0; i < times; ++i) {
            router.TextEdit(TextEditKey::Backspace, false);
            run.Frames(1);
        }
    }

    StorySearch& HomeSearch() const { return *run.home().search; }
    StorySearch& LibrarySearch() const { return *run.app.libraryScreen->search; }
    static std::vector<std::string> Shown(const StorySearch& search) {
        std::vector<std::string> ids;
        for (auto* child : search.results->parentContent->LiveChildren())
            if (auto* tile = child->GetComponent<StoryItem>(); tile && child->activeSelf())
                ids.push_back(tile->StoryID);
        return ids;
    }
};

using Ids = std::vector<std::string>;

TEST(StorySearch, SlashOpensItTilesFollowTheTypingAndEscapeClosesIt) {
    SearchRun s;
    s.run.Start();
    StorySearch& search = s.HomeSearch();
    EXPECT_FALSE(search.IsOpen());

    s.Key(Key::Find);
    ASSERT_TRUE(search.IsOpen());
    EXPECT_TRUE(search.field->focused()) << "the keyboard goes to the field";
    EXPECT_EQ(search.message->text, StorySearch::HintText);

    // Every key asks again; only the latest text's answer fills the tiles.
    s.Type("lodz");
    s.run.Settle();
    EXPECT_EQ(search.shownQuery(), "lodz");
    EXPECT_EQ(SearchRun::Shown(search), (Ids{"lodz"})) << "\"lodz\" finds \xC5\x81\xC3\xB3"
                                                          "d\xC5\xBA";
    EXPECT_EQ(search.message->text, "1 story");
    ASSERT_EQ(search.results->storyItems.size(), 1u);
    EXPECT_EQ(search.results->storyItems[0]->nameText->text,
              "Nights in \xC5\x81\xC3\xB3"
              "d\xC5\xBA");

    s.Type("x");
    s.run.Settle();
    EXPECT_TRUE(SearchRun::Shown(search).empty());
    EXPECT_EQ(search.message->text, StorySearch::NoResultText("lodzx"));
    EXPECT_EQ(
        search.message->text,
        "No stories match \xE2\x80\x9Clodzx\xE2\x80\x9D. Try fewer words or another spelling.");

    s.Backspace(5);
    s.run.Settle();
    EXPECT_TRUE(SearchRun::Shown(search).empty());
    EXPECT_EQ(search.message->text, StorySearch::HintText) << "no words, no results";

    // Typed faster than the answers come: the tiles are those of the last text.
    s.Type("wol");
    s.run.Settle();
    EXPECT_EQ(search.shownQuery(), "wol");
    EXPECT_EQ(SearchRun::Shown(search), (Ids{"cafe", "sea"})) << "name before description";
    EXPECT_EQ(search.message->text, "2 stories");

    s.Key(Key::Escape);
    EXPECT_FALSE(search.IsOpen());
    EXPECT_TRUE(s.run.home().object().activeSelf());
    EXPECT_FALSE(InputRouter::TextInputWanted()) << "the closed field gave up the keyboard";

    // Opened again: the text and its tiles are still there, the text selected to type over.
    s.Key(Key::Find);
    ASSERT_TRUE(search.IsOpen());
    EXPECT_EQ(search.field->text(), "wol");
    EXPECT_EQ(search.field->SelectedText(), "wol");
    EXPECT_EQ(SearchRun::Shown(search), (Ids{"cafe", "sea"}));

    // A tile opens the story's cover.
    s.Key(Key::Escape);
    s.run.Tap(s.run.app.homeSearchButton->object());
    ASSERT_TRUE(search.IsOpen()) << "the bar's Search button opens it too";
    s.router.TextEdit(TextEditKey::Enter, false);  // the keyboard back to the screen
    s.run.Frames(1);
    s.run.Tap(search.results->storyItems[1]->object());
    EXPECT_TRUE(s.run.cover().object().activeSelf());
    EXPECT_EQ(Convert::ToString(s.run.cover().currentStory.At("id")), "sea");
}

TEST(StorySearch, FindsByAnyFieldCaseAndAccentsAside) {
    SearchRun s;
    s.run.Start();
    StorySearch& search = s.HomeSearch();
    s.Key(Key::Find);
    const std::vector<std::pair<std::string, Ids>> cases = {
        {"CAF\xC3\x89", {"cafe"}},  // case
        {"cafe", {"cafe"}},         // accents
        {"zoe", {"cafe"}},          // an author with an accent
        {"ann", {"dune", "lodz"}},  // authors, newest first
        {"science fic", {"dune"}},  // a genre, the last word a prefix
        {"sea", {"sea", "cafe"}},   // genre before description
        {"hidden", {}},             // unpublished stories are not found
        {"Story", {}},              // the names as they are now
        {"\"OR\" * NEAR(", {}},     // search syntax is only words
    };
    for (const auto& [query, ids] : cases) {
        search.field->SetText(query);
        s.run.Settle();
        EXPECT_EQ(SearchRun::Shown(search), ids) << query;
    }
}

TEST(StorySearch, TheLibraryHasItTooAndEscapeClosesTheSearchBeforeTheLibrary) {
    SearchRun s;
    s.run.Start();
    s.run.Tap(s.run.app.libraryButton->object());
    s.run.Settle();
    LibraryScreen& library = *s.run.app.libraryScreen;
    ASSERT_TRUE(library.object().activeSelf());
    s.Key(Key::Find);
    ASSERT_TRUE(s.LibrarySearch().IsOpen());
    EXPECT_FALSE(s.HomeSearch().IsOpen()) << "the key belongs to the top-most screen";
    s.Type("marek");
    s.run.Settle();
    EXPECT_EQ(SearchRun::Shown(s.LibrarySearch()), (Ids{"sea"}));

    s.Key(Key::Escape);
    EXPECT_FALSE(s.LibrarySearch().IsOpen());
    EXPECT_TRUE(library.object().activeSelf());
    s.Key(Key::Escape);
    EXPECT_FALSE(library.object().activeSelf());
}

// The same catalogue behind kavlo-server: the app asks GET /v1/search through its adapter and
// shows what the embedded catalogue shows.
TEST(StorySearch, ThroughTheServiceTheAppShowsWhatTheEmbeddedCatalogueShows) {
    KAVLO_SERVICE_DATABASE(db);
    SearchRun s;
    ASSERT_NO_FATAL_FAILURE(test::CopyCatalogue(*s.run.catalogue.store, db.ownerUrl));
    auto server = std::make_unique<KavloServer>(db.Settings());
    ASSERT_TRUE(server->WaitReady(10s));
    auto service =
        test::ServiceStore(server->port(), std::filesystem::path(s.run.p.DataPath()) / "kept");
    s.run.p.services.documents = service.get();
    s.run.Start();
    ASSERT_EQ(s.run.app.homeScreen->list.size(), 1u) << "the home screen came from the service";

    StorySearch& search = s.HomeSearch();
    s.Key(Key::Find);
    for (const char* query : {"lodz", "wol", "ann", "CAF\xC3\x89", "sea", "nothing-like-it"}) {
        search.field->SetText(query);
        s.run.Settle();
        const auto embedded = s.run.catalogue.store->SearchStories(query, 60, 0);
        ASSERT_TRUE(embedded.Ok()) << embedded.error.message;
        Ids expected;
        for (const auto& story : embedded.value.stories) expected.push_back(story.id);
        EXPECT_EQ(SearchRun::Shown(search), expected) << query;
        EXPECT_NE(search.message->text, StorySearch::FailedText) << query;
    }

    // A service that cannot be reached: the search says so instead of finding nothing.
    server.reset();
    search.field->SetText("sand");
    s.run.Settle();
    EXPECT_EQ(search.message->text, StorySearch::FailedText);
    EXPECT_TRUE(SearchRun::Shown(search).empty());
    s.run.Settle();
    s.run.p.services.documents = s.run.catalogue.store.get();
}

}  // namespace
}  // namespace kavlo
