#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavlo {

class PgConnection;

// A KOReader reading position as the sync protocol carries it.
struct KosyncPosition {
    std::string document;
    double percentage = 0;
    std::string progress;  // the client's own locator (a page number for PDF, an XPointer)
    std::string device;
    std::string deviceId;
    int64_t timestamp = 0;  // Unix seconds, the service's clock
};

// The positions of KOReader sync accounts, one per account and document. Every statement names
// the account's stored key hash, so an account whose key changed meanwhile matches nothing
// (the caller then checks the key again). Throw PgError.
class KosyncPositions {
  public:
    // The time stored, or none when the account no longer has that key hash.
    static std::optional<int64_t> Put(PgConnection& db, const std::string& name,
                                      const std::string& keyHash, const KosyncPosition& position);
    struct Found {
        bool account = false;                    // the account still has that key hash
        std::optional<KosyncPosition> position;  // none for a document never pushed
    };
    static Found Get(PgConnection& db, const std::string& name, const std::string& keyHash,
                     const std::string& document);
};

}  // namespace kavlo
