#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/images/Texture.h"
#include "platform/pdf/PageTint.h"
#include "platform/pdf/PdfOutlineEntry.h"
#include "platform/pdf/PdfResult.h"
#include "platform/pdf/PdfTextHit.h"

struct fz_context;
struct fz_document;

namespace kavlo {

class PageBufferPool;
class PdfContexts;

// Size of a page in PDF points (1/72 inch), as it is shown (the page's rotation applied).
struct PageSize {
    float width = 0;
    float height = 0;
};

// One open PDF. Thread-safe, and without a lock while it draws: each thread that uses the document
// gets a MuPDF document of its own, in its own context (PdfContexts), opened on its first use
// from the file as it was when the document was opened (a descriptor is kept open, so a file
// replaced since on disk does not change what this document shows). So pages of one document
// render side by side at full speed. Blocking; call from workers.
class PdfDocument {
  public:
    // The largest page image made, either side and in all.
    static constexpr int kMaxSide = 16384;
    static constexpr long long kMaxPixels = 64LL * 1024 * 1024;

    // `document` was opened by the calling thread's context from the file open as `fd`; both are
    // the document's from now on (the descriptor is closed with it).
    PdfDocument(std::shared_ptr<PdfContexts> contexts, fz_document* document, int fd,
                std::string path, int pageCount);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    const std::string& Path() const { return path_; }
    int PageCount() const { return pageCount_; }

    // Errors: PageOutOfRange, RenderFailed.
    PdfResult<PageSize> SizeOfPage(int index);

    // The page drawn on opaque white, exactly `pixelWidth` wide, as tall as its proportions make
    // it, every pixel multiplied by `tint`. Errors: PageOutOfRange, BadArgument (a width of 0 or
    // less, or an image beyond kMaxSide / kMaxPixels), RenderFailed. The pixels come from
    // `buffers` when one is given.
    PdfResult<TextureRef> RenderPage(int index, int pixelWidth, const PageTint& tint = {},
                                     PageBufferPool* buffers = nullptr);

    // RenderPage in parts, for several threads drawing one page side by side: the texture the
    // page takes at that width (its pixels unset; errors as RenderPage), then bands of its rows
    // drawn into it, each as RenderPage draws them, any number of threads at once on bands that
    // do not overlap. `texture` must come from NewPageTexture for the same page and width.
    PdfResult<std::shared_ptr<Texture>> NewPageTexture(int index, int pixelWidth,
                                                       PageBufferPool* buffers = nullptr);
    PdfError DrawRows(int index, Texture& texture, int firstRow, int endRow,
                      const PageTint& tint = {});

    // The page's text in reading order, UTF-8, lines ended by "\n" and blocks by a blank line.
    // Errors: PageOutOfRange, RenderFailed.
    PdfResult<std::string> PageText(int index);

    // The document's outline, depth first (an entry, then the entries below it); empty when it
    // has none. Errors: RenderFailed (an outline that cannot be read).
    PdfResult<std::vector<PdfOutlineEntry>> Outline();

    // Every place on page `index` where `needle` stands in the text, in reading order: the case
    // of the letters A to Z is ignored, any run of spaces matches any run of white space, and a
    // hit may run over a line's end. At most kMaxHitsPerPage boxes. An empty needle finds
    // nothing. Errors: PageOutOfRange, RenderFailed.
    static constexpr int kMaxHitsPerPage = 500;
    PdfResult<std::vector<PdfTextHit>> SearchPage(int index, const std::string& needle);

  private:
    // The calling thread's context and its MuPDF document, opened now when it has none; null
    // (with `failure` set) when it cannot be opened.
    fz_document* ForThisThread(fz_context** ctx, std::string* failure);
    // The page loaded in the calling thread's document, with its bounds; null with `error` set.
    struct LoadedPage;
    LoadedPage Load(int index, PdfError* error);
    std::string Which(int index) const;
    PdfError CheckIndex(int index) const;
    PdfError CheckWidth(int index, int pixelWidth) const;
    PdfResult<std::shared_ptr<Texture>> TextureFor(const LoadedPage& page, int index,
                                                   int pixelWidth, PageBufferPool* buffers) const;
    PdfError DrawRowsOf(const LoadedPage& page, int index, Texture& texture, int firstRow,
                        int endRow, const PageTint& tint) const;

    std::shared_ptr<PdfContexts> contexts_;
    std::mutex mutex_;  // guards the map
    std::unordered_map<std::thread::id, fz_document*> documents_;
    int fd_;
    std::string path_;
    int pageCount_;
};

}  // namespace kavlo
