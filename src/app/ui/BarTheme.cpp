/*
 * Recolours the graphics under a bar by comparing the colour each was built with to the four wired
 * ones. Those colours are recorded once, before the first change, so a later theme still matches
 * the originals and not the last theme's output.
 */
#include "app/ui/BarTheme.h"

#include "platform/scene/SceneObject.h"
#include "platform/ui/Graphic.h"

namespace kavlo {
namespace {

bool Same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

}  // namespace

// Alpha is blended too, and `t` is not clamped: from 1 to 0 at 0.16 a channel gives 0.84.
Color BarTheme::Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

void BarTheme::Record() {
    recorded_ = true;
    for (Graphic* graphic : object().GetComponentsInChildren<Graphic>()) {
        bool own = false;
        for (const auto& part : keep)
            own = own || (part && graphic->object().IsDescendantOf(*part));
        if (!own) kept_.push_back({graphic, graphic->color});
    }
}

void BarTheme::Apply(Color themeBackground, Color themeText, bool plain) {
    if (!recorded_) Record();
    for (const Kept& k : kept_) {
        Color color = k.color;
        if (!plain) {
            // The first match wins when two wired colours are equal; a colour that matches none
            // stays as built.
            if (Same(k.color, background))
                color = themeBackground;
            else if (Same(k.color, quiet))
                color = Mix(themeBackground, themeText, 0.16f);
            else if (Same(k.color, ink))
                color = themeText;
            else if (Same(k.color, muted))
                color = Mix(themeBackground, themeText, 0.7f);
        }
        if (k.graphic) k.graphic->color = color;
    }
}

}  // namespace kavlo
