#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kavlo {

class PgConnection;
class PdfEngine;

// Every episode file of the catalogue under the KOReader document id of its bytes
// (PartialMd5OfFile), with its page count. Episode files are read from `folder`, where the
// bucket's objects lie under their "file" paths. CatalogueRefresher builds it off the request
// path: when the catalogue has changed since it was made (the cache's generation moved on), and
// when an id was not found and the last build is older than `missRefresh` (a file that came
// after its story, or a change whose notification was lost); a file whose size and modification
// time are unchanged is not read again. Lookups take the latest build. Any thread.
class EpisodeIndex {
  public:
    struct Episode {
        std::string storyId;
        std::string episodeId;
        std::string documentId;
        int pageCount = 0;
    };

    EpisodeIndex(std::filesystem::path folder,
                 std::chrono::seconds missRefresh = std::chrono::seconds(10));
    ~EpisodeIndex();

    bool Enabled() const { return !folder_.empty(); }
    // The episode whose file has this id; none when no episode file has it (or the index is
    // not built yet: before its first build a lookup waits for it, up to two seconds).
    std::optional<Episode> Find(const std::string& documentId);
    // The id of an episode's file; none when the episode is unknown or its file unreadable.
    std::optional<Episode> FindEpisode(const std::string& storyId, const std::string& episodeId);

    // Whether a build for `generation` is due (never when disabled).
    bool Stale(uint64_t generation) const;
    // Reads the catalogue through `db` and the episode files, and makes that the index. Throws
    // PgError; a file that cannot be read is left out (and logged).
    void Rebuild(PgConnection& db, uint64_t generation);

  private:
    void WaitForFirstBuild(std::unique_lock<std::mutex>& lock);
    struct FileFacts {
        uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        std::string documentId;
        int pageCount = 0;
    };
    std::optional<FileFacts> Facts(const std::string& file,
                                   const std::unordered_map<std::string, FileFacts>& known);

    const std::filesystem::path folder_;
    const std::chrono::seconds missRefresh_;
    std::unique_ptr<PdfEngine> pdf_;
    mutable std::mutex mutex_;
    std::mutex rebuilding_;  // one build at a time; lookups go on meanwhile
    std::condition_variable builtOnce_;
    bool missed_ = false;
    bool built_ = false;
    uint64_t generation_ = 0;
    std::chrono::steady_clock::time_point builtAt_;
    std::unordered_map<std::string, Episode> byDocument_;
    std::unordered_map<std::string, Episode> byEpisode_;  // story id + "\n" + episode id
    std::unordered_map<std::string, FileFacts> files_;
};

}  // namespace kavlo
