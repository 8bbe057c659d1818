#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/images/Texture.h"
#include "platform/pdf/PageTint.h"
#include "platform/pdf/PdfResult.h"

struct fz_document;

namespace kavlo {

class PageBufferPool;
class PdfContexts;

// Size of a page in PDF points (1/72 inch), as it is shown (the page's rotation applied).
struct PageSize {
    float width = 0;
    float height = 0;
};

// One open PDF. Thread-safe: MuPDF's work on the document itself (loading a page, reading its
// content) runs under the document's lock, while drawing runs outside it, so several pages of
// one document render at once on several threads. Blocking; call from workers.
class PdfDocument {
  public:
    // The largest page image made, either side and in all.
    static constexpr int kMaxSide = 16384;
    static constexpr long long kMaxPixels = 64LL * 1024 * 1024;

    PdfDocument(std::shared_ptr<PdfContexts> contexts, fz_document* document, std::string path,
                int pageCount);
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

    // The page's text in reading order, UTF-8, lines ended by "\n" and blocks by a blank line.
    // Errors: PageOutOfRange, RenderFailed.
    PdfResult<std::string> PageText(int index);

  private:
    std::shared_ptr<PdfContexts> contexts_;
    std::mutex mutex_;  // the document's lock
    fz_document* document_;
    std::string path_;
    int pageCount_;
};

}  // namespace kavlo
