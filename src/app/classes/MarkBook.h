#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app/classes/ReadingMarks.h"
#include "platform/services/Platform.h"

namespace kavlo {

struct RunContext;

// The reader's highlights (and their notes) of one run, and their only door: read on first use from
// the preference store (ReadingMarks::PrefsKey, beside the profile, which stays as it is), and
// every change stored there at once, before the listeners hear of it. The run context holds it
// (Of), so two apps in one process each have their own. The page bookmarks of the reading screen
// are kept with the profile's changes instead (ProfileChanges::bookmarks). Main thread only.
class MarkBook {
  public:
    enum class Cause {
        Local,   // added or removed on this device
        Merged,  // the service's copy merged in
        Synced,  // what the service holds was noted (Acknowledge, MarkAllPending)
    };
    using Listener = std::function<void(const ReadingMarks& marks, Cause cause)>;

    explicit MarkBook(const PlatformServices& services);
    static MarkBook& Of(const RunContext& context);

    const ReadingMarks& Current() const { return marks_; }

    // A highlighted passage with its note; returns its id. A negative page or an empty story or
    // episode raises std::invalid_argument.
    std::string AddHighlight(const std::string& storyId, const std::string& episodeId, int32_t page,
                             const std::string& text, std::vector<ReadingMark::Quad> quads,
                             const std::string& note);
    // False when there is no such mark.
    bool Remove(const std::string& id);

    // The service's copy merged in (ReadingMarks::Merge); true when the marks changed.
    bool Merge(const ReadingMarks& remote);
    void Acknowledge(const ReadingMarks& written);
    void MarkAllPending();

    int OnChanged(Listener listener);
    void StopListening(int id);

  private:
    void Changed(Cause cause);
    static std::string NewTag();

    PlatformServices services_;
    ReadingMarks marks_;
    std::map<int, Listener> listeners_;
    int nextListener_ = 0;
};

}  // namespace kavlo
