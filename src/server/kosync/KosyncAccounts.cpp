/*
 * Stores sync accounts in the database and checks the name and key a client sends against them. A
 * key is stretched with PBKDF2 under a random salt, and the stored text carries all that is needed
 * to repeat the calculation. Authenticate first looks for a digest of name and key in a map in
 * memory, and only on a miss, or when asked for a fresh check, reads the row and runs the slow
 * hash. The mutex guards that map alone; it is not held during database calls or hashing.
 */
#include "server/kosync/KosyncAccounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>

#include "platform/filestore/ContentHash.h"
#include "platform/random/SecureRandom.h"
#include "server/PgConnection.h"

namespace kavlo {
namespace {

constexpr const char* Scheme = "pbkdf2-sha256";

std::string Hex(const unsigned char* bytes, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// The 32 bytes of output become 64 hex digits.
std::string Pbkdf2(const std::string& key, const std::string& salt, int iterations) {
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(key.data(), static_cast<int>(key.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out, out);
    return Hex(out, sizeof out);
}

// Bytes from 0x80 up pass, so UTF-8 text is accepted. The parameter is unsigned char because a
// plain char may be negative there and fail the comparisons.
bool Printable(const std::string& text, bool spaces) {
    return std::all_of(text.begin(), text.end(), [spaces](unsigned char c) {
        return c >= 0x80 || (c > 0x20 && c != 0x7f) || (spaces && c == ' ');
    });
}

}  // namespace

KosyncAccounts::KosyncAccounts(int iterations)
    : iterations_(iterations), processSecret_(SecureRandom::Text(32)) {}

// The length is counted in bytes, so a name of two-byte letters may have at most 32 of them.
bool KosyncAccounts::IsUserName(const std::string& name) {
    return !name.empty() && name.size() <= 64 && name.find(':') == std::string::npos &&
           Printable(name, false);
}

bool KosyncAccounts::IsKey(const std::string& key) {
    return !key.empty() && key.size() <= 128 && Printable(key, false);
}

std::string KosyncAccounts::HashKey(const std::string& key) const {
    // A new salt each time makes two hashes of one key differ, so stored texts cannot be compared
    // directly; VerifyKey has to recompute. The iteration count is stored too, so accounts made
    // under another count still verify.
    const std::string salt = SecureRandom::Text(22);
    return std::string(Scheme) + "$" + std::to_string(iterations_) + "$" + salt + "$" +
           Pbkdf2(key, salt, iterations_);
}

// In "pbkdf2-sha256$60000$salt$hash" the separators are found at 13, 19 and 24. If the first is
// missing, npos + 1 wraps to 0 and the later searches start over, which does no harm as a is
// tested before use.
bool KosyncAccounts::VerifyKey(const std::string& key, const std::string& stored) {
    // scheme$iterations$salt$hash
    const size_t a = stored.find('$'), b = stored.find('$', a + 1), c = stored.find('$', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos ||
        stored.compare(0, a, Scheme) != 0)
        return false;
    int iterations = 0;
    const char* first = stored.data() + a + 1;
    // The number must fill the whole field: "60000x" stops short of the separator. An empty or
    // overflowing number leaves iterations at 0 and fails the second test.
    if (std::from_chars(first, stored.data() + b, iterations).ptr != stored.data() + b ||
        iterations < 1)
        return false;
    const std::string expected = stored.substr(c + 1);
    const std::string got = Pbkdf2(key, stored.substr(b + 1, c - b - 1), iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, but needs equal lengths, hence
    // the size test first.
    return got.size() == expected.size() &&
           CRYPTO_memcmp(got.data(), expected.data(), got.size()) == 0;
}

// IsUserName refuses control characters, so a checked name holds no newline and two different
// pairs cannot join to the same text.
std::string KosyncAccounts::Digest(const std::string& name, const std::string& key) const {
    return Sha256Hex(processSecret_ + "\n" + name + "\n" + key);
}

KosyncAccounts::Made KosyncAccounts::Create(PgConnection& db, const std::string& name,
                                            const std::string& key, const std::string& readerId) {
    // RETURNING gives a row only when the insert took place, so the database decides between two
    // requests for one name. NULLIF stores an empty reader id as NULL.
    auto rows = db.Exec(
        "INSERT INTO kavlo_kosync_users (name, key_hash, reader_id) VALUES ($1, $2, NULLIF($3, ''))"
        " ON CONFLICT (name) DO NOTHING RETURNING 1",
        {name, HashKey(key), readerId});
    return rows.Count() == 1 ? Made::Created : Made::Taken;
}

KosyncAccounts::Made KosyncAccounts::CreateForReader(PgConnection& db, const std::string& readerId,
                                                     const std::string& name,
                                                     const std::string& key) {
    auto rows = db.Exec(
        "UPDATE kavlo_kosync_users SET key_hash = $3 WHERE name = $1 AND reader_id = $2"
        " RETURNING 1",
        {name, readerId, HashKey(key)});
    if (rows.Count() == 1) return Made::Created;
    // No row was updated, so the name is not yet this reader's. The old account is deleted only
    // after the new one exists; a taken name leaves it in place.
    const Made made = Create(db, name, key, readerId);
    if (made == Made::Created)
        db.Exec("DELETE FROM kavlo_kosync_users WHERE reader_id = $1 AND name <> $2",
                {readerId, name});
    return made;
}

std::optional<std::string> KosyncAccounts::NameOfReader(PgConnection& db,
                                                        const std::string& readerId) {
    auto rows = db.Exec("SELECT name FROM kavlo_kosync_users WHERE reader_id = $1", {readerId});
    if (rows.Count() == 0) return std::nullopt;
    return std::string(rows.Text(0, 0));
}

void KosyncAccounts::RemoveForReader(PgConnection& db, const std::string& readerId) {
    db.Exec("DELETE FROM kavlo_kosync_users WHERE reader_id = $1", {readerId});
}

std::optional<KosyncAccounts::Account> KosyncAccounts::Authenticate(PgConnection& db,
                                                                    const std::string& name,
                                                                    const std::string& key,
                                                                    bool fresh) {
    if (!IsUserName(name) || !IsKey(key)) return std::nullopt;
    const std::string digest = Digest(name, key);
    {
        std::lock_guard lock(mutex_);
        if (auto it = verified_.find(digest); it != verified_.end()) {
            if (!fresh) return it->second;
            // Dropped before the check, so a key that no longer verifies leaves no entry behind.
            verified_.erase(it);
        }
    }
    auto rows = db.Exec(
        "SELECT key_hash, COALESCE(reader_id, '') FROM kavlo_kosync_users WHERE name = $1", {name});
    if (rows.Count() == 0) return std::nullopt;
    Account account{name, std::string(rows.Text(0, 0)), std::string(rows.Text(0, 1))};
    if (!VerifyKey(key, account.keyHash)) return std::nullopt;
    std::lock_guard lock(mutex_);
    // The map reaches 100001 entries at most; the next new one finds it over the limit, empties it
    // and starts again at one.
    if (verified_.size() > 100000) verified_.clear();  // bounded; refilled as clients come back
    verified_[digest] = account;
    return account;
}

}  // namespace kavlo
