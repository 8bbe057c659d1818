#include "app/util/AutoScroll.h"

#include <algorithm>

#include "platform/scene/Scene.h"
#include "platform/ui/HorizontalScrollSnap.h"

namespace kavlo {

void AutoScroll::Start() { currentTime = nextPageTime; }

void AutoScroll::Update(float deltaTime) {
    if (currentTime <= 0) {
        if (hss) {
            int target = hss->CurrentPage() + 1;
            if (target >= static_cast<int>(hss->ChildObjects().size())) target = 0;
            hss->GoToScreen(target, false);
        }
        currentTime = nextPageTime;
    } else {
        currentTime -= deltaTime;
    }
}

double AutoScroll::NextUpdateDue() const {
    // Each frame takes its scaled time off the countdown: it reaches 0 once that much scene time
    // has passed.
    return scene().time() + std::max(0.0f, currentTime);
}

}  // namespace kavlo
