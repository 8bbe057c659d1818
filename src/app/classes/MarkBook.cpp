/*
 * Holds one run's highlights in memory and keeps the preference store and the listeners in step
 * with them. The constructor loads the stored text; after that, each edit, merge or
 * acknowledgement alters marks_ and then goes through Changed, which stores first and notifies
 * second. A change that bypassed Changed would be neither saved nor announced.
 */
#include "app/classes/MarkBook.h"

#include <random>

#include "platform/docstore/Value.h"
#include "platform/log/Log.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/scene/RunContext.h"

namespace kavlo {

MarkBook::MarkBook(const PlatformServices& services) : services_(services) {
    PreferenceStore* prefs = services_.prefs;
    if (!prefs) return;
    const std::string stored = prefs->GetString(ReadingMarks::PrefsKey, "");
    try {
        if (auto read = ReadingMarks::FromJson(stored)) marks_ = std::move(*read);
    } catch (const ConversionError& e) {
        // Kept aside, never overwritten by the next change.
        Log::Error("The stored reading marks could not be read: {0}", e.what());
        prefs->SetString(std::string(ReadingMarks::PrefsKey) + ".unreadable", stored);
    }
    // Only marks without a device get a new tag, so one that was loaded stays.
    if (marks_.device().empty()) marks_.SetDevice(NewTag());
}

MarkBook& MarkBook::Of(const RunContext& context) {
    static const PlatformServices none;
    const PlatformServices& services = context.services ? *context.services : none;
    // The book is made on the first request and then shared through the context's objects, so
    // context.objects must be set, while services may be null.
    return context.objects->GetOrMake<MarkBook>(
        [&] { return std::make_unique<MarkBook>(services); });
}

std::string MarkBook::NewTag() {
    std::random_device device;
    std::uniform_int_distribution<uint32_t> word;
    static const char* digits = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 2; ++i) {
        uint32_t w = word(device);
        // Takes the lowest four bits first, eight digits per word: 0x12 becomes "21000000". Two
        // words make 16 characters.
        for (int j = 0; j < 8; ++j, w >>= 4) id += digits[w & 15];
    }
    return id;
}

std::string MarkBook::AddHighlight(const std::string& storyId, const std::string& episodeId,
                                   int32_t page, const std::string& text,
                                   std::vector<ReadingMark::Quad> quads, const std::string& note) {
    ReadingMark mark;
    mark.id = marks_.NextId();
    mark.kind = ReadingMark::Kind::Highlight;
    mark.storyId = storyId;
    mark.episodeId = episodeId;
    mark.page = page;
    mark.text = text;
    mark.quads = std::move(quads);
    mark.note = note;
    // If Add throws, Changed is not reached, so nothing is stored or announced.
    marks_.Add(mark);
    Changed(Cause::Local);
    return mark.id;
}

bool MarkBook::Remove(const std::string& id) {
    if (!marks_.Remove(id)) return false;
    Changed(Cause::Local);
    return true;
}

bool MarkBook::Merge(const ReadingMarks& remote) {
    ReadingMarks merged = ReadingMarks::Merge(marks_, remote);
    // Stopping here when nothing differs avoids a needless store and listener round.
    if (merged == marks_) return false;
    marks_ = std::move(merged);
    Changed(Cause::Merged);
    return true;
}

void MarkBook::Acknowledge(const ReadingMarks& written) {
    if (marks_.Acknowledge(written)) Changed(Cause::Synced);
}

void MarkBook::MarkAllPending() {
    marks_.MarkAllPending();
    Changed(Cause::Synced);
}

int MarkBook::OnChanged(Listener listener) {
    // Ids start at 1 and are not reused after StopListening.
    listeners_.emplace(++nextListener_, std::move(listener));
    return nextListener_;
}

void MarkBook::StopListening(int id) { listeners_.erase(id); }

void MarkBook::Changed(Cause cause) {
    if (PreferenceStore* prefs = services_.prefs) {
        const PreferenceResult stored = prefs->SetString(ReadingMarks::PrefsKey, marks_.ToJson());
        if (!stored.Stored())
            Log::Error("The reading marks are kept in memory only: {0}", stored.message);
    }
    auto listeners = listeners_;  // a listener may stop listening
    // Runs even when storing failed. A listener removed during this round is still called, since
    // the copy holds it.
    for (auto& [id, listener] : listeners) listener(marks_, cause);
}

}  // namespace kavlo
