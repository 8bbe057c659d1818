#include "app/ui/LayoutRefresh.h"

#include <memory>
#include <unordered_map>

#include "app/util/Util.h"
#include "platform/scene/Scene.h"

namespace kavlo {

void LayoutRefresh::AtEndOfFrame() {
    Scene* scene = Scene::Active();
    if (!scene) return;
    // Each scene gets one frame hook with its own flag. A scene made later at the same address
    // has no hook yet, so AddFrameHookOnce adds one and its flag replaces the old entry.
    static std::unordered_map<const Scene*, std::shared_ptr<bool>> flags;
    auto flag = std::make_shared<bool>(false);
    if (scene->AddFrameHookOnce("app.layoutRefresh", [flag] {
            if (!*flag) return;
            *flag = false;
            Util::RefreshLayout();
        }))
        flags[scene] = flag;
    *flags[scene] = true;
}

}  // namespace kavlo
