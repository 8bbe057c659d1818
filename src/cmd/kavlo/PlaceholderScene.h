#pragma once

namespace kavlo {

class Scene;

// What the program shows until the app's own scene is wired in: a canvas with the title and a
// line saying the screens are not built yet.
void BuildPlaceholderScene(Scene& scene);

}  // namespace kavlo
