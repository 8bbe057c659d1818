// `kavlo FILE.pdf` and `kavlo open DIR`: files and story folders of the reader's own, opened by
// the built program as stories of the data folder.
#include <gtest/gtest.h>

#include <fstream>

#include "cmd/kavlo/KavloTestEnvironment.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/filestore/ContentHash.h"
#include "support/PngImage.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPdf.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Environment(const test::TempDir& dir) {
    return test::KavloEnvironment(dir);
}

struct Reader {
    test::TempDir dir;
    fs::path data = dir / "data";
    Reader() {
        const auto demo = test::RunProgram({KAVLO_PUBLISH_BIN, "--data-dir", data.string(), "demo"},
                                           Environment(dir), dir.path());
        EXPECT_EQ(demo.exit, 0) << demo.err;
    }
    test::ProgramOutcome Kavlo(std::vector<std::string> args) {
        args.insert(args.begin(), {KAVLO_BIN, "--data-dir", data.string()});
        return test::RunProgram(args, Environment(dir), dir.path());
    }
    // Headless, at one pixel a point, running `script`.
    test::ProgramOutcome KavloScripted(const std::string& script, std::vector<std::string> args) {
        std::ofstream(dir / "script.txt") << script;
        args.insert(args.begin(),
                    {"--headless", "--scale", "1", "--script", (dir / "script.txt").string()});
        return Kavlo(std::move(args));
    }
    int StoredPage(const std::string& story, const std::string& episode) {
        return test::StoredPage(data, story, episode);
    }
};

// A picture of one colour (0xRRGGBB).
void WriteFlatPng(const fs::path& file, int width, int height, uint32_t rgb) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(surface.get(), file.c_str()), CAIRO_STATUS_SUCCESS);
}

// How many pixels of a rectangle are dark (text).
int Dark(const Png& png, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += (png.At(x, y) & 0xFF) < 0x60;
    return n;
}

// How many pixels of two screenshots of one size differ, between the reading screen's top bar
// and its bottom bar (the pages shown).
int Differing(const Png& a, const Png& b) {
    int n = 0;
    for (int y = 60; y < 780; ++y)
        for (int x = 0; x < a.width(); ++x) n += a.At(x, y) != b.At(x, y);
    return n;
}

// A PDF opens in the reading screen at its first page; the page turned to is kept under the
// file's content, so the same file under another name and path (here as a file:// URL, as the
// desktop hands it over) opens where the reader left it.
TEST(OpenLocalFile, APdfOpensAtItsFirstPageAndReopensAtThePageLeft) {
    Reader reader;
    test::TestPdfOptions five;
    five.pages = 5;
    five.lines = 8;
    const fs::path book = reader.dir / "A Book.pdf";
    test::WriteTestPdf(book, five);
    const std::string sha = *Sha256OfFile(book);
    const std::string story = "local-" + sha.substr(0, 32), episode = sha.substr(0, 32);
    const auto shot = [&](const char* name) { return (reader.dir / name).string(); };

    // `settle`: the splash fades in the app's own time once the catalogue has answered, which on a
    // busy machine comes long after the first frames.
    const auto first =
        reader.KavloScripted(std::string("settle\nscreenshot ") + shot("first.png") +
                                 "\nkey pagedown\nframes 30\nkey pagedown\nframes 30\nsettle\n" +
                                 "screenshot " + shot("turned.png") + "\n",
                             {book.string()});
    ASSERT_EQ(first.exit, 0) << first.out << first.err;
    EXPECT_EQ(reader.StoredPage(story, episode), 2) << first.err;
    Png opened(shot("first.png")), turned(shot("turned.png"));
    ASSERT_TRUE(opened.ok() && turned.ok());
    // The page lies on the reading screen's white paper below its bar, with its heading's ink.
    EXPECT_GT(opened.Ink(40, 90, 350, 200, 0xFCFCFC), 300) << "the first page's text";
    EXPECT_GT(Differing(opened, turned), 100) << "another page (its heading) after the turns";
    // The story's picture is the first page, kept in the data folder under its content's name.
    SqliteDocumentStore own({reader.data / "opened-files.sqlite"});
    const auto document = own.Get("stories/" + story);
    ASSERT_TRUE(document.Ok());
    const std::string picture = document.value.fields.At("landscape_icon").AsText();
    ASSERT_EQ(picture.rfind("kavlo-opened:", 0), 0u) << picture;
    const fs::path kept = reader.data / "files" / "local" / picture.substr(13);
    EXPECT_EQ(kept.filename().string(), *Sha256OfFile(kept) + ".png");
    Png firstPage(kept);
    ASSERT_TRUE(firstPage.ok());
    EXPECT_GT(firstPage.Ink(0, 0, firstPage.width(), firstPage.height() / 3, 0xFFFFFF), 300);

    const fs::path moved = reader.dir / "elsewhere" / "Same Book, renamed.pdf";
    fs::create_directories(moved.parent_path());
    fs::copy_file(book, moved);
    fs::remove(book);
    const auto again = reader.KavloScripted(
        std::string("settle\nscreenshot ") + shot("again.png") + "\n",
        {"open", "file://" + (reader.dir / "elsewhere" / "Same%20Book%2C%20renamed.pdf").string()});
    ASSERT_EQ(again.exit, 0) << again.out << again.err;
    Png reopened(shot("again.png"));
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(Differing(reopened, turned), 0) << "the third page, as left";
    EXPECT_NE(Differing(reopened, opened), 0);
    EXPECT_EQ(reader.StoredPage(story, episode), 2);
}

// A story folder shows as a preview: its chapters typeset, its episodes listed on its cover in
// the folder's order with their headings as titles; the catalogue's lists never show it.
TEST(OpenLocalFile, AStoryFolderShowsItsTypesetEpisodesAsAPreviewStory) {
    Reader reader;
    const fs::path folder = reader.dir / "tide";
    const auto made = test::RunProgram({KAVLO_PUBLISH_BIN, "new", folder.string(), "--name",
                                        "The Turning Tide", "--author", "Mara Quill"},
                                       Environment(reader.dir), reader.dir.path());
    ASSERT_EQ(made.exit, 0) << made.err;
    std::ofstream(folder / "02.md") << "# The Outer Isles\n\nThe schooner left at dawn.\n";
    std::ofstream(folder / "story.json") << R"({"id": "tide", "name": "The Turning Tide",
        "author": "Mara Quill", "pictures": {"portrait": "portrait.png",
        "landscape": "landscape.png", "icon": "icon.png"},
        "episodes": [{"source": "01.md"}, {"source": "02.md"}]})";
    // A flat colour, to be found on the cover's picture.
    WriteFlatPng(folder / "landscape.png", 780, 440, 0x2E8B57);
    const auto shot = (reader.dir / "cover.png").string();
    const auto opened =
        reader.KavloScripted("settle\nscreenshot " + shot + "\n", {"open", folder.string()});
    ASSERT_EQ(opened.exit, 0) << opened.out << opened.err;
    EXPECT_TRUE(fs::exists(folder / "build" / "ep2.pdf"));
    EXPECT_EQ(opened.err.find("[error]"), std::string::npos) << opened.err;

    SqliteDocumentStore own({reader.data / "opened-files.sqlite"});
    const auto stories = own.List("stories");
    ASSERT_TRUE(stories.Ok());
    ASSERT_EQ(stories.value.size(), 1u);
    const DocumentMap& preview = stories.value[0].fields;
    EXPECT_EQ(preview.At("name").AsText(), "The Turning Tide");
    const auto& episodes = preview.At("episodes").AsList();
    ASSERT_EQ(episodes.size(), 2u);
    EXPECT_EQ(episodes[1].AsMap().At("name").AsText(), "The Outer Isles");
    for (const Value& entry : episodes) {
        const fs::path copy = reader.data / "files" / entry.AsMap().At("file").AsText();
        EXPECT_EQ(*Sha256OfFile(copy), entry.AsMap().At("sha256").AsText()) << copy;
    }
    EXPECT_NE(opened.err.find("The link names the story " + stories.value[0].id),
              std::string::npos);
    Png cover(shot);
    ASSERT_TRUE(cover.ok());
    // The folder's landscape picture, copied into the data folder, on the cover below its buttons.
    EXPECT_EQ(preview.At("landscape_icon").AsText().rfind("kavlo-opened:", 0), 0u);
    int green = 0;
    for (int y = 70; y < 200; ++y)
        for (int x = 0; x < 390; ++x) green += cover.At(x, y) == 0x2E8B57;
    EXPECT_GT(green, 390 * 130 * 9 / 10) << "the folder's picture on the cover";
    // The two rows' titles, dark on the rows below the story's name.
    for (int top : {486, 556}) EXPECT_GT(Dark(cover, 32, top, 180, top + 20), 100) << top;
}

// What cannot be opened says why and ends with 1; naming both a file and a link is a usage
// error. Nothing is started for them.
TEST(OpenLocalFile, WhatCannotBeOpenedIsRefusedInWords) {
    test::TempDir dir;
    std::ofstream(dir / "notes.pdf") << "not a PDF at all\n";
    fs::create_directories(dir / "empty-folder");
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string says;
    } cases[] = {
        {{(dir / "missing.pdf").string()}, 1, "no such file or folder: "},
        {{"open", "file://" + (dir / "missing%ZZ.pdf").string()}, 1, "the link leads to no story"},
        {{(dir / "notes.pdf").string()}, 1, "notes.pdf is not a PDF document"},
        {{"open", (dir / "empty-folder").string()}, 1, "this is not a story folder"},
        {{"/dev/null"}, 1, "is neither a PDF file nor a story folder"},
        {{(dir / "notes.pdf").string(), "open", "kavlo://story/x"}, 2, "not both"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{KAVLO_BIN,    "--data-dir", (dir / "data").string(),
                                      "--headless", "--frames",   "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto outcome = test::RunProgram(args, Environment(dir), dir.path());
        EXPECT_EQ(outcome.exit, c.exit) << c.args[0] << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    }
}

}  // namespace
}  // namespace kavlo
