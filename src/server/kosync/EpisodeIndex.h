#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kavlo {

class PgConnection;
class CatalogueCache;
class PdfEngine;

// Every episode file of the catalogue under the KOReader document id of its bytes
// (PartialMd5OfFile), with its page count. Episode files are read from `folder`, where the
// bucket's objects lie under their "file" paths. The index is rebuilt when the catalogue has
// changed since it was made (the cache's generation moved on), and when an id is not found and
// the last build is older than `missRefresh` (a change whose notification was lost); a file
// whose size and modification time are unchanged is not read again. Any thread; a rebuild runs
// on the thread that asks, under the index's lock.
class EpisodeIndex {
  public:
    struct Episode {
        std::string storyId;
        std::string episodeId;
        std::string documentId;
        int pageCount = 0;
    };

    EpisodeIndex(const CatalogueCache& cache, std::filesystem::path folder,
                 std::chrono::seconds missRefresh = std::chrono::seconds(10));
    ~EpisodeIndex();

    bool Enabled() const { return !folder_.empty(); }
    // The episode whose file has this id; none when no episode file has it (or the index
    // cannot be built now: the database or the files are away). A rebuild reads the catalogue
    // through `db`, the caller's connection.
    std::optional<Episode> Find(PgConnection& db, const std::string& documentId);
    // The id of an episode's file; none when the episode is unknown or its file unreadable.
    std::optional<Episode> FindEpisode(PgConnection& db, const std::string& storyId,
                                       const std::string& episodeId);

  private:
    struct FileFacts {
        uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        std::string documentId;
        int pageCount = 0;
    };
    void RefreshIfStale(PgConnection& db, bool missed);
    void Rebuild(PgConnection& db);
    std::optional<FileFacts> Facts(const std::string& file);

    const CatalogueCache& cache_;
    const std::filesystem::path folder_;
    const std::chrono::seconds missRefresh_;
    std::unique_ptr<PdfEngine> pdf_;
    std::mutex mutex_;
    bool built_ = false;
    uint64_t generation_ = 0;
    std::chrono::steady_clock::time_point builtAt_;
    std::unordered_map<std::string, Episode> byDocument_;
    std::unordered_map<std::string, Episode> byEpisode_;  // story id + "\n" + episode id
    std::unordered_map<std::string, FileFacts> files_;
};

}  // namespace kavlo
