/*
 * Reads pages, text, outlines and search hits from a PDF through MuPDF, turning its longjmp
 * failures into returned errors. A public call checks its arguments, gets the calling thread's
 * context and document, and passes them to small wrappers that hold the fz_try blocks. Drawing
 * runs in two steps within the same memory: MuPDF writes packed RGB, then the pixels are spread to
 * tinted RGBA. The map of documents per thread is the state that threads share and change here
 * under the mutex. MuPDF objects must be used and dropped with the context that made them, so
 * loaded pages stay on their thread.
 */
#include "platform/pdf/PdfDocument.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "platform/pdf/PageBufferPool.h"
#include "platform/pdf/PdfContexts.h"

namespace kavlo {
namespace {

// Gives a non-empty message even when MuPDF has none, because Outline tells a failure from a
// document without an outline by whether the message is empty.
std::string Caught(fz_context* ctx) {
    std::string message = fz_caught_message(ctx);
    return message.empty() ? "unknown error" : message;
}

// Clamping first keeps the result within 0..255, so the cast cannot wrap. A factor of 0.5 on 255
// gives 127.5, which lround takes to 128; a factor of 3 counts as 1.
uint8_t Channel(float factor, int value) {
    const float f = std::clamp(factor, 0.0f, 1.0f);
    return static_cast<uint8_t>(std::lround(static_cast<float>(value) * f));
}

// All three source bytes are read before the first write, since source and target overlap for the
// first pixels. Pixel 1 moves from bytes 3..5 to bytes 4..7: writing its red at byte 4 would
// destroy its green if that had not been read yet.
inline void ExpandPixel(uint8_t* buffer, size_t i) {
    const uint8_t r = buffer[3 * i], g = buffer[3 * i + 1], b = buffer[3 * i + 2];
    buffer[4 * i] = r;
    buffer[4 * i + 1] = g;
    buffer[4 * i + 2] = b;
    buffer[4 * i + 3] = 0xFF;
}

#if defined(__x86_64__) || defined(__i386__)
// Groups of four pixels, from the last group to the first, with SSSE3's byte shuffle: 12 RGB
// bytes become 16 RGBA bytes. Each load takes 4 bytes past its group (still inside the buffer,
// which has room for RGBA), which the shuffle leaves out.
__attribute__((target("ssse3"))) void ExpandGroupsSsse3(uint8_t* buffer, size_t groups) {
    // An index of -1 has its high bit set, which makes the shuffle write a zero byte. That leaves
    // each fourth byte clear for the alpha to be ORed in.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    // x86 is little-endian, so the top byte of each 32-bit lane is the pixel's fourth byte in
    // memory, the alpha.
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (size_t g = groups; g-- > 0;) {
        const size_t i = g * 4;
        // Group g is read from byte 12g and written to byte 16g, both unaligned accesses. Going
        // downwards, a store at 16g or above cannot touch the groups still to be read, which end
        // at 12g.
        const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + 4 * i),
                         _mm_or_si128(_mm_shuffle_epi8(rgb, spread), opaque));
    }
}
#endif

// Turns the RGB rows MuPDF drew at the start of the buffer into RGBA rows filling it, multiplying
// by the tint on the way. Runs from the last pixel to the first, so no source byte is overwritten
// before it is read (pixel i moves from 3i to 4i, and 4i >= 3i).
void ExpandToRgba(uint8_t* buffer, size_t pixels, const PageTint& tint) {
    // With nothing to multiply, the colour bytes are just moved and alpha set to 255, which allows
    // the vector path. Factors above 1 also come here, in line with the clamping in Channel.
    if (tint.IsIdentity()) {
        size_t i = pixels;
#if defined(__x86_64__) || defined(__i386__)
        // The processor is asked once, on the first untinted call; initialising a local static is
        // thread-safe, so bands drawn side by side may arrive here together.
        static const bool ssse3 = __builtin_cpu_supports("ssse3");
        if (ssse3 && pixels >= 4) {
            // The pixels beyond the last full group lie at the end and so must go first. With 10
            // pixels, whole is 8: pixels 9 and 8 are moved singly, then groups 1 and 0. At least
            // one full group is needed for the 16-byte load to stay inside the buffer: 4 pixels
            // take exactly 16 bytes as RGBA.
            const size_t whole = pixels / 4 * 4;
            while (i > whole) ExpandPixel(buffer, --i);
            ExpandGroupsSsse3(buffer, whole / 4);
            return;
        }
#endif
        while (i > 0) ExpandPixel(buffer, --i);
        return;
    }
    // One table per channel holds the product for each of the 256 byte values, so the loop over
    // the pixels does look-ups instead of float arithmetic and rounding.
    std::array<uint8_t, 256> r{}, g{}, b{};
    for (int v = 0; v < 256; ++v) {
        r[v] = Channel(tint.r, v);
        g[v] = Channel(tint.g, v);
        b[v] = Channel(tint.b, v);
    }
    // The page is drawn opaque, so its alpha after the tint is the same for every pixel.
    const uint8_t alpha = Channel(tint.a, 255);
    for (size_t i = pixels; i-- > 0;) {
        const uint8_t* s = buffer + 3 * i;
        // Copied out before any write for the same overlap as in ExpandPixel.
        const uint8_t sr = s[0], sg = s[1], sb = s[2];
        uint8_t* d = buffer + 4 * i;
        d[0] = r[sr];
        d[1] = g[sg];
        d[2] = b[sb];
        d[3] = alpha;
    }
}

// The MuPDF calls, each in a function of its own that holds nothing with a destructor, since
// fz_try returns through longjmp. Each returns false and sets `failure` when MuPDF throws.

// Draws the rows `rows` (pixel rows of the page through `ctm`) on white into `samples`, as RGB
// rows of `rows`' width * 3 bytes each.
bool DrawPage(fz_context* ctx, fz_page* page, fz_matrix ctm, fz_irect rows, unsigned char* samples,
              std::string* failure) {
    // fz_var keeps these locals valid after a longjmp; without it the clean-up could see stale
    // values from registers. Starting at null matters too, as MuPDF's drop functions accept null
    // when a step before them threw.
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    bool ok = true;
    fz_var(pixmap);
    fz_var(device);
    fz_try(ctx) {
        // The pixmap wraps the caller's memory and does not own it, so dropping it leaves the
        // samples in place. The 0 asks for no alpha, which makes a pixel 3 bytes and a row width *
        // 3.
        pixmap =
            fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), rows, nullptr, 0, samples);
        // The memory may be a reused or unset buffer, and a page paints only where it has content,
        // so the white background has to be laid first.
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        // The page transform is given to the device, hence the identity in fz_run_page; passing it
        // in both places would scale the page twice.
        device = fz_new_draw_device(ctx, ctm, pixmap);
        fz_run_page(ctx, page, device, fz_identity, nullptr);
        // Closing finishes the device's pending work and may throw, so it belongs inside the try.
        // Dropping alone does not replace it.
        fz_close_device(ctx, device);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) {
        *failure = Caught(ctx);
        ok = false;
    }
    // The return stands after the macros because leaving from inside fz_try would skip the
    // unwinding of MuPDF's exception stack.
    return ok;
}

// Returns a page the caller must drop with the same context, or null with `failure` set. If the
// page loads but its bounds cannot be found, the catch drops it, so a page is not handed back
// without bounds.
fz_page* LoadPage(fz_context* ctx, fz_document* doc, int index, fz_rect* bounds,
                  std::string* failure) {
    fz_page* page = nullptr;
    fz_var(page);
    fz_try(ctx) {
        page = fz_load_page(ctx, doc, index);
        *bounds = fz_bound_page(ctx, page);
    }
    fz_catch(ctx) {
        fz_drop_page(ctx, page);
        page = nullptr;
        *failure = Caught(ctx);
    }
    return page;
}

// Opens the file directly as a PDF, so the thread's context needs no document handlers registered.
// The result is the fz_document embedded in the pdf_document, and fz_drop_document releases the
// whole.
fz_document* OpenAgain(fz_context* ctx, const char* path, std::string* failure) {
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx) { doc = pdf_open_document(ctx, path); }
    fz_catch(ctx) {
        *failure = Caught(ctx);
        doc = nullptr;
    }
    return doc ? &doc->super : nullptr;
}

// Goes from page to structured text to a plain text buffer. The two intermediate objects are
// dropped on success and failure alike; the buffer passes to the caller, who must drop it with the
// same context.
fz_buffer* ExtractText(fz_context* ctx, fz_document* doc, int index, std::string* failure) {
    fz_page* page = nullptr;
    fz_stext_page* text = nullptr;
    fz_buffer* buffer = nullptr;
    fz_var(page);
    fz_var(text);
    fz_var(buffer);
    fz_try(ctx) {
        page = fz_load_page(ctx, doc, index);
        text = fz_new_stext_page_from_page(ctx, page, nullptr);
        buffer = fz_new_buffer_from_stext_page(ctx, text);
    }
    fz_always(ctx) {
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) {
        *failure = Caught(ctx);
        buffer = nullptr;
    }
    return buffer;
}

}  // namespace

PdfDocument::PdfDocument(std::shared_ptr<PdfContexts> contexts, fz_document* document, int fd,
                         std::string path, int pageCount)
    : contexts_(std::move(contexts)), fd_(fd), path_(std::move(path)), pageCount_(pageCount) {
    // Filed under the constructing thread's id, which is why the constructor must run on the
    // thread whose context opened the document.
    documents_.emplace(std::this_thread::get_id(), document);
}

// No lock is taken: no other thread may still be using this object. The calling thread's own
// document is dropped at once, while those of other threads are queued, because their contexts may
// be busy with other documents at this moment.
PdfDocument::~PdfDocument() {
    const auto me = std::this_thread::get_id();
    for (auto& [thread, document] : documents_) {
        if (thread == me)
            fz_drop_document(contexts_->ForThisThread(), document);
        else
            contexts_->DropLater(thread, document);
    }
    if (fd_ >= 0) ::close(fd_);
}

// Finds or opens the calling thread's document. `ctx` is set in either case, and asking for it
// also drops documents that were queued for this thread.
fz_document* PdfDocument::ForThisThread(fz_context** ctx, std::string* failure) {
    *ctx = contexts_->ForThisThread();
    const auto me = std::this_thread::get_id();
    {
        // Held for the look-up and later for the insertion, not while the file is opened, so a
        // slow opening does not hold up other threads. Nothing can slip in between, since a thread
        // adds an entry under its own id alone.
        std::lock_guard lock(mutex_);
        auto it = documents_.find(me);
        if (it != documents_.end()) return it->second;
    }
    // The same file as the first opening: the descriptor kept open names it even when the path
    // now holds another file.
    const std::string source = fd_ >= 0 ? "/proc/self/fd/" + std::to_string(fd_) : path_;
    // Opening the /proc path makes a new open file with its own read position. A duplicated
    // descriptor would share one position between threads, and their reads would disturb each
    // other.
    fz_document* document = OpenAgain(*ctx, source.c_str(), failure);
    if (!document) return nullptr;
    std::lock_guard lock(mutex_);
    documents_.emplace(me, document);
    return document;
}

// A page loaded in the calling thread's document; dropped with this object.
struct PdfDocument::LoadedPage {
    fz_context* ctx = nullptr;
    // Null means that nothing was loaded or that the page was moved away; callers test this to
    // detect a failed Load.
    fz_page* page = nullptr;
    fz_rect bounds = fz_empty_rect;

    LoadedPage() = default;
    // Emptying the source leaves one owner, so the page is dropped once.
    LoadedPage(LoadedPage&& other) noexcept
        : ctx(other.ctx), page(std::exchange(other.page, nullptr)), bounds(other.bounds) {}
    LoadedPage(const LoadedPage&) = delete;
    LoadedPage& operator=(const LoadedPage&) = delete;
    LoadedPage& operator=(LoadedPage&&) = delete;
    // Must run on the thread that loaded the page, since it uses that thread's context.
    ~LoadedPage() {
        if (page) fz_drop_page(ctx, page);
    }
    float Width() const { return bounds.x1 - bounds.x0; }
    float Height() const { return bounds.y1 - bounds.y0; }
};

// Expects an index that has already been checked. Failing to open the thread's document and
// failing to load the page both end in a null page, with `failure` carrying the reason into the
// one error.
PdfDocument::LoadedPage PdfDocument::Load(int index, PdfError* error) {
    LoadedPage loaded;
    std::string failure;
    fz_document* document = ForThisThread(&loaded.ctx, &failure);
    if (document) loaded.page = LoadPage(loaded.ctx, document, index, &loaded.bounds, &failure);
    if (!loaded.page)
        *error = {PdfErrorCode::RenderFailed, Which(index) + " cannot be read: " + failure};
    return loaded;
}

std::string PdfDocument::Which(int index) const {
    return "The page " + std::to_string(index) + " of " + path_;
}

// An empty PdfError tests as false, which lets callers write `if (PdfError error = ...)`. Pages
// count from 0: a file of 3 pages accepts 0, 1 and 2.
PdfError PdfDocument::CheckIndex(int index) const {
    if (index >= 0 && index < pageCount_) return {};
    return {PdfErrorCode::PageOutOfRange,
            "The PDF file " + path_ + " has no page " + std::to_string(index)};
}

PdfError PdfDocument::CheckWidth(int index, int pixelWidth) const {
    if (pixelWidth > 0 && pixelWidth <= kMaxSide) return {};
    return {PdfErrorCode::BadArgument,
            Which(index) + " cannot be drawn " + std::to_string(pixelWidth) + " pixels wide"};
}

PdfResult<PageSize> PdfDocument::SizeOfPage(int index) {
    using Result = PdfResult<PageSize>;
    if (PdfError error = CheckIndex(index)) return Result{{}, std::move(error)};
    PdfError error;
    const LoadedPage page = Load(index, &error);
    if (!page.page) return Result{{}, std::move(error)};
    Result result;
    result.value = PageSize{page.Width(), page.Height()};
    return result;
}

PdfResult<std::shared_ptr<Texture>> PdfDocument::TextureFor(const LoadedPage& page, int index,
                                                            int pixelWidth,
                                                            PageBufferPool* buffers) const {
    using Result = PdfResult<std::shared_ptr<Texture>>;
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    // The width is the divisor just below.
    if (!(page.Width() > 0) || !(page.Height() > 0))
        return Result::Failure(PdfErrorCode::RenderFailed, Which(index) + " has no size");
    // A page of 612 by 792 points at 1224 pixels wide has scale 2 and gets 1584 rows.
    const float scale = static_cast<float>(pixelWidth) / page.Width();
    const double rows = std::round(static_cast<double>(page.Height()) * scale);
    // Checked as doubles, before the conversion to int, so that an extremely tall page cannot
    // overflow. At 16384 pixels wide, 4096 rows reach kMaxPixels exactly and are accepted; 4097
    // are not.
    if (rows > kMaxSide || rows * pixelWidth > static_cast<double>(kMaxPixels))
        return Result::Failure(
            PdfErrorCode::BadArgument,
            Which(index) + " would be too tall at " + std::to_string(pixelWidth) + " pixels wide");
    // A very flat page may round to 0 rows; it still gets one.
    const int height = std::max(1, static_cast<int>(rows));
    Result result;
    try {
        if (buffers) {
            // Four bytes per pixel, the final RGBA size: 1224 by 1584 takes 7,755,264 bytes. The
            // pool matches spare buffers by exact size, so pages of equal dimensions can reuse
            // each other's memory.
            const size_t bytes = static_cast<size_t>(pixelWidth) * static_cast<size_t>(height) * 4;
            result.value = std::make_shared<Texture>(pixelWidth, height, buffers->Take(bytes));
        } else {
            result.value = std::make_shared<Texture>(pixelWidth, height);
        }
    } catch (const std::bad_alloc&) {
        return Result::Failure(PdfErrorCode::RenderFailed,
                               Which(index) + " cannot be drawn: out of memory");
    }
    return result;
}

PdfError PdfDocument::DrawRowsOf(const LoadedPage& page, int index, Texture& texture, int firstRow,
                                 int endRow, const PageTint& tint) const {
    const int width = texture.Width();
    // MuPDF draws RGB without alpha (about twice as fast as with) into the first three quarters
    // of the band's part of the texture; ExpandToRgba then spreads it to RGBA in place.
    const float scale = static_cast<float>(width) / page.Width();
    // Moves the page's top left corner to the origin, then scales. The matrix depends on the whole
    // texture's width and not on the band, so bands drawn separately meet without a shift.
    const fz_matrix ctm =
        fz_pre_translate(fz_scale(scale, scale), -page.bounds.x0, -page.bounds.y0);
    uint8_t* band = texture.MutableData() + texture.Stride() * static_cast<size_t>(firstRow);
    std::string failure;
    // The rectangle is in pixels of the whole page, which makes MuPDF draw just these rows, while
    // `band` points to where the first of them belongs.
    if (!DrawPage(page.ctx, page.page, ctm, fz_make_irect(0, firstRow, width, endRow), band,
                  &failure))
        return {PdfErrorCode::RenderFailed, Which(index) + " cannot be drawn: " + failure};
    // For 50 rows of 100 pixels, MuPDF has filled 15,000 bytes and this spreads them over 20,000.
    // The band is treated as one run of pixels, which relies on texture rows having no padding
    // between them.
    ExpandToRgba(band, static_cast<size_t>(width) * static_cast<size_t>(endRow - firstRow), tint);
    return {};
}

PdfResult<std::shared_ptr<Texture>> PdfDocument::NewPageTexture(int index, int pixelWidth,
                                                                PageBufferPool* buffers) {
    using Result = PdfResult<std::shared_ptr<Texture>>;
    if (PdfError error = CheckIndex(index)) return Result{{}, std::move(error)};
    if (PdfError error = CheckWidth(index, pixelWidth)) return Result{{}, std::move(error)};
    PdfError error;
    // The page is loaded for its proportions alone; DrawRows loads it again on whichever thread
    // draws a band.
    const LoadedPage page = Load(index, &error);
    if (!page.page) return Result{{}, std::move(error)};
    return TextureFor(page, index, pixelWidth, buffers);
}

PdfError PdfDocument::DrawRows(int index, Texture& texture, int firstRow, int endRow,
                               const PageTint& tint) {
    if (PdfError error = CheckIndex(index)) return error;
    // `endRow` is exclusive, and an empty band is an error. A texture of 100 rows can be split
    // into 0 to 50 and 50 to 100.
    if (firstRow < 0 || endRow > texture.Height() || firstRow >= endRow)
        return {PdfErrorCode::BadArgument, Which(index) + " has no rows " +
                                               std::to_string(firstRow) + " to " +
                                               std::to_string(endRow)};
    PdfError error;
    const LoadedPage page = Load(index, &error);
    if (!page.page) return error;
    return DrawRowsOf(page, index, texture, firstRow, endRow, tint);
}

PdfResult<TextureRef> PdfDocument::RenderPage(int index, int pixelWidth, const PageTint& tint,
                                              PageBufferPool* buffers) {
    using Result = PdfResult<TextureRef>;
    if (PdfError error = CheckIndex(index)) return Result{{}, std::move(error)};
    if (PdfError error = CheckWidth(index, pixelWidth)) return Result{{}, std::move(error)};
    PdfError error;
    // One loaded page serves both the measuring and the drawing, which spares the second load that
    // NewPageTexture followed by DrawRows would need.
    const LoadedPage page = Load(index, &error);
    if (!page.page) return Result{{}, std::move(error)};
    auto texture = TextureFor(page, index, pixelWidth, buffers);
    if (!texture.Ok()) return Result{{}, std::move(texture.error)};
    if (PdfError drawn = DrawRowsOf(page, index, *texture.value, 0, texture.value->Height(), tint))
        return Result{{}, std::move(drawn)};
    Result result;
    result.value = std::move(texture.value);
    return result;
}

PdfResult<std::string> PdfDocument::PageText(int index) {
    using Result = PdfResult<std::string>;
    if (index < 0 || index >= pageCount_)
        return Result::Failure(PdfErrorCode::PageOutOfRange,
                               "The PDF file " + path_ + " has no page " + std::to_string(index));
    fz_context* ctx = nullptr;
    std::string failure;
    fz_document* document = ForThisThread(&ctx, &failure);
    fz_buffer* buffer = document ? ExtractText(ctx, document, index, &failure) : nullptr;
    if (!buffer)
        return Result::Failure(PdfErrorCode::RenderFailed,
                               "The text of page " + std::to_string(index) + " of " + path_ +
                                   " cannot be read: " + failure);
    // Releases the buffer on every way out, including an exception from the string copy below.
    struct BufferDropper {
        fz_context* ctx;
        fz_buffer* buffer;
        ~BufferDropper() { fz_drop_buffer(ctx, buffer); }
    } dropper{ctx, buffer};
    unsigned char* data = nullptr;
    // Yields a pointer into the buffer, not a copy, so the text has to be copied before `dropper`
    // runs.
    const size_t size = fz_buffer_storage(ctx, buffer, &data);
    Result result;
    result.value.assign(reinterpret_cast<const char*>(data), size);
    return result;
}

}  // namespace kavlo

namespace kavlo {
namespace {

// The outline as MuPDF reads it (null when the document has none); `failure` set on an error.
fz_outline* LoadOutline(fz_context* ctx, fz_document* doc, std::string* failure) {
    fz_outline* outline = nullptr;
    fz_var(outline);
    fz_try(ctx) { outline = fz_load_outline(ctx, doc); }
    fz_catch(ctx) {
        *failure = Caught(ctx);
        outline = nullptr;
    }
    return outline;
}

// Turns MuPDF's chapter and page pair into one page number counted through the document. An error
// gives -1 and is not reported, so a single bad target does not cost the reader the rest of the
// outline.
int PageNumberOf(fz_context* ctx, fz_document* doc, fz_location location) {
    if (location.chapter < 0 || location.page < 0) return -1;
    int number = -1;
    fz_var(number);
    fz_try(ctx) { number = fz_page_number_from_location(ctx, doc, location); }
    fz_catch(ctx) { number = -1; }
    return number;
}

// Returns the number of quads written, at most `max`; 0 means no hit, and -1 is kept for failure.
int SearchLoadedPage(fz_context* ctx, fz_page* page, const char* needle, int* marks, fz_quad* quads,
                     int max, std::string* failure) {
    int count = -1;
    fz_var(count);
    fz_try(ctx) { count = fz_search_page(ctx, page, needle, marks, quads, max); }
    fz_catch(ctx) {
        *failure = Caught(ctx);
        count = -1;
    }
    return count;
}

}  // namespace

PdfResult<std::vector<PdfOutlineEntry>> PdfDocument::Outline() {
    using Result = PdfResult<std::vector<PdfOutlineEntry>>;
    fz_context* ctx = nullptr;
    std::string failure;
    fz_document* document = ForThisThread(&ctx, &failure);
    fz_outline* outline = document ? LoadOutline(ctx, document, &failure) : nullptr;
    // A null outline alone is no error, as the document may have none; the message decides.
    if (!failure.empty())
        return Result::Failure(PdfErrorCode::RenderFailed,
                               "The contents of " + path_ + " cannot be read: " + failure);
    Result result;
    // Depth first, without recursion: a hostile file's outline may be deep.
    std::vector<std::pair<fz_outline*, int>> pending;
    if (outline) pending.emplace_back(outline, 0);
    while (!pending.empty()) {
        auto [item, level] = pending.back();
        pending.pop_back();
        // The stack gives back the last entry pushed, so the sibling goes in before the child. For
        // A with a child A1 and a sibling B, popping A pushes B and then A1, and the result reads
        // A, A1, B.
        if (item->next) pending.emplace_back(item->next, level);
        if (item->down) pending.emplace_back(item->down, level + 1);
        PdfOutlineEntry entry;
        entry.title = item->title ? item->title : "";
        entry.level = level;
        const int page = PageNumberOf(ctx, document, item->page);
        // A target outside the document becomes -1, and the entry is kept with its title and
        // level.
        entry.page = page >= 0 && page < pageCount_ ? page : -1;
        if (entry.page >= 0) {
            // Needed to express the target's height as a fraction of its page: y = 198 on a page
            // 792 points high gives 0.25. If the size cannot be read, `top` keeps its default.
            const auto size = SizeOfPage(entry.page);
            if (size.Ok() && size.value.height > 0)
                entry.top = std::clamp(item->y / size.value.height, 0.0f, 1.0f);
        }
        result.value.push_back(std::move(entry));
    }
    // Freed after the loop, because `pending` holds pointers into this tree.
    fz_drop_outline(ctx, outline);
    return result;
}

PdfResult<std::vector<PdfTextHit>> PdfDocument::SearchPage(int index, const std::string& needle) {
    using Result = PdfResult<std::vector<PdfTextHit>>;
    if (PdfError error = CheckIndex(index)) return Result{{}, std::move(error)};
    Result result;
    // Comes after the index check, so a bad page number is reported even with an empty needle.
    if (needle.empty()) return result;
    PdfError error;
    LoadedPage page = Load(index, &error);
    if (!page.page) return Result{{}, std::move(error)};
    std::vector<int> marks(kMaxHitsPerPage);
    std::vector<fz_quad> quads(kMaxHitsPerPage);
    std::string failure;
    const int count = SearchLoadedPage(page.ctx, page.page, needle.c_str(), marks.data(),
                                       quads.data(), kMaxHitsPerPage, &failure);
    if (count < 0)
        return Result::Failure(PdfErrorCode::RenderFailed,
                               Which(index) + " cannot be searched: " + failure);
    // The divisor for the boxes below; 1 stands in for a page without a size, to avoid dividing by
    // zero.
    const float width = page.Width() > 0 ? page.Width() : 1;
    const float height = page.Height() > 0 ? page.Height() : 1;
    // Marks of 1, 0, 1 give two hits, the first with two boxes.
    for (int i = 0; i < count; ++i) {
        // A mark starts a hit; the quads after it up to the next mark are the rest of its lines.
        if (marks[i] || result.value.empty()) result.value.push_back({index, {}});
        const fz_rect box = fz_rect_from_quad(quads[i]);
        // Boxes are stored as fractions of the page, measured from its top left corner, so they
        // fit any drawn size. An edge 153 points from the left of a 612-point page becomes 0.25.
        result.value.back().boxes.push_back(
            {(box.x0 - page.bounds.x0) / width, (box.y0 - page.bounds.y0) / height,
             (box.x1 - page.bounds.x0) / width, (box.y1 - page.bounds.y0) / height});
    }
    return result;
}

}  // namespace kavlo
