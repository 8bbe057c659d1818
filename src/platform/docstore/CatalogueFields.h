#pragma once

#include <string>

namespace kavlo {

// The catalogue's documents as the publishing tool writes them and the app (and the service)
// reads them: the collections, the fields of a story, of its episodes and of a home section, and
// the fixed values some of them take. One list, so a field cannot be spelt two ways.
struct CatalogueFields {
    // Collections: stories/ID, home/SECTION, settings/NAME.
    static constexpr const char* Stories = "stories";
    static constexpr const char* Home = "home";
    static constexpr const char* Settings = "settings";

    // A story.
    static constexpr const char* ID = "id";
    static constexpr const char* Name = "name";
    static constexpr const char* Author = "author";
    static constexpr const char* Description = "description";
    static constexpr const char* Genre = "genre";
    static constexpr const char* Icon = "icon";
    static constexpr const char* PortraitIcon = "portrait_icon";
    static constexpr const char* LandscapeIcon = "landscape_icon";
    static constexpr const char* Views = "views";
    static constexpr const char* Publish = "publish";  // also the "status" of a published story
    static constexpr const char* Status = "status";
    static constexpr const char* UpdateTime = "updateTime";
    static constexpr const char* Episodes = "episodes";
    static constexpr const char* FileName = "file";  // a story's episode folder, an episode's PDF

    // An episode of a story's "episodes" list (also "id", "name" and "file").
    static constexpr const char* Index = "index";
    static constexpr const char* Ad = "ad";
    // The episode file's length in bytes and its SHA-256 in lower-case hex, when the publishing
    // tool recorded them.
    static constexpr const char* Size = "size";
    static constexpr const char* Sha256 = "sha256";

    // A home section (also "index", "name", "description" and "stories", the story ids).
    static constexpr const char* Layout = "layout";
    static constexpr const char* Grid = "grid";
    static constexpr const char* Linear = "linear";
    static constexpr const char* Slider = "slider";  // the section shown as the slider

    // The document paths of a story and of a home section.
    static std::string StoryPath(const std::string& id) { return std::string(Stories) + "/" + id; }
    static std::string SectionPath(const std::string& id) { return std::string(Home) + "/" + id; }
};

}  // namespace kavlo
