/*
 * Queues the refresh under a fixed name, so requests made within a frame become one.
 */
#include "app/ui/LayoutRefresh.h"

#include "app/util/Util.h"
#include "platform/scene/Scene.h"

namespace kavlo {

void LayoutRefresh::AtEndOfFrame() {
    if (Scene* scene = Scene::Active())
        scene->AtEndOfFrameOnce("app.layoutRefresh", [] { Util::RefreshLayout(); });
}

}  // namespace kavlo
