#pragma once

#include <optional>
#include <string>

#include "server/kosync/KosyncPositions.h"

namespace kavlo {

class EpisodeIndex;
class PgConnection;

// Between KOReader positions and a Kavlo reader's document, for an account that belongs to a
// reader and a document that is one of the catalogue's episode files:
// - a position pushed becomes the episode's page (percentage x page count), raising the
//   reader's furthest page and never lowering it;
// - the reader's furthest page, once read in Kavlo after the last push, is what a pull answers
//   when it lies beyond the pushed one.
// Throws PgError.
class KosyncReaderBridge {
  public:
    static constexpr const char* Device = "Kavlo";
    static constexpr const char* DeviceId = "kavlo";

    explicit KosyncReaderBridge(EpisodeIndex& episodes) : episodes_(episodes) {}

    void Pushed(PgConnection& db, const std::string& readerId, const KosyncPosition& position);
    std::optional<KosyncPosition> Ahead(PgConnection& db, const std::string& readerId,
                                        const std::string& document,
                                        const std::optional<KosyncPosition>& pushed);

  private:
    EpisodeIndex& episodes_;
};

}  // namespace kavlo
