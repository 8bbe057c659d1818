/*
 * Hands a swatch's two image colours to the reading screen when it is selected, and marks the
 * swatch whose theme is in use.
 */
#include "app/ui/ColorItem.h"

#include <cmath>

#include "app/ui/ReadingScreen.h"
#include "app/ui/Screens.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Image.h"

namespace kavlo {

void ColorItem::OnSelect() {
    if (!bgImage || !fgImage || !Screens::Instance || !Screens::Instance->readingScreen) return;
    Screens::Instance->readingScreen->ChangeColor(bgImage->color, fgImage->color, isDefault);
}

void ColorItem::ShowInUse(Color background, Color text, bool plain) {
    if (!inUseMark) return;
    const auto same = [](Color a, Color b) {
        // Applied to red, green and blue but not alpha: 0.5 and 0.5004 count as the same.
        constexpr float kNear = 1e-3f;
        return std::fabs(a.r - b.r) < kNear && std::fabs(a.g - b.g) < kNear &&
               std::fabs(a.b - b.b) < kNear;
    };
    // A plain swatch is decided here alone; colours are compared only when neither side is plain.
    bool inUse = plain == isDefault;
    if (inUse && !plain)
        inUse =
            bgImage && fgImage && same(bgImage->color, background) && same(fgImage->color, text);
    if (inUseMark->activeSelf() != inUse) inUseMark->SetActive(inUse);
}

}  // namespace kavlo
