#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/classes/ReadingStats.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class ReadingStatsChart;
class SceneObject;
class StoryItem;
class StoryListViewer;

// The overlay with the reader's own lists: the wish list under "Liked" and the stories with
// reading progress under "Reading", or the empty-state message when both are empty. Both lists
// are rebuilt from the profile at every opening. Beside them, "Finished" shelves the stories of
// "Reading" that are read to the end (StoryReading), in the same order, once their documents
// have arrived; it stays hidden while none is. A tap opens the story's cover screen and closes
// the overlay; the back key or button closes it. Above the lists, the reading statistics stored
// on this device (this week's chart and the totals) are shown again at every opening.
class ProfileScreen : public ComponentBase<ProfileScreen> {
  public:
    // Scene wiring.
    Ref<StoryListViewer> wishlistViewer;
    Ref<StoryListViewer> readingListViewer;
    Ref<SceneObject> emptyMessage;
    // Optional: the "Finished" shelf.
    Ref<StoryListViewer> finishedViewer;
    // Optional: the reading statistics.
    Ref<ReadingStatsChart> statsChart;
    // The reader's local calendar day (tests set another).
    std::function<ReadingStats::Day()> today = &ReadingStats::Today;

    // Every activation rebuilds both lists.
    void OnEnable() override;
    // The back key.
    void Update(float deltaTime) override;

    void SetData();
    // Empties and hides both lists.
    void Clear();
    void RefreshLayout();
    void OnSelectStory(StoryItem* storyItem);
    void Back();

  private:
    void ShowFinished(uint64_t build, const std::vector<std::string>& ids);

    uint64_t builds_ = 0;
};

}  // namespace kavlo
