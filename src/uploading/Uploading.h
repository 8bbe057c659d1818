#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/docstore/DocumentStoreClient.h"

namespace kavlo {

class TaskSystem;

// The catalogue's publishing tool: writes a story document with its numbered episode entries,
// and sets the story list of the home screen's grid section. It writes straight to the document
// store. The operator fills the fields, then runs one operation; its outcome is logged on the
// main thread ("Added", "Grid updated", or the store's error).
//
// Texts left at none are written as none; a prefix left at none counts as "".
class Uploading {
  public:
    Uploading(DocumentStore& store, TaskSystem& tasks);

    std::optional<std::string> storyID;
    std::optional<std::string> file;
    std::optional<std::string> icon;
    std::optional<std::string> landscapeicon;
    std::optional<std::string> portraiticon;
    std::optional<std::string> storyname;
    bool ispublish = true;
    std::optional<std::string> status = "publish";
    std::optional<std::string> filenameprefix;
    std::optional<std::string> episodeIDPrefix;
    int32_t totalEpisodes = 0;
    // The most episode entries one story document is written with.
    static constexpr int32_t MaxEpisodes = 10000;
    std::optional<std::vector<std::string>> grid;

    // Replaces the document "stories/" + storyID with the story and its episode entries, the
    // update time read from the clock now. `finished` (optional) learns, after the log line,
    // whether the write completed. A storyID that is not one path segment writes nothing and
    // logs why, as does a totalEpisodes above MaxEpisodes.
    void AddStory(std::function<void(bool)> finished = nullptr);
    // Replaces the "stories" list of the existing document "home/grid" with `grid`; fails (and
    // creates nothing) when that document does not exist.
    void AddToGrid(std::function<void(bool)> finished = nullptr);

  private:
    DocumentMap GetEpisode(int32_t i, int32_t t) const;

    DocumentStoreClient client_;
};

}  // namespace kavlo
