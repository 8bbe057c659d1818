/*
 * Counts a step of time only up to the idle limit: limit 180, 170 already idle, step 20 gives 10.
 */
#include "app/classes/ReadingTimer.h"

#include <algorithm>

namespace kavlo {

void ReadingTimer::Shown() {
    shown_ = true;
    sinceAct_ = 0;
}

double ReadingTimer::Advance(double seconds) {
    if (!shown_ || seconds <= 0) return 0;
    const double counted = std::clamp(idleLimit_ - sinceAct_, 0.0, seconds);
    sinceAct_ += seconds;
    return counted;
}

}  // namespace kavlo
