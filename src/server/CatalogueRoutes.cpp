/*
 * Turns a read request into a cache key and answers it from the cache or, failing that, from the
 * database. Serve refuses what is not a valid read and reduces the rest to one of three shapes: a
 * document, a whole collection or a query on one field. Answer looks the key up, reads the rows on
 * a miss, builds the JSON body with its tag and hands it to the cache. When the database fails, an
 * older kept answer is sent instead, if there is one.
 */
#include "server/CatalogueRoutes.h"

#include "platform/docstore/DocumentIndexKey.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/TypedJson.h"
#include "platform/docstore/WireDocuments.h"
#include "platform/log/Log.h"
#include "server/CatalogueCache.h"
#include "server/EntityTag.h"
#include "server/PgPool.h"
#include "server/ServerMetrics.h"

namespace kavlo {
namespace {

// CatalogueListener asks for these names too, through IsCatalogueCollection: a name added here is
// both served and has its change notices drop the cache.
constexpr std::string_view Collections[] = {"home", "stories", "settings"};

const char* GetSql = "SELECT body FROM kavlo_documents WHERE collection = $1 AND id = $2";
const char* ListSql = "SELECT id, body FROM kavlo_documents WHERE collection = $1 ORDER BY seq";
// The key table finds the matching rows and seq joins them to their documents. Columns come as id,
// body, as in ListSql, because Answer reads both results by position.
const char* QuerySql =
    "SELECT d.id, d.body FROM kavlo_document_keys AS k JOIN kavlo_documents AS d ON d.seq = k.seq"
    " WHERE k.collection = $1 AND k.field = $2 AND k.key = $3 ORDER BY k.seq";

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

CatalogueRoutes::CatalogueRoutes(PgPool& pool, CatalogueCache& cache, ServerMetrics& metrics,
                                 std::chrono::seconds maxAge)
    : pool_(pool), cache_(cache), metrics_(metrics), sender_(cache, metrics, maxAge) {}

// Serve takes a path without the documents prefix for a collection and cuts that prefix's length
// off unchecked, so a path must pass here first.
bool CatalogueRoutes::Owns(const std::string& path) {
    return StartsWith(path, DocumentsPrefix) || StartsWith(path, CollectionsPrefix);
}

bool CatalogueRoutes::IsCatalogueCollection(std::string_view name) {
    for (auto c : Collections)
        if (c == name) return true;
    return false;
}

// Empty only when cachedOnly is set and the cache has no answer; refusals are returned in both
// modes. Handle relies on this when it dereferences the result unchecked.
std::optional<HttpResponse> CatalogueRoutes::Serve(const HttpRequest& request, bool cachedOnly) {
    if (request.method != "GET" && request.method != "HEAD")
        return HttpResponse::Error(403, "The catalogue is read-only");
    const bool document = StartsWith(request.path, DocumentsPrefix);
    const std::string text =
        request.path.substr(document ? DocumentsPrefix.size() : CollectionsPrefix.size());
    std::string why;
    auto path = DocumentPath::Parse(
        text, document ? DocumentPath::Kind::Document : DocumentPath::Kind::Collection, &why);
    if (!path) return HttpResponse::Error(400, why);
    // The catalogue is flat: a collection of the catalogue and, for a document, its identifier.
    if (!IsCatalogueCollection(path->Segments().front()) || path->Segments().size() > 2)
        return HttpResponse::Error(404, "No such collection in the catalogue: " +
                                            DocumentPath::Printable(path->CollectionPath()));
    // The leading letter keeps the three shapes apart in the one cache: "d" for a document, "c"
    // for a collection, "q" for a query.
    if (document)
        return Answer(request, "d\n" + path->Text(), true, path->CollectionPath(), path->Id(), "",
                      "", cachedOnly);

    const auto field = request.Query("field");
    const auto equals = request.Query("equals");
    if (!field && !equals)
        return Answer(request, "c\n" + path->Text(), false, path->Text(), "", "", "", cachedOnly);
    if (!field || !equals)
        return HttpResponse::Error(400, "A query needs both \"field\" and \"equals\"");
    std::optional<std::string> key;
    try {
        key = DocumentIndexKey::For(*field, TypedJson::ParseValue(*equals));
    } catch (const ConversionError& e) {
        return HttpResponse::Error(
            400, std::string("\"equals\" is not a typed JSON value: ") + e.what());
    }
    if (!key)
        return HttpResponse::Error(
            400, "The field cannot be queried: " + DocumentPath::Printable(*field));
    // The cache key holds the index key, not the text of "equals", so two spellings of a value
    // that give the same index key share one answer.
    return Answer(request, "q\n" + path->Text() + "\n" + *field + "\n" + *key, false, path->Text(),
                  "", *field, *key, cachedOnly);
}

std::optional<HttpResponse> CatalogueRoutes::Answer(const HttpRequest& request,
                                                    const std::string& key, bool document,
                                                    const std::string& collection,
                                                    const std::string& id, const std::string& field,
                                                    const std::string& indexKey, bool cachedOnly) {
    if (auto cached = cache_.Find(key)) {
        metrics_.CacheHit();
        return Send(request, cached);
    }
    // Leaves before the miss is counted, so a FromCache that finds nothing and the Handle after it
    // count one miss, not two.
    if (cachedOnly) return std::nullopt;
    metrics_.CacheMiss();
    // Taken before the read: if the catalogue changes meanwhile, the answer is handed to Keep
    // under the old generation. Taken afterwards, old rows could pass for current ones.
    const uint64_t generation = cache_.Generation();
    auto answer = std::make_shared<CachedAnswer>();
    try {
        auto connection = pool_.Take();
        if (document) {
            PgRows rows = connection->Exec(GetSql, {collection, id});
            // A missing document is an answer like any other: it gets a tag and goes to Keep,
            // unlike the 503 below, which returns before that.
            if (rows.Count() == 0) {
                answer->status = 404;
                answer->body =
                    HttpResponse::Error(404, "No document at " + collection + "/" + id).body;
            } else {
                answer->body = WireDocuments::Document(id, rows.Text(0, 0));
            }
        } else {
            PgRows rows = field.empty() ? connection->Exec(ListSql, {collection})
                                        : connection->Exec(QuerySql, {collection, field, indexKey});
            // An estimate for one allocation, with 24 bytes a document for what surrounds its id
            // and body; a wrong guess changes only the memory used, not the answer.
            size_t size = WireDocuments::ListStart.size() + WireDocuments::ListEnd.size();
            for (int i = 0; i < rows.Count(); ++i)
                size += rows.Text(i, 0).size() + rows.Text(i, 1).size() + 24;
            answer->body.reserve(size);
            answer->body += WireDocuments::ListStart;
            for (int i = 0; i < rows.Count(); ++i) {
                if (i) answer->body += ',';
                WireDocuments::AppendDocument(answer->body, rows.Text(i, 0), rows.Text(i, 1));
            }
            answer->body += WireDocuments::ListEnd;
        }
    } catch (const PgError& e) {
        metrics_.DatabaseError();
        if (e.PermissionDenied())
            Log::Error("The service's database role may not read the catalogue: {0}", e.what());
        else
            Log::Error("Catalogue read failed: {0}", e.what());
        // The database away: what was read before still serves, with its age.
        if (auto kept = cache_.FindKept(key)) {
            metrics_.StaleAnswer();
            // Whole seconds since the kept answer was read, cut and not rounded: 90.7 s is sent as
            // "90".
            const auto age = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::steady_clock::now() - kept->read);
            return Send(request, kept).With("Age", std::to_string(age.count()));
        }
        return HttpResponse::Error(503, "The catalogue is not available now");
    }
    // The tag must be set before Keep, which gets a pointer to this same object; after that other
    // requests may be reading it.
    answer->etag = EntityTag::Of(answer->body);
    cache_.Keep(key, answer, generation);
    return Send(request, answer);
}

HttpResponse CatalogueRoutes::Send(const HttpRequest& request,
                                   const std::shared_ptr<const CachedAnswer>& answer) const {
    return sender_.Send(request, answer);
}

}  // namespace kavlo
