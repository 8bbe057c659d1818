#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/opds/CatalogueSnapshot.h"

namespace kavlo {

class CatalogueFiles;

// The OPDS 1.2 catalogue (Atom) of one catalogue snapshot, under /opds, for the readers that
// read only 1.2:
//   /opds/                     navigation: every list, a home section each, the search
//   /opds/stories[?genre=G]    acquisition: every published story, newest first, genre facets
//   /opds/sections/ID          acquisition: a home section's stories
//   /opds/stories/ID           acquisition: a story's episodes, each its PDF
//   /opds/search?q=WORDS       acquisition: the catalogue search's stories
//   /opds/opensearch.xml       the OpenSearch description ({searchTerms})
// A story's entry opens its first episode and leads to the rest (rel "subsection"). Lists come
// a page at a time (`page=N`, from 1), with first/last/previous/next links and the OpenSearch
// counts.
class Opds1Feeds {
  public:
    static constexpr const char* Navigation =
        "application/atom+xml;profile=opds-catalog;kind=navigation";
    static constexpr const char* Acquisition =
        "application/atom+xml;profile=opds-catalog;kind=acquisition";
    static constexpr const char* OpenSearchType = "application/opensearchdescription+xml";
    static constexpr const char* Root = "/opds/";
    static constexpr size_t StoriesPerPage = 20;
    static constexpr size_t EpisodesPerPage = 50;

    struct Links {
        std::string authentication;  // the authentication document, "" for none
    };

    Opds1Feeds(const CatalogueSnapshot& catalogue, CatalogueFiles& files, std::string title,
               Links links);

    std::string RootFeed() const;
    // None for a page past the last.
    std::optional<std::string> StoriesFeed(const std::string& genre, size_t page) const;
    std::optional<std::string> SectionFeed(const CatalogueSnapshot::Section& section,
                                           size_t page) const;
    std::optional<std::string> EpisodesFeed(const CatalogueSnapshot::Story& story,
                                            size_t page) const;
    std::string SearchFeed(const std::string& query, const std::vector<std::string>& found,
                           size_t total, size_t page) const;
    std::string OpenSearchDescription() const;

    class Feed;

  private:
    const CatalogueSnapshot& catalogue_;
    CatalogueFiles& files_;
    const std::string title_;
    const Links links_;
};

}  // namespace kavlo
