#pragma once

namespace kavlo {

class ReadingStatsChart;
class Scene;
class SceneObject;

// Builds the profile's "Reading" statistics section as a scene file would: an object
// "ReadingStats" under `content` (a column), with its title, the week's time, seven bars with
// their minutes above and the day's letter below, and the totals line.
ReadingStatsChart& BuildReadingStats(Scene& scene, SceneObject& content, float width);

}  // namespace kavlo
