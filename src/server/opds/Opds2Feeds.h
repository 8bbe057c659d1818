#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/opds/CatalogueSnapshot.h"
#include "server/opds/FeedPaging.h"

namespace kavlo {

class CatalogueFiles;
class EpisodeIndex;

// The OPDS 2.0 feeds and publications of one catalogue snapshot, as JSON text, under /opds/v2:
//   /opds/v2/                          the root: navigation, a group per home section, search
//   /opds/v2/sections/ID               a home section's stories
//   /opds/v2/stories[?genre=G]         every published story, newest first, genre facets
//   /opds/v2/stories/ID                a story's publication
//   /opds/v2/stories/ID/episodes       its episodes, each a publication of the story's series
//   /opds/v2/search?query=WORDS        the catalogue search's stories
// Lists come a page at a time (`page=N`, from 1).
class Opds2Feeds {
  public:
    static constexpr const char* FeedType = "application/opds+json";
    static constexpr const char* PublicationType = "application/opds-publication+json";
    static constexpr const char* Root = "/opds/v2/";
    static constexpr size_t StoriesPerPage = 20;
    static constexpr size_t EpisodesPerPage = 50;
    static constexpr size_t StoriesPerGroup = 10;

    struct Links {
        std::string authentication;  // the authentication document, "" for none
        std::string progression;     // "PATH/" before "STORY/EPISODE", "" for none
    };

    Opds2Feeds(const CatalogueSnapshot& catalogue, CatalogueFiles& files, std::string title,
               Links links);

    std::string RootFeed() const;
    // None for a page past the last.
    std::optional<std::string> SectionFeed(const CatalogueSnapshot::Section& section,
                                           size_t page) const;
    std::optional<std::string> StoriesFeed(const std::string& genre, size_t page) const;
    std::string StoryPublication(const CatalogueSnapshot::Story& story) const;
    std::optional<std::string> EpisodesFeed(const CatalogueSnapshot::Story& story,
                                            size_t page) const;
    // `found`: this page's stories, best first; `total`: every match.
    std::string SearchFeed(const std::string& query, const std::vector<std::string>& found,
                           size_t total, size_t page) const;

    // A reader's stories (`ids`, most recently read first), those the catalogue shows.
    std::string ShelfFeed(const std::vector<std::string>& ids) const;

    static std::string StoryHref(const std::string& id);
    static std::string SearchHref(const std::string& query);

    class Writer;

  private:
    const CatalogueSnapshot& catalogue_;
    CatalogueFiles& files_;
    const std::string title_;
    const Links links_;
};

}  // namespace kavlo
