// Story folders through the operator's command line: new, typeset, publish to the local bucket
// and to an S3-compatible server, partial changes, delete, and check of broken catalogues.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <thread>

#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/filestore/ContentHash.h"
#include "platform/filestore/S3FileStore.h"
#include "platform/images/PictureDecoder.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"
#include "platform/tasks/TaskSystem.h"
#include "support/PostgresServer.h"
#include "support/RunProgram.h"
#include "support/S3Server.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

// Drives the built publish program as a child process and judges it by exit status, output and
// what it leaves on disk. MakeFolder writes a story folder, Run starts the program on it, and
// Stored, Bucket and Object read back the SQLite catalogue and the bucket directory under data_.
// Those two places are the state that successive runs within a test share, so a story has to be
// published before Object can name its files, and a test that needs an empty catalogue removes
// data_ first. The PostgreSQL and S3 tests point the same commands at a server and hold its locks
// or change its objects to steer what the program meets.
extern char** environ;

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using Outcome = test::ProgramOutcome;
const std::string kBucket = "gs://kavlo-catalogue.bucket.example";  // the build's BucketPath

// Makes the parent folders first, because an ofstream does not create them, and replaces what the
// file held. Binary mode keeps byte counts exact for the tests that compare sizes. The temporary
// stream closes at the end of the statement, so a program started next reads the whole text.
void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Every test gets a fixture of its own, hence its own dir_ and an empty catalogue. The helpers
// open what the program left on disk afresh on each call and keep no copy, so they show the state
// after the latest run.
class StoryFolderCommands : public ::testing::Test {
  protected:
    // Puts the program's path and --data-dir in front of the arguments, so a test can pass further
    // global options such as --config or --store before the command. The program runs in dir_, and
    // the PostgreSQL tests rely on that when they read its stderr.txt there while it is still
    // running.
    Outcome Run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
        args.insert(args.begin(), {KAVLO_PUBLISH_BINARY, "--data-dir", data_.string()});
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            // Leaves out inherited variables that env sets, so that each of those names reaches
            // the program once, with the test's value. Store and S3 settings of the developer's
            // own shell are dropped too; otherwise a KAVLO_STORE_URL set there could send a test's
            // story to another catalogue.
            if (!env.count(name) && !name.starts_with("KAVLO_S3") && name != "KAVLO_STORE_URL")
                environment.push_back(entry);
        }
        for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
        return test::RunProgram(std::move(args), std::move(environment), dir_.path());
    }
    // A folder of two chapters in Markdown and a ready PDF as the third.
    fs::path MakeFolder() {
        const fs::path folder = dir_ / "tide";
        // The new command supplies the three pictures that the story.json below refers to; this
        // helper writes the chapters itself.
        const Outcome made =
            Run({"new", folder.string(), "--name", "The Turning Tide", "--author", "Mara Quill"});
        EXPECT_EQ(made.exit, 0) << made.err;
        Write(folder / "01.md", "# Signing On\n\nPell was *fifteen*.\n\n* * *\n\n> A song.\n");
        Write(folder / "02.md", "# The Outer Isles\n\nThe wind rose.\n");
        Run({"typeset", folder.string()});  // 01.md and 02.md into build/ (the first two)
        // The typeset has to come first, because its build/ep1.pdf is the source of the ready PDF,
        // and copy_file throws when the source is missing. The build/ folder stays behind, so
        // tests that look for an absent or fresh build/ remove it themselves.
        fs::copy_file(folder / "build/ep1.pdf", folder / "ready.pdf");
        // The first episode has no title and takes its name from the heading "Signing On", the
        // second has a title that wins over its heading, and just the third sets "ad". Several
        // tests edit this text by searching it for "02.md" in quotes, for the quoted story name
        // and for the last "]}", so a change of layout here can break them.
        Write(folder / "story.json", R"({
          "id": "tide", "name": "The Turning Tide", "author": "Mara Quill", "genre": "Sea",
          "description": "A boy goes to sea.",
          "pictures": {"portrait": "portrait.png", "landscape": "landscape.png", "icon": "icon.png"},
          "episodes": [{"source": "01.md"}, {"source": "02.md", "title": "Isles"},
                       {"source": "ready.pdf", "title": "Homecoming", "ad": true}]})");
        return folder;
    }
    // Opens a store for this one read and closes it on return, so the result is what the program
    // has committed by now. A document that is not there shows as exists being false, which the
    // refusal tests count on.
    DocumentSnapshot Stored(const std::string& path) {
        SqliteDocumentStore store({.file = data_ / "catalogue.sqlite"});
        return store.Get(path).value;
    }
    fs::path Bucket() const { return data_ / "bucket/kavlo-catalogue.bucket.example"; }
    // The object, relative to the bucket, that the stored story names: "ep2", "icon", ...
    std::string Object(const std::string& what) {
        // Needs stories/tide in the SQLite catalogue under data_. Since it reads the catalogue at
        // the time of the call, a name that is wanted after a later publish or after data_ is
        // removed must be fetched beforehand.
        const DocumentMap story = Stored("stories/tide").fields;
        // Episodes are numbered from 1 in the argument and from 0 in the list: "ep2" gives 2 after
        // the first two letters, less 1, so entry 1.
        if (what.starts_with("ep"))
            return story.At("episodes")
                .AsList()[std::stoi(what.substr(2)) - 1]
                .AsMap()
                .At("file")
                .AsText();
        // The square picture is stored under plain "icon", the other two with a suffix:
        // "landscape" becomes "landscape_icon".
        const std::string key = what == "icon" ? "icon" : what + "_icon";
        // Drops the bucket address and the slash after it, so that kBucket + "/covers/tide/a.png"
        // becomes "covers/tide/a.png". That holds just for addresses that begin with kBucket, not
        // for pictures moved to a web host.
        return story.At(key).AsText().substr(kBucket.size() + 1);
    }

    // Must stay declared before data_, whose initialiser uses it; members are initialised in order
    // of declaration.
    test::TempDir dir_;
    fs::path data_ = dir_ / "data";
};

// Nothing is written between new and publish, so the sample chapter and pictures have to pass all
// of publish's own checks as new made them.
TEST_F(StoryFolderCommands, NewWritesAFolderThatPublishesAsItStands) {
    const fs::path folder = dir_ / "fresh";
    ASSERT_EQ(Run({"new", folder.string(), "--name", "Fresh"}).exit, 0);
    for (const char* file :
         {"story.json", "01.md", "portrait.png", "landscape.png", "icon.png", ".gitignore"})
        EXPECT_TRUE(fs::exists(folder / file)) << file;
    const Outcome again = Run({"new", folder.string()});
    EXPECT_EQ(again.exit, 1) << "never over a folder's files";
    const Outcome published = Run({"publish", folder.string()});
    ASSERT_EQ(published.exit, 0) << published.err;
    EXPECT_EQ(Stored("stories/fresh").fields.At("episodes").AsList()[0].AsMap().At("name").AsText(),
              "The First Chapter");
}

// One story goes through its whole life here, and each stage builds on the one before: first
// publish, identical publish, edit in the catalogue, changed chapter, added episode. The
// updateTime read after the first publish is the measure for the later ones.
TEST_F(StoryFolderCommands, PublishSendsTheFilesThenTheStoryAndNothingTheSecondTime) {
    const fs::path folder = MakeFolder();
    const Outcome first = Run({"publish", folder.string()});
    ASSERT_EQ(first.exit, 0) << first.err;
    EXPECT_EQ(first.err, "") << "no progress line when standard error is no terminal";
    // Six is three episodes and three pictures; the story document itself is not counted as a
    // file.
    EXPECT_TRUE(first.out.starts_with("Published stories/tide: 6 files sent")) << first.out;

    const DocumentMap story = Stored("stories/tide").fields;
    EXPECT_EQ(story.At("name").AsText(), "The Turning Tide");
    EXPECT_EQ(story.At("author").AsText(), "Mara Quill");
    EXPECT_EQ(story.At("description").AsText(), "A boy goes to sea.");
    EXPECT_TRUE(story.At("publish").AsBoolean());
    EXPECT_EQ(story.At("views").AsInteger(), 1);
    const ValueList& episodes = story.At("episodes").AsList();
    ASSERT_EQ(episodes.size(), 3u);
    const char* names[] = {"Signing On", "Isles", "Homecoming"};
    PdfEngine pdf;
    for (int i = 0; i < 3; ++i) {
        const DocumentMap& e = episodes[i].AsMap();
        SCOPED_TRACE(i);
        EXPECT_EQ(e.At("name").AsText(), names[i]);
        EXPECT_EQ(e.At("index").AsInteger(), i + 1);
        EXPECT_EQ(e.At("id").AsText(), "tide-ep" + std::to_string(i + 1));
        EXPECT_EQ(e.At("ad").AsBoolean(), i == 2);
        // An episode's "file" is a path inside the bucket, so it is joined to Bucket() as it
        // stands, unlike the picture addresses further down, which carry the bucket's address and
        // need it cut off.
        auto opened = pdf.Open((Bucket() / e.At("file").AsText()).string());
        ASSERT_TRUE(opened.Ok());
        EXPECT_GE(opened.value->PageCount(), 1);
    }
    // The stored name of this episode is "Isles", from story.json, so finding "The Outer Isles" on
    // the page shows that the text comes from the chapter and not from the title.
    EXPECT_NE(pdf.Open((Bucket() / Object("ep2")).string())
                  .value->PageText(0)
                  .value.find("The Outer Isles"),
              std::string::npos)
        << "the page carries the chapter's heading";
    for (const char* key : {"icon", "portrait_icon", "landscape_icon"}) {
        const std::string url = story.At(key).AsText();
        ASSERT_TRUE(url.starts_with(kBucket + "/covers/tide/")) << url;
        EXPECT_TRUE(fs::exists(Bucket() / url.substr(kBucket.size() + 1))) << url;
    }

    const auto updateTime = story.At("updateTime").AsTimestamp();
    const Outcome second = Run({"publish", folder.string()});
    ASSERT_EQ(second.exit, 0) << second.err;
    // The same six files are recognised as already in the store, and the unchanged updateTime
    // below shows that readers do not see the story as new.
    EXPECT_TRUE(second.out.starts_with("Unchanged stories/tide: 0 files sent (0.0 MB), 6 already"))
        << second.out;
    EXPECT_EQ(Stored("stories/tide").fields.At("updateTime").AsTimestamp(), updateTime);

    // A changed chapter is typeset and sent again, alone; the story keeps its views and time.
    ASSERT_EQ(Run({"update", "tide", "--name", "The Tide"}).exit, 0);
    // Writes straight to the store, as a count that grew after publishing. 40 differs from the 1
    // that a first publish sets, so a publish that reset the counter would show.
    SqliteDocumentStore({.file = data_ / "catalogue.sqlite"})
        .Update("stories/tide", {{"views", 40}});
    Write(folder / "02.md", "# The Outer Isles\n\nThe wind rose and fell.\n");
    // The folder still says "The Turning Tide" while the update command made it "The Tide" in the
    // catalogue. Publishing would undo that change without a word, so it is refused until --force
    // is given.
    const Outcome undoing = Run({"publish", folder.string()});
    EXPECT_EQ(undoing.exit, 1);
    EXPECT_NE(undoing.err.find("stories/tide: \"name\" was changed to \"The Tide\" after this "
                               "folder was last published; publishing would set it back to "
                               "\"The Turning Tide\""),
              std::string::npos)
        << undoing.err;
    // The force applies to the name alone as far as readers can tell: the changed second chapter
    // is the one file typeset and sent, while views stay at 40 and updateTime stays as it was.
    const Outcome third = Run({"publish", folder.string(), "--force"});
    EXPECT_TRUE(third.out.starts_with("Updated stories/tide: 1 file sent")) << third.out;
    EXPECT_NE(third.out.find("1 typeset"), std::string::npos) << third.out;
    EXPECT_EQ(Stored("stories/tide").fields.At("views").AsInteger(), 40);
    EXPECT_EQ(Stored("stories/tide").fields.At("updateTime").AsTimestamp(), updateTime);
    EXPECT_EQ(Stored("stories/tide").fields.At("name").AsText(), "The Turning Tide")
        << "the folder is the story's source";

    // A new episode moves the story to the front for readers.
    Write(folder / "04.md", "# Ashore\n\nLand at last.\n");
    std::string json;
    {
        // The inner block closes the input stream before the same file is written again below.
        std::ifstream in(folder / "story.json");
        json.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The last "]}" in the text closes the episode list and the whole object, so replacing those
    // two characters puts the new entry at the end of the list and restores both brackets after
    // it.
    json.replace(json.rfind("]}"), 2, R"(, {"source": "04.md"}]})");
    Write(folder / "story.json", json);
    ASSERT_EQ(Run({"publish", folder.string()}).exit, 0);
    const DocumentMap grown = Stored("stories/tide").fields;
    EXPECT_EQ(grown.At("episodes").AsList().size(), 4u);
    // A changed chapter left this time alone above; a fourth episode moves it forward.
    EXPECT_GT(grown.At("updateTime").AsTimestamp(), updateTime);
    EXPECT_EQ(grown.At("views").AsInteger(), 40);
}

// Two checkouts of one folder typeset to the same bytes, so a fresh build/ sends nothing.
TEST_F(StoryFolderCommands, TypesettingIsReproducible) {
    const fs::path first = MakeFolder();
    // The copy sits under another path and one level deeper, so a folder path that found its way
    // into a PDF would make the two differ. Its parent is made first because fs::copy does not
    // create missing parents.
    const fs::path second = dir_ / "elsewhere/checkout";
    fs::create_directories(second.parent_path());
    fs::copy(first, second, fs::copy_options::recursive);
    // Both build folders have to go: the copy brought along the PDFs that MakeFolder had typeset,
    // and comparing those would prove nothing about typesetting.
    fs::remove_all(first / "build");
    fs::remove_all(second / "build");
    ASSERT_EQ(Run({"typeset", first.string()}).exit, 0);
    ASSERT_EQ(Run({"typeset", second.string()}).exit, 0);
    for (const char* pdf : {"build/ep1.pdf", "build/ep2.pdf"})
        EXPECT_EQ(test::ReadWholeFile(first / pdf), test::ReadWholeFile(second / pdf)) << pdf;
    // With no date asked for, the PDF carries none; a creation time would change the bytes on each
    // run, and with them what publish has to send.
    EXPECT_EQ(test::ReadWholeFile(first / "build/ep1.pdf").find("/CreationDate"),
              std::string::npos);

    ASSERT_EQ(Run({"publish", first.string()}).exit, 0);
    // Without build/ both Markdown chapters must be typeset again, hence "2 typeset" below, yet
    // nothing is sent because the new bytes match those already stored.
    fs::remove_all(first / "build");
    const Outcome again = Run({"publish", first.string()});
    EXPECT_TRUE(again.out.starts_with("Unchanged stories/tide: 0 files sent")) << again.out;
    EXPECT_NE(again.out.find("2 typeset"), std::string::npos) << again.out;
    // The second checkout has not been published before, but the store already holds what it
    // produces, so it counts as unchanged too.
    const Outcome other = Run({"publish", second.string()});
    EXPECT_TRUE(other.out.starts_with("Unchanged stories/tide: 0 files sent")) << other.out;

    // A date asked for is the one set, and the same each time.
    const Outcome dated = Run({"typeset", first.string()}, {{"SOURCE_DATE_EPOCH", "1700000000"}});
    ASSERT_EQ(dated.exit, 0);
    // SOURCE_DATE_EPOCH counts seconds from the start of 1970 in UTC, and 1700000000 is the moment
    // in the expected text, where Z marks UTC. An undated ep1.pdf was already in build/ from the
    // publish above, so the program may not keep it once a date is asked for.
    EXPECT_NE(test::ReadWholeFile(first / "build/ep1.pdf").find("/CreationDate (20231114221320Z)"),
              std::string::npos);
}

TEST_F(StoryFolderCommands, PreflightProblemsAreListedAndNothingIsWritten) {
    // Four independent faults go into one folder to show that the checks carry on after the first
    // problem and report them all in a single run.
    const fs::path folder = MakeFolder();
    Write(folder / "icon.png", "not a picture");
    // A 960 x 540 picture in the portrait's place decodes well and fails by its shape alone. The
    // option is needed because portrait.png exists, and copy_file would throw otherwise.
    fs::copy_file(folder / "landscape.png", folder / "portrait.png",
                  fs::copy_options::overwrite_existing);
    // Starts with the usual PDF marker, so looking at the first bytes would not be enough to find
    // the problem; the file has to be opened.
    Write(folder / "ready.pdf", "%PDF-1.4 broken");
    fs::remove(folder / "02.md");
    const Outcome run = Run({"publish", folder.string()});
    EXPECT_EQ(run.exit, 1);
    for (const char* expected :
         {"4 problems, nothing written", "portrait picture portrait.png is 960 x 540",
          "icon picture icon.png does not decode", "episode 2 (02.md) is missing",
          "episode 3 (ready.pdf) does not open as a PDF"})
        EXPECT_NE(run.err.find(expected), std::string::npos) << expected << "\n" << run.err;
    EXPECT_FALSE(Stored("stories/tide").exists);
    EXPECT_FALSE(fs::exists(Bucket()));
}

// Only what lies inside the folder is read: links that lead out, and files that are not regular
// files, are refused before anything is typeset or sent; a link that stays inside is followed.
TEST_F(StoryFolderCommands, NothingOutsideTheFolderIsRead) {
    const fs::path base = MakeFolder();
    const fs::path outside = dir_ / "outside";
    Write(outside / "secret.md", "# Secret\n\nOutside words.\n");
    fs::copy_file(base / "icon.png", outside / "icon.png");
    // Each arrange function turns a fresh copy of the good folder into one case, and message is
    // the text that publish must print on standard error for it.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        std::string message;  // "" when allowed
    };
    // Points the second episode at another source. The 7 characters replaced are 02.md with its
    // two quotes. If they are missing, find returns npos and replace throws, so a changed
    // story.json cannot pass by unnoticed.
    auto setSources = [](const fs::path& folder, const std::string& second) {
        std::ifstream in(folder / "story.json");
        std::string json((std::istreambuf_iterator<char>(in)), {});
        json.replace(json.find("\"02.md\""), 7, "\"" + second + "\"");
        Write(folder / "story.json", json);
    };
    const Case cases[] = {
        {"a chapter linked to a system file",
         [&](const fs::path& f) {
             Write(f / "03.txt", "");
             fs::remove(f / "03.txt");
             fs::create_symlink("/etc/os-release", f / "03.txt");
             setSources(f, "03.txt");
         },
         "03.txt) leads out of the story folder"},
        {"a chapter linked outside by a relative link",
         [&](const fs::path& f) {
             fs::remove(f / "02.md");
             // A relative link is resolved from the folder that holds it, so this works because
             // each case folder lies directly in dir_, next to "outside". The link needs the name
             // free, hence the removal before it.
             fs::create_symlink("../outside/secret.md", f / "02.md");
         },
         "02.md) leads out of the story folder"},
        {"a linked directory",
         [&](const fs::path& f) {
             // The chapter itself is a regular file here and the link is the folder above it, so
             // checking just the last part of the path would miss it. The whole path has to be
             // resolved.
             fs::create_directory_symlink(outside, f / "sub");
             setSources(f, "sub/secret.md");
         },
         "sub/secret.md) leads out of the story folder"},
        {"a picture linked outside",
         [&](const fs::path& f) {
             fs::remove(f / "icon.png");
             fs::create_symlink(outside / "icon.png", f / "icon.png");
         },
         "icon picture icon.png leads out of the story folder"},
        {"story.json linked outside",
         [&](const fs::path& f) {
             fs::rename(f / "story.json", outside / "story.json");
             fs::create_symlink(outside / "story.json", f / "story.json");
         },
         "story.json: leads out of the story folder"},
        {"a FIFO as a chapter",
         [&](const fs::path& f) {
             fs::remove(f / "02.md");
             // Opening a FIFO to read normally blocks until something opens it to write, so a
             // program that opened the chapter before looking at its type would hang instead of
             // reporting.
             ASSERT_EQ(mkfifo((f / "02.md").c_str(), 0600), 0);
         },
         "02.md) is not a regular file"},
        {"a folder as a chapter",
         [&](const fs::path& f) {
             fs::remove(f / "02.md");
             fs::create_directory(f / "02.md");
         },
         "02.md) is a folder, not a file"},
        {"build/ linked outside",
         [&](const fs::path& f) {
             fs::remove_all(f / "build");
             // Here the danger is writing, not reading: typeset pages would land in "outside". The
             // check for ep1.pdf after the loop covers this case.
             fs::create_directory_symlink(outside, f / "build");
         },
         "build: must be a folder of its own inside the story folder"},
        {"links that stay inside",
         [&](const fs::path& f) {
             fs::create_directories(f / "chapters");
             fs::rename(f / "02.md", f / "chapters/two.md");
             // 02.md is a single link to a file inside the folder, while 01.md goes through two:
             // ch/01.md, where ch is itself a link to chapters. Both end inside the story folder,
             // so publish must accept them.
             fs::create_symlink("chapters/two.md", f / "02.md");
             fs::create_directory_symlink("chapters", f / "ch");
             fs::rename(f / "01.md", f / "chapters/01.md");
             fs::create_symlink("ch/01.md", f / "01.md");
         },
         ""},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / ("case" + std::to_string(++number));
        // Every case starts from an untouched copy and an empty catalogue. Otherwise an earlier
        // case's link would still be there, or a story from an earlier publish would make the
        // check for no document fail.
        fs::copy(base, folder, fs::copy_options::recursive);
        c.arrange(folder);
        fs::remove_all(data_);
        const Outcome run = Run({"publish", folder.string()});
        if (c.message.empty()) {
            EXPECT_EQ(run.exit, 0) << run.err;
            EXPECT_TRUE(Stored("stories/tide").exists);
            continue;
        }
        EXPECT_EQ(run.exit, 1) << run.out;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(Stored("stories/tide").exists);
        EXPECT_FALSE(fs::exists(Bucket())) << "nothing sent";
        // The picture case is left out of this; the rest concern what typeset works with, namely
        // story.json, the chapters and build/.
        if (c.message.find("picture") == std::string::npos) {
            EXPECT_EQ(Run({"typeset", folder.string()}).exit, 1) << "typeset refuses it too";
        }
    }
    EXPECT_FALSE(fs::exists(outside / "ep1.pdf")) << "nothing written through build/";
}

// A PNG whose header says 20000 x 30000 pixels: its chunks are whole, its pixels never needed.
std::string HugePngHeader() {
    // The eight bytes of the PNG signature. None of them is zero, so building the string from a
    // plain literal keeps them all.
    std::string png = "\x89PNG\r\n\x1a\n";
    // Appends one chunk in the order PNG lays down: length, type, data, checksum. The length
    // counts the data alone, so IHDR with its 13 bytes gets 0, 0, 0, 13. The checksum is left as
    // four zero bytes, since the picture is meant to be refused by its size.
    auto chunk = [&](const std::string& type, const std::string& data) {
        const uint32_t n = static_cast<uint32_t>(data.size());
        png += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        png += type + data + std::string(4, '\0');
    };
    // Most significant byte first, as PNG stores numbers: 20000 is 0x4E20 and becomes 00 00 4E 20.
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The length 5 is passed because the literal holds zero bytes, and without it the string would
    // end after two. The values are 8 bits a channel, colour type 2 for RGB, then zeros for
    // compression, filter and interlace. Decoded, 20000 x 30000 pixels of 3 bytes would take 1.8
    // GB.
    chunk("IHDR", be32(20000) + be32(30000) + std::string("\x08\x02\0\0\0", 5));
    chunk("IDAT", std::string(16, '\0'));
    chunk("IEND", "");
    return png;
}

// Input that is refused: the exit status, a message that names the cause without echoing the
// input, and nothing written (no document, no bucket, no build/).
TEST_F(StoryFolderCommands, BadInputIsRefusedWithItsCauseAndNothingWritten) {
    const std::string longId(5000, 'x');
    // The exit status tells two kinds of refusal apart: 2 for arguments that are wrong in
    // themselves, such as an overlong id on the command line, and 1 for a problem found in the
    // folder.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        std::vector<std::string> args;  // "{}" stands for the folder
        int exit;
        std::string message;
    };
    const Case cases[] = {
        {"story.json nested 200,000 levels",
         [](const fs::path& f) {
             // A parser that calls itself for each level could run out of stack on this, so the
             // depth has to be limited while reading rather than measured afterwards.
             Write(f / "story.json", std::string(200000, '[') + std::string(200000, ']'));
         },
         {"publish", "{}"},
         1,
         "story.json: nested more than 20 levels deep"},
        {"the same, typeset",
         [](const fs::path& f) {
             std::string deep;
             // Five bytes a level make 1,000,000 bytes in all, and the message expected is about
             // depth, not size. The objects are not closed either, so the depth has to be reported
             // before the end of the text is reached.
             for (int i = 0; i < 200000; ++i) deep += "{\"a\":";
             Write(f / "story.json", deep);
         },
         {"typeset", "{}"},
         1,
         "nested more than 20 levels deep"},
        {"story.json of 2 MB",
         [](const fs::path& f) {
             // The text is 2,000,019 bytes, of which 19 are the key, quotes and braces; the
             // message rounds that to 2.0 MB.
             Write(f / "story.json", "{\"description\": \"" + std::string(2000000, 'a') + "\"}");
         },
         {"publish", "{}"},
         1,
         "story.json: is 2.0 MB, more than the limit of 1.0 MB"},
        {"story.json not JSON",
         [](const fs::path& f) { Write(f / "story.json", "{\"id\": 1,}"); },
         {"publish", "{}"},
         1,
         "story.json: not JSON: "},
        {"an id of 5,000 characters in story.json",
         [&](const fs::path& f) {
             Write(f / "story.json", "{\"id\": \"" + longId + "\", \"name\": \"x\"}");
         },
         {"publish", "{}"},
         1,
         "... (5000 bytes)\" is longer than 128 bytes"},
        {"an id of 5,000 characters on the command line",
         [](const fs::path&) {},
         {"publish", longId},
         2,
         "... (5000 bytes)\" is longer than 128 bytes"},
        {"a folder without story.json, named without a slash",
         [](const fs::path& f) { fs::remove(f / "story.json"); },
         {"publish", "fresh"},
         1,
         "story.json: is missing: this is not a story folder"},
        {"a language that is no language tag",
         [](const fs::path& f) {
             std::string json = test::ReadWholeFile(f / "story.json");
             // Goes in right after the opening brace and ends with a comma, so the first key that
             // new wrote follows on and the text stays valid JSON. The language is then the one
             // thing wrong with it.
             json.insert(json.find('{') + 1, "\"language\": \"english!\",");
             Write(f / "story.json", json);
         },
         {"publish", "{}"},
         1,
         "\"language\" must be a language tag such as \"en\""},
        {"a picture of 20000 x 30000 pixels",
         [](const fs::path& f) { Write(f / "portrait.png", HugePngHeader()); },
         {"publish", "{}"},
         1,
         "portrait picture portrait.png is too large for readers' apps: the picture is "
         "20000x30000 pixels"},
    };
    // The working directory belongs to the whole process and outlasts this test, so it is put back
    // at the end.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_.path());  // where the programs run
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / "fresh";
        fs::remove_all(folder);
        fs::remove_all(data_);
        // Each case gets a new folder and an empty data_, so one broken story.json cannot
        // influence the next case.
        ASSERT_EQ(Run({"new", folder.string(), "--id", "fresh"}).exit, 0);
        c.arrange(folder);
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a == "{}") a = folder.string();
        const Outcome run = Run(args);
        EXPECT_EQ(run.exit, c.exit) << run.out;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err.substr(0, 500);
        // Bounds the message, because the inputs run from thousands to millions of characters; a
        // message that quoted a 5,000 character id in full would fail here.
        EXPECT_LT(run.err.size(), 400u) << "the input is not echoed";
        EXPECT_FALSE(fs::exists(folder / "build"));
        EXPECT_FALSE(fs::exists(Bucket()));
        // Some refusals come before a catalogue is made. Stored opens a store on that path, so it
        // is asked just when the file is already there.
        if (fs::exists(data_ / "catalogue.sqlite")) {
            EXPECT_FALSE(Stored("stories/fresh").exists);
        }
    }
    fs::current_path(cwd);
}

// With --json, a failing command still prints one JSON object on standard output.
TEST_F(StoryFolderCommands, FailingJsonCommandsPrintAJsonError) {
    // Three ways to fail: a document that does not exist, a path that list does not take, and a
    // PostgreSQL server that cannot be reached, since port 1 is not one that a server normally
    // listens on.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", "--json", "stories/nobody"},
          std::vector<std::string>{"list", "--json", "stories/x"},
          std::vector<std::string>{"check", "--json", "--store", "postgresql://127.0.0.1:1/x"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome run = Run(args);
        EXPECT_NE(run.exit, 0);
        rapidjson::Document json;
        json.Parse(run.out.c_str());
        // These two checks stop the test before the members are read, because rapidjson asserts
        // when a missing member is asked for.
        ASSERT_FALSE(json.HasParseError()) << run.out;
        ASSERT_TRUE(json.IsObject() && json.HasMember("error")) << run.out;
        EXPECT_FALSE(std::string(json["error"].GetString()).empty());
        // No fixed status is demanded, but the number inside the JSON has to be the one the
        // process really ended with.
        EXPECT_EQ(json["exitStatus"].GetInt(), run.exit);
        EXPECT_FALSE(run.err.empty()) << "the message stays on standard error too";
    }
}

// What would fail or surprise is found before anything is sent or written.
TEST_F(StoryFolderCommands, PreflightFindsWhatWouldGoWrong) {
    const fs::path folder = MakeFolder();

    // A mistyped catalogue is not made into an empty one.
    const fs::path mistyped = dir_ / "catalgue.sqlite";
    // The store option names a path that nothing has created, and the check below makes sure that
    // the failed command did not create it either.
    const Outcome check = Run({"--store", "sqlite:" + mistyped.string(), "check"});
    EXPECT_EQ(check.exit, 1);
    EXPECT_NE(check.err.find("There is no catalogue at " + mistyped.string() +
                             " (--create makes a new one there)"),
              std::string::npos)
        << check.err;
    EXPECT_FALSE(fs::exists(mistyped));

    // A chapter over the configured limit.
    const fs::path config = dir_ / "limits.json";
    Write(config, R"({"publish": {"maxChapterBytes": 1000}})");
    // "# Long" with its two line breaks is 8 bytes, the body 2000 and the last line break 1, which
    // gives the 2009 of the message.
    Write(folder / "02.md", "# Long\n\n" + std::string(2000, 'a') + "\n");
    const Outcome large = Run({"--config", config.string(), "publish", folder.string()});
    EXPECT_EQ(large.exit, 1);
    EXPECT_NE(large.err.find("episode 2 (02.md) is 2009 bytes, more than the limit of 1000 "
                             "bytes (publish.maxChapterBytes)"),
              std::string::npos)
        << large.err;
    EXPECT_FALSE(fs::exists(Bucket()));
    // Puts the chapter back as MakeFolder wrote it; this publish then runs without the config and
    // makes the story live under its first name, which the copy below collides with.
    Write(folder / "02.md", "# The Outer Isles\n\nThe wind rose.\n");
    ASSERT_EQ(Run({"publish", folder.string()}).exit, 0);

    // A copy of the folder under the same id and another name.
    const fs::path copy = dir_ / "copy";
    fs::copy(folder, copy, fs::copy_options::recursive);
    std::string json = test::ReadWholeFile(copy / "story.json");
    // 18 is the length of the story name with its two quotes. The id stays "tide", so the copy
    // would take over a live story.
    json.replace(json.find("\"The Turning Tide\""), 18, "\"Another Story\"");
    Write(copy / "story.json", json);
    const Outcome replacing = Run({"publish", copy.string()});
    EXPECT_EQ(replacing.exit, 1);
    EXPECT_NE(replacing.err.find("stories/tide is live as \"The Turning Tide\" and this folder "
                                 "names it \"Another Story\""),
              std::string::npos)
        << replacing.err;
    EXPECT_EQ(Stored("stories/tide").fields.At("name").AsText(), "The Turning Tide");
    ASSERT_EQ(Run({"publish", copy.string(), "--replace"}).exit, 0);
    EXPECT_EQ(Stored("stories/tide").fields.At("name").AsText(), "Another Story");

    // An unpublished story is not shown again by a folder publish without --force.
    ASSERT_EQ(Run({"unpublish", "tide"}).exit, 0);
    const Outcome unpublished = Run({"publish", copy.string()});
    EXPECT_EQ(unpublished.exit, 1);
    EXPECT_NE(unpublished.err.find("stories/tide is unpublished"), std::string::npos)
        << unpublished.err;
    EXPECT_FALSE(Stored("stories/tide").fields.At("publish").AsBoolean());
    ASSERT_EQ(Run({"publish", copy.string(), "--force"}).exit, 0);
    EXPECT_TRUE(Stored("stories/tide").fields.At("publish").AsBoolean());

    // Publishes of one folder at once wait for each other; all succeed.
    Write(copy / "02.md", "# The Outer Isles\n\nThe wind rose again.\n");
    // The changed chapter gives the four runs real work to compete for. Each thread writes its own
    // element of a vector that is sized beforehand, so the elements do not move, and i is captured
    // by value because the loop goes on changing it.
    std::vector<std::thread> runs;
    std::vector<Outcome> outcomes(4);
    for (int i = 0; i < 4; ++i) {
        // Every run gets its own working folder instead of going through Run(), which would start
        // all four in dir_.
        fs::create_directories(dir_ / ("run" + std::to_string(i)));
        runs.emplace_back([&, i] {
            std::vector<std::string> environment;
            for (char** e = environ; *e; ++e) environment.emplace_back(*e);
            outcomes[i] = test::RunProgram(
                {KAVLO_PUBLISH_BINARY, "--data-dir", data_.string(), "publish", copy.string()},
                environment, dir_ / ("run" + std::to_string(i)));
        });
    }
    for (auto& run : runs) run.join();
    for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome.exit, 0) << outcome.err;
    // Whichever order the runs took, the store must end up matching the folder, so that one more
    // publish finds nothing to do.
    const Outcome after = Run({"publish", copy.string()});
    EXPECT_TRUE(after.out.starts_with("Unchanged stories/tide: 0 files sent")) << after.out;
}

TEST_F(StoryFolderCommands, PartialChangesKeepEverythingElse) {
    ASSERT_EQ(Run({"publish", MakeFolder().string()}).exit, 0);
    // 77 is a value that no publish sets, so the comparison with "before" would reveal a counter
    // that was reset.
    SqliteDocumentStore({.file = data_ / "catalogue.sqlite"})
        .Update("stories/tide", {{"views", 77}});
    const DocumentMap before = Stored("stories/tide").fields;

    ASSERT_EQ(Run({"update", "tide", "--author", "M. Quill", "--description", "New blurb"}).exit,
              0);
    DocumentMap after = Stored("stories/tide").fields;
    EXPECT_EQ(after.At("author").AsText(), "M. Quill");
    EXPECT_EQ(after.At("description").AsText(), "New blurb");
    // Compares whole values, the complete episode list included, so an update that rewrote the
    // document from its two arguments would be caught.
    for (const char* kept : {"name", "views", "updateTime", "episodes", "icon", "publish"})
        EXPECT_TRUE(after.At(kept).Equals(before.At(kept))) << kept;

    ASSERT_EQ(Run({"unpublish", "tide"}).exit, 0);
    after = Stored("stories/tide").fields;
    EXPECT_FALSE(after.At("publish").AsBoolean());
    EXPECT_TRUE(after.At("updateTime").Equals(before.At("updateTime")));
    ASSERT_EQ(Run({"publish", "tide"}).exit, 0) << "an id, not a folder (there is none here)";
    EXPECT_TRUE(Stored("stories/tide").fields.At("publish").AsBoolean());
    EXPECT_EQ(Stored("stories/tide").fields.At("views").AsInteger(), 77);

    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    // Exit 2 means that the command line cannot be carried out whatever the catalogue holds: no
    // change given, an id with a path in it, a missing name, an unknown layout. Exit 1 means that
    // the catalogue lacks the story or section named.
    const Case refused[] = {
        {{"update", "tide"}, 2},
        {{"update", "../x", "--name", "x"}, 2},
        {{"update", "nobody", "--name", "x"}, 1},
        {{"unpublish", "nobody"}, 1},
        {{"section", "add", "grid", "--name", "All", "--stories", "tide,nobody"}, 1},
        {{"section", "add", "grid"}, 2},
        {{"section", "add", "grid", "--name", "All", "--layout", "tiles"}, 2},
        {{"section", "update", "nothere", "--name", "x"}, 1}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Outcome run = Run(c.args);
        EXPECT_EQ(run.exit, c.exit) << run.err;
        EXPECT_FALSE(run.err.empty());
    }
    // One of the refused commands listed the live story tide next to the unknown nobody. The
    // section must not be made with just the part that exists.
    EXPECT_FALSE(Stored("home/grid").exists);
}

TEST_F(StoryFolderCommands, SectionsAndDeleteWithAndWithoutForce) {
    ASSERT_EQ(Run({"publish", MakeFolder().string()}).exit, 0);
    ASSERT_EQ(Run({"section", "add", "slider", "--stories", "tide"}).exit, 0);
    ASSERT_EQ(
        Run({"section", "add", "grid", "--name", "All", "--layout", "grid", "--stories", "tide"})
            .exit,
        0);
    DocumentMap grid = Stored("home/grid").fields;
    EXPECT_EQ(grid.At("index").AsInteger(), 1) << "after the slider's 0";
    EXPECT_EQ(grid.At("layout").AsText(), "grid");
    // Two fields change and the name is not given, so "All" has to survive, as the check below
    // confirms.
    ASSERT_EQ(
        Run({"section", "update", "grid", "--description", "Everything", "--unpublished"}).exit, 0);
    grid = Stored("home/grid").fields;
    EXPECT_EQ(grid.At("description").AsText(), "Everything");
    EXPECT_FALSE(grid.At("publish").AsBoolean());
    EXPECT_EQ(grid.At("name").AsText(), "All");

    const Outcome refused = Run({"delete", "tide"});
    EXPECT_EQ(refused.exit, 1);
    // The refusal names both sections that list the story, in their index order, so the operator
    // knows what a forced delete will alter.
    EXPECT_NE(refused.err.find("home/slider, home/grid"), std::string::npos) << refused.err;
    EXPECT_TRUE(Stored("stories/tide").exists);
    const Outcome forced = Run({"delete", "tide", "--force"});
    ASSERT_EQ(forced.exit, 0) << forced.err;
    EXPECT_FALSE(Stored("stories/tide").exists);
    // A forced delete takes the id out of the lists but leaves the sections standing, now empty.
    // Without this step they would name a story that does not exist, which check reports as a
    // problem.
    EXPECT_TRUE(Stored("home/grid").fields.At("stories").AsList().empty());
    EXPECT_TRUE(Stored("home/slider").fields.At("stories").AsList().empty());
    EXPECT_EQ(Run({"delete", "tide"}).exit, 1);
    ASSERT_EQ(Run({"section", "delete", "grid"}).exit, 0);
    EXPECT_FALSE(Stored("home/grid").exists);
}

// Each broken catalogue gives its line in the report, exit status 1, and no write.
TEST_F(StoryFolderCommands, CheckReportsEachBrokenCatalogue) {
    struct Case {
        const char* name;
        std::function<void(SqliteDocumentStore&)> breakIt;
        std::string line;
    };
    // Each entry may cause just one problem, because the loop expects "1 problem in" the report.
    // That is why the added sections and episodes are otherwise complete.
    const Case cases[] = {
        {"section without index",
         [](SqliteDocumentStore& s) {
             s.Set("home/new", {{"name", "New"}, {"stories", ValueList{}}});
         },
         "home/new: has no \"index\""},
        {"section naming a missing story",
         [](SqliteDocumentStore& s) {
             s.Set("home/new",
                   {{"index", 2}, {"name", "New"}, {"stories", ValueList{Value("ghost")}}});
         },
         "home/new: lists the story ghost, which does not exist"},
        {"story with a missing file",
         [this](SqliteDocumentStore&) { fs::remove(Bucket() / Object("ep2")); },
         "): is missing from the file store"},
        {"a non-PDF episode",
         [this](SqliteDocumentStore& s) {
             ValueList episodes = s.Get("stories/tide").value.fields.At("episodes").AsList();
             DocumentMap first = episodes[0].AsMap().DeepCopy();
             // Without the recorded size and hash there is nothing to compare the file with, so
             // check has to open it, and the report names the episode because the text is no PDF.
             first.Remove("size");
             first.Remove("sha256");
             episodes[0] = Value(first);
             s.Update("stories/tide", {{"episodes", Value(episodes)}});
             Write(Bucket() / Object("ep1"), "plain text");
         },
         "stories/tide: episode 1 (episodes/tide/ep1-"},
        {"an episode file that is not what its entry records",
         [this](SqliteDocumentStore&) { Write(Bucket() / Object("ep3"), "plain text"); },
         "): is not the file its entry records (10 bytes, SHA-256 "},
        {"a picture that is not the one its name records",
         [this](SqliteDocumentStore&) { Write(Bucket() / Object("icon"), "no png"); },
         "png): is not the file its name records (SHA-256 "},
        // Pictures named otherwise than publish names them are opened.
        {"a picture that does not decode",
         [this](SqliteDocumentStore& s) {
             // The name carries no hash, so check cannot judge the bytes by it and decodes the
             // picture. The icon published before stays in the bucket with no story naming it, and
             // that does not count as a problem.
             Write(Bucket() / "covers/tide/icon.png", "no png");
             s.Update("stories/tide", {{"icon", kBucket + "/covers/tide/icon.png"}});
         },
         "png): does not decode"},
        {"a wrong shape",
         [this](SqliteDocumentStore& s) {
             fs::copy_file(Bucket() / Object("landscape"), Bucket() / "covers/tide/wide.png");
             s.Update("stories/tide", {{"portrait_icon", kBucket + "/covers/tide/wide.png"}});
         },
         "png): is 960 x 540: a portrait picture must be taller than wide"},
        {"a landscape picture under the portrait's key",
         [this](SqliteDocumentStore& s) {
             // The file's bytes match its own name here, so comparing hashes would find nothing
             // wrong. The shape has to be judged against the key it is stored under.
             s.Update("stories/tide", {{"portrait_icon", kBucket + "/" + Object("landscape")}});
         },
         "png): is 960 x 540: a portrait picture must be taller than wide"},
        {"a duplicate episode id",
         [](SqliteDocumentStore& s) {
             ValueList episodes = s.Get("stories/tide").value.fields.At("episodes").AsList();
             DocumentMap second = episodes[1].AsMap().DeepCopy();
             second.Set("id", "tide-ep1");
             episodes[1] = Value(second);
             s.Update("stories/tide", {{"episodes", Value(episodes)}});
         },
         "stories/tide: episode 2: repeats the episode id tide-ep1"},
    };
    const fs::path folder = MakeFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_);
        ASSERT_EQ(Run({"publish", folder.string()}).exit, 0);
        ASSERT_EQ(Run({"section", "add", "slider", "--stories", "tide"}).exit, 0);
        // Shows that the catalogue is whole before it is broken, so the problem reported later
        // must come from breakIt.
        EXPECT_EQ(Run({"check"}).exit, 0) << Run({"check"}).out;
        {
            // The store is closed at the end of this block, before the file's time is taken, so
            // anything SQLite writes on closing is not blamed on check.
            SqliteDocumentStore store({.file = data_ / "catalogue.sqlite"});
            c.breakIt(store);
        }
        const auto catalogueBefore = fs::last_write_time(data_ / "catalogue.sqlite");
        const Outcome run = Run({"check"});
        EXPECT_EQ(run.exit, 1);
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("1 problem in"), std::string::npos) << run.out;
        EXPECT_EQ(fs::last_write_time(data_ / "catalogue.sqlite"), catalogueBefore);
        const Outcome json = Run({"check", "--json"});
        EXPECT_EQ(json.exit, 1);
        EXPECT_NE(json.out.find("\"problems\": ["), std::string::npos) << json.out;
    }
}

// Pictures on a web host are fetched from it, as the app's picture downloader does.
TEST_F(StoryFolderCommands, CheckFetchesPicturesFromWebHosts) {
    // The pictures are read from the bucket through Object() before the story is pointed at the
    // web host, because Object() expects addresses that begin with kBucket.
    ASSERT_EQ(Run({"publish", MakeFolder().string()}).exit, 0);
    test::TestHttpServer web;
    for (const char* name : {"portrait", "landscape"}) {
        test::TestHttpServer::Route route;
        std::ifstream in(Bucket() / Object(name), std::ios::binary);
        route.body.assign(std::istreambuf_iterator<char>(in), {});
        web.Set(std::string("/") + name + ".png", std::move(route));
    }
    // All three pictures move to the web host but just two have a route there, so the icon is the
    // single one missing and the report must count one problem.
    SqliteDocumentStore({.file = data_ / "catalogue.sqlite"})
        .Update("stories/tide", {{"portrait_icon", web.Url("/portrait.png")},
                                 {"landscape_icon", web.Url("/landscape.png")},
                                 {"icon", web.Url("/icon.png")}});
    const Outcome run = Run({"check"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.out.find("/icon.png): is missing from the file store"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 problem in"), std::string::npos) << run.out;
}

// A file whose bytes the store shows to be the ones its entry records is not opened again;
// --deep opens every file. S3 answers from the object's metadata: no byte is fetched.
TEST_F(StoryFolderCommands, CheckComparesRecordsAndDeepOpensEveryFile) {
    const fs::path folder = MakeFolder();
    ASSERT_EQ(Run({"publish", folder.string()}).exit, 0);
    // An entry made by hand, recording the bytes of a file that is no PDF.
    const std::string text = "plain text, recorded as it is";
    // The episode entry is made to agree with this file in size and hash, so a plain check finds
    // nothing and passes. Opening the file is what shows that it is no PDF.
    Write(Bucket() / "episodes/tide/by-hand.pdf", text);
    {
        SqliteDocumentStore store({.file = data_ / "catalogue.sqlite"});
        ValueList episodes = store.Get("stories/tide").value.fields.At("episodes").AsList();
        DocumentMap first = episodes[0].AsMap().DeepCopy();
        first.Set("file", "episodes/tide/by-hand.pdf");
        first.Set("size", static_cast<int64_t>(text.size()));
        first.Set("sha256", Sha256Hex(text));
        episodes[0] = Value(first);
        store.Update("stories/tide", {{"episodes", Value(episodes)}});
    }
    const Outcome trusted = Run({"check"});
    EXPECT_EQ(trusted.exit, 0) << trusted.out;
    const Outcome deep = Run({"check", "--deep"});
    EXPECT_EQ(deep.exit, 1);
    EXPECT_NE(deep.out.find("(episodes/tide/by-hand.pdf): does not open as a PDF"),
              std::string::npos)
        << deep.out;

    test::S3Server server("kavlo-catalogue.bucket.example");
    KAVLO_START_S3(server);
    const fs::path config = dir_ / "s3.json";
    Write(config, R"({"filestore": {"kind": "s3", "s3": {"endpoint": ")" + server.Endpoint() +
                      R"(", "region": "eu-north-1"}}})");
    const std::map<std::string, std::string> keys = {
        {"KAVLO_S3_ACCESS_KEY_ID", server.keyId()},
        {"KAVLO_S3_SECRET_ACCESS_KEY", server.secret()}};
    // Clears away the entry made by hand, so the catalogue for the S3 part holds just what this
    // publish writes.
    fs::remove_all(data_);
    ASSERT_EQ(Run({"--config", config.string(), "publish", folder.string()}, keys).exit, 0);
    // The stored bytes of one episode changed behind the store's back, its size kept.
    const std::string name = fs::path(Object("ep2")).filename().string();
    int changed = 0;
    // Looks for the object in the server's own files by the start and the end of the name. The
    // count is checked afterwards, since a search that matched nothing would leave the store
    // intact and a search that matched more would damage other files.
    for (const auto& entry : fs::recursive_directory_iterator(server.folder())) {
        const std::string file = entry.path().filename().string();
        if (!file.starts_with(name) || !file.ends_with("_object")) continue;
        const auto size = fs::file_size(entry.path());
        // Same length, other content: neither the size nor the metadata kept for the object gives
        // the change away, so plain check passes and --deep, which fetches the bytes, does not.
        Write(entry.path(), std::string(size, 'x'));
        ++changed;
    }
    ASSERT_EQ(changed, 1);
    const Outcome byMetadata = Run({"--config", config.string(), "check"}, keys);
    EXPECT_EQ(byMetadata.exit, 0) << byMetadata.out << byMetadata.err;
    const Outcome fetched = Run({"--config", config.string(), "check", "--deep"}, keys);
    EXPECT_EQ(fetched.exit, 1);
    EXPECT_NE(fetched.out.find(name + "): is not the file its entry records"), std::string::npos)
        << fetched.out << fetched.err;
}

// A catalogue in PostgreSQL: a role that may only read is found before anything is typeset or
// sent, and publishes of one story from two machines wait for each other (a machine's own
// locks are not held here: only the server's lock is).
TEST_F(StoryFolderCommands, PostgresqlStoreIsCheckedAndLockedBeforeAnythingIsSent) {
    KAVLO_REQUIRE_POSTGRES();
    auto& server = test::PostgresServer::Shared();
    const std::string url = server.CreateDatabase("folders");
    ASSERT_FALSE(url.empty());
    // Takes what lies between the last slash and the question mark. If there is no question mark
    // the count comes out huge and substr simply stops at the end of the address.
    const std::string database = url.substr(url.rfind('/') + 1, url.find('?') - url.rfind('/') - 1);
    PostgresDocumentStore other({.connection = url});
    // The tables have to exist before the grant below, because GRANT ON ALL TABLES covers the
    // tables present at that moment and not later ones.
    ASSERT_TRUE(other.Get("stories/tide").Ok());  // the tables are made
    // Roles belong to the whole server and not to one database, so the name is made from the
    // database's to keep it from clashing with other roles.
    const std::string reader = "reader_" + database;
    server.Execute("CREATE ROLE " + reader + " LOGIN PASSWORD 'ReadOnly1'", database);
    server.Execute("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + reader, database);
    const fs::path folder = MakeFolder();
    // MakeFolder has already typeset once. Without this the check that the refused publish left no
    // build/ could not hold.
    fs::remove_all(folder / "build");

    const Outcome refused =
        Run({"--store",
             "postgresql://" + reader + ":ReadOnly1@127.0.0.1:" + std::to_string(server.port()) +
                 "/" + database,
             "publish", folder.string()});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("takes no writes: the role " + reader + " may not write"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("ReadOnly1"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "build"));
    EXPECT_FALSE(fs::exists(Bucket()));

    std::unique_ptr<DocumentStore::SharedLock> held;
    // The text is the lock name that publish uses for this story, so holding it here plays the
    // part of the other machine.
    ASSERT_TRUE(other.HoldSharedLock("kavlo-publish stories/tide", nullptr, held).Ok());
    ASSERT_TRUE(held);
    Outcome second;
    std::thread publishing([&] { second = Run({"--store", url, "publish", folder.string()}); });
    // The deadline keeps a publish that does not report waiting from blocking the test for good;
    // the checks afterwards then fail instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (test::ReadWholeFile(dir_ / "stderr.txt")
                   .find("working on the story tide (another machine)") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Until the thread is joined the checks are EXPECT and not ASSERT: an ASSERT would return from
    // the test, and destroying a thread that is still joinable ends the whole process.
    EXPECT_FALSE(other.Get("stories/tide").value.exists);
    EXPECT_FALSE(fs::exists(Bucket()));
    // The lock has to be released before the join, or the test would wait for a publish that is
    // waiting for the test.
    held.reset();
    publishing.join();
    EXPECT_EQ(second.exit, 0) << second.err;
    EXPECT_NE(second.err.find("another machine"), std::string::npos) << second.err;
    EXPECT_TRUE(other.Get("stories/tide").value.exists);
}

// The lock across machines lost mid-publish (its backend ended, as in a server restart): the
// publish stops before it writes the story, says why, and fails. The test lets the publish take
// the lock while it holds the documents table, so that the publish waits, lock held, at its next
// read of the store; the lock's backend is ended there.
TEST_F(StoryFolderCommands, PostgresqlLockLostMidPublishWritesNoStory) {
    KAVLO_REQUIRE_POSTGRES();
    auto& server = test::PostgresServer::Shared();
    const std::string url = server.CreateDatabase("lost_lock");
    ASSERT_FALSE(url.empty());
    const std::string database = url.substr(url.rfind('/') + 1, url.find('?') - url.rfind('/') - 1);
    PostgresDocumentStore other({.connection = url});
    ASSERT_TRUE(other.Get("stories/tide").Ok());  // the tables are made
    const fs::path folder = MakeFolder();

    // A plain libpq connection is used because the test must keep a transaction open across
    // several steps. PQconnectdb hands back an object even when connecting fails, so the status is
    // checked separately.
    std::unique_ptr<PGconn, decltype(&PQfinish)> holder(
        PQconnectdb(server.ConnectionString(database).c_str()), &PQfinish);
    ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK) << PQerrorMessage(holder.get());
    // Returns the first column of the first row, or an empty text when there is no row. The value
    // is copied into a string because PQgetvalue points into the result, which is cleared on
    // return.
    auto query = [&](const std::string& sql) {
        std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(holder.get(), sql.c_str()),
                                                             &PQclear);
        const auto status = PQresultStatus(result.get());
        EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
            << sql << ": " << PQerrorMessage(holder.get());
        return PQntuples(result.get()) > 0 ? std::string(PQgetvalue(result.get(), 0, 0)) : "";
    };
    std::unique_ptr<DocumentStore::SharedLock> held;
    ASSERT_TRUE(other.HoldSharedLock("kavlo-publish stories/tide", nullptr, held).Ok());
    ASSERT_TRUE(held);
    Outcome publish;
    std::thread publishing([&] { publish = Run({"--store", url, "publish", folder.string()}); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (test::ReadWholeFile(dir_ / "stderr.txt")
                   .find("working on the story tide (another machine)") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // LOCK TABLE needs a transaction and keeps the table until it ends. ACCESS EXCLUSIVE conflicts
    // even with plain reads. The table is locked before the shared lock is released; the other way
    // round, the publish could read the store and move on before it is stopped.
    query("BEGIN");
    query("LOCK TABLE kavlo_documents IN ACCESS EXCLUSIVE MODE");
    held.reset();
    // The publish's lock, once the publish waits for the table behind it.
    const std::string lockHolder =
        "SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND granted AND objsubid = 1"
        " AND ((classid::bigint << 32) | objid::bigint) ="
        " hashtextextended('kavlo-publish stories/tide', 7450391)"
        " AND EXISTS (SELECT 1 FROM pg_locks WHERE relation = 'kavlo_documents'::regclass"
        " AND NOT granted)";
    // PostgreSQL shows a 64-bit advisory key in two halves, the high one in classid and the low
    // one in objid, with objsubid 1. The query joins them again, so 5 and 7 would give 5 * 2^32 +
    // 7, and compares with the hash of the lock name; text and seed must match those the store
    // uses. The EXISTS part waits until someone is queued for the table.
    std::string pid;
    while ((pid = query(lockHolder)).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Not an ASSERT, because the thread is still running and the table still locked. Even without
    // a pid the test must go on to the COMMIT and the join.
    EXPECT_FALSE(pid.empty());
    if (!pid.empty()) {
        EXPECT_EQ(query("SELECT pg_terminate_backend(" + pid + ")"), "t");
    }
    // Frees the table after the lock's session has ended, so the publish resumes with the lock
    // already lost. Joining before this would wait for ever.
    query("COMMIT");
    publishing.join();

    EXPECT_EQ(publish.exit, 1) << publish.out << publish.err;
    EXPECT_NE(publish.err.find("The lock \"kavlo-publish stories/tide\" of the document store is "
                               "no longer held"),
              std::string::npos)
        << publish.err;
    EXPECT_NE(publish.err.find("stories/tide was not written"), std::string::npos) << publish.err;
    EXPECT_EQ(publish.out.find("Published"), std::string::npos) << publish.out;
    EXPECT_FALSE(other.Get("stories/tide").value.exists);
    EXPECT_TRUE(fs::exists(Bucket() / "episodes/tide"));  // sent before; gc removes them
    // With the lock held to the end, the same publish writes the story.
    const Outcome again = Run({"--store", url, "publish", folder.string()});
    // Shows that the lost lock leaves nothing behind that would hinder the next publish of the
    // same folder.
    EXPECT_EQ(again.exit, 0) << again.err;
    EXPECT_TRUE(other.Get("stories/tide").value.exists);
}

// Published to a real S3-compatible server (signatures checked), then read back the way the app
// reads: through the S3 file store, signed.
TEST_F(StoryFolderCommands, PublishesToAnS3StoreThatTheAppReads) {
    test::S3Server server("kavlo-catalogue.bucket.example");
    KAVLO_START_S3(server);
    const fs::path config = dir_ / "s3.json";
    Write(config, R"({"filestore": {"kind": "s3", "s3": {"endpoint": ")" + server.Endpoint() +
                      R"(", "region": "eu-north-1"}}})");
    const std::map<std::string, std::string> keys = {
        {"KAVLO_S3_ACCESS_KEY_ID", server.keyId()},
        {"KAVLO_S3_SECRET_ACCESS_KEY", server.secret()}};
    const fs::path folder = MakeFolder();
    const Outcome first = Run({"--config", config.string(), "publish", folder.string()}, keys);
    ASSERT_EQ(first.exit, 0) << first.err;
    EXPECT_TRUE(first.out.starts_with("Published stories/tide: 6 files sent")) << first.out;
    // The secret reaches the program through its environment and must not come back in what it
    // prints.
    EXPECT_EQ(first.out.find(server.secret()), std::string::npos);
    const Outcome second = Run({"--config", config.string(), "publish", folder.string()}, keys);
    EXPECT_TRUE(second.out.starts_with("Unchanged stories/tide: 0 files sent")) << second.out;
    const Outcome check = Run({"--config", config.string(), "check"}, keys);
    EXPECT_EQ(check.exit, 0) << check.out << check.err;
    // Both names are read now because the catalogue is removed further down, while the objects
    // stay on the server for the downloads at the end.
    const std::string firstEpisode = Object("ep1"), landscape = Object("landscape");
    // A new release of one chapter: the old object stays until gc finds no story naming it.
    Write(folder / "02.md", "# The Outer Isles\n\nThe wind rose and fell.\n");
    // Read before the publish below, which makes the story name a new object for this chapter;
    // afterwards the old name could no longer be found in the catalogue.
    const std::string oldSecond = Object("ep2");
    ASSERT_EQ(Run({"--config", config.string(), "publish", folder.string()}, keys).exit, 0);
    // The replaced object is only moments old, so the minimum age is set to 0 for it to qualify.
    const Outcome gc = Run({"--config", config.string(), "gc", "--min-age", "0"}, keys);
    EXPECT_EQ(gc.exit, 0) << gc.err;
    // The line break belongs to the search, so the whole object name has to match and not just its
    // beginning. Together with the count of 1 this shows that objects the story still names were
    // kept.
    EXPECT_NE(gc.out.find("Removed " + kBucket + "/" + oldSecond + "\n"), std::string::npos)
        << gc.out;
    EXPECT_NE(gc.out.find("Removed 1 objects"), std::string::npos) << gc.out;
    EXPECT_EQ(Run({"--config", config.string(), "check"}, keys).exit, 0);

    // A wrong secret: refused before the story is written, and named nowhere.
    const std::string wrong = "Wrong" + server.secret().substr(5);
    // The key id is right and the secret has its first five characters replaced, so the signature
    // is the one thing that fails. Clearing the catalogue makes sure that a story found afterwards
    // could only come from the refused run.
    fs::remove_all(data_);
    const Outcome refused =
        Run({"--config", config.string(), "publish", folder.string()},
            {{"KAVLO_S3_ACCESS_KEY_ID", server.keyId()}, {"KAVLO_S3_SECRET_ACCESS_KEY", wrong}});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("refused the credentials (HTTP status 403"), std::string::npos)
        << refused.err;
    for (const std::string& text : {refused.out, refused.err}) {
        EXPECT_EQ(text.find(wrong), std::string::npos);
        EXPECT_EQ(text.find(server.secret()), std::string::npos);
    }
    EXPECT_FALSE(Stored("stories/tide").exists);

    // The app's side: an episode and a picture, fetched signed from the same store.
    S3Settings settings;
    settings.endpoint = server.Endpoint();
    settings.region = "eu-north-1";
    settings.accessKeyId = server.keyId();
    settings.secretAccessKey = server.secret();
    // Declared before the store that refers to it, so it is destroyed after it.
    TaskSystem tasks(2);
    S3FileStore store(tasks, settings, {});
    std::map<std::string, DownloadResult> results;
    // Each callback keeps the pointer and not the text, which works because firstEpisode and
    // landscape live until the end of the test. The two names must differ, for the loop below
    // counts map entries and would not finish with one.
    for (const char* object : {firstEpisode.c_str(), landscape.c_str()})
        store.DownloadToFile(kBucket + "/" + object, (dir_ / fs::path(object).filename()).string(),
                             nullptr,
                             [&results, object](const DownloadResult& r) { results[object] = r; });
    // Downloads complete through the task system, so this thread has to keep draining it; waiting
    // for at most 20 ms at a time avoids a busy loop.
    while (results.size() < 2) {
        tasks.DrainMain();
        tasks.WaitForActivity(std::chrono::milliseconds(20));
    }
    for (const auto& [object, result] : results) EXPECT_TRUE(result.Completed()) << result.message;
    PdfEngine pdf;
    auto episode = pdf.Open((dir_ / fs::path(firstEpisode).filename()).string());
    ASSERT_TRUE(episode.Ok());
    // Text from the first chapter on the first page shows that the downloaded bytes are the
    // typeset episode and not merely some file that opens.
    EXPECT_NE(episode.value->PageText(0).value.find("Signing On"), std::string::npos);
    std::ifstream in(dir_ / fs::path(landscape).filename(), std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(
        PictureDecoder::Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size()).Ok());
}

}  // namespace
}  // namespace kavlo
