/*
 * Searches the viewer's document for the typed text and walks the reader through the hits. The
 * listeners added in Start turn field events into Search, Next and Previous; Search numbers its
 * request and passes the viewer a callback, Show receives the answer, and GoTo marks a hit and
 * scrolls to it. The counters asked_ and answered_ hold this together: an answer whose ticket is
 * not the newest is dropped, so a slow one cannot replace a later one.
 */
#include "app/ui/EpisodeSearch.h"

#include "platform/log/Log.h"
#include "platform/pdf/PdfViewer.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"

namespace kavlo {

// `current` counts from 0, so 2 of a total of 12 reads "3 of 12".
std::string EpisodeSearch::CountText(const std::string& query, int current, int total) {
    if (query.empty()) return "";
    if (total == 0) return NoMatchText;
    return std::to_string(current + 1) + " of " + std::to_string(total);
}

void EpisodeSearch::Start() {
    if (!field) return;
    Ref<EpisodeSearch> self(this);
    field->onValueChanged.AddListener([self](const std::string& text) {
        if (self) self->Search(text);
    });
    field->onSubmit.AddListener([self](const std::string&) {
        if (!self) return;
        self->Next();
        self->KeepKeyboard();
    });
    field->onShiftSubmit.AddListener([self](const std::string&) {
        if (!self) return;
        self->Previous();
        self->KeepKeyboard();
    });
}

bool EpisodeSearch::IsOpen() const { return panel && panel->activeSelf(); }

void EpisodeSearch::Open() {
    if (!panel) return;
    const bool wasOpen = IsOpen();
    panel->SetActive(true);
    // Close emptied the hits but left the text, so a reopened bar has to search again; a bar
    // already open keeps its hits and current place.
    if (!wasOpen && field && !field->text().empty()) Search(field->text());
    Ref<EpisodeSearch> self(this);
    // Opened during a frame's walk, the field is on once the call returns.
    Invoke(
        [self] {
            // The call is deferred, so the bar may have been closed in the meantime; it must not
            // take the keyboard then.
            if (!self || !self->field || !self->IsOpen()) return;
            self->field->Focus();
            self->field->SelectAll();
        },
        0);
}

void EpisodeSearch::KeepKeyboard() {
    if (field && IsOpen()) field->Focus();
}

void EpisodeSearch::Close() {
    if (field) field->Blur();
    if (panel) panel->SetActive(false);
    ++asked_;  // an answer still on its way is of no use
    // Levelled with asked_ so that Searching() is false right after closing.
    answered_ = asked_;
    hits_.clear();
    current_ = -1;
    if (viewer) viewer->SetHighlights({}, -1);
}

void EpisodeSearch::Search(const std::string& text) {
    // Empty text takes a ticket too, which makes a search still running for the earlier text
    // stale.
    const uint64_t ticket = ++asked_;
    query_ = text;
    if (text.empty() || !viewer) {
        Show(ticket, {});
        return;
    }
    if (countText) countText->text = "";
    Ref<EpisodeSearch> self(this);
    viewer->Search(text, [self, ticket](const PdfResult<std::vector<PdfTextHit>>& hits) {
        if (self) self->Show(ticket, hits);
    });
}

void EpisodeSearch::Show(uint64_t ticket, const PdfResult<std::vector<PdfTextHit>>& hits) {
    // Answers may come out of order, so the number only rises. With asked_ at 3, the answer to
    // ticket 2 sets answered_ to 2 and is then dropped, and Searching() stays true until ticket 3
    // is answered.
    if (ticket > answered_) answered_ = ticket;
    if (ticket != asked_) return;
    hits_ = hits.Ok() ? hits.value : std::vector<PdfTextHit>{};
    if (!hits.Ok()) Log::Error(hits.error.message);
    current_ = -1;
    // The first hit at or after the page being read.
    const int page = viewer ? viewer->CurrentPageIndex() : 0;
    // On page index 4 with hits on 1, 3 and 6, the third hit becomes current; on page index 7 none
    // qualifies and the next step falls back to the first hit.
    for (size_t i = 0; i < hits_.size() && current_ < 0; ++i)
        if (hits_[i].page >= page) current_ = static_cast<int>(i);
    if (current_ < 0 && !hits_.empty()) current_ = 0;
    if (current_ >= 0)
        GoTo(current_);
    else if (viewer)
        viewer->SetHighlights({}, -1);
    if (countText)
        countText->text =
            hits.Ok() ? CountText(query_, current_, static_cast<int>(hits_.size())) : FailedText;
}

void EpisodeSearch::GoTo(int index) {
    if (!viewer || hits_.empty()) return;
    const int count = static_cast<int>(hits_.size());
    // Wraps at both ends, also for the negative remainder C++ gives: with 12 hits, -1 becomes (-1
    // + 12) % 12 = 11, and 12 becomes 0.
    current_ = ((index % count) + count) % count;
    const PdfTextHit& hit = hits_[static_cast<size_t>(current_)];
    viewer->SetHighlights(hits_, current_);
    viewer->GoToPlace(hit.page, hit.boxes.empty() ? 0 : hit.boxes.front().top);
    if (countText) countText->text = CountText(query_, current_, count);
}

void EpisodeSearch::Next() {
    if (!hits_.empty()) GoTo(current_ + 1);
}

void EpisodeSearch::Previous() {
    if (!hits_.empty()) GoTo(current_ - 1);
}

}  // namespace kavlo
