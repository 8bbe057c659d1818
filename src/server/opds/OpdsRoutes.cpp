#include "server/opds/OpdsRoutes.h"

#include "platform/log/Log.h"
#include "server/CachedAnswers.h"
#include "server/CatalogueCache.h"
#include "server/PgPool.h"
#include "server/ServerMetrics.h"
#include "server/opds/Opds1Feeds.h"
#include "server/opds/Opds2Feeds.h"
#include "server/opds/OpdsReaderRoutes.h"
#include "server/search/CatalogueSearch.h"

namespace kavlo {
namespace {

constexpr std::string_view V1 = "/opds";
constexpr std::string_view V2 = "/opds/v2";

// An answer that is not kept: a page past the end, an unknown story.
struct Missing {};

std::vector<std::string> Segments(const std::string& rest) {
    std::vector<std::string> segments;
    size_t start = 0;
    while (start < rest.size()) {
        size_t slash = rest.find('/', start);
        if (slash == std::string::npos) slash = rest.size();
        segments.push_back(rest.substr(start, slash - start));
        start = slash + 1;
    }
    return segments;
}

// One page of the search's story ids, and the number of every match.
std::pair<std::vector<std::string>, size_t> Found(PgConnection& db, const std::string& query,
                                                  size_t perPage, size_t page) {
    const size_t first = (page - 1) * perPage;
    if (first > 10000) throw Missing{};
    const auto found =
        CatalogueSearch::Find(db, query, static_cast<int>(perPage), static_cast<int>(first));
    std::vector<std::string> ids;
    for (const auto& hit : found.hits) ids.push_back(hit.id);
    return {std::move(ids), static_cast<size_t>(found.total)};
}

}  // namespace

OpdsRoutes::OpdsRoutes(PgPool& pool, CachedAnswers& answers, ServerMetrics& metrics,
                       Options options)
    : pool_(pool),
      answers_(answers),
      metrics_(metrics),
      options_(std::move(options)),
      files_(options_.bucketFolder, options_.filesUrl) {}

Opds2Feeds::Links OpdsRoutes::FeedLinks() {
    return {OpdsReaderRoutes::AuthDocumentPath, OpdsReaderRoutes::ProgressionPrefix};
}

bool OpdsRoutes::Owns(const std::string& path) {
    return path == V1 || path.starts_with(std::string(V1) + "/");
}

HttpResponse OpdsRoutes::Handle(const HttpRequest& request) {
    if (request.method != "GET" && request.method != "HEAD")
        return HttpResponse::Error(405, "The catalogue feeds are read-only");
    try {
        const std::string& path = request.path;
        if (path == V2 || path.starts_with(std::string(V2) + "/"))
            return Version2(request, path.substr(std::min(path.size(), V2.size() + 1)));
        return Version1(request, path.substr(std::min(path.size(), V1.size() + 1)));
    } catch (const Missing&) {
        return HttpResponse::Error(404, "Nothing here");
    } catch (const PgError& e) {
        metrics_.DatabaseError();
        Log::Error("A catalogue feed could not be made: {0}", e.what());
        return HttpResponse::Error(503, "The catalogue is not available now");
    }
}

HttpResponse OpdsRoutes::Version2(const HttpRequest& request, const std::string& rest) {
    const auto page = FeedPaging::Parse(request.Query("page"));
    if (!page) return HttpResponse::Error(400, "page is a whole number from 1");
    const std::vector<std::string> at = Segments(rest);
    const std::string genre = request.Query("genre").value_or("");
    const std::string query = request.Query("query").value_or("");
    if (at.size() == 1 && at[0] == "search" &&
        (query.empty() || query.size() > CatalogueSearch::MaxQueryBytes))
        return HttpResponse::Error(400, "Search with query: 1 to 200 bytes");
    const std::string key = "opds2\n" + rest + "\n" + std::to_string(*page) + "\n" + genre + "\n" +
                            (at.size() == 1 && at[0] == "search" ? query : "");
    return answers_.AnswerFrom(request, key, [&](uint64_t& readUnder) {
        const auto [snapshot, generation] = snapshots_.Latest();
        readUnder = std::min(readUnder, generation);
        Opds2Feeds feeds(*snapshot, files_, options_.title, FeedLinks());
        CachedAnswer answer;
        answer.contentType = Opds2Feeds::FeedType;
        std::optional<std::string> body;
        if (at.empty()) {
            body = feeds.RootFeed();
        } else if (at[0] == "stories" && at.size() == 1) {
            body = feeds.StoriesFeed(genre, *page);
        } else if (at[0] == "stories" &&
                   (at.size() == 2 || (at.size() == 3 && at[2] == "episodes"))) {
            const auto* story = snapshot->Find(at[1]);
            if (!story) throw Missing{};
            if (at.size() == 2) {
                body = feeds.StoryPublication(*story);
                answer.contentType = Opds2Feeds::PublicationType;
            } else {
                body = feeds.EpisodesFeed(*story, *page);
            }
        } else if (at[0] == "sections" && at.size() == 2) {
            for (const auto& section : snapshot->sections)
                if (section.id == at[1]) body = feeds.SectionFeed(section, *page);
        } else if (at[0] == "search" && at.size() == 1) {
            auto db = pool_.Take();
            const auto [ids, total] = Found(*db, query, Opds2Feeds::StoriesPerPage, *page);
            body = feeds.SearchFeed(query, ids, total, *page);
        }
        if (!body) throw Missing{};
        answer.body = std::move(*body);
        return answer;
    });
}

HttpResponse OpdsRoutes::Version1(const HttpRequest& request, const std::string& rest) {
    const auto page = FeedPaging::Parse(request.Query("page"));
    if (!page) return HttpResponse::Error(400, "page is a whole number from 1");
    const std::vector<std::string> at = Segments(rest);
    const std::string genre = request.Query("genre").value_or("");
    const bool search = at.size() == 1 && at[0] == "search";
    const std::string query = search ? request.Query("q").value_or("") : "";
    if (search && (query.empty() || query.size() > CatalogueSearch::MaxQueryBytes))
        return HttpResponse::Error(400, "Search with q: 1 to 200 bytes");
    const std::string key =
        "opds1\n" + rest + "\n" + std::to_string(*page) + "\n" + genre + "\n" + query;
    return answers_.AnswerFrom(request, key, [&](uint64_t& readUnder) {
        const auto [snapshot, generation] = snapshots_.Latest();
        readUnder = std::min(readUnder, generation);
        Opds1Feeds feeds(*snapshot, files_, options_.title, {OpdsReaderRoutes::AuthDocumentPath});
        CachedAnswer answer;
        answer.contentType = Opds1Feeds::Acquisition;
        std::optional<std::string> body;
        if (at.empty()) {
            body = feeds.RootFeed();
            answer.contentType = Opds1Feeds::Navigation;
        } else if (at.size() == 1 && at[0] == "opensearch.xml") {
            body = feeds.OpenSearchDescription();
            answer.contentType = Opds1Feeds::OpenSearchType;
        } else if (at[0] == "stories" && at.size() == 1) {
            body = feeds.StoriesFeed(genre, *page);
        } else if (at[0] == "stories" && at.size() == 2) {
            const auto* story = snapshot->Find(at[1]);
            if (!story) throw Missing{};
            body = feeds.EpisodesFeed(*story, *page);
        } else if (at[0] == "sections" && at.size() == 2) {
            for (const auto& section : snapshot->sections)
                if (section.id == at[1]) body = feeds.SectionFeed(section, *page);
        } else if (search) {
            auto db = pool_.Take();
            const auto [ids, total] = Found(*db, query, Opds1Feeds::StoriesPerPage, *page);
            body = feeds.SearchFeed(query, ids, total, *page);
        }
        if (!body) throw Missing{};
        answer.body = std::move(*body);
        return answer;
    });
}

}  // namespace kavlo
