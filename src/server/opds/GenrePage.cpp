/*
 * Filters the catalogue by genre, keeping its order; the story pointers are borrowed, so the
 * catalogue must outlive the page.
 */
#include "server/opds/GenrePage.h"

#include "platform/net/UrlCoding.h"

namespace kavlo {

GenrePage GenrePage::Of(const CatalogueSnapshot& catalogue, const std::string& genre,
                        const std::string& all, size_t perPage, size_t page) {
    GenrePage listing;
    for (const auto& story : catalogue.stories)
        if (genre.empty() || story->genre == genre) listing.stories.push_back(story.get());
    // An out-of-range `page` is stored as given; callers check Exists() before indexing.
    listing.paging = FeedPaging{listing.stories.size(), perPage, page,
                                genre.empty() ? all : all + "?genre=" + UrlCoding::Encode(genre)};
    return listing;
}

}  // namespace kavlo
