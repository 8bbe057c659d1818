/*
 * Checks the reader that turns a set of named texts into demo content, first on the small fixture
 * and then on the demo that ships with the program. The fixture tests cover the parsed values, one
 * fault at a time and the match between reading from memory and from a folder. The shipped tests
 * compare the built-in texts with the source tree and hold them to limits on length, variety and
 * home layout, so editing the demo can fail them with no change in the code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "app/util/Const.h"
#include "support/TempDir.h"
#include "typesetting/CoverDesign.h"
#include "uploading/demo/DemoContentReader.h"
#include "uploading/demo/DemoFixtures.h"

namespace kavlo {
namespace {

using Files = DemoContentReader::Files;

// Counts runs of characters between whitespace, so punctuation standing alone counts as a word.
int Words(const std::string& text) {
    std::istringstream in(text);
    int count = 0;
    for (std::string word; in >> word;) ++count;
    return count;
}

TEST(DemoContentReader, ReadsStoriesSectionsAndSettings) {
    const DemoContent content = DemoContentReader::FromFiles(test::SmallDemoFiles());

    ASSERT_EQ(content.stories.size(), 2u);
    const DemoStory& alpha = content.stories[0];
    EXPECT_EQ(alpha.id, "alpha");
    EXPECT_EQ(alpha.name, "Alpha Tale");
    EXPECT_EQ(alpha.author, "A. Writer");
    EXPECT_EQ(alpha.genre, "Mystery");
    EXPECT_EQ(alpha.views, 2500);
    EXPECT_EQ(alpha.pattern, "beams");
    // #FFCC00 is 255, 204 and 0, and 204 / 255 = 0.8.
    EXPECT_DOUBLE_EQ(alpha.accent.r, 1.0);
    EXPECT_DOUBLE_EQ(alpha.accent.g, 0.8);
    EXPECT_DOUBLE_EQ(alpha.accent.b, 0.0);
    ASSERT_EQ(alpha.episodes.size(), 2u);
    EXPECT_EQ(alpha.episodes[0].title, "The First Door");
    // Lines within a paragraph are joined by a space, and the "* * *" line becomes an entry of its
    // own, which makes three entries.
    EXPECT_EQ(alpha.episodes[0].paragraphs,
              (std::vector<std::string>{"One paragraph over two lines.", DemoStory::kSceneBreak,
                                        "After the break."}));
    // Windows line ends read like any others.
    EXPECT_EQ(alpha.episodes[1].title, "The Second Door");
    EXPECT_EQ(alpha.episodes[1].paragraphs, (std::vector<std::string>{"Only one paragraph here."}));
    EXPECT_EQ(content.stories[1].id, "beta");

    // Sections keep the order of the "home" array, each paired with its identifier.
    ASSERT_EQ(content.sections.size(), 2u);
    EXPECT_EQ(content.sections[0].first, "slider");
    EXPECT_EQ(content.sections[1].first, "grid");
    const DocumentMap& grid = content.sections[1].second;
    EXPECT_FALSE(grid.ContainsKey("id")) << "the identifier is the document's, not a field";
    EXPECT_EQ(grid.At("index").AsInteger(), 1);
    EXPECT_EQ(grid.At("layout").AsText(), "grid");
    EXPECT_EQ(grid.At("stories").AsList().size(), 2u);
    EXPECT_TRUE(content.settings.At("showStoryName").AsBoolean());
    EXPECT_EQ(content.edition, "2025-01-02T03:04:05Z");
}

// Each case spoils a valid set of files in one way and expects an error whose message holds the
// given fragment. The fragments name the file, field or value at fault, so rewording the reader's
// messages means changing them here too.
TEST(DemoContentReader, NamesTheFaultOfBadTexts) {
    struct Case {
        const char* what;
        std::function<void(Files&)> spoil;
        const char* message;
    };
    // Changes the first match only. The assertion catches a fixture that no longer holds the text
    // to be replaced; it leaves this lambda but not the test, so the case then runs on unspoiled
    // files and also fails as accepted.
    auto replace = [](Files& files, const std::string& name, const std::string& from,
                      const std::string& to) {
        // at() throws for an unknown file name, where [] would quietly add an empty file.
        std::string& text = files.at(name);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    // The cases below capture these names and the lambda by reference, so they must be declared
    // before the table and outlive it.
    const std::string catalogue = "catalogue.json", alpha = "stories/alpha/story.json";
    // Episode numbers are compared by value, so "1.txt" clashes with "01.txt". An episode of
    // nothing but blank lines counts as empty, and \xff can never occur in UTF-8. To add a case,
    // make sure that the rest of the files stay valid, or another fault may be reported first.
    const Case cases[] = {
        {"no catalogue", [](Files& f) { f.erase("catalogue.json"); }, "catalogue.json: missing"},
        {"malformed catalogue", [](Files& f) { f["catalogue.json"] = "{\"edition\": "; },
         "catalogue.json: Malformed"},
        {"bad edition",
         [&](Files& f) { replace(f, catalogue, "2025-01-02T03:04:05Z", "yesterday"); },
         "\"edition\" must be a time"},
        {"library without folder",
         [&](Files& f) {
             // The comma after the bracket belongs to the library's list; the grid's list of the
             // same stories ends in a brace instead.
             replace(f, catalogue, "[\"alpha\", \"beta\"],", "[\"alpha\", \"beta\", \"gamma\"],");
         },
         "the library names \"gamma\", which has no folder"},
        {"library leaves one out",
         [&](Files& f) { replace(f, catalogue, "[\"alpha\", \"beta\"],", "[\"alpha\"],"); },
         "the library leaves out \"beta\""},
        {"library twice",
         [&](Files& f) {
             // Every name here has a folder, so the repeated one is the only fault.
             replace(f, catalogue, "[\"alpha\", \"beta\"],", "[\"alpha\", \"beta\", \"alpha\"],");
         },
         "names \"alpha\" twice"},
        {"section names an unknown story",
         [&](Files& f) { replace(f, catalogue, "[\"beta\", \"alpha\"]", "[\"beta\", \"zeta\"]"); },
         "home section \"slider\" names the unknown story \"zeta\""},
        {"section without index", [&](Files& f) { replace(f, catalogue, "\"index\": 0, ", ""); },
         "no \"index\""},
        {"section index not a whole number",
         [&](Files& f) { replace(f, catalogue, "\"index\": 0", "\"index\": \"0\""); },
         "\"index\" must be"},
        {"section identifier with a slash",
         [&](Files& f) { replace(f, catalogue, "\"id\": \"grid\"", "\"id\": \"a/b\""); },
         "home section \"a/b\""},
        {"section twice",
         [&](Files& f) { replace(f, catalogue, "\"id\": \"grid\"", "\"id\": \"slider\""); },
         "appears twice"},
        {"bad colour", [&](Files& f) { replace(f, alpha, "#FFCC00", "#FFCC0"); }, "#rrggbb"},
        {"unknown pattern", [&](Files& f) { replace(f, alpha, "beams", "plaid"); },
         "unknown pattern \"plaid\""},
        {"no author", [&](Files& f) { replace(f, alpha, "\"author\"", "\"writer\""); },
         "stories/alpha/story.json: no \"author\""},
        {"negative views", [&](Files& f) { replace(f, alpha, "2500", "-1"); }, "\"views\""},
        {"views as text", [&](Files& f) { replace(f, alpha, "2500", "\"2500\""); },
         "\"views\" must be"},
        {"a gap in the episodes",
         [](Files& f) {
             // The text moves from 02 to 03, which leaves episodes 1 and 3.
             f["stories/alpha/03.txt"] = f["stories/alpha/02.txt"];
             f.erase("stories/alpha/02.txt");
         },
         "episode 2 is missing"},
        {"two files for one episode",
         [](Files& f) { f["stories/alpha/1.txt"] = f["stories/alpha/01.txt"]; },
         "a second file for episode 1"},
        {"a stray file", [](Files& f) { f["stories/alpha/notes.txt"] = "x"; },
         "stories/alpha/notes.txt: not an episode file"},
        {"no episodes", [](Files& f) { f.erase("stories/beta/01.txt"); }, "no episodes"},
        {"title only", [](Files& f) { f["stories/beta/01.txt"] = "Only a title\n\n"; },
         "stories/beta/01.txt: no text after the chapter title"},
        {"empty episode", [](Files& f) { f["stories/beta/01.txt"] = "\n \n"; }, "empty"},
        {"not UTF-8", [](Files& f) { f["stories/beta/01.txt"] = "Title\n\nbad \xff byte\n"; },
         "not UTF-8"},
        {"bad story identifier",
         [](Files& f) { f["stories/Bad_Id/story.json"] = f["stories/beta/story.json"]; },
         "stories/Bad_Id: a story identifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so one fault never carries over into the next.
        Files files = test::SmallDemoFiles();
        c.spoil(files);
        try {
            DemoContentReader::FromFiles(files);
            ADD_FAILURE() << "accepted";
        } catch (const DemoContentError& e) {
            // Looks for a fragment, so the rest of the message may change freely.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(DemoContentReader, ReadsAFolderLikeItsFiles) {
    test::TempDir dir;
    const Files files = test::SmallDemoFiles();
    for (const auto& [name, bytes] : files) {
        // The names contain folders, such as "stories/alpha/01.txt", and opening a stream does not
        // create them.
        std::filesystem::create_directories((dir.path() / name).parent_path());
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    }
    // A file at the top that is not part of the demo must be passed over, unlike a stray file
    // inside a story's folder, which is refused.
    std::ofstream(dir.path() / "README.md") << "not a demo text";
    const DemoContent fromFolder = DemoContentReader::FromFolder(dir.path());
    const DemoContent fromFiles = DemoContentReader::FromFiles(files);
    // The sizes are asserted before the loop because the indexes below would otherwise run past
    // the shorter list.
    ASSERT_EQ(fromFolder.stories.size(), fromFiles.stories.size());
    for (size_t i = 0; i < fromFiles.stories.size(); ++i) {
        EXPECT_EQ(fromFolder.stories[i].name, fromFiles.stories[i].name);
        ASSERT_EQ(fromFolder.stories[i].episodes.size(), fromFiles.stories[i].episodes.size());
        for (size_t e = 0; e < fromFiles.stories[i].episodes.size(); ++e)
            EXPECT_EQ(fromFolder.stories[i].episodes[e].paragraphs,
                      fromFiles.stories[i].episodes[e].paragraphs);
    }
    // A missing folder is reported as the reader's own error type, so callers need not catch
    // filesystem errors for it.
    EXPECT_THROW(DemoContentReader::FromFolder(dir.path() / "missing"), DemoContentError);
}

// Identifiers are made of lower-case letters, digits and hyphens and do not start with a hyphen.
// They serve as folder names and in document paths, so slashes and dots are refused.
TEST(DemoContentReader, StoryIdentifiers) {
    for (const char* good : {"a", "gull-point", "x9", "9-lives"})
        EXPECT_TRUE(DemoContentReader::IsStoryId(good)) << good;
    for (const char* bad :
         {"", "-lead", "Upper", "with space", "a/b", "..", "dot.ted", "under_score"})
        EXPECT_FALSE(DemoContentReader::IsStoryId(bad)) << bad;
    // Every character is allowed here, so it is the length of 65 that is refused.
    EXPECT_FALSE(DemoContentReader::IsStoryId(std::string(65, 'a')));
}

// The texts that ship: the program carries the source tree's demo/ as it stands, and the demo is
// the catalogue it should be.
TEST(ShippedDemo, IsBuiltInAsItStandsInTheSourceTree) {
    // Whatever runs the tests must set this variable. The assertion stops the test before a null
    // pointer is made into a path.
    const char* source = std::getenv("KAVLO_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const DemoContent folder =
        DemoContentReader::FromFolder(std::filesystem::path(source) / "demo");
    const DemoContent built = DemoContentReader::Embedded();
    // Both lists must be of one length before they are compared index by index. A difference here
    // means that the built-in texts and the demo folder are out of step.
    ASSERT_EQ(built.stories.size(), folder.stories.size());
    for (size_t i = 0; i < folder.stories.size(); ++i) {
        SCOPED_TRACE(folder.stories[i].id);
        EXPECT_EQ(built.stories[i].id, folder.stories[i].id);
        ASSERT_EQ(built.stories[i].episodes.size(), folder.stories[i].episodes.size());
        for (size_t e = 0; e < folder.stories[i].episodes.size(); ++e) {
            EXPECT_EQ(built.stories[i].episodes[e].title, folder.stories[i].episodes[e].title);
            EXPECT_EQ(built.stories[i].episodes[e].paragraphs,
                      folder.stories[i].episodes[e].paragraphs);
        }
    }
    EXPECT_EQ(built.sections.size(), folder.sections.size());
}

TEST(ShippedDemo, HasSixVariedStoriesOfModestLength) {
    const DemoContent content = DemoContentReader::Embedded();
    EXPECT_GE(content.stories.size(), 6u);
    // Sets drop repeats, so a set as large as the list of stories proves that no value occurs
    // twice.
    std::set<std::string> genres, names;
    for (const DemoStory& story : content.stories) {
        SCOPED_TRACE(story.id);
        genres.insert(story.genre);
        names.insert(story.name);
        EXPECT_GE(story.episodes.size(), 3u);
        EXPECT_LE(story.episodes.size(), 12u);
        int total = 0;
        for (const auto& episode : story.episodes) {
            int words = 0;
            // Scene break entries are in this list as well and pass through the same count.
            for (const auto& paragraph : episode.paragraphs) words += Words(paragraph);
            EXPECT_GE(words, 200) << episode.title;
            EXPECT_LE(words, 900) << episode.title;
            total += words;
        }
        // A limit of its own: 12 episodes of 900 words would each pass above but come to 10,800.
        EXPECT_LE(total, 5000);
    }
    EXPECT_EQ(genres.size(), content.stories.size()) << "one genre each";
    EXPECT_EQ(names.size(), content.stories.size());
}

TEST(ShippedDemo, HomeHasASliderTwoListsAndAGrid) {
    const DemoContent content = DemoContentReader::Embedded();
    int lists = 0, grids = 0, sliders = 0;
    // Gathers the indexes so that the last check can tell whether two sections claim the same
    // place.
    std::set<int64_t> indexes;
    for (const auto& [id, section] : content.sections) {
        SCOPED_TRACE(id);
        indexes.insert(section.At("index").AsInteger());
        // The slider is known by its identifier and needs stories alone, so it skips the checks
        // for a name and a description.
        if (id == "slider") {
            ++sliders;
            EXPECT_GE(section.At("stories").AsList().size(), 3u);
            continue;
        }
        EXPECT_TRUE(section.At("name").IsText());
        EXPECT_TRUE(section.At("description").IsText());
        EXPECT_GE(section.At("stories").AsList().size(), 3u);
        // The layout is optional, so its presence is tested before its value; a section without
        // one counts as a list.
        if (section.ContainsKey("layout") && section.At("layout").AsText() == "grid")
            ++grids;
        else
            ++lists;
    }
    // Together these allow exactly four sections, so adding one to the demo's home means changing
    // the counts here.
    EXPECT_EQ(sliders, 1);
    EXPECT_EQ(lists, 2);
    EXPECT_EQ(grids, 1);
    EXPECT_EQ(indexes.size(), content.sections.size()) << "a distinct index each";
}

TEST(ShippedDemo, SettingsShowTheTileLinesAndAnnounceNoNewerVersion) {
    const DocumentMap settings = DemoContentReader::Embedded().settings;
    // A flag must be both present and true; testing for the key first keeps a missing one from
    // being looked up.
    for (const char* flag : {"showStoryName", "showEpisodeCount", "rating_button"})
        EXPECT_TRUE(settings.ContainsKey(flag) && settings.At(flag).AsBoolean()) << flag;
    // Pairs each platform with the version code built into the app, and the name gives the
    // settings key, such as "android_version_code".
    for (const auto& [platform, own] : {std::pair{"android", Const::AndroidVersionCode},
                                        std::pair{"ios", Const::iOSVerionCode}}) {
        const std::string key = std::string(platform) + "_version_code";
        // Leaving the key out is fine, since then no version is announced at all. If it is there,
        // it may equal the app's own code but not exceed it.
        if (settings.ContainsKey(key)) {
            EXPECT_LE(settings.At(key).AsInteger(), own) << key;
        }
    }
}

}  // namespace
}  // namespace kavlo
