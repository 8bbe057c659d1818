#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "typesetting/ChapterText.h"
#include "typesetting/CoverDesign.h"

namespace kavlo {

// One story of the demo catalogue as its texts describe it (demo/stories/<id>/).
struct DemoStory {
    using Colour = CoverColour;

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
    std::string pattern;  // one of CoverDesign's pattern names
    std::vector<Episode> episodes;

    CoverDesign Cover() const {
        return {id, name, author, genre, background, accent, ink, pattern};
    }
    static ChapterText Chapter(const Episode& episode) {
        return ChapterText::FromParagraphs(episode.title, episode.paragraphs);
    }
};

}  // namespace kavlo
