/*
 * Makes, lists, revokes and checks the logins with which a reader's catalogue apps sign in.
 * FromBasic takes a login and password out of a request header, and ReaderOf turns the pair into a
 * reader id. ReaderOf also opens that reader's rows on the connection it is given, so the queries
 * that follow must run on the same connection.
 */
#include "server/opds/OpdsCredentials.h"

#include <openssl/evp.h>

#include "platform/filestore/ContentHash.h"
#include "platform/random/SecureRandom.h"
#include "server/PgConnection.h"
#include "server/ReaderRows.h"

namespace kavlo {

OpdsCredentials::Made OpdsCredentials::Create(PgConnection& db, const std::string& readerId,
                                              const std::string& device) {
    // The login's alphabet leaves out i, l, o, 0 and 1, which are easily misread when copied to a
    // device by hand.
    Made made{"kv-" + SecureRandom::Text(12, "abcdefghjkmnpqrstuvwxyz23456789"),
              SecureRandom::Text(32)};
    db.Exec(
        "INSERT INTO kavlo_opds_credentials (login, secret_hash, reader_id, device)"
        " VALUES ($1, $2, $3, $4)",
        {made.login, Sha256Hex(made.password), readerId, device});
    return made;
}

std::vector<OpdsCredentials::Device> OpdsCredentials::List(PgConnection& db,
                                                           const std::string& readerId) {
    auto rows = db.Exec(
        "SELECT login, device, to_char(created AT TIME ZONE 'UTC', "
        "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') FROM kavlo_opds_credentials WHERE reader_id = $1"
        " ORDER BY created, login",
        {readerId});
    std::vector<Device> devices;
    for (int i = 0; i < rows.Count(); ++i)
        devices.push_back({std::string(rows.Text(i, 0)), std::string(rows.Text(i, 1)),
                           std::string(rows.Text(i, 2))});
    return devices;
}

// Matching on the reader as well as the login keeps one reader from deleting another's credential.
// RETURNING gives a row for a deletion, so the count tells whether there was one.
bool OpdsCredentials::Revoke(PgConnection& db, const std::string& readerId,
                             const std::string& login) {
    return db.Exec(
                 "DELETE FROM kavlo_opds_credentials WHERE reader_id = $1 AND login = $2"
                 " RETURNING 1",
                 {readerId, login})
               .Count() == 1;
}

std::optional<std::string> OpdsCredentials::ReaderOf(PgConnection& db, const std::string& login,
                                                     const std::string& password) {
    if (login.empty() || password.empty()) return std::nullopt;
    return ReaderRows::Unlock(db, "opds", login, password);
}

std::optional<std::pair<std::string, std::string>> OpdsCredentials::FromBasic(
    const std::string& header) {
    const std::string prefix = "Basic ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::string encoded = header.substr(prefix.size());
    while (!encoded.empty() && encoded.back() == ' ') encoded.pop_back();
    // Base64 comes in groups of four characters, each giving up to three bytes: "YTpi" becomes
    // "a:b". The 1024 limit keeps the buffer below within 768 bytes.
    if (encoded.empty() || encoded.size() % 4 != 0 || encoded.size() > 1024) return std::nullopt;
    std::string decoded(encoded.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                       reinterpret_cast<const unsigned char*>(encoded.data()),
                                       static_cast<int>(encoded.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as bytes.
    size_t size = static_cast<size_t>(length);
    for (size_t i = encoded.size(); i > 0 && encoded[i - 1] == '='; --i) --size;
    decoded.resize(size);
    // The first colon ends the login, so a password may hold colons itself: "a:b:c" gives "a" and
    // "b:c".
    const size_t colon = decoded.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return std::pair{decoded.substr(0, colon), decoded.substr(colon + 1)};
}

}  // namespace kavlo
