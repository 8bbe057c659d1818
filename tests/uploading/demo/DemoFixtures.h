#pragma once

#include <string>

#include "uploading/demo/DemoContentReader.h"
#include "uploading/demo/DemoStory.h"

namespace kavlo::test {

// A small, valid set of demo texts: two stories ("alpha" with two episodes, "beta" with one), a
// slider and a grid section, and settings. Tests change one file to make it faulty.
inline DemoContentReader::Files SmallDemoFiles() {
    DemoContentReader::Files files;
    files["catalogue.json"] = R"({
      "edition": "2025-01-02T03:04:05Z",
      "library": ["alpha", "beta"],
      "home": [
        {"id": "slider", "index": 0, "stories": ["beta", "alpha"]},
        {"id": "grid", "index": 1, "name": "All", "description": "Everything", "layout": "grid",
         "stories": ["alpha", "beta"]}
      ],
      "settings": {"showStoryName": true, "rating_button": true}
    })";
    files["stories/alpha/story.json"] = R"({"name": "Alpha Tale", "author": "A. Writer",
      "genre": "Mystery", "views": 2500,
      "colours": {"background": "#102030", "accent": "#FFCC00", "ink": "#fafafa"},
      "pattern": "beams"})";
    files["stories/alpha/01.txt"] =
        "The First Door\n\nOne paragraph\nover two lines.\n\n* * *\n\nAfter the break.\n";
    files["stories/alpha/02.txt"] = "The Second Door\r\n\r\nOnly one paragraph here.\r\n";
    files["stories/beta/story.json"] = R"({"name": "Beta", "author": "B. Writer",
      "genre": "Fable", "views": 7,
      "colours": {"background": "#204020", "accent": "#e0a030", "ink": "#ffffff"},
      "pattern": "leaves"})";
    files["stories/beta/01.txt"] = "Only Chapter\n\nThe fox sat down.\n";
    return files;
}

// A story for the typesetter and the painter, with `paragraphs` paragraphs of numbered words
// ("w1 w2 ..."), `words` words each.
inline DemoStory WordyStory(int paragraphs, int words) {
    DemoStory story;
    story.id = "wordy";
    story.name = "A Wordy Tale";
    story.author = "Some Author";
    story.genre = "Mystery";
    story.background = {0.1, 0.15, 0.25};
    story.accent = {0.95, 0.75, 0.3};
    story.ink = {1, 0.97, 0.9};
    story.pattern = "beams";
    DemoStory::Episode episode;
    episode.title = "The Long Night";
    int n = 0;
    for (int p = 0; p < paragraphs; ++p) {
        std::string text;
        for (int w = 0; w < words; ++w) text += (w ? " w" : "w") + std::to_string(++n);
        episode.paragraphs.push_back(text);
    }
    story.episodes.push_back(episode);
    return story;
}

}  // namespace kavlo::test
