#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavlo {

class PgConnection;

// The credentials a reader makes for the catalogue apps of their devices (HTTP Basic: a login
// and a password, both made here). One per device, each revocable; only a SHA-256 of each
// password is kept (it is 32 random characters, so no slower hash is needed). Throws PgError.
class OpdsCredentials {
  public:
    struct Made {
        std::string login;
        std::string password;  // shown once
    };
    struct Device {
        std::string login;
        std::string device;
        std::string created;  // RFC 3339
    };

    static Made Create(PgConnection& db, const std::string& readerId, const std::string& device);
    static std::vector<Device> List(PgConnection& db, const std::string& readerId);
    // False when the reader has no credential of that login.
    static bool Revoke(PgConnection& db, const std::string& readerId, const std::string& login);
    // The reader whose credential this is; none for a wrong or revoked one. The database checks
    // it and lets `db` reach that reader's rows (ReaderRows::Unlock).
    static std::optional<std::string> ReaderOf(PgConnection& db, const std::string& login,
                                               const std::string& password);
    // The login and password of an "Authorization: Basic ..." header; none when it is not one.
    static std::optional<std::pair<std::string, std::string>> FromBasic(const std::string& header);
};

}  // namespace kavlo
