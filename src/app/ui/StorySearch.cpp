/*
 * Searches as the reader types: each change of the field's text calls Search, which numbers the
 * question and sends it, and Show puts the answer in the message and the results list. The latest
 * number is kept in asked_ and the highest one answered in answered_, so an answer that arrives
 * late cannot replace a newer one. The panel opens and closes by key, apart from the searching
 * itself.
 */
#include "app/ui/StorySearch.h"

#include "app/ui/KeyboardNavigator.h"
#include "app/ui/ScreenLayout.h"
#include "app/ui/StoryListViewer.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"

namespace kavlo {

std::string StorySearch::CountText(int64_t total) {
    if (total == 1) return "1 story";
    return std::to_string(total) + " stories";
}

std::string StorySearch::NoResultText(const std::string& query) {
    return "No stories match \xE2\x80\x9C" + query +
           "\xE2\x80\x9D. Try fewer words or another spelling.";
}

void StorySearch::Start() {
    if (!field) return;
    Ref<StorySearch> self(this);
    field->onValueChanged.AddListener([self](const std::string& text) {
        if (self) self->Search(text);
    });
    // A text already set in the scene is kept.
    if (message && message->text.empty()) message->text = std::string(HintText);
}

void StorySearch::Update(float /*deltaTime*/) {
    if (!layer) return;
    if (KeyboardNavigator::Take(*layer, Key::Find)) {
        Open();
        return;
    }
    // Escape is asked for only while the panel is open, so a closed search leaves the key alone.
    if (IsOpen() && KeyboardNavigator::Take(*layer, Key::Escape)) Close();
}

bool StorySearch::IsOpen() const { return panel && panel->activeSelf(); }

void StorySearch::Open() {
    if (!panel) return;
    panel->SetActive(true);
    // Opened during a frame's walk, the field is on once the call returns: it takes the keyboard
    // then, in the same frame.
    Ref<StorySearch> self(this);
    Invoke(
        [self] {
            // The panel may have been closed again before this runs, and a closed search must not
            // take the keyboard.
            if (!self || !self->field || !self->IsOpen()) return;
            self->field->Focus();
            self->field->SelectAll();
        },
        0);
}

void StorySearch::Close() {
    if (field) field->Blur();
    if (panel) panel->SetActive(false);
}

void StorySearch::Search(const std::string& text) {
    const uint64_t ticket = ++asked_;
    FirestoreManager* gateway = FirestoreManager::Instance();
    if (!gateway) {
        // With nobody to ask, the question counts as answered, so the two counters do not stay
        // apart; the results on show are left as they are.
        answered_ = asked_;
        return;
    }
    Ref<StorySearch> self(this);
    gateway->SearchStories(text, ResultLimit,
                           [self, ticket, text](FirestoreManager::SearchAnswer answer) {
                               if (self) self->Show(ticket, text, std::move(answer));
                           });
}

void StorySearch::Show(uint64_t ticket, const std::string& query,
                       FirestoreManager::SearchAnswer answer) {
    // After "ca" (1) and "cat" (2), answer 1 arriving last leaves answered_ at 2 and is then
    // dropped, since 1 is not asked_.
    if (ticket > answered_) answered_ = ticket;
    // An answer to a text typed over since is of no use.
    if (ticket != asked_) return;
    shownQuery_ = query;
    // Only spaces and tabs count as blank. A blank query shows the hint whatever was found, but a
    // failure is reported first.
    const bool blank = query.find_first_not_of(" \t") == std::string::npos;
    if (message) {
        if (answer.failed)
            message->text = std::string(FailedText);
        else if (blank)
            message->text = std::string(HintText);
        else if (answer.stories.empty())
            message->text = NoResultText(query);
        else
            message->text = CountText(answer.total);
    }
    if (!results) return;
    // The list form of SetData appends, so without this the new results would follow the old ones.
    results->Clear();
    Ref<StorySearch> self(this);
    // The owner's handler is looked up at the tap, so it may be set after the results are filled.
    results->SetData("", "", answer.stories, [self](StoryItem* item) {
        if (self && self->onSelectStory) self->onSelectStory(item);
    });
    // Done after the fill, so the position left from the previous results does not carry over to
    // the new ones.
    if (scroll) scroll->SetNormalizedPosition({0, 1});
    if (panel) ScreenLayout::Refresh(*panel);
}

}  // namespace kavlo
