/*
 * Shows a story's bookmarks as tappable rows, rebuilt from nothing on each Show. It first collects
 * marks_ from the profile's ordered bookmark keys, episode by episode, and then clones a title and
 * one row per mark into shown_. The two lists run in step, with shown_ one ahead because its first
 * slot belongs to the title.
 */
#include "app/ui/StoryMarks.h"

#include <algorithm>

#include "app/classes/ReaderProfile.h"
#include "app/ui/EpisodeItem.h"
#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"

namespace kavlo {

std::string StoryMarks::Label(const std::string& episodeTitle, int page) {
    // Pages are counted from zero, so page 4 reads "Page 5".
    return episodeTitle + " \xC2\xB7 Page " + std::to_string(page + 1);
}

void StoryMarks::Clear() {
    for (auto& object : shown_)
        if (object) scene().Destroy(*object);
    shown_.clear();
    marks_.clear();
}

SceneObject* StoryMarks::RowOf(size_t index) const {
    // Mark 0 is at shown_[1]. With 3 marks, index 2 gives shown_[3] and index 3 gives nullptr.
    return index + 1 < shown_.size() ? shown_[index + 1].get() : nullptr;
}

void StoryMarks::Show(const std::string& storyId, const std::vector<Ref<EpisodeItem>>& rows,
                      std::function<void(size_t row, int page)> open) {
    // Runs before the checks, so an empty story id or missing wiring still removes the previous
    // story's marks.
    Clear();
    if (!list || !rowTemplate || storyId.empty()) return;
    const ProfileChanges& changes = ReaderProfile::Of(context()).Current().changes;
    for (size_t row = 0; row < rows.size(); ++row) {
        if (!rows[row] || !rows[row]->episodeData.ContainsKey(Const::ID)) continue;
        const EpisodeItem& item = *rows[row];
        const std::string episodeId = Convert::ToString(item.episodeData.At(Const::ID));
        // Keys are "story/episode/page": this episode's run of them, page by page.
        const std::string prefix = storyId + "/" + episodeId + "/";
        std::vector<int> pages;
        // The prefix ends in a slash, so the run for "s1/e1/" does not take in "s1/e10/3".
        for (auto it = changes.bookmarks.lower_bound(prefix);
             it != changes.bookmarks.end() && it->first.compare(0, prefix.size(), prefix) == 0;
             ++it) {
            const std::string page = it->first.substr(prefix.size());
            // Entries no longer liked stay in the map and are passed over; the digit test keeps
            // other text away from stoi.
            if (!it->second.liked || page.empty() ||
                !std::all_of(page.begin(), page.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            pages.push_back(std::stoi(page));
        }
        // The keys are in text order, where "10" comes before "2"; sorting the numbers gives 2,
        // 10.
        std::sort(pages.begin(), pages.end());
        const std::string title = item.titleText ? item.titleText->text : episodeId;
        for (int page : pages) marks_.push_back({row, page, Label(title, page)});
    }
    if (marks_.empty()) return;
    if (titleTemplate) {
        SceneObject& title = scene().Clone(*titleTemplate, list.get());
        title.SetActive(true);
        shown_.emplace_back(&title);
    } else {
        // An empty slot holds the title's place, so RowOf's offset holds without a title.
        shown_.emplace_back();
    }
    for (const Mark& mark : marks_) {
        SceneObject& row = scene().Clone(rowTemplate->object(), list.get());
        row.SetActive(true);
        const auto labels = row.GetComponentsInChildren<Text>();
        if (!labels.empty()) labels.front()->text = mark.label;
        // Row and page are copied into the handler, so a tap does not depend on marks_.
        row.GetComponent<Button>()->onClick.AddListener([open, r = mark.row, p = mark.page] {
            if (open) open(r, p);
        });
        shown_.emplace_back(&row);
    }
}

}  // namespace kavlo
