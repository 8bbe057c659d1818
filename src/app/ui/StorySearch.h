#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/managers/FirestoreManager.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class InputField;
class ScrollRect;
class SceneObject;
class StoryItem;
class StoryListViewer;
class Text;

// The catalogue search of a browsing screen (the home screen, the library). "/" or Ctrl+F on the
// screen, or its Search button, opens the panel with the keyboard in the field; Escape or the
// panel's Close closes it (the text and the results stay for the next opening). Every change of
// the text asks the store's search at once; only the answer to the latest text fills the
// results, as story tiles in rank order, with a line that says how many match, that none does in
// plain words, or that the search could not be made. A tap on a tile goes to the screen's
// handler. The component sits on an object that stays active with its screen; `panel` is what
// opens and closes.
class StorySearch : public ComponentBase<StorySearch> {
  public:
    // The most results shown for one text.
    static constexpr int ResultLimit = 60;

    // Scene wiring.
    Ref<SceneObject> layer;  // the screen whose keys open the search
    Ref<SceneObject> panel;
    Ref<InputField> field;
    Ref<StoryListViewer> results;
    Ref<ScrollRect> scroll;  // brought back to the top for new results
    Ref<Text> message;
    // The screen's way to open a story.
    std::function<void(StoryItem*)> onSelectStory;

    void Start() override;
    // "/" and Ctrl+F open it, Escape closes it (while the screen has the keys).
    void Update(float deltaTime) override;

    void Open();
    void Close();
    bool IsOpen() const;
    // Searches for `text` (the field's text as it changes).
    void Search(const std::string& text);

    // The words the results shown are for.
    const std::string& shownQuery() const { return shownQuery_; }
    // Searches asked and not yet answered.
    bool Searching() const { return answered_ != asked_; }

    // The texts of the line above the results.
    static std::string CountText(int64_t total);
    static std::string NoResultText(const std::string& query);
    static constexpr const char* HintText = "Search by title, author, genre or description";
    static constexpr const char* FailedText =
        "Search is not available right now. Check your connection and try again.";

  private:
    void Show(uint64_t ticket, const std::string& query, FirestoreManager::SearchAnswer answer);

    uint64_t asked_ = 0;
    uint64_t answered_ = 0;
    std::string shownQuery_;
};

}  // namespace kavlo
