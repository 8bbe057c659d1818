#pragma once

#include "platform/ui/Geometry.h"

namespace kavlo {

class Scene;
class SceneObject;
class StorySearch;

// Builds the catalogue search of a browsing screen as a scene file would: the StorySearch on an
// object "Search" of `screen` (active with it), and its panel "SearchPanel" (hidden), which
// covers the screen from `top` down: the field with its placeholder, caret and selection and a
// Close button, the line that tells what was found, and a scrolling grid of results whose tiles
// are clones of `tileTemplate` in cells of `cellSize`. The caller wires onSelectStory and the
// screen's Search button.
StorySearch& BuildStorySearch(Scene& scene, SceneObject& screen, float top,
                              SceneObject& tileTemplate, Vector2 cellSize);

}  // namespace kavlo
