/*
 * Reads and adds short-link documents in PostgreSQL, each operation borrowing a pooled connection
 * for one statement. Get and Set first put the path through LinkPath, so no other collection is
 * reached. Their database and conversion errors come back as StoreResult faults; the database ones
 * pass through FromPg, which also counts them for the calling thread. LinkRoutes reads that count
 * to tell a failed database from a refused link.
 */
#include "server/LinkRows.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/StoredDocument.h"
#include "platform/log/Log.h"
#include "server/PgPool.h"

namespace kavlo {
namespace {

constexpr const char* Links = "links";

// Adds the document and its index keys in one statement; no row when the path is taken.
constexpr const char* AddSql =
    "WITH doc AS ("
    "  INSERT INTO kavlo_documents (collection, id, body) VALUES ($1, $2, $3)"
    "  ON CONFLICT (collection, id) DO NOTHING RETURNING seq),"
    " keys AS ("
    "  INSERT INTO kavlo_document_keys (seq, field, collection, key)"
    "  SELECT doc.seq, k.key, $1, k.value FROM doc, json_each_text($4::json) AS k RETURNING 1)"
    " SELECT count(*) FROM doc";

// Packs the index keys into one JSON object, so a single parameter carries any number of them;
// json_each_text in AddSql unpacks it to one row per key. Without keys it is {} and no key rows
// are added.
std::string KeysJson(const StoredDocument& stored) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [field, key] : stored.keys) {
        writer.Key(field.data(), static_cast<rapidjson::SizeType>(field.size()));
        writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

template <typename T>
StoreResult<T> Refused() {
    return StoreResult<T>::Fault(StoreErrorCode::Backend, "Not offered by the service");
}

// One counter per thread, so a failure in a request on another thread does not disturb the
// comparison made here. It only grows: callers compare two readings rather than test for zero.
thread_local int databaseFailures = 0;

// A denied permission is logged besides, since trying again will not cure it, but the caller gets
// the same Unavailable as for other database errors.
template <typename T>
StoreResult<T> FromPg(const PgError& e) {
    ++databaseFailures;
    if (e.PermissionDenied())
        Log::Error("The service's database role may not add or read short links: {0}", e.what());
    return StoreResult<T>::Fault(StoreErrorCode::Unavailable, e.what());
}

// Checks the path's form first and its collection second: "links/Ab3" passes, while "users/Ab3"
// gives no path and the reason in `why`.
std::optional<DocumentPath> LinkPath(const std::string& path, std::string& why) {
    auto checked = DocumentPath::Document(path, &why);
    if (checked && checked->CollectionPath() != Links) {
        why = "Only short links";
        return std::nullopt;
    }
    return checked;
}

}  // namespace

int LinkRows::DatabaseFailuresOnThisThread() { return databaseFailures; }

StoreResult<DocumentSnapshot> LinkRows::Get(const std::string& path) {
    std::string why;
    const auto checked = LinkPath(path, why);
    if (!checked) return StoreResult<DocumentSnapshot>::Fault(StoreErrorCode::InvalidPath, why);
    try {
        auto connection = pool_.Take();
        PgRows rows =
            connection->Exec("SELECT body FROM kavlo_documents WHERE collection = $1 AND id = $2",
                             {Links, checked->Id()});
        DocumentSnapshot snapshot;
        snapshot.id = checked->Id();
        snapshot.path = checked->Text();
        // A missing document is a success, not a fault: the snapshot carries only its id and path,
        // and callers test `exists`.
        if (rows.Count() == 0) return StoreResult<DocumentSnapshot>::Done(snapshot);
        return StoreResult<DocumentSnapshot>::Done(
            StoredDocument::Read(Links, checked->Id(), rows.Text(0, 0)));
    } catch (const PgError& e) {
        return FromPg<DocumentSnapshot>(e);
    } catch (const ConversionError& e) {
        // The stored body could not be read back. The database did answer, so this is not added to
        // the failure count.
        return StoreResult<DocumentSnapshot>::Fault(StoreErrorCode::Backend, e.what());
    }
}

StoreResult<Nothing> LinkRows::Set(const std::string& path, const DocumentMap& fields) {
    std::string why;
    const auto checked = LinkPath(path, why);
    if (!checked) return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidPath, why);
    try {
        // Converted before a connection is taken, so fields that cannot be stored do not occupy
        // one.
        const StoredDocument stored = StoredDocument::From(fields);
        auto connection = pool_.Take();
        PgRows added =
            connection->Exec(AddSql, {Links, checked->Id(), stored.body, KeysJson(stored)});
        // AddSql counts the inserted documents: "1" when added, "0" when the path was taken. In
        // the second case there is no seq to select from, so no keys are written either. Test and
        // insert are one statement, so two requests for the same path cannot both succeed.
        if (added.Text(0, 0) != "1")
            return StoreResult<Nothing>::Fault(StoreErrorCode::Backend, "The short link is taken");
        return StoreResult<Nothing>::Done({});
    } catch (const PgError& e) {
        return FromPg<Nothing>(e);
    } catch (const ConversionError& e) {
        // Here the conversion fails on the caller's fields, hence InvalidValue, where Get blames
        // the stored data with Backend.
        return StoreResult<Nothing>::Fault(StoreErrorCode::InvalidValue, e.what());
    }
}

// This and the next two answer without touching the database and leave the failure count alone.
StoreResult<std::vector<DocumentSnapshot>> LinkRows::List(const std::string&) {
    return Refused<std::vector<DocumentSnapshot>>();
}
StoreResult<std::vector<DocumentSnapshot>> LinkRows::Query(const std::string&, const std::string&,
                                                           const Value&) {
    return Refused<std::vector<DocumentSnapshot>>();
}
StoreResult<Nothing> LinkRows::Update(const std::string&, const DocumentMap&) {
    return Refused<Nothing>();
}

// Bypasses FromPg, so a failed check reports its reason in `why` without raising the thread's
// count.
bool LinkRows::CheckAvailable(std::string& why) {
    try {
        pool_.Take()->Exec("SELECT 1");
        return true;
    } catch (const PgError& e) {
        why = e.what();
        return false;
    }
}

}  // namespace kavlo
