#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavlo {

// One story of the demo catalogue as its texts describe it (demo/stories/<id>/).
struct DemoStory {
    // A colour with channels from 0 to 1.
    struct Colour {
        double r = 0, g = 0, b = 0;
    };

    // One episode: the chapter title of its first line and its paragraphs. A paragraph that is
    // exactly kSceneBreak marks a break between scenes.
    struct Episode {
        std::string title;
        std::vector<std::string> paragraphs;
    };

    static constexpr const char* kSceneBreak = "* * *";

    std::string id;  // the folder's name: lower-case letters, digits and "-"
    std::string name;
    std::string author;
    std::string genre;
    int64_t views = 1;
    // The cover's colours: the ground, the pattern and the lettering.
    Colour background;
    Colour accent;
    Colour ink;
    std::string pattern;  // one of CoverPainter's pattern names
    std::vector<Episode> episodes;
};

}  // namespace kavlo
