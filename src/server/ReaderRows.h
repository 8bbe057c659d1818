#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavlo {

class PgConnection;

// The rows behind readers' documents, shared by every route that reads or writes one (the
// reader's own API and the open-protocol progress services), so a document is read, checked
// and replaced the same way whichever door it comes through. Throws PgError.
class ReaderRows {
  public:
    struct Document {
        std::string text;
        int64_t updatedSeconds = 0;  // when it was last written, Unix seconds
        int64_t version = 0;         // grows by one with every write (0: never written)
    };

    // Whether `secret` is one of reader `id`'s device secrets (false for a malformed id). The
    // database checks it, and lets `db` reach that reader's rows, and no one else's, until the
    // next check on it (ReaderAccessSchema).
    static bool SecretMatches(PgConnection& db, const std::string& id, const std::string& secret);
    // The same for any door: `kind` "device", "opds" (a catalogue login and password) or
    // "kosync" (an account's name, its key checked by the caller). The reader now reachable on
    // `db`, or none (then no reader is).
    static std::optional<std::string> Unlock(PgConnection& db, const std::string& kind,
                                             const std::string& login, const std::string& secret);
    static bool IsReaderId(const std::string& id);
    // The document last written; none when there is none yet. `forUpdate` locks the row until
    // the caller's transaction ends (a read, change and write that no other write interleaves).
    static std::optional<Document> Read(PgConnection& db, const std::string& id,
                                        bool forUpdate = false);
    // Replaces the document (the caller has checked that it is a JSON object); returns its new
    // version.
    static int64_t Write(PgConnection& db, const std::string& id, const std::string& text);
    // Replaces the document only when its version is still `expected` (0: none written yet), in
    // one statement; returns the new version, or none when another write came first.
    static std::optional<int64_t> WriteIfVersion(PgConnection& db, const std::string& id,
                                                 const std::string& text, int64_t expected);
    // The version of reader `id`'s document (0 when none is written yet).
    static int64_t VersionOf(PgConnection& db, const std::string& id);
    // Raises the episode's furthest page in the reader's document to `page` of `totalPages`
    // (ReaderPageProgress::Raise), in a transaction of its own, as a new version; false when the
    // document already held that page or a further one, or cannot take it (logged).
    static bool RaisePage(PgConnection& db, const std::string& id, const std::string& storyId,
                          const std::string& episodeId, int page, int totalPages);
};

}  // namespace kavlo
