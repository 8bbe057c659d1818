/*
 * Writes the Atom catalogue as strings built from one CatalogueSnapshot. Each feed method creates
 * a Feed, whose constructor opens the root element, then adds links and entries and returns
 * Done(), which closes it. Calls append straight to one string, so their order is the order in the
 * document. The methods that return an optional build a FeedPaging first and give up if the page
 * does not exist, before any item is indexed. Stories share StoryEntry and Pictures, and
 * CatalogueFiles supplies public addresses, an empty one meaning that the link is left out.
 */
#include "server/opds/Opds1Feeds.h"

#include "platform/net/UrlCoding.h"
#include "server/opds/CatalogueFiles.h"
#include "server/opds/FeedPaging.h"
#include "server/opds/GenrePage.h"
#include "server/opds/XmlText.h"

namespace kavlo {
namespace {

using Story = CatalogueSnapshot::Story;
// Atom requires an "updated" element in feeds and entries, so this fills in where no time is
// known.
constexpr const char* NoTime = "1970-01-01T00:00:00Z";
constexpr const char* OpenAccess = "http://opds-spec.org/acquisition/open-access";

std::string Segment(const std::string& id) { return UrlCoding::Encode(id); }
std::string StoryHref(const Story& story) {
    return std::string(Opds1Feeds::Root) + "stories/" + Segment(story.id);
}
std::string Updated(const std::string& time) { return time.empty() ? NoTime : time; }

}  // namespace

// One Atom feed being written.
class Opds1Feeds::Feed {
  public:
    // Leaves the feed element open for the calls that follow. The title doubles as the author's
    // name because Atom wants an author on the feed unless every entry has its own, and a story
    // without an author writes none.
    Feed(const std::string& id, const std::string& title, const std::string& updated) {
        xml_ =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<feed xmlns=\"http://www.w3.org/2005/Atom\""
            " xmlns:opds=\"http://opds-spec.org/2010/catalog\""
            " xmlns:dc=\"http://purl.org/dc/terms/\""
            " xmlns:opensearch=\"http://a9.com/-/spec/opensearch/1.1/\">\n";
        Element("id", id);
        Element("title", title);
        Element("updated", Updated(updated));
        xml_ += "<author><name>" + XmlEscape(title) + "</name></author>\n";
    }
    void Element(const char* name, const std::string& text) {
        xml_ += std::string("<") + name + ">" + XmlEscape(text) + "</" + name + ">\n";
    }
    // All the text is escaped here except `more`, which is appended as it is: it must be
    // ready-made attributes, already escaped and starting with a space.
    void Link(const std::string& rel, const std::string& href, const std::string& type,
              const std::string& title = "", const std::string& more = "") {
        xml_ += "<link rel=\"" + XmlEscape(rel) + "\" href=\"" + XmlEscape(href) + "\" type=\"" +
                XmlEscape(type) + "\"";
        if (!title.empty()) xml_ += " title=\"" + XmlEscape(title) + "\"";
        xml_ += more + "/>\n";
    }
    // With 45 items, 20 a page, on page 2: last is page 3, previous is the bare base address (page
    // 1 carries no "page="), next is page 3, and startIndex is 21, since First() counts from 0 and
    // OpenSearch from 1.
    void Paging(const FeedPaging& paging, const std::string& type) {
        Link("self", paging.Href(paging.current), type);
        Link("first", paging.Href(1), type);
        Link("last", paging.Href(paging.Pages()), type);
        if (paging.current > 1) Link("previous", paging.Href(paging.current - 1), type);
        if (paging.current < paging.Pages()) Link("next", paging.Href(paging.current + 1), type);
        xml_ += "<opensearch:totalResults>" + std::to_string(paging.total) +
                "</opensearch:totalResults>\n<opensearch:itemsPerPage>" +
                std::to_string(paging.perPage) +
                "</opensearch:itemsPerPage>\n<opensearch:startIndex>" +
                std::to_string(paging.First() + 1) + "</opensearch:startIndex>\n";
    }
    void Common() {
        Link("start", Root, Navigation, "Home");
        Link("search", std::string(Root) + "opensearch.xml", OpenSearchType, "Search");
    }
    // Takes finished markup: callers escape any catalogue text themselves before passing it.
    void Raw(const std::string& xml) { xml_ += xml; }
    std::string Done() { return xml_ + "</feed>\n"; }

  private:
    std::string xml_;
};

namespace {

void Pictures(Opds1Feeds::Feed& feed, CatalogueFiles& files, const Story& story) {
    // The portrait cover as the picture, the square icon as the thumbnail.
    for (const auto& picture : story.pictures) {
        // Any other shape, such as "landscape_icon", gets no relation and is skipped below.
        const char* rel = picture.shape == "portrait_icon" ? "http://opds-spec.org/image"
                          : picture.shape == "icon"        ? "http://opds-spec.org/image/thumbnail"
                                                           : nullptr;
        const std::string href = files.PublicUrl(picture.address);
        if (!rel || href.empty()) continue;
        auto known = files.PictureOf(picture.address);
        // An unknown picture is still linked, with PNG as the assumed type, because Atom links
        // need no dimensions.
        feed.Link(rel, href, known ? known->type : "image/png");
    }
}

void StoryEntry(Opds1Feeds::Feed& feed, CatalogueFiles& files, const Story& story) {
    feed.Raw("<entry>\n");
    feed.Element("title", story.name);
    feed.Element("id", "urn:kavlo:story:" + story.id);
    feed.Element("updated", Updated(story.updated));
    if (!story.author.empty())
        feed.Raw("<author><name>" + XmlEscape(story.author) + "</name></author>\n");
    if (!story.genre.empty())
        feed.Raw("<category term=\"" + XmlEscape(story.genre) + "\" label=\"" +
                 XmlEscape(story.genre) + "\"/>\n");
    if (!story.description.empty())
        feed.Raw("<summary type=\"text\">" + XmlEscape(story.description) + "</summary>\n");
    if (!story.episodes.empty()) {
        // Episodes are ordered by "index", so the front one is where reading starts. Without a
        // public address only this link is dropped; the "subsection" link below still leads to the
        // episodes.
        const std::string first = files.PublicUrl(story.episodes.front().file);
        if (!first.empty())
            feed.Link(OpenAccess, first, "application/pdf", story.episodes.front().name);
    }
    feed.Link("subsection", StoryHref(story), Opds1Feeds::Acquisition, "Episodes");
    Pictures(feed, files, story);
    feed.Raw("</entry>\n");
}

// Compares the times as text, which matches time order as long as they are all written in the same
// form and offset. An empty list, or one with no times, gives "", which Updated() turns into
// NoTime.
std::string Newest(const std::vector<const Story*>& stories) {
    std::string newest;
    for (const Story* story : stories) newest = std::max(newest, story->updated);
    return newest;
}

}  // namespace

// The catalogue and the files are kept by reference, so both must outlive this object; the title
// and links are its own.
Opds1Feeds::Opds1Feeds(const CatalogueSnapshot& catalogue, CatalogueFiles& files, std::string title,
                       Links links)
    : catalogue_(catalogue), files_(files), title_(std::move(title)), links_(std::move(links)) {}

std::string Opds1Feeds::RootFeed() const {
    std::vector<const Story*> all;
    for (const auto& story : catalogue_.stories) all.push_back(story.get());
    // The root has no time of its own, so it takes that of its newest story, and "All stories"
    // reuses it.
    const std::string updated = Newest(all);
    Feed feed("urn:kavlo:catalogue", title_, updated);
    feed.Link("self", Root, Navigation);
    feed.Common();
    if (!links_.authentication.empty())
        feed.Link("http://opds-spec.org/auth/document", links_.authentication,
                  "application/opds-authentication+json");
    // Writes one navigation entry. `title` also names the link, and `href` must lead to an
    // acquisition feed, because that type is fixed here.
    auto entry = [&](const std::string& id, const std::string& title, const std::string& text,
                     const std::string& href, const std::string& when) {
        feed.Raw("<entry>\n");
        feed.Element("title", title);
        feed.Element("id", id);
        feed.Element("updated", Updated(when));
        feed.Raw("<content type=\"text\">" + XmlEscape(text) + "</content>\n");
        feed.Link("subsection", href, Acquisition, title);
        feed.Raw("</entry>\n");
    };
    entry("urn:kavlo:stories", "All stories", "Every story, newest first",
          std::string(Root) + "stories", updated);
    // A section without a description uses its name as the content, so the element is not blank
    // for a named section. Its time comes from its own stories, not from the whole catalogue.
    for (const auto& section : catalogue_.sections)
        entry("urn:kavlo:section:" + section.id, section.name,
              section.description.empty() ? section.name : section.description,
              std::string(Root) + "sections/" + Segment(section.id), Newest(section.stories));
    return feed.Done();
}

std::optional<std::string> Opds1Feeds::StoriesFeed(const std::string& genre, size_t page) const {
    const std::string all = std::string(Root) + "stories";
    const auto [stories, paging] = GenrePage::Of(catalogue_, genre, all, StoriesPerPage, page);
    // A genre with no stories still has one page, so page 1 gives an empty feed and page 2 gives
    // none.
    if (!paging.Exists()) return std::nullopt;
    Feed feed(genre.empty() ? "urn:kavlo:stories" : "urn:kavlo:stories:genre:" + genre,
              genre.empty() ? "All stories" : genre, Newest(stories));
    feed.Paging(paging, Acquisition);
    feed.Common();
    // Starts with a space because Link() appends it directly after the previous attribute.
    const std::string facet = " opds:facetGroup=\"Genre\"";
    // "All" leads to the unfiltered list and is the active facet when no genre is chosen;
    // otherwise the matching genre below is marked.
    feed.Link("http://opds-spec.org/facet", all, Acquisition, "All",
              facet + (genre.empty() ? " opds:activeFacet=\"true\"" : ""));
    for (const auto& name : catalogue_.genres)
        feed.Link("http://opds-spec.org/facet", all + "?genre=" + UrlCoding::Encode(name),
                  Acquisition, name, facet + (name == genre ? " opds:activeFacet=\"true\"" : ""));
    for (size_t i = paging.First(); i < paging.End(); ++i) StoryEntry(feed, files_, *stories[i]);
    return feed.Done();
}

std::optional<std::string> Opds1Feeds::SectionFeed(const CatalogueSnapshot::Section& section,
                                                   size_t page) const {
    FeedPaging paging{section.stories.size(), StoriesPerPage, page,
                      std::string(Root) + "sections/" + Segment(section.id)};
    // Must come before the loop: past the last page, First() would lie beyond the stories.
    if (!paging.Exists()) return std::nullopt;
    Feed feed("urn:kavlo:section:" + section.id, section.name, Newest(section.stories));
    feed.Paging(paging, Acquisition);
    feed.Common();
    for (size_t i = paging.First(); i < paging.End(); ++i)
        StoryEntry(feed, files_, *section.stories[i]);
    return feed.Done();
}

std::optional<std::string> Opds1Feeds::EpisodesFeed(const Story& story, size_t page) const {
    FeedPaging paging{story.episodes.size(), EpisodesPerPage, page, StoryHref(story)};
    if (!paging.Exists()) return std::nullopt;
    // The suffix keeps this feed's id distinct from the story's own entry id, "urn:kavlo:story:"
    // plus the id.
    Feed feed("urn:kavlo:story:" + story.id + ":episodes", story.name, story.updated);
    feed.Paging(paging, Acquisition);
    feed.Common();
    for (size_t i = paging.First(); i < paging.End(); ++i) {
        const auto& episode = story.episodes[i];
        feed.Raw("<entry>\n");
        feed.Element("title", episode.name.empty() ? story.name : episode.name);
        // The story's id is part of it, so equal episode ids in two stories stay distinct.
        feed.Element("id", "urn:kavlo:episode:" + story.id + "/" + episode.id);
        // Episodes carry no time or pictures of their own, so the story's are used for each entry.
        feed.Element("updated", Updated(story.updated));
        if (!story.author.empty())
            feed.Raw("<author><name>" + XmlEscape(story.author) + "</name></author>\n");
        feed.Raw("<summary type=\"text\">" +
                 XmlEscape(story.name + ", episode " + std::to_string(episode.index)) +
                 "</summary>\n");
        const std::string file = files_.PublicUrl(episode.file);
        if (!file.empty()) feed.Link(OpenAccess, file, "application/pdf");
        Pictures(feed, files_, story);
        feed.Raw("</entry>\n");
    }
    return feed.Done();
}

// `found` holds just this page's ids, already in order, and is written whole; `total` and `page`
// serve only the links and counts. No Exists() check is made, so a page past the end still gives a
// feed.
std::string Opds1Feeds::SearchFeed(const std::string& query, const std::vector<std::string>& found,
                                   size_t total, size_t page) const {
    // The base already has a query, so Href(2) adds "&page=2" rather than "?page=2".
    FeedPaging paging{total, StoriesPerPage, page,
                      std::string(Root) + "search?q=" + UrlCoding::Encode(query)};
    std::vector<const Story*> stories;
    // Ids the snapshot does not hold are skipped, so a page can show fewer entries than were found
    // while `total` stays as given.
    for (const auto& id : found)
        if (const Story* story = catalogue_.Find(id)) stories.push_back(story);
    Feed feed("urn:kavlo:search:" + query, "Search: " + query, Newest(stories));
    feed.Paging(paging, Acquisition);
    feed.Common();
    for (const Story* story : stories) StoryEntry(feed, files_, *story);
    return feed.Done();
}

// {searchTerms} is left literal for the reader to replace with the words typed.
std::string Opds1Feeds::OpenSearchDescription() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">\n"
           "<ShortName>" +
           XmlEscape(title_) + "</ShortName>\n<Description>" + XmlEscape("Search " + title_) +
           "</Description>\n<InputEncoding>UTF-8</InputEncoding>\n"
           "<OutputEncoding>UTF-8</OutputEncoding>\n<Url type=\"" +
           std::string(Acquisition) + "\" template=\"" + Root +
           "search?q={searchTerms}\"/>\n</OpenSearchDescription>\n";
}

}  // namespace kavlo
