/*
 * Checks that PDF files open, draw, give their text, search hits and outline, and fail with a
 * fitting error code when they cannot. The tests share one generated file of twelve pages, written
 * once for the whole suite, while each test has an engine of its own. An engine opens a path and
 * yields a document, and the document then answers for single pages. Most calls return a result
 * that holds either a value or an error, so Ok() is asked before the value is used. Page indexes
 * count from 0 while the printed headings count from 1, so index 4 reads "Page 5".
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"
#include "support/TempDir.h"
#include "support/TestPdf.h"

namespace kavlo {
namespace {

// A PDF that Debian ships beside a package's documentation (package libtasn1-doc, in
// deps/debian-packages.txt): made by a real typesetting tool chain, not by these tests.
const char* kDebianPdf = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";

// Reads in binary mode so that cutting the content at a byte position later gives exactly that
// part of the file. A file that cannot be opened yields an empty string.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const std::filesystem::path& file, const std::string& content) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is complete when the function returns and can be opened at once.
    std::ofstream(file, std::ios::binary) << content;
}

// Counts the pixels of a texture darker than mid grey.
size_t DarkPixels(const Texture& texture) {
    // A pixel is packed with red in the highest byte and alpha in the lowest. Only red is looked
    // at, which is enough for dark text on a white page.
    size_t dark = 0;
    for (int y = 0; y < texture.Height(); ++y)
        for (int x = 0; x < texture.Width(); ++x)
            if ((texture.PixelAt(x, y) >> 24) < 128) ++dark;
    return dark;
}

// The directory and its episode.pdf are shared by all tests of the suite, so a test that needs a
// changed file writes one under another name. The engine is a plain member and therefore new for
// each test.
class PdfDocumentTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Created here and deleted in TearDownTestSuite, so the directory exists from before the
        // first test until after the last one.
        dir_ = new test::TempDir();
        test::TestPdfOptions options;
        options.pages = 12;
        test::WriteTestPdf(*dir_ / "episode.pdf", options);
    }
    static void TearDownTestSuite() { delete dir_; }

    // A failure is recorded without ending the test, because a function that returns a value
    // cannot use the ASSERT macros. Callers therefore check the pointer themselves before using
    // it.
    std::shared_ptr<PdfDocument> OpenEpisode() {
        auto opened = engine_.Open((*dir_ / "episode.pdf").string());
        EXPECT_TRUE(opened.Ok()) << opened.error.message;
        return opened.value;
    }

    static test::TempDir* dir_;
    PdfEngine engine_;
};
test::TempDir* PdfDocumentTest::dir_ = nullptr;

TEST_F(PdfDocumentTest, PagesRenderAtTheRequestedWidthOnWhite) {
    auto document = OpenEpisode();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->PageCount(), 12);
    auto size = document->SizeOfPage(0);
    ASSERT_TRUE(size.Ok());
    // The size is in points, 72 to the inch, and is that of A5 paper: 148 mm / 25.4 * 72 = 419.53
    // and 210 mm / 25.4 * 72 = 595.28.
    EXPECT_NEAR(size.value.width, 419.53, 0.01);
    EXPECT_NEAR(size.value.height, 595.28, 0.01);

    auto page = document->RenderPage(3, 300);
    ASSERT_TRUE(page.Ok()) << page.error.message;
    const Texture& texture = *page.value;
    EXPECT_EQ(texture.Width(), 300);
    EXPECT_EQ(texture.Height(), 426);  // 595.28 * 300 / 419.53, rounded
    EXPECT_EQ(texture.PixelAt(0, 0), 0xFFFFFFFFu) << "opaque white margin";
    EXPECT_EQ(texture.PixelAt(299, 425), 0xFFFFFFFFu);
    const size_t dark = DarkPixels(texture);
    EXPECT_GT(dark, 2000u) << "the text is drawn";
    // A quarter of the pixels is 31950. Together with the lower bound this rules out both an empty
    // page and one that came out mostly black.
    EXPECT_LT(dark, 300u * 426 / 4);
    // Looks at a grid of pixels instead of each one. Alpha must be full within the text as well as
    // in the margin.
    for (int y = 0; y < texture.Height(); y += 7)
        for (int x = 0; x < texture.Width(); x += 5) ASSERT_EQ(texture.PixelAt(x, y) & 0xFF, 0xFFu);

    auto wide = document->RenderPage(3, 1080);
    ASSERT_TRUE(wide.Ok());
    EXPECT_EQ(wide.value->Width(), 1080);
    // 595.28 * 1080 / 419.53 is 1532.4 and gives 1532, while the 425.7 of the narrower page gave
    // 426. The height is thus rounded to the nearest row, not always up or down.
    EXPECT_EQ(wide.value->Height(), 1532);
}

TEST_F(PdfDocumentTest, TheTintMultipliesEveryPixel) {
    auto document = OpenEpisode();
    ASSERT_TRUE(document);
    // An odd width, so that the rows end in pixels outside the four-pixel groups of the fast path.
    auto plain = document->RenderPage(0, 201);
    // With 201 pixels to a row, 50 groups of four leave one pixel over. The untinted page of the
    // same width serves as the reference for each pixel.
    auto tinted = document->RenderPage(0, 201, PageTint{0.8f, 0.7f, 0.6f, 1.0f});
    ASSERT_TRUE(plain.Ok() && tinted.Ok());
    // White shows the factors directly: 204 is 0xCC, 178.5 rounds up to 179 or 0xB3, and 153 is
    // 0x99.
    EXPECT_EQ(tinted.value->PixelAt(0, 0), 0xCCB399FFu);  // 255 * (0.8, 0.7, 0.6) rounded
    for (int y = 0; y < plain.value->Height(); ++y) {
        for (int x = 0; x < plain.value->Width(); ++x) {
            const uint32_t p = plain.value->PixelAt(x, y), t = tinted.value->PixelAt(x, y);
            // The expected value is worked out with the same float factor and rounded half away
            // from zero. The comparison is exact, so a fast path that truncates or is off by one
            // fails at the first such pixel.
            ASSERT_EQ(t >> 24, static_cast<uint32_t>(std::lround((p >> 24) * 0.8f)));
            ASSERT_EQ((t >> 16) & 0xFF,
                      static_cast<uint32_t>(std::lround(((p >> 16) & 0xFF) * 0.7f)));
            ASSERT_EQ((t >> 8) & 0xFF,
                      static_cast<uint32_t>(std::lround(((p >> 8) & 0xFF) * 0.6f)));
            ASSERT_EQ(t & 0xFF, 0xFFu);
        }
    }
    auto black = document->RenderPage(0, 50, PageTint{0, 0, 0, 0.5f});
    ASSERT_TRUE(black.Ok());
    // The fourth factor applies to alpha: 255 * 0.5 is 127.5, which rounds to 128 or 0x80. The
    // colours become 0 whatever the page shows.
    EXPECT_EQ(black.value->PixelAt(0, 0), 0x00000080u);
}

TEST_F(PdfDocumentTest, TextOfAPageComesOutInReadingOrder) {
    auto document = OpenEpisode();
    ASSERT_TRUE(document);
    auto text = document->PageText(4);
    ASSERT_TRUE(text.Ok()) << text.error.message;
    // The heading must be the very first text, followed by a line break. The later check for "Page
    // 4" makes sure that nothing of the neighbouring page is mixed in.
    EXPECT_EQ(text.value.rfind("Page 5\n", 0), 0u) << text.value.substr(0, 80);
    EXPECT_NE(text.value.find("The lantern swung over the harbour"), std::string::npos);
    EXPECT_EQ(text.value.find("Page 4"), std::string::npos);
}

// Search finds the text on its page whatever the case of its letters, with a box around it
// near the page's top (where the page's heading stands), and nothing where it is not.
TEST_F(PdfDocumentTest, SearchFindsTextOnItsPageWithItsBox) {
    auto document = OpenEpisode();
    ASSERT_TRUE(document);
    for (const char* needle : {"Page 5", "page 5", "PAGE 5"}) {
        SCOPED_TRACE(needle);
        auto hits = document->SearchPage(4, needle);
        ASSERT_TRUE(hits.Ok()) << hits.error.message;
        ASSERT_EQ(hits.value.size(), 1u);
        EXPECT_EQ(hits.value[0].page, 4);
        ASSERT_EQ(hits.value[0].boxes.size(), 1u);
        // The box is given in fractions of the page, with 0 at the left and top edges and 1 at the
        // right and bottom ones. It therefore fits any width the page is drawn at.
        const PdfPageBox box = hits.value[0].boxes[0];
        EXPECT_LT(box.left, box.right);
        EXPECT_LT(box.top, box.bottom);
        EXPECT_GE(box.left, 0);
        EXPECT_LE(box.right, 1);
        EXPECT_LT(box.bottom, 0.25f) << "the heading heads the page";
    }
    // The heading "Page 5" belongs to index 4, so the page before it must give an empty list. No
    // hit is a successful result, not an error.
    auto elsewhere = document->SearchPage(3, "Page 5");
    ASSERT_TRUE(elsewhere.Ok());
    EXPECT_TRUE(elsewhere.value.empty());
    // A phrase of the body stands once on every page.
    auto body = document->SearchPage(0, "lantern swung");
    ASSERT_TRUE(body.Ok());
    EXPECT_FALSE(body.value.empty());
    // An empty search text matches nothing, though taken literally it would occur at every
    // position.
    EXPECT_TRUE(document->SearchPage(0, "").value.empty());
    EXPECT_TRUE(document->SearchPage(0, "no such words anywhere").value.empty());
    // Twelve pages have the indexes 0 to 11, so 12 is the first one beyond the end.
    EXPECT_EQ(document->SearchPage(12, "Page").error.code, PdfErrorCode::PageOutOfRange);
}

// A PDF without an outline has empty contents; a PDF made by another tool chain has its outline
// read in order, each entry on a page of the document.
TEST_F(PdfDocumentTest, TheOutlineIsReadOrEmpty) {
    auto document = OpenEpisode();
    ASSERT_TRUE(document);
    auto none = document->Outline();
    ASSERT_TRUE(none.Ok()) << none.error.message;
    EXPECT_TRUE(none.value.empty());

    auto opened = engine_.Open(kDebianPdf);
    ASSERT_TRUE(opened.Ok()) << opened.error.message;
    auto outline = opened.value->Outline();
    ASSERT_TRUE(outline.Ok()) << outline.error.message;
    ASSERT_GT(outline.value.size(), 3u);
    EXPECT_EQ(outline.value[0].level, 0);
    bool nested = false;
    // Starts at the first page and follows the entries. Each may stand on the same page as the one
    // before or on a later one, never on an earlier one.
    int lastPage = 0;
    for (const PdfOutlineEntry& entry : outline.value) {
        SCOPED_TRACE(entry.title);
        EXPECT_FALSE(entry.title.empty());
        ASSERT_GE(entry.page, 0);
        ASSERT_LT(entry.page, opened.value->PageCount());
        EXPECT_GE(entry.page, lastPage) << "depth first, in the document's order";
        lastPage = entry.page;
        // The outline is a flat list in which `level` alone carries the nesting. At least one
        // entry below the top level is needed to show that children are read as well.
        nested = nested || entry.level > 0;
    }
    EXPECT_TRUE(nested);
}

TEST_F(PdfDocumentTest, BadPageIndexesAndWidthsAreErrors) {
    auto document = OpenEpisode();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->RenderPage(-1, 100).error.code, PdfErrorCode::PageOutOfRange);
    EXPECT_EQ(document->RenderPage(12, 100).error.code, PdfErrorCode::PageOutOfRange);
    EXPECT_EQ(document->PageText(12).error.code, PdfErrorCode::PageOutOfRange);
    EXPECT_EQ(document->SizeOfPage(-3).error.code, PdfErrorCode::PageOutOfRange);
    EXPECT_EQ(document->RenderPage(0, 0).error.code, PdfErrorCode::BadArgument);
    EXPECT_EQ(document->RenderPage(0, PdfDocument::kMaxSide + 1).error.code,
              PdfErrorCode::BadArgument);
    // The limit holds for the height that follows from the width, too: 595.28 * 12000 / 419.53 is
    // about 17027 rows.
    EXPECT_EQ(document->RenderPage(0, 12000).error.code, PdfErrorCode::BadArgument) << "too tall";
}

// Bands of rows drawn into one texture, by threads side by side, give the page drawn whole, byte
// for byte: no seam, no row twice, the tint and the row ends (an odd width) as RenderPage has them.
TEST_F(PdfDocumentTest, APageDrawnInBandsIsThePageDrawnWhole) {
    auto document = OpenEpisode();
    ASSERT_TRUE(document);
    const PageTint tint{0.9f, 0.8f, 0.7f, 1.0f};
    auto whole = document->RenderPage(2, 201, tint);
    ASSERT_TRUE(whole.Ok()) << whole.error.message;
    const int h = whole.value->Height();
    // Each pair is a first row and the row after the last, so bands that meet share one number. At
    // this width h is 285, and the third split becomes 0-1, 1-97, 97-284 and 284-285, with a
    // single row at either end.
    const std::vector<std::vector<std::pair<int, int>>> splits = {
        {{0, h}},
        {{0, h / 2}, {h / 2, h}},
        {{0, 1}, {1, 97}, {97, h - 1}, {h - 1, h}},
    };
    for (const auto& bands : splits) {
        auto texture = document->NewPageTexture(2, 201);
        ASSERT_TRUE(texture.Ok()) << texture.error.message;
        ASSERT_EQ(texture.value->Width(), 201);
        ASSERT_EQ(texture.value->Height(), h);
        std::vector<std::thread> threads;
        // Sized before the threads start, so each thread writes to an element of its own and the
        // vector never moves. That is why no lock is needed.
        std::vector<PdfError> errors(bands.size());
        // The index is captured by value because the loop variable changes while the threads
        // already run. All the rest is shared by reference and outlives them, since they are
        // joined below.
        for (size_t i = 0; i < bands.size(); ++i)
            threads.emplace_back([&, i] {
                errors[i] =
                    document->DrawRows(2, *texture.value, bands[i].first, bands[i].second, tint);
            });
        for (auto& thread : threads) thread.join();
        for (const auto& error : errors) ASSERT_FALSE(error) << error.message;
        // Equal bytes over the whole texture also show that no row was left undrawn between two
        // bands.
        EXPECT_EQ(std::memcmp(texture.value->Data(), whole.value->Data(), whole.value->ByteSize()),
                  0)
            << bands.size() << " bands";
    }

    auto texture = document->NewPageTexture(2, 201);
    ASSERT_TRUE(texture.Ok());
    // Rejected are a start before the first row, an end after the last one and, as 10 to 10 shows,
    // a band without rows.
    EXPECT_EQ(document->DrawRows(2, *texture.value, -1, 10).code, PdfErrorCode::BadArgument);
    EXPECT_EQ(document->DrawRows(2, *texture.value, 10, h + 1).code, PdfErrorCode::BadArgument);
    EXPECT_EQ(document->DrawRows(2, *texture.value, 10, 10).code, PdfErrorCode::BadArgument);
    EXPECT_EQ(document->DrawRows(12, *texture.value, 0, 10).code, PdfErrorCode::PageOutOfRange);
    EXPECT_EQ(document->NewPageTexture(12, 201).error.code, PdfErrorCode::PageOutOfRange);
    EXPECT_EQ(document->NewPageTexture(0, 0).error.code, PdfErrorCode::BadArgument);
    EXPECT_EQ(document->NewPageTexture(0, 12000).error.code, PdfErrorCode::BadArgument);
}

TEST_F(PdfDocumentTest, PagesOfOneDocumentRenderOnManyThreadsAtOnce) {
    auto document = OpenEpisode();
    ASSERT_TRUE(document);
    std::vector<TextureRef> expected;
    // Drawn one after another on this thread before the others start, so the pictures to compare
    // with do not depend on any parallel work.
    for (int i = 0; i < 12; ++i) expected.push_back(document->RenderPage(i, 240).value);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0}, failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                // Spreads the threads over the pages so that they also meet on the same ones.
                // Thread 0 takes 0, 7 and 2, thread 1 takes 5, 0 and 7.
                const int index = (t * 5 + round * 7) % 12;
                auto page = document->RenderPage(index, 240);
                if (!page.Ok()) {
                    ++failures;
                    // Without a page there is no texture to compare, so the round ends here and
                    // counts as one failure.
                    continue;
                }
                if (std::memcmp(page.value->Data(), expected[index]->Data(),
                                page.value->ByteSize()) != 0)
                    ++mismatches;
                if (!document->PageText(index).Ok()) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
}

// Each thread reads the document through a MuPDF document of its own, opened on its first use:
// from the file that was opened, even when the path now names another one.
TEST_F(PdfDocumentTest, AThreadOpeningTheDocumentLaterReadsTheFileThatWasOpened) {
    const auto file = *dir_ / "replaced.pdf";
    test::TestPdfOptions options;
    options.pages = 12;
    test::WriteTestPdf(file, options);
    auto opened = engine_.Open(file.string());
    ASSERT_TRUE(opened.Ok()) << opened.error.message;
    auto document = opened.value;
    const auto other = *dir_ / "other.pdf";
    options.pages = 2;
    test::WriteTestPdf(other, options);
    // The rename puts the two-page file under the name that was opened. The file opened before
    // keeps its content for as long as something holds it open, though no name leads to it any
    // more.
    std::filesystem::rename(other, file);  // as a new download of the episode would

    PdfResult<std::string> text;
    PdfResult<TextureRef> page;
    // A new thread has not used this document yet, so it must open its own view now, after the
    // rename. Index 9 exists only in the file of twelve pages, so reading the new file by its path
    // would fail.
    std::thread([&] {
        text = document->PageText(9);
        page = document->RenderPage(9, 120);
    }).join();
    ASSERT_TRUE(text.Ok()) << text.error.message;
    EXPECT_NE(text.value.find(test::TestPdfHeading(9)), std::string::npos);
    EXPECT_TRUE(page.Ok()) << page.error.message;
    document.reset();  // dropped from this thread; the other thread's MuPDF document goes later
    // Opening the path again gives two pages, which proves that the file really was replaced and
    // the checks above were not made against an unchanged path.
    EXPECT_EQ(engine_.Open(file.string()).value->PageCount(), 2);
}

TEST_F(PdfDocumentTest, ARealWorldPdfFromADebianPackageOpensRendersAndReads) {
    ASSERT_TRUE(std::filesystem::exists(kDebianPdf))
        << kDebianPdf << " missing: install libtasn1-doc";
    auto opened = engine_.Open(kDebianPdf);
    ASSERT_TRUE(opened.Ok()) << opened.error.message;
    auto& document = *opened.value;
    EXPECT_GT(document.PageCount(), 20);
    // Takes the first two pages, the middle one and the last. With more than 20 pages these are
    // four different ones.
    for (int index : {0, 1, document.PageCount() / 2, document.PageCount() - 1}) {
        auto page = document.RenderPage(index, 800);
        ASSERT_TRUE(page.Ok()) << page.error.message;
        EXPECT_EQ(page.value->Width(), 800);
        EXPECT_GT(page.value->Height(), 800) << "a portrait page";
    }
    auto first = document.RenderPage(0, 800);
    EXPECT_GT(DarkPixels(*first.value), 500u);
    auto text = document.PageText(0);
    ASSERT_TRUE(text.Ok());
    EXPECT_NE(text.value.find("Libtasn1"), std::string::npos) << text.value.substr(0, 200);
}

TEST_F(PdfDocumentTest, BrokenFilesGiveAClearErrorAndNeverACrash) {
    const std::string good = ReadAll(*dir_ / "episode.pdf");
    Write(*dir_ / "empty.pdf", "");
    Write(*dir_ / "text.pdf", "Once upon a time, not a PDF at all.\n");
    // A picture under a PDF name: the content decides about the kind of file, not the extension.
    Write(*dir_ / "picture.pdf", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(500, 'x'));
    Write(*dir_ / "header-only.pdf", "%PDF-1.7\n");
    // Has the header and the end marker of a PDF with nothing usable between them. It is therefore
    // recognised as a PDF and reported as Damaged, where a file without the header is NotPdf.
    Write(*dir_ / "garbage.pdf", "%PDF-1.4\n" + std::string(4000, '\x07') + "\n%%EOF\n");
    Write(*dir_ / "head.pdf", good.substr(0, 600));
    // A directory exists under this name but is no file that can be read, and it is expected to
    // give the same code as a missing one.
    std::filesystem::create_directories(*dir_ / "folder.pdf");
    struct Case {
        std::string file;
        PdfErrorCode code;
    };
    const std::vector<Case> cases = {
        {"missing.pdf", PdfErrorCode::FileMissing}, {"folder.pdf", PdfErrorCode::FileMissing},
        {"empty.pdf", PdfErrorCode::FileEmpty},     {"text.pdf", PdfErrorCode::NotPdf},
        {"picture.pdf", PdfErrorCode::NotPdf},      {"header-only.pdf", PdfErrorCode::Damaged},
        {"garbage.pdf", PdfErrorCode::Damaged},     {"head.pdf", PdfErrorCode::Damaged},
    };
    for (const auto& c : cases) {
        const std::string path = (*dir_ / c.file).string();
        auto opened = engine_.Open(path);
        EXPECT_FALSE(opened.Ok()) << c.file;
        EXPECT_EQ(opened.error.code, c.code) << c.file << ": " << opened.error.message;
        // The message has to name the path, so that a log line alone tells which file was at
        // fault.
        EXPECT_NE(opened.error.message.find(path), std::string::npos) << opened.error.message;
    }
}

// A download cut short leaves a PDF without its end: MuPDF rebuilds what it can. Whatever it
// finds opens and draws; what is gone is an error, never a crash.
TEST_F(PdfDocumentTest, ATruncatedPdfOpensWhatIsLeftOrFails) {
    const std::string good = ReadAll(*dir_ / "episode.pdf");
    // The cuts lie at different depths, down to the loss of the last hundredth. The percentage
    // goes into the file name, as in cut-30.pdf, so the cuts do not overwrite each other.
    for (double fraction : {0.3, 0.6, 0.9, 0.99}) {
        const auto file =
            *dir_ / ("cut-" + std::to_string(static_cast<int>(fraction * 100)) + ".pdf");
        Write(file, good.substr(0, static_cast<size_t>(good.size() * fraction)));
        auto opened = engine_.Open(file.string());
        if (!opened.Ok()) {
            // Failing to open is an allowed outcome, but only with this code. Such a cut has no
            // pages to look at, so the loop goes on to the next.
            EXPECT_EQ(opened.error.code, PdfErrorCode::Damaged) << opened.error.message;
            continue;
        }
        auto& document = *opened.value;
        // What is rebuilt from a part can have at most the pages of the whole. How many survive is
        // left open, because it depends on where the cut falls.
        EXPECT_LE(document.PageCount(), 12);
        for (int i = 0; i < document.PageCount(); ++i) {
            auto page = document.RenderPage(i, 100);
            if (!page.Ok()) {
                // A page may be listed although its content is gone. Drawing it then fails with
                // this code, and its text is still asked for, because the two calls may fail
                // independently.
                EXPECT_EQ(page.error.code, PdfErrorCode::RenderFailed);
            }
            auto text = document.PageText(i);
            if (!text.Ok()) {
                EXPECT_EQ(text.error.code, PdfErrorCode::RenderFailed);
            }
        }
    }
}

}  // namespace
}  // namespace kavlo
