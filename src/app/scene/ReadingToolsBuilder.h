#pragma once

namespace kavlo {

class Button;
class EpisodeContents;
class EpisodeSearch;
class PdfViewer;
class Scene;
class SceneObject;

struct ReadingTools {
    EpisodeContents* contents = nullptr;
    EpisodeSearch* search = nullptr;
    Button* searchCloseButton = nullptr;
    Button* searchPreviousButton = nullptr;
    Button* searchNextButton = nullptr;
    SceneObject* searchBar = nullptr;  // the bar's background (it takes the reading colours)
};

// Builds the reading screen's contents panel (a titled, scrolling list of rows from an inactive
// row template) and its search bar (the field, the count, previous, next and Close) below the
// top bar at `barHeight`, both closed, inside the pages' column of `root` (placed for the phone's
// canvas, `pagesHeight` high between the bars), and wires their components to `viewer`.
ReadingTools BuildReadingTools(Scene& scene, SceneObject& root, PdfViewer& viewer, float barHeight,
                               float pagesHeight, float columnWidth);

}  // namespace kavlo
