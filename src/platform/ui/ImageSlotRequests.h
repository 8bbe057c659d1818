#pragma once

#include <cstdint>

#include "platform/scene/Component.h"

namespace kavlo {

// Numbers the picture requests made for one image slot, so that only the latest one may change
// it: the answer of an earlier request that comes in later (a slow download overtaken by a
// cached picture) leaves the slot alone. Added by picture requests to the slot's object.
class ImageSlotRequests : public ComponentBase<ImageSlotRequests> {
  public:
    // A new request for the slot; the ticket it holds from now on.
    uint64_t Begin() { return ++latest_; }
    bool IsLatest(uint64_t ticket) const { return ticket == latest_; }

  private:
    uint64_t latest_ = 0;
};

}  // namespace kavlo
