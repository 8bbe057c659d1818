#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kavlo {

class PgConnection;

// KOReader sync accounts: a user name and the key the client sends (the hex MD5 of the
// password, taken as an opaque text), kept only as a salted PBKDF2-SHA256 hash of that key. An
// account may belong to a Kavlo reader, whose document its positions then move. A key this
// instance verified once is recognised again from memory (a digest under a secret of the
// process), so the slow hash runs once per account and instance, not per request; every
// statement that relies on it still names the stored hash, so a changed account is noticed.
// Any thread. Database calls throw PgError.
class KosyncAccounts {
  public:
    struct Account {
        std::string name;
        std::string keyHash;   // as stored
        std::string readerId;  // "" for an account of its own
    };
    enum class Made { Created, Taken };

    explicit KosyncAccounts(int iterations = 60000);

    // 1 to 64 bytes, no colon, no control character or space.
    static bool IsUserName(const std::string& name);
    static bool IsKey(const std::string& key);  // 1 to 128 printable bytes

    Made Create(PgConnection& db, const std::string& name, const std::string& key,
                const std::string& readerId = "");
    // The reader's one account becomes `name` with `key` (a new key for the same name, or the
    // old account replaced by a new one); Taken when another reader or a KOReader user has it.
    Made CreateForReader(PgConnection& db, const std::string& readerId, const std::string& name,
                         const std::string& key);
    // The reader's account name; none when the reader has none.
    std::optional<std::string> NameOfReader(PgConnection& db, const std::string& readerId);
    void RemoveForReader(PgConnection& db, const std::string& readerId);

    // The account when `key` is its key: from memory when verified before unless `fresh`.
    std::optional<Account> Authenticate(PgConnection& db, const std::string& name,
                                        const std::string& key, bool fresh = false);

    std::string HashKey(const std::string& key) const;
    static bool VerifyKey(const std::string& key, const std::string& stored);

  private:
    std::string Digest(const std::string& name, const std::string& key) const;

    const int iterations_;
    const std::string processSecret_;
    std::mutex mutex_;
    std::unordered_map<std::string, Account> verified_;  // Digest(name, key) -> account
};

}  // namespace kavlo
