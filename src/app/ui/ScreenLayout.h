#pragma once

namespace kavlo {

class SceneObject;

// The layout refresh that the overlay screens run a moment after building their lists.
class ScreenLayout {
  public:
    // For each content-size fitter on `screen` and its active descendants, in tree order:
    // switch it off, update every canvas, switch it on, update every canvas.
    static void Refresh(SceneObject& screen);
};

}  // namespace kavlo
