#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavlo {

// One episode's furthest page in a reader's document (the profile's stored form with its
// "changes"), as the open-protocol progress services read and raise it. A page is zero-based
// and its fraction is (page + 1) / pages, as the app counts it.
class ReaderPageProgress {
  public:
    struct Page {
        int page = 0;
        int totalPages = 0;
        bool operator==(const Page&) const = default;
    };

    // The episode's record; none when the document has none (or is not a JSON object).
    static std::optional<Page> Find(const std::string& document, const std::string& storyId,
                                    const std::string& episodeId);
    // The document with the episode at `page` of `totalPages`, its story first in the list and
    // read now; none when the document already holds that page or a further one (the furthest
    // page is never lowered). An empty `document` starts a new one. Throws ConversionError when
    // `document` is not a JSON object of that shape.
    static std::optional<std::string> Raise(const std::string& document, const std::string& storyId,
                                            const std::string& episodeId, Page page,
                                            int64_t nowSeconds, int32_t nowNanos);

    // The page a fraction of the whole reaches (KOReader counts page n of N as n / N), within
    // 0 .. pages - 1.
    static int PageOfFraction(double fraction, int pages);
    static double FractionOfPage(int page, int pages);
};

}  // namespace kavlo
