#pragma once

#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Geometry.h"

namespace kavlo {

class Graphic;
class SceneObject;

// Gives a bar (and everything under it) the colours of a reading theme: the bar's own background
// colour becomes the theme's background, quiet pills and tracks a shade between background and
// text, texts the theme's text colour; accent colours stay. The plain look restores the colours
// the bar was built with (taken when it is first themed).
class BarTheme : public ComponentBase<BarTheme> {
  public:
    // Scene wiring: the colours the bar was built in, matched exactly.
    Color background;
    Color quiet;  // pills, tracks
    Color ink;
    Color muted;
    // Parts that keep their own colours (the palette's swatches).
    std::vector<Ref<SceneObject>> keep;

    void Apply(Color themeBackground, Color themeText, bool plain);

    static Color Mix(Color a, Color b, float t);

  private:
    struct Kept {
        Ref<Graphic> graphic;
        Color color;
    };
    void Record();

    bool recorded_ = false;
    std::vector<Kept> kept_;
};

}  // namespace kavlo
