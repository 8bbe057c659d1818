#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class Button;
class EpisodeItem;
class SceneObject;

// "Your marks" on the cover: below the episode rows, a title and one row per bookmark of the
// story shown ("Episode title · Page 5"), in episode order and then page order; nothing when the
// story has none. A tap on a row opens its episode at its page.
class StoryMarks : public ComponentBase<StoryMarks> {
  public:
    // Scene wiring.
    Ref<SceneObject> list;           // the cover's list, where the title and the rows go
    Ref<SceneObject> titleTemplate;  // the "Your marks" line
    Ref<Button> rowTemplate;         // a row: a button whose first text below it is its label

    struct Mark {
        size_t row = 0;  // the episode's row on the cover
        int page = 0;    // zero-based
        std::string label;
    };
    // Lists the bookmarks of `storyId` kept in the reader profile, for the cover's `rows`;
    // `open` is what a tap on a mark calls.
    void Show(const std::string& storyId, const std::vector<Ref<EpisodeItem>>& rows,
              std::function<void(size_t row, int page)> open);
    void Clear();
    const std::vector<Mark>& Marks() const { return marks_; }
    // The row object of mark `index`, or nullptr.
    SceneObject* RowOf(size_t index) const;

    static std::string Label(const std::string& episodeTitle, int page);

  private:
    std::vector<Mark> marks_;
    std::vector<Ref<SceneObject>> shown_;  // the title first, then the rows
};

}  // namespace kavlo
