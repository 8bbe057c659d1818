// kavlo-publish demo, run as `make run` runs it: the built binary against a fresh data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/util/Const.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/docstore/TypedJson.h"
#include "platform/filestore/LocalBucketFileStore.h"
#include "platform/images/PictureDecoder.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"
#include "platform/services/Configuration.h"
#include "platform/tasks/TaskSystem.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

// POSIX leaves it to the program to declare environ.
extern char** environ;

namespace kavlo {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::filesystem::path& file) { return test::ReadWholeFile(file); }

using Outcome = test::ProgramOutcome;

// Runs the real binary as a child process and then inspects what it left on disk with the
// platform's own store, decoder and PDF engine. googletest makes a new fixture for each test, so
// each starts with its own empty temporary folder. The data folder inside it is not created here,
// which leaves that to the command.
class DemoCommand : public ::testing::Test {
  protected:
    // Runs kavlo-publish with `args`, without a store address from the environment.
    Outcome Run(std::vector<std::string> args) {
        // The program's path goes first, as argv[0].
        args.insert(args.begin(), KAVLO_PUBLISH_BINARY);
        std::vector<std::string> environment;
        // The list ends with a null pointer. Variables starting with KAVLO_STORE_ are left out, so
        // a store address set in the developer's shell cannot send the demo's writes elsewhere.
        for (char** e = environ; *e; ++e)
            if (!std::string(*e).starts_with("KAVLO_STORE_")) environment.push_back(*e);
        return test::RunProgram(std::move(args), std::move(environment), dir_.path());
    }

    Outcome Demo(std::vector<std::string> extra = {}) {
        // --data-dir stands before the command name, and a test's extra options come after it.
        std::vector<std::string> args = {"--data-dir", data_.string(), "demo"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }

    // Every document of the catalogue by path, as typed JSON without the update times.
    std::map<std::string, std::string> Documents() {
        SqliteDocumentStore store({.file = data_ / "catalogue.sqlite"});
        std::map<std::string, std::string> documents;
        for (const char* collection : {"stories", "home", "settings"}) {
            auto listed = store.List(collection);
            EXPECT_TRUE(listed.Ok()) << listed.ExceptionText();
            for (const auto& document : listed.value) {
                // The time is removed from a deep copy, so the listed snapshot stays as it was
                // read. Each run writes a new updateTime, which would make two otherwise equal
                // catalogues differ.
                DocumentMap fields = document.fields.DeepCopy();
                fields.Remove("updateTime");
                documents[document.path] = TypedJson::Write(fields);
            }
        }
        return documents;
    }

    // Every file under the data folder's bucket folder, by relative path, with its bytes.
    std::map<std::string, std::string> BucketFiles() {
        std::map<std::string, std::string> files;
        // A run that refuses to write leaves no bucket folder, and iterating over a missing folder
        // would throw.
        if (!fs::exists(data_ / "bucket")) return files;
        for (const auto& entry : fs::recursive_directory_iterator(data_ / "bucket"))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), data_ / "bucket").generic_string()] =
                    ReadFile(entry.path());
        return files;
    }

    test::TempDir dir_;
    // Initialised from dir_, so it has to be declared after it.
    fs::path data_ = dir_ / "data";
};

// The object a "gs://HOST/path" address names in the local bucket.
fs::path ObjectFile(const fs::path& data, const std::string& url) {
    EXPECT_TRUE(url.starts_with("gs://")) << url;
    return data / "bucket" / url.substr(5);
}

// Walks the whole catalogue: the stories with their pictures and episodes, the home sections that
// refer to the stories, the settings, and at last the number of bucket files.
TEST_F(DemoCommand, WritesACatalogueTheAppCanOpen) {
    const Outcome run = Demo();
    ASSERT_EQ(run.exit, 0) << run.err;
    // A successful run prints nothing to the error stream.
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines;
    std::istringstream out(run.out);
    // The lines are collected because the summary must be the last one.
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("Demo catalogue written")) << run.out;

    SqliteDocumentStore store({.file = data_ / "catalogue.sqlite"});
    const std::string bucket = "gs://kavlo-catalogue.bucket.example";  // the build's BucketPath
    const std::vector<DocumentSnapshot> stories = store.List("stories").value;
    ASSERT_GE(stories.size(), 6u);
    PdfEngine pdf;
    // Filled while walking the stories and used afterwards: the ids to check the home sections,
    // the file names to find duplicates and to count the bucket.
    std::set<std::string> storyIds, episodeFiles;
    for (const DocumentSnapshot& snapshot : stories) {
        SCOPED_TRACE(snapshot.id);
        storyIds.insert(snapshot.id);
        const DocumentMap& story = snapshot.fields;
        EXPECT_FALSE(story.At("name").AsText().empty());
        EXPECT_FALSE(story.At("author").AsText().empty());
        EXPECT_GT(story.At("views").AsInteger(), 0);
        // The store keeps 64-bit integers, but the count has to fit a 32-bit one.
        EXPECT_LE(story.At("views").AsInteger(), INT32_MAX);
        EXPECT_TRUE(story.At("publish").AsBoolean());
        EXPECT_EQ(story.At("status").AsText(), "publish");
        EXPECT_TRUE(story.At("updateTime").IsTimestamp());
        EXPECT_TRUE(story.At("file").IsText());

        // Width divided by height for each picture; a landscape icon of 640 by 360, for example,
        // gives 1.778.
        const std::pair<const char*, double> pictures[] = {
            {"portrait_icon", 2.0 / 3.0}, {"landscape_icon", 16.0 / 9.0}, {"icon", 1.0}};
        for (const auto& [key, ratio] : pictures) {
            SCOPED_TRACE(key);
            const std::string& url = story.At(key).AsText();
            EXPECT_TRUE(url.starts_with(bucket + "/")) << url;
            const std::string png = ReadFile(ObjectFile(data_, url));
            const auto picture =
                PictureDecoder::Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size());
            // Stops the test here, because the texture is used on the next line.
            ASSERT_TRUE(picture.Ok()) << url << ": " << picture.message;
            // The width is turned into a double first; whole-number division would make 200 by 300
            // come out as 0.
            EXPECT_NEAR(double(picture.texture->Width()) / picture.texture->Height(), ratio, 0.02);
        }

        const ValueList& episodes = story.At("episodes").AsList();
        ASSERT_GE(episodes.size(), 3u);
        ASSERT_LE(episodes.size(), 12u);
        // The position counts from 0, while index, id and file name count from 1: the first
        // episode has index 1 and an id ending in "-ep1".
        for (size_t i = 0; i < episodes.size(); ++i) {
            const DocumentMap& episode = episodes[i].AsMap();
            const std::string n = std::to_string(i + 1);
            // The ad flag is set on the last episode alone, so three episodes carry false, false,
            // true.
            const bool last = i + 1 == episodes.size();
            SCOPED_TRACE("episode " + n);
            // Exactly index, id, ad, file and name, so a field added to the demo's episodes needs
            // a change here.
            EXPECT_EQ(episode.Count(), 5u);
            EXPECT_EQ(episode.At("index").AsInteger(), int64_t(i + 1));
            EXPECT_EQ(episode.At("id").AsText(), snapshot.id + "-ep" + n);
            EXPECT_EQ(episode.At("ad").AsBoolean(), last);
            const std::string& file = episode.At("file").AsText();
            EXPECT_TRUE(file.ends_with(n + ".pdf")) << file;
            // insert reports false for a name already present, in this story or an earlier one.
            EXPECT_TRUE(episodeFiles.insert(file).second) << "one file per episode: " << file;
            // The app downloads BucketPath + "/" + file.
            auto opened = pdf.Open(ObjectFile(data_, bucket + "/" + file).string());
            ASSERT_TRUE(opened.Ok()) << opened.error.message;
            EXPECT_GT(opened.value->PageCount(), 0);
            // The row shows the chapter's own title, the one its first page carries.
            const std::string& name = episode.At("name").AsText();
            EXPECT_FALSE(name.empty());
            EXPECT_FALSE(name.starts_with("Episode ") || name.starts_with("Last Episode ")) << name;
            std::string firstPage;  // its lines joined, as a title may take two
            std::istringstream words(opened.value->PageText(0).value);
            // Splitting at white space and joining with single spaces turns a title broken over
            // two lines back into one. The space added after each word also lets the search for
            // name + " " end at a word boundary, so "Tide" is not found in "Tides".
            for (std::string word; words >> word;) firstPage += word + " ";
            EXPECT_NE(firstPage.find(name + " "), std::string::npos) << name;
        }
    }

    const std::vector<DocumentSnapshot> sections = store.List("home").value;
    int sliders = 0, lists = 0, grids = 0;
    for (const DocumentSnapshot& section : sections) {
        SCOPED_TRACE(section.id);
        EXPECT_TRUE(section.fields.At("index").IsInteger());
        // A section may list only ids seen among the stories above.
        for (const Value& id : section.fields.At("stories").AsList())
            EXPECT_TRUE(storyIds.count(id.AsText())) << id.AsText();
        // The slider is counted apart and leaves the loop round early, since name and description
        // are not asked of it.
        if (section.id == "slider") {
            ++sliders;
            EXPECT_GE(section.fields.At("stories").AsList().size(), 3u);
            continue;
        }
        EXPECT_TRUE(section.fields.At("name").IsText());
        EXPECT_TRUE(section.fields.At("description").IsText());
        // The key is looked up before it is read, because a section without a layout counts as a
        // list.
        const bool grid =
            section.fields.ContainsKey("layout") && section.fields.At("layout").AsText() == "grid";
        (grid ? grids : lists)++;
    }
    EXPECT_EQ(sliders, 1);
    EXPECT_EQ(lists, 2);
    EXPECT_EQ(grids, 1);
    EXPECT_TRUE(store.Get("home/grid").value.exists) << "the section the uploader maintains";

    const DocumentMap settings = store.Get("settings/app_settings").value.fields;
    for (const char* flag : {"showStoryName", "showEpisodeCount", "rating_button"})
        EXPECT_TRUE(settings.At(flag).AsBoolean()) << flag;
    // Both version codes are optional; one that is present may not be above the build's own.
    for (const auto& [key, own] : {std::pair{"android_version_code", Const::AndroidVersionCode},
                                   std::pair{"ios_version_code", Const::iOSVerionCode}})
        if (settings.ContainsKey(key)) {
            EXPECT_LE(settings.At(key).AsInteger(), own) << key;
        }

    // Nothing in the bucket that no document names.
    size_t named = episodeFiles.size() + 3 * stories.size();
    // Each story brings three pictures besides its episode files, so six stories with three
    // episodes each would make 18 + 18 = 36 files. A stray file raises the count, and a picture
    // shared by two stories lowers it.
    EXPECT_EQ(BucketFiles().size(), named);
}

// The app's own file store, set up as the app sets it up, finds what the documents name.
TEST_F(DemoCommand, TheAppsFileStoreDeliversTheEpisodesAndPictures) {
    ASSERT_EQ(Demo().exit, 0);
    SqliteDocumentStore store({.file = data_ / "catalogue.sqlite"});
    const DocumentMap story = store.Get("stories/kittiwake").value.fields;
    const std::string episode = story.At("episodes").AsList().back().AsMap().At("file").AsText();
    // The documents name the two kinds of file differently: an episode's path is relative to the
    // bucket and needs the prefix, while a picture's field holds the full address.
    const std::vector<std::string> urls = {"gs://kavlo-catalogue.bucket.example/" + episode,
                                           story.At("landscape_icon").AsText()};
    TaskSystem tasks(2);
    // Built after the task system it uses, so it is destroyed first. The options come from an
    // empty configuration and the data folder, and these must lead to the same bucket the demo
    // filled.
    LocalBucketFileStore files(
        tasks, LocalBucketFileStore::OptionsFromConfiguration(Configuration(), data_));
    int completed = 0;
    for (size_t i = 0; i < urls.size(); ++i) {
        const fs::path destination = dir_ / ("download" + std::to_string(i));
        files.DownloadToFile(urls[i], destination.string(), nullptr,
                             [&, url = urls[i]](const DownloadResult& result) {
                                 EXPECT_TRUE(result.Completed()) << url << ": " << result.message;
                                 completed += result.Completed();
                             });
    }
    // The callbacks have to be through before the count and the files are looked at.
    ASSERT_TRUE(tasks.RunUntilIdle());
    EXPECT_EQ(completed, 2);
    // The opening bytes show that each address led to the right kind of file, not merely that
    // something arrived.
    EXPECT_TRUE(ReadFile(dir_ / "download0").starts_with("%PDF-"));
    EXPECT_TRUE(ReadFile(dir_ / "download1").starts_with("\x89PNG"));
}

TEST_F(DemoCommand, RunningTwiceChangesNothingButTheTimes) {
    ASSERT_EQ(Demo().exit, 0);
    const auto documents = Documents();
    const auto files = BucketFiles();
    // Stays open across the second run, so the later read must see what another process wrote.
    SqliteDocumentStore store({.file = data_ / "catalogue.sqlite"});
    const Timestamp firstTime =
        store.Get("stories/gull-point").value.fields.At("updateTime").AsTimestamp();

    const Outcome again = Demo();
    ASSERT_EQ(again.exit, 0) << again.err;
    // The leading space matters: without it "10 written" would match as well.
    EXPECT_NE(again.out.find(" 0 written"), std::string::npos) << again.out;
    EXPECT_EQ(Documents(), documents);
    EXPECT_EQ(BucketFiles(), files);
    // The comparison of the documents leaves updateTime out, so this shows separately that the
    // second run renewed it.
    EXPECT_GT(store.Get("stories/gull-point").value.fields.At("updateTime").AsTimestamp(),
              firstTime);
}

TEST_F(DemoCommand, PutsTheFilesUnderTheConfiguredBucket) {
    const fs::path config = dir_ / "config.json";
    std::ofstream(config) << R"({"deployment": {"bucketPath": "gs://stories.test"}})";
    const Outcome run = Demo({"--config", config.string()});
    ASSERT_EQ(run.exit, 0) << run.err;
    SqliteDocumentStore store({.file = data_ / "catalogue.sqlite"});
    const DocumentMap story = store.Get("stories/gull-point").value.fields;
    // The configured bucket shows up in the address inside the document and as the host folder on
    // disk, and the two have to agree for the app to find the picture.
    EXPECT_EQ(story.At("icon").AsText(), "gs://stories.test/covers/gull-point/icon.png");
    EXPECT_TRUE(fs::is_regular_file(data_ / "bucket/stories.test/covers/gull-point/icon.png"));
    EXPECT_FALSE(fs::exists(data_ / "bucket/kavlo-catalogue.bucket.example"));
}

TEST_F(DemoCommand, LeavesAnotherCatalogueAloneUnlessForced) {
    const fs::path catalogue = data_ / "catalogue.sqlite";
    // The store is opened before the command has run, so the test makes the data folder itself.
    fs::create_directories(data_);
    {
        // The block closes the store before the child process opens the same file.
        SqliteDocumentStore store({.file = catalogue});
        ASSERT_TRUE(store.Set("stories/mine", DocumentMap{{"name", "Mine"}}).Ok());
    }
    const Outcome refused = Demo();
    // A refusal exits with 1 and names the document that is in the way; unusable texts, tested
    // below, exit with 2.
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("stories/mine"), std::string::npos) << refused.err;
    EXPECT_TRUE(BucketFiles().empty());
    // The one document is the test's own, so the refused run added nothing to the catalogue.
    EXPECT_EQ(Documents().size(), 1u);

    const Outcome forced = Demo({"--force"});
    ASSERT_EQ(forced.exit, 0) << forced.err;
    // A demo has at least six stories, four home sections and one settings document, which makes
    // 11.
    EXPECT_GT(Documents().size(), 10u);
}

TEST_F(DemoCommand, BadDemoTextsWriteNothing) {
    const fs::path source = dir_ / "texts";
    fs::create_directories(source / "stories/lonely");
    // A story folder with a chapter, while the library in catalogue.json is empty.
    std::ofstream(source / "stories/lonely/01.txt") << "Title\n\nText.\n";
    std::ofstream(source / "catalogue.json")
        << R"({"edition": "2025-01-01T00:00:00Z", "library": [], "home": [], "settings": {}})";
    const Outcome run = Demo({"--source", source.string()});
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find("The demo texts are not usable"), std::string::npos) << run.err;
    // Not even an empty database may appear, so the texts have to be checked before the store is
    // opened.
    EXPECT_FALSE(fs::exists(data_ / "catalogue.sqlite"));
    EXPECT_TRUE(BucketFiles().empty());
}

TEST_F(DemoCommand, TheHelpListsIt) {
    // scripts/run-app.sh looks for it there before it writes the demo.
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.exit, 0);
    // Matches the command at the start of an indented line, so the word "demo" inside some other
    // description does not count.
    EXPECT_NE(help.out.find("\n  demo "), std::string::npos) << help.out;
}

}  // namespace
}  // namespace kavlo
