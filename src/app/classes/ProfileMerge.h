#pragma once

#include "app/classes/User.h"

namespace kavlo {

// Merges two copies of one reader's profile (this device's and another's, usually the service's)
// so that no progress goes backwards and no change is lost:
// - an episode on both sides with one page count keeps the further page; with two page counts
//   (published again) the larger fraction read is carried into the count of the side that read
//   the story later (equal times: the larger count), rounded up to a whole page, and a finished
//   episode stays finished; an episode on one side only is kept; a story's progress is summed
//   again over its merged episodes;
// - a story's read time is the later of the two (ProfileChanges keeps the times the stored form
//   drops); the stories are ordered newest first, stories of equal time in the other copy's
//   order and then this device's; a story's episodes and the wish list likewise come in the
//   other copy's order, then this device's own: two devices that merged the service's copy
//   hold the same text;
// - the wish list: `remote` is the service's copy, and the order in which changes reached the
//   service decides, never a device's clock. A story this device changed and has not written yet
//   (a pending change) follows that change: it will reach the service after everything the
//   service holds. Any other story follows the service's copy, except one this device lists with
//   no change recorded at all (a profile from before changes were kept), which stays liked and
//   becomes a pending addition. The merged changes hold the pending ones the service's copy does
//   not agree with yet (one it agrees with is pending no more), and an entry for each
//   other liked story (its time the service's); a removal that is no longer pending is dropped,
//   since both sides then hold the same state and the service's copy says it.
// - the bookmarks (kept with the changes) by the wish list's rule: a change made here and not
//   yet on the service stands; every other bookmark is there exactly when the service's copy
//   has it.
// Everything else (name, id, e-mail, platform, push token, open times) is this device's.
class ProfileMerge {
  public:
    static User Merge(const User& local, const User& remote);
};

}  // namespace kavlo
