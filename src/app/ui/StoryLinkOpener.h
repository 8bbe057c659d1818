#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/docstore/Value.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class Text;

// Opens the story that a link names once the app is running (start-up keeps the pending-story
// rule: the matching tile opens the cover as it fills). The story document is fetched; a
// published story's cover screen is shown in place of whatever screen the reader is browsing,
// or, while an episode is being read, once the reader comes back from it. A link handed over
// while the splash still shows (not the one the app started with) opens as soon as the home
// screen is revealed, so it needs no tile (a story made from a file the reader opened has none).
// A link that names no story (no story id, or no published story of that id) shows `message`
// for a while. Main thread.
class StoryLinkOpener : public ComponentBase<StoryLinkOpener> {
  public:
    // The opener placed in the scene; reads as empty once it is destroyed.
    static inline Ref<StoryLinkOpener> Instance;

    // Scene wiring: the text of the message panel (its parent), hidden while no message shows.
    Ref<Text> message;
    float messageSeconds = 5;

    static constexpr const char* NoStoryText = "This link does not lead to a story in Kavlo.";

    void Awake() override;
    // Opens the link that came before the home screen was revealed, once it is.
    void Update(float deltaTime) override;

    // Whether links now open covers directly: the navigator has revealed the home screen.
    static bool Running();

    // The story `storyID` (a valid document id) from a link; `episodeID` and `page` when the
    // link leads to a page, which the cover then opens as its pending episode.
    void Open(const std::string& storyID, const std::string& episodeID = "", int32_t page = -1);
    // Tells the reader that a link led nowhere.
    void ShowNoStory();
    // Shows `text` in the message panel for messageSeconds (the device's storage failures too).
    void ShowMessage(const std::string& text);
    // The reader came back from an episode: a story that a link named meanwhile opens now.
    void ReaderCameBack();

  private:
    struct Linked {
        DocumentMap story;
        std::string storyID;
        std::string episodeID;
        int32_t page = -1;
    };
    void Show(const Linked& linked);
    void SetMessageShown(bool shown);

    struct Request {
        std::string storyID;
        std::string episodeID;
        int32_t page = -1;
    };
    std::optional<Request> beforeRunning_;
    std::optional<Linked> afterReading_;
    uint64_t request_ = 0;  // the latest link wins over documents still on their way
    uint64_t showing_ = 0;
};

}  // namespace kavlo
