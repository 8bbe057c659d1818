#pragma once

#include <string>
#include <vector>

#include "server/opds/CatalogueSnapshot.h"
#include "server/opds/FeedPaging.h"

namespace kavlo {

// The published stories of one genre ("" for all of them), newest first, and one page of
// them, for a list whose address without a genre is `all` (the genre goes in "?genre=").
struct GenrePage {
    std::vector<const CatalogueSnapshot::Story*> stories;
    FeedPaging paging;

    static GenrePage Of(const CatalogueSnapshot& catalogue, const std::string& genre,
                        const std::string& all, size_t perPage, size_t page);
};

}  // namespace kavlo
