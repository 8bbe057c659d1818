/*
 * Stores and fetches the last reading position of an account for one document in PostgreSQL. Put
 * and Get each do their work in a single statement that also matches the account's name and key
 * hash, so no gap opens between checking the account and touching its data. The number of rows
 * that come back tells the caller whether the account matched.
 */
#include "server/kosync/KosyncPositions.h"

#include <charconv>

#include "server/PgConnection.h"

namespace kavlo {
namespace {

// from_chars leaves value untouched when it fails, so text without a leading number, or one too
// large for 64 bits, gives 0.
int64_t WholeNumber(std::string_view text) {
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale: 0.25 becomes "0.25".
std::string Number(double value) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

}  // namespace

std::optional<int64_t> KosyncPositions::Put(PgConnection& db, const std::string& name,
                                            const std::string& keyHash,
                                            const KosyncPosition& position) {
    // The row to insert is selected from the users table, so a name or hash that does not match
    // inserts nothing and RETURNING yields no row.
    auto rows = db.Exec(
        "INSERT INTO kavlo_kosync_progress (user_name, document, percentage, progress, device,"
        " device_id, updated)"
        " SELECT name, $3, $4::float8, $5, $6, $7, extract(epoch FROM now())::bigint"
        " FROM kavlo_kosync_users WHERE name = $1 AND key_hash = $2"
        " ON CONFLICT (user_name, document) DO UPDATE SET percentage = EXCLUDED.percentage,"
        " progress = EXCLUDED.progress, device = EXCLUDED.device, device_id = EXCLUDED.device_id,"
        " updated = EXCLUDED.updated RETURNING updated",
        {name, keyHash, position.document, Number(position.percentage), position.progress,
         position.device, position.deviceId});
    if (rows.Count() == 0) return std::nullopt;
    return WholeNumber(rows.Text(0, 0));
}

KosyncPositions::Found KosyncPositions::Get(PgConnection& db, const std::string& name,
                                            const std::string& keyHash,
                                            const std::string& document) {
    auto rows = db.Exec(
        "SELECT p.percentage, p.progress, p.device, p.device_id, p.updated"
        " FROM kavlo_kosync_users AS u LEFT JOIN kavlo_kosync_progress AS p"
        " ON p.user_name = u.name AND p.document = $3"
        " WHERE u.name = $1 AND u.key_hash = $2",
        {name, keyHash, document});
    Found found;
    if (rows.Count() == 0) return found;
    found.account = true;
    // The LEFT JOIN keeps the account's row when it has no position for this document, with NULL
    // in the columns of p.
    if (rows.IsNull(0, 0)) return found;
    KosyncPosition position;
    position.document = document;
    const auto percentage = rows.Text(0, 0);
    position.percentage = std::strtod(std::string(percentage).c_str(), nullptr);
    position.progress = rows.Text(0, 1);
    position.device = rows.Text(0, 2);
    position.deviceId = rows.Text(0, 3);
    position.timestamp = WholeNumber(rows.Text(0, 4));
    found.position = std::move(position);
    return found;
}

}  // namespace kavlo
