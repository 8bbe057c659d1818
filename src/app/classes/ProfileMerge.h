#pragma once

#include "app/classes/User.h"

namespace kavlo {

// Merges two copies of one reader's profile (this device's and another's) so that no progress
// goes backwards and no change is lost:
// - an episode on both sides keeps the record with the furthest page (this device's when the
//   pages are equal); an episode on one side only is kept; a story's progress is summed again
//   over its merged episodes;
// - a story's read time is the later of the two (ProfileChanges keeps the times the stored form
//   drops); the stories are ordered newest first, stories of equal time in this device's order
//   and then the other's;
// - each wish-list story follows its side's latest change, an addition or a removal; with no
//   change recorded on either side (or two at the same time) a story liked on either side stays
//   liked. This device's entries keep their order; the other's additions follow in its order.
// Everything else (name, id, e-mail, platform, push token, open times) is this device's.
class ProfileMerge {
  public:
    static User Merge(const User& local, const User& remote);
};

}  // namespace kavlo
