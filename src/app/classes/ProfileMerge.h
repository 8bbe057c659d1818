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
// - each wish-list story follows its side's latest change, an addition or a removal; with no
//   change recorded on either side (or two at the same time) a story liked on either side stays
//   liked.
// Everything else (name, id, e-mail, platform, push token, open times) is this device's.
class ProfileMerge {
  public:
    static User Merge(const User& local, const User& remote);
};

}  // namespace kavlo
