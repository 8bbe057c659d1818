/*
 * Writes the JSON catalogue from one CatalogueSnapshot, streaming each document through a Writer
 * into a string. Nothing is held as a tree: every Start call needs its matching End call, and in
 * an object a key must come right before its value, so the order of calls is the document's
 * structure. The paged methods that return an optional check the page before writing anything.
 * StoryInFeed writes a story the same way in lists, groups, search results, the shelf and the
 * single publication, while EpisodesFeed writes its own entries and shares only Images with it.
 */
#include "server/opds/Opds2Feeds.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/net/UrlCoding.h"
#include "server/opds/CatalogueFiles.h"
#include "server/opds/GenrePage.h"

namespace kavlo {
namespace {

using Story = CatalogueSnapshot::Story;
using Episode = CatalogueSnapshot::Episode;

constexpr const char* Acquisition = "http://opds-spec.org/acquisition/open-access";
constexpr const char* Progression = "http://opds-spec.org/progression";
constexpr const char* ProgressionType = "application/opds-progression+json";
constexpr const char* AuthDocument = "http://opds-spec.org/auth/document";
constexpr const char* AuthType = "application/opds-authentication+json";

std::string SegmentOf(const std::string& id) { return UrlCoding::Encode(id); }

}  // namespace

// A JSON writer with the shapes the feeds repeat.
class Opds2Feeds::Writer {
  public:
    Writer() : json_(buffer_) {}

    void Key(const char* key) { json_.Key(key); }
    // The length is passed along, so the text is not cut at an embedded null character; RapidJSON
    // does the escaping.
    void String(const std::string& text) {
        json_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    }
    void Member(const char* key, const std::string& text) {
        Key(key);
        String(text);
    }
    // Writes a JSON number, not a string. Signed values need a cast first, and must not be
    // negative.
    void Member(const char* key, size_t number) {
        Key(key);
        json_.Uint64(number);
    }
    void StartObject() { json_.StartObject(); }
    void EndObject() { json_.EndObject(); }
    void StartArray(const char* key) {
        Key(key);
        json_.StartArray();
    }
    void EndArray() { json_.EndArray(); }

    struct LinkFields {
        std::string rel, href, type, title;
        bool templated = false;
    };
    // Leaves out empty fields instead of writing "", so callers pass "" for what does not apply.
    // Only `href` is always written.
    void Link(const LinkFields& link) {
        StartObject();
        if (!link.rel.empty()) Member("rel", link.rel);
        Member("href", link.href);
        if (!link.type.empty()) Member("type", link.type);
        if (!link.title.empty()) Member("title", link.title);
        if (link.templated) {
            Key("templated");
            json_.Bool(true);
        }
        EndObject();
    }
    void PagingMetadata(const std::string& title, const FeedPaging& paging) {
        Key("metadata");
        StartObject();
        Member("title", title);
        Member("numberOfItems", paging.total);
        Member("itemsPerPage", paging.perPage);
        Member("currentPage", paging.current);
        EndObject();
    }
    // self, first, last and, where there are, previous and next.
    void PagingLinks(const FeedPaging& paging) {
        // These go into an array the caller has opened, which lets callers add "start", "up" or
        // "search" beside them. For 45 items at 20 a page, "last" is page 3, and page 3 itself has
        // no "next".
        Link({"self", paging.Href(paging.current), FeedType, ""});
        Link({"first", paging.Href(1), FeedType, ""});
        Link({"last", paging.Href(paging.Pages()), FeedType, ""});
        if (paging.current > 1) Link({"previous", paging.Href(paging.current - 1), FeedType, ""});
        if (paging.current < paging.Pages())
            Link({"next", paging.Href(paging.current + 1), FeedType, ""});
    }
    void Bool(bool value) { json_.Bool(value); }
    void Uint(size_t value) { json_.Uint64(value); }

    // Copies what is written so far; it is complete JSON only once the outermost object is closed.
    std::string Text() const { return std::string(buffer_.GetString(), buffer_.GetSize()); }

  private:
    // Must stay declared before `json_`: members are built in declaration order, and the writer is
    // given this buffer.
    rapidjson::StringBuffer buffer_;
    rapidjson::Writer<rapidjson::StringBuffer> json_;
};

namespace {

using Writer = Opds2Feeds::Writer;

void Images(Writer& w, CatalogueFiles& files, const Story& story) {
    w.StartArray("images");
    for (const auto& picture : story.pictures) {
        const std::string href = files.PublicUrl(picture.address);
        auto known = files.PictureOf(picture.address);
        // Type, width and height all come from `known`, so a picture without that record is left
        // out, as is one without a public address. The array is written even if nothing remains.
        if (href.empty() || !known) continue;
        w.StartObject();
        w.Member("href", href);
        w.Member("type", known->type);
        w.Member("width", static_cast<size_t>(known->width));
        w.Member("height", static_cast<size_t>(known->height));
        w.EndObject();
    }
    w.EndArray();
}

// Writes the key as well as the object, so it must be called directly inside an open publication
// object.
void StoryMetadata(Writer& w, const Story& story) {
    w.Key("metadata");
    w.StartObject();
    w.Member("@type", "http://schema.org/Book");
    w.Member("identifier", "urn:kavlo:story:" + story.id);
    w.Member("title", story.name);
    if (!story.author.empty()) w.Member("author", story.author);
    if (!story.description.empty()) w.Member("description", story.description);
    if (!story.updated.empty()) w.Member("modified", story.updated);
    // Always an array, empty for a story without a genre.
    w.StartArray("subject");
    if (!story.genre.empty()) w.String(story.genre);
    w.EndArray();
    w.EndObject();
}

std::string EpisodesHref(const Story& story) {
    return Opds2Feeds::StoryHref(story.id) + "/episodes";
}

// Writes one complete object, so it fits as an array element and also as a whole document, which
// is how StoryPublication uses it.
void StoryInFeed(Writer& w, CatalogueFiles& files, const Story& story) {
    w.StartObject();
    StoryMetadata(w, story);
    w.StartArray("links");
    w.Link({"self", Opds2Feeds::StoryHref(story.id), Opds2Feeds::PublicationType, ""});
    // The first episode opens from the story itself; the rest are in its series' feed.
    if (!story.episodes.empty()) {
        const std::string first = files.PublicUrl(story.episodes.front().file);
        if (!first.empty())
            w.Link({Acquisition, first, "application/pdf", story.episodes.front().name});
    }
    // Written even when the first episode could not be linked, so the episode list stays
    // reachable.
    w.Link({"related", EpisodesHref(story), Opds2Feeds::FeedType, "Episodes"});
    w.EndArray();
    Images(w, files, story);
    w.EndObject();
}

}  // namespace

// Keeps references to the catalogue and the files, which must outlive this object, and its own
// copies of the title and links.
Opds2Feeds::Opds2Feeds(const CatalogueSnapshot& catalogue, CatalogueFiles& files, std::string title,
                       Links links)
    : catalogue_(catalogue), files_(files), title_(std::move(title)), links_(std::move(links)) {}

std::string Opds2Feeds::StoryHref(const std::string& id) {
    return std::string(Root) + "stories/" + SegmentOf(id);
}

// Since this address already has a query, FeedPaging adds later pages with "&page=", as in
// "search?query=cats&page=2".
std::string Opds2Feeds::SearchHref(const std::string& query) {
    return std::string(Root) + "search?query=" + UrlCoding::Encode(query);
}

std::string Opds2Feeds::RootFeed() const {
    Writer w;
    w.StartObject();
    w.Key("metadata");
    w.StartObject();
    w.Member("title", title_);
    w.EndObject();
    w.StartArray("links");
    w.Link({"self", Root, FeedType, ""});
    w.Link({"start", Root, FeedType, ""});
    // A URI template, hence `templated`: a reader expands {?query} for "cats" to "?query=cats".
    // The parameter name must match the one in SearchHref().
    w.Link({"search", std::string(Root) + "search{?query}", FeedType, "Search", true});
    if (!links_.authentication.empty()) w.Link({AuthDocument, links_.authentication, AuthType, ""});
    w.EndArray();
    w.StartArray("navigation");
    w.Link({"subsection", std::string(Root) + "stories", FeedType, "All stories"});
    for (const auto& section : catalogue_.sections)
        w.Link({"subsection", std::string(Root) + "sections/" + SegmentOf(section.id), FeedType,
                section.name});
    w.EndArray();
    w.StartArray("groups");
    // Each section is listed twice: as a link in "navigation" above and here with a preview of its
    // stories.
    for (const auto& section : catalogue_.sections) {
        w.StartObject();
        w.Key("metadata");
        w.StartObject();
        w.Member("title", section.name);
        if (!section.description.empty()) w.Member("subtitle", section.description);
        // The section's full count, although at most StoriesPerGroup stories are written below;
        // "self" leads to the whole list.
        w.Member("numberOfItems", section.stories.size());
        w.EndObject();
        w.StartArray("links");
        w.Link({"self", std::string(Root) + "sections/" + SegmentOf(section.id), FeedType,
                section.name});
        w.EndArray();
        w.StartArray("publications");
        for (size_t i = 0; i < section.stories.size() && i < StoriesPerGroup; ++i)
            StoryInFeed(w, files_, *section.stories[i]);
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return w.Text();
}

std::optional<std::string> Opds2Feeds::SectionFeed(const CatalogueSnapshot::Section& section,
                                                   size_t page) const {
    FeedPaging paging{section.stories.size(), StoriesPerPage, page,
                      std::string(Root) + "sections/" + SegmentOf(section.id)};
    // Checked before indexing. An empty section still has page 1, so it gives a feed with no
    // publications.
    if (!paging.Exists()) return std::nullopt;
    Writer w;
    w.StartObject();
    w.PagingMetadata(section.name, paging);
    w.StartArray("links");
    w.PagingLinks(paging);
    w.Link({"start", Root, FeedType, ""});
    w.EndArray();
    w.StartArray("publications");
    for (size_t i = paging.First(); i < paging.End(); ++i)
        StoryInFeed(w, files_, *section.stories[i]);
    w.EndArray();
    w.EndObject();
    return w.Text();
}

std::optional<std::string> Opds2Feeds::StoriesFeed(const std::string& genre, size_t page) const {
    const std::string all = std::string(Root) + "stories";
    // `stories` holds the whole filtered list, not one page; the loop below takes the page's slice
    // from it.
    const auto [stories, paging] = GenrePage::Of(catalogue_, genre, all, StoriesPerPage, page);
    if (!paging.Exists()) return std::nullopt;
    Writer w;
    w.StartObject();
    w.PagingMetadata(genre.empty() ? "All stories" : genre, paging);
    w.StartArray("links");
    w.PagingLinks(paging);
    w.Link({"start", Root, FeedType, ""});
    w.Link({"search", std::string(Root) + "search{?query}", FeedType, "Search", true});
    w.EndArray();
    w.StartArray("facets");
    w.StartObject();
    w.Key("metadata");
    w.StartObject();
    w.Member("title", "Genre");
    w.EndObject();
    w.StartArray("links");
    // The active facet is marked with rel "self"; the others pass "", so they get no rel at all.
    w.Link({genre.empty() ? "self" : "", all, FeedType, "All"});
    for (const auto& name : catalogue_.genres)
        w.Link({name == genre ? "self" : "", all + "?genre=" + UrlCoding::Encode(name), FeedType,
                name});
    w.EndArray();
    w.EndObject();
    w.EndArray();
    w.StartArray("publications");
    for (size_t i = paging.First(); i < paging.End(); ++i) StoryInFeed(w, files_, *stories[i]);
    w.EndArray();
    w.EndObject();
    return w.Text();
}

std::string Opds2Feeds::StoryPublication(const Story& story) const {
    Writer w;
    StoryInFeed(w, files_, story);
    return w.Text();
}

// An episode's entry is a publication of its own that names the story as its series. A story
// without episodes gives an empty page 1.
std::optional<std::string> Opds2Feeds::EpisodesFeed(const Story& story, size_t page) const {
    FeedPaging paging{story.episodes.size(), EpisodesPerPage, page, EpisodesHref(story)};
    if (!paging.Exists()) return std::nullopt;
    Writer w;
    w.StartObject();
    w.PagingMetadata(story.name, paging);
    w.StartArray("links");
    w.PagingLinks(paging);
    // Leads back to the story's own publication, not to a feed, hence the different type.
    w.Link({"up", StoryHref(story.id), PublicationType, story.name});
    w.Link({"start", Root, FeedType, ""});
    w.EndArray();
    w.StartArray("publications");
    for (size_t i = paging.First(); i < paging.End(); ++i) {
        const Episode& episode = story.episodes[i];
        w.StartObject();
        w.Key("metadata");
        w.StartObject();
        w.Member("@type", "http://schema.org/Book");
        w.Member("identifier", "urn:kavlo:episode:" + story.id + "/" + episode.id);
        // An unnamed episode goes by the story's name, so the title is not left blank.
        w.Member("title", episode.name.empty() ? story.name : episode.name);
        if (!story.author.empty()) w.Member("author", story.author);
        w.Key("belongsTo");
        w.StartObject();
        w.StartArray("series");
        w.StartObject();
        w.Member("name", story.name);
        // Clamped before the cast, because a negative index would wrap to a huge unsigned number:
        // -1 becomes 0, and 3 stays 3.
        w.Member("position", static_cast<size_t>(std::max(episode.index, 0)));
        w.StartArray("links");
        // The series link is this feed's first page whichever page the episode is on.
        w.Link({"", EpisodesHref(story), FeedType, ""});
        w.EndArray();
        w.EndObject();
        w.EndArray();
        w.EndObject();
        w.EndObject();
        w.StartArray("links");
        const std::string file = files_.PublicUrl(episode.file);
        if (!file.empty()) w.Link({Acquisition, file, "application/pdf", ""});
        // Joined without a separator, so the prefix must bring its own ending: "p/" with story
        // "s1" and episode "e2" gives "p/s1/e2". An empty prefix means no progression link.
        if (!links_.progression.empty())
            w.Link({Progression,
                    links_.progression + SegmentOf(story.id) + "/" + SegmentOf(episode.id),
                    ProgressionType, ""});
        w.EndArray();
        Images(w, files_, story);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return w.Text();
}

// `found` is one page of ids, written in full and in order; `total` and `page` only shape the
// metadata and links, and the page is not checked against the total.
std::string Opds2Feeds::SearchFeed(const std::string& query, const std::vector<std::string>& found,
                                   size_t total, size_t page) const {
    FeedPaging paging{total, StoriesPerPage, page, SearchHref(query)};
    Writer w;
    w.StartObject();
    w.PagingMetadata("Search: " + query, paging);
    w.StartArray("links");
    w.PagingLinks(paging);
    w.Link({"start", Root, FeedType, ""});
    w.Link({"search", std::string(Root) + "search{?query}", FeedType, "Search", true});
    w.EndArray();
    w.StartArray("publications");
    // An id missing from the snapshot is passed over, so numberOfItems can exceed what the pages
    // show.
    for (const auto& id : found)
        if (const Story* story = catalogue_.Find(id)) StoryInFeed(w, files_, *story);
    w.EndArray();
    w.EndObject();
    return w.Text();
}

// Keeps the order of `ids` and writes them all on one page, without paging or counts. Ids the
// snapshot does not hold are skipped, and an empty list gives a valid feed with no publications.
std::string Opds2Feeds::ShelfFeed(const std::vector<std::string>& ids) const {
    Writer w;
    w.StartObject();
    w.Key("metadata");
    w.StartObject();
    w.Member("title", "Reading");
    w.EndObject();
    w.StartArray("links");
    w.Link({"self", std::string(Root) + "shelf", FeedType, ""});
    w.Link({"start", Root, FeedType, ""});
    w.EndArray();
    w.StartArray("publications");
    for (const auto& id : ids)
        if (const Story* story = catalogue_.Find(id)) StoryInFeed(w, files_, *story);
    w.EndArray();
    w.EndObject();
    return w.Text();
}

}  // namespace kavlo
