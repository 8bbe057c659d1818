/*
 * Carries progress between KOReader positions and a reader's stored pages. Pushed turns a fraction
 * into a page and hands it to ReaderRows; Ahead goes the other way and builds a position out of
 * the stored page. Both do nothing for an account without a reader or a document that EpisodeIndex
 * does not find with a positive page count.
 */
#include "server/kosync/KosyncReaderBridge.h"

#include "server/PgConnection.h"
#include "server/ReaderPageProgress.h"
#include "server/ReaderRows.h"
#include "server/kosync/EpisodeIndex.h"

namespace kavlo {

void KosyncReaderBridge::Pushed(PgConnection& db, const std::string& readerId,
                                const KosyncPosition& position) {
    if (readerId.empty()) return;
    auto episode = episodes_.Find(position.document);
    if (!episode || episode->pageCount <= 0) return;
    ReaderRows::RaisePage(
        db, readerId, episode->storyId, episode->episodeId,
        ReaderPageProgress::PageOfFraction(position.percentage, episode->pageCount),
        episode->pageCount);
}

std::optional<KosyncPosition> KosyncReaderBridge::Ahead(
    PgConnection& db, const std::string& readerId, const std::string& document,
    const std::optional<KosyncPosition>& pushed) {
    if (readerId.empty()) return std::nullopt;
    auto episode = episodes_.Find(document);
    if (!episode || episode->pageCount <= 0) return std::nullopt;
    auto stored = ReaderRows::Read(db, readerId);
    if (!stored) return std::nullopt;
    auto page = ReaderPageProgress::Find(stored->text, episode->storyId, episode->episodeId);
    if (!page || page->totalPages <= 0) return std::nullopt;
    if (pushed) {
        // A push at or after the reader's last write is the newer news, even when it went back.
        if (stored->updatedSeconds <= pushed->timestamp) return std::nullopt;
        // The pushed fraction is turned into a page of the reader's own total, so both sides of
        // the comparison count pages alike. An equal page is not ahead.
        if (ReaderPageProgress::PageOfFraction(pushed->percentage, page->totalPages) >= page->page)
            return std::nullopt;
    }
    KosyncPosition ahead;
    ahead.document = document;
    ahead.percentage = ReaderPageProgress::FractionOfPage(page->page, page->totalPages);
    ahead.progress = std::to_string(page->page + 1);  // KOReader counts PDF pages from 1
    ahead.device = Device;
    ahead.deviceId = DeviceId;
    // This is the time of the reader's write, the same value that was compared with the push
    // above.
    ahead.timestamp = stored->updatedSeconds;
    return ahead;
}

}  // namespace kavlo
