#pragma once

#include <string>

#include "uploading/demo/DemoContentReader.h"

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

}  // namespace kavlo::test
