/*
 * Serves the public catalogue feeds in two OPDS versions, the older under /opds and the newer
 * under /opds/v2. Handle picks the version from the path; Version1 or Version2 then checks the
 * page and the search words, forms a cache key and gives AnswerFrom a function that builds the
 * feed from the latest snapshot. FromCache forms the same key from the same parts, so it can look
 * for an answer without building one. A builder that has nothing to show throws Missing, which
 * Handle turns into 404.
 */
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

// A trailing slash adds no segment, so "stories/" and "stories" both give one, but a doubled slash
// inside the path leaves an empty segment.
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
    // Pages count from 1, so page 1 starts at offset 0. With 20 to a page, page 501 starts at
    // 10000 and is still searched, while page 502 is answered as missing without a query; this
    // bounds how deep a search can make the database go.
    const size_t first = (page - 1) * perPage;
    if (first > 10000) throw Missing{};
    const auto found =
        CatalogueSearch::Find(db, query, static_cast<int>(perPage), static_cast<int>(first));
    std::vector<std::string> ids;
    for (const auto& hit : found.hits) ids.push_back(hit.id);
    return {std::move(ids), static_cast<size_t>(found.total)};
}

// The slash is part of the test, so "/opds/v2x" is not taken for version 2. Version 2 paths also
// lie under /opds, so this has to be decided before a path is treated as version 1.
bool IsVersion2(const std::string& path) {
    return path == V2 || path.starts_with(std::string(V2) + "/");
}

// The path below the version's root.
std::string Rest(const std::string& path, bool version2) {
    // The extra 1 drops the slash after the root: "/opds/v2/stories/12" gives "stories/12". The
    // min is for a bare "/opds", which is shorter than that and would make substr throw.
    const size_t root = (version2 ? V2 : V1).size() + 1;
    return path.substr(std::min(path.size(), root));
}

// What an answer is kept under: the feed, its page, genre and search words.
std::string KeyOf(bool version2, const std::string& rest, size_t page, const std::string& genre,
                  const std::string& query) {
    // The version comes first because both versions have paths such as "stories", whose answers
    // differ in format.
    return std::string(version2 ? "opds2\n" : "opds1\n") + rest + "\n" + std::to_string(page) +
           "\n" + genre + "\n" + query;
}

bool IsSearch(const std::string& rest) {
    const auto at = Segments(rest);
    return at.size() == 1 && at[0] == "search";
}

// The search words of a search feed ("" for any other feed).
std::string QueryOf(const HttpRequest& request, bool version2, const std::string& rest) {
    // Search words on another feed are ignored, so they do not split its cached answer over many
    // keys.
    if (!IsSearch(rest)) return "";
    return request.Query(version2 ? "query" : "q").value_or("");
}

}  // namespace

// `files_` is built from `options_`, not from the parameter, which has been moved from by then.
// This needs `options_` to be declared before `files_`, since members are initialised in the order
// of their declaration.
OpdsRoutes::OpdsRoutes(PgPool& pool, CachedAnswers& answers, ServerMetrics& metrics,
                       Options options)
    : pool_(pool),
      answers_(answers),
      metrics_(metrics),
      options_(std::move(options)),
      files_(options_.bucketFolder, options_.filesUrl) {}

// Both addresses are served by OpdsReaderRoutes, whose shelf feed takes its links from here too,
// so all version 2 feeds point to the same places.
Opds2Feeds::Links OpdsRoutes::FeedLinks() {
    return {OpdsReaderRoutes::AuthDocumentPath, OpdsReaderRoutes::ProgressionPrefix};
}

bool OpdsRoutes::Owns(const std::string& path) {
    return path == V1 || path.starts_with(std::string(V1) + "/");
}

// None also stands for a method or page that Handle will refuse, so the error answers are made in
// one place. The key has to be formed just as in Version1 and Version2, or kept answers would
// never be found.
std::optional<HttpResponse> OpdsRoutes::FromCache(const HttpRequest& request) {
    if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
    const auto page = FeedPaging::Parse(request.Query("page"));
    if (!page) return std::nullopt;
    const bool version2 = IsVersion2(request.path);
    const std::string rest = Rest(request.path, version2);
    return answers_.FromCache(request,
                              KeyOf(version2, rest, *page, request.Query("genre").value_or(""),
                                    QueryOf(request, version2, rest)));
}

HttpResponse OpdsRoutes::Handle(const HttpRequest& request) {
    if (request.method != "GET" && request.method != "HEAD")
        return HttpResponse::Error(405, "The catalogue feeds are read-only");
    try {
        if (IsVersion2(request.path)) return Version2(request, Rest(request.path, true));
        return Version1(request, Rest(request.path, false));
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
    const std::string query = QueryOf(request, true, rest);
    // Refused before the key is formed, so an empty or overlong search reaches neither AnswerFrom
    // nor the database.
    if (IsSearch(rest) && (query.empty() || query.size() > CatalogueSearch::MaxQueryBytes))
        return HttpResponse::Error(400, "Search with query: 1 to 200 bytes");
    const std::string key = KeyOf(true, rest, *page, genre, query);
    return answers_.AnswerFrom(request, key, [&](uint64_t& readUnder) {
        const auto [snapshot, generation] = snapshots_.Latest();
        // `readUnder` may be lowered to the snapshot's generation but is never raised, so the
        // answer does not pass for newer than the data it was built from.
        readUnder = std::min(readUnder, generation);
        Opds2Feeds feeds(*snapshot, files_, options_.title, FeedLinks());
        CachedAnswer answer;
        answer.contentType = Opds2Feeds::FeedType;
        std::optional<std::string> body;
        // Tested first because the branches after it read at[0].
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
            // An unknown section leaves `body` empty, as do a page past the last and a path that
            // fits no branch; all of them end in the Missing below.
            for (const auto& section : snapshot->sections)
                if (section.id == at[1]) body = feeds.SectionFeed(section, *page);
        } else if (at[0] == "search" && at.size() == 1) {
            // Only a search needs a connection; the other feeds come from the snapshot and do not
            // take one from the pool.
            auto db = pool_.Take();
            const auto [ids, total] = Found(*db, query, Opds2Feeds::StoriesPerPage, *page);
            body = feeds.SearchFeed(query, ids, total, *page);
        }
        if (!body) throw Missing{};
        answer.body = std::move(*body);
        return answer;
    });
}

// Runs as Version2 does, with other feeds and types: the search parameter is "q", there is a
// search description document, and "stories/ID" gives the episode list directly instead of a
// publication.
HttpResponse OpdsRoutes::Version1(const HttpRequest& request, const std::string& rest) {
    const auto page = FeedPaging::Parse(request.Query("page"));
    if (!page) return HttpResponse::Error(400, "page is a whole number from 1");
    const std::vector<std::string> at = Segments(rest);
    const std::string genre = request.Query("genre").value_or("");
    const bool search = IsSearch(rest);
    const std::string query = QueryOf(request, false, rest);
    if (search && (query.empty() || query.size() > CatalogueSearch::MaxQueryBytes))
        return HttpResponse::Error(400, "Search with q: 1 to 200 bytes");
    const std::string key = KeyOf(false, rest, *page, genre, query);
    return answers_.AnswerFrom(request, key, [&](uint64_t& readUnder) {
        const auto [snapshot, generation] = snapshots_.Latest();
        readUnder = std::min(readUnder, generation);
        Opds1Feeds feeds(*snapshot, files_, options_.title, {OpdsReaderRoutes::AuthDocumentPath});
        CachedAnswer answer;
        answer.contentType = Opds1Feeds::Acquisition;
        std::optional<std::string> body;
        if (at.empty()) {
            body = feeds.RootFeed();
            // The root lists other feeds and so has the navigation type, while the story, section
            // and search feeds keep the acquisition type set above.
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
        // Thrown from inside the builder, so no answer is returned that could be kept for a path
        // with nothing behind it.
        if (!body) throw Missing{};
        answer.body = std::move(*body);
        return answer;
    });
}

}  // namespace kavlo
