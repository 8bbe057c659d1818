#include "app/util/Util.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"

namespace kavlo {

// Lays out every canvas until the content-size fitters have settled: the same end state as
// switching each fitter off and on with a canvas update after each switch, in a few passes
// whatever the number of fitters (1 + 2 per fitter made start-up quadratic in the sections).
void Util::RefreshLayout() {
    Scene* scene = Scene::Active();
    if (!scene) return;
    Canvas::SettleCanvases(*scene);
}

}  // namespace kavlo
