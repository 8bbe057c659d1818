#include "app/ui/ColorItem.h"

#include "app/ui/ReadingScreen.h"
#include "app/ui/Screens.h"
#include "platform/ui/Image.h"

namespace kavlo {

void ColorItem::OnSelect() {
    if (!bgImage || !fgImage || !Screens::Instance || !Screens::Instance->readingScreen) return;
    Screens::Instance->readingScreen->ChangeColor(bgImage->color, fgImage->color, isDefault);
}

}  // namespace kavlo
