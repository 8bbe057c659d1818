/*
 * Sets how much of a filled image shows.
 */
#include "platform/ui/Image.h"

#include <cmath>

namespace kavlo {

void Image::SetFillAmount(float amount) {
    // std::clamp would let NaN through.
    if (std::isnan(amount)) amount = 0;
    fillAmount_ = std::clamp(amount, 0.0f, 1.0f);
}

}  // namespace kavlo
