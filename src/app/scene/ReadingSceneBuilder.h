#pragma once

#include <vector>

namespace kavlo {

class Button;
class ColorItem;
class ReadingScreen;
class Scene;
class SceneObject;
class StoryCoverScreen;
class Toggle;

// The controls of the cover and reading screens that a reader taps (for the program's input
// and the tests).
struct ReadingSceneParts {
    Button* coverBackButton = nullptr;
    Button* shareButton = nullptr;
    Button* likeButton = nullptr;
    Button* downloadStoryButton = nullptr;
    Button* startButton = nullptr;  // "Start" / "Continue" / "Read again"
    SceneObject* episodeRowTemplate = nullptr;
    Button* readingBackButton = nullptr;
    Button* paletteButton = nullptr;
    Button* contentsButton = nullptr;  // the contents panel
    Button* searchButton = nullptr;    // the search in the episode
    Button* bookmarkButton = nullptr;  // the page shown bookmarked, or not
    Button* searchCloseButton = nullptr;
    Button* searchPreviousButton = nullptr;
    Button* searchNextButton = nullptr;
    Button* readingShareButton = nullptr;
    Toggle* hscrollToggle = nullptr;
    Button* endButton = nullptr;       // "Next episode" / "Back to the story" on the last page
    Button* retryButton = nullptr;     // on the loading overlay after a failed download
    std::vector<ColorItem*> swatches;  // the plain look first
};

// Builds, as a scene file would, what lies below the cover and reading screens' objects (each a
// full-screen panel carrying its screen component, made by the app's scene builder) and wires
// the two components' fields:
// - the cover: the landscape picture, the name and author, the back and share pills, the
//   wish-list heart with its filled mark, the scrolling list of episode rows, the inactive row
//   template (title, ad badge, progress track) and the toast that shows a shared link;
// - the reading screen: the top bar (back pill, the sideways-lock toggle, the contents and
//   search buttons, the bookmark button, the colours button), the contents panel and the search bar
//   (closed), the PDF viewer over the pages area with the colour overlay above it, the reading bar
//   along the bottom, the share pill above it with the toast that shows a shared link, the palette
//   of swatches and the loading overlay with its download bar.
// Call it before the scene loads.
ReadingSceneParts BuildReadingScenes(Scene& scene, StoryCoverScreen& cover, ReadingScreen& reading);

}  // namespace kavlo
