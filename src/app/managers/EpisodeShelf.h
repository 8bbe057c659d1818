#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/docstore/Value.h"
#include "platform/filestore/CancellationToken.h"

namespace kavlo {

class StorageManager;
struct PlatformServices;

// The episodes kept on the device for reading offline. It keeps an index of the episode files
// it knows of (under the preference key "offline.episodes": story, episode, whether the reader
// downloaded it on purpose, when it was last opened), downloads whole stories on request (one
// story at a time, one episode after another, cancellable), fetches the next episode ahead of
// the reader, and holds the files within the storage cap (preference "storageCapMB", default
// 500 MB). Over the cap it removes, least recently opened first, the finished episodes (read
// above 0.99), then the ones fetched ahead and never started; never an episode in progress, the
// one open, or one downloaded on purpose. Episode files under "episodes/" that the index does
// not know are added to it when it is first read, so they count against the cap. Main thread.
class EpisodeShelf {
  public:
    static constexpr const char* IndexKey = "offline.episodes";
    static constexpr const char* CapKey = "storageCapMB";
    static constexpr int32_t DefaultCapMB = 500;

    struct Entry {
        std::string story;
        std::string episode;
        bool pinned = false;  // downloaded on purpose ("Download story")
        Timestamp lastRead;   // last opened (or fetched, for one never opened)
    };
    // (position of the episode in the story's "episodes" list, fraction 0..1)
    using RowProgress = std::function<void(size_t, float)>;

    explicit EpisodeShelf(StorageManager& storage) : storage_(storage) {}

    // Whether the episode's file (its "file" value) is on the device.
    bool IsOnDevice(const DocumentMap& episode) const;

    // Downloads every episode of `story` not yet on the device, in list order, and keeps all of
    // them on purpose. `onProgress` follows each episode's download (1 for one already there);
    // `onDone` comes once, true when every episode is on the device, false when one failed
    // (the others still came) or the download was cancelled. A download of another story still
    // running is cancelled first; one of the same story goes on (and nothing else happens).
    void DownloadStory(const DocumentMap& story, RowProgress onProgress,
                       std::function<void(bool)> onDone);
    // Stops the story download: the file being fetched is not kept (nothing partial remains),
    // the episodes already complete stay. Its `onDone` gets false.
    void CancelStoryDownload();
    // The story whose download runs ("" when none).
    const std::string& DownloadingStory() const { return download_ ? download_->story : none_; }

    // Fetches `episode` of `storyId` in the background when it is not on the device yet.
    void Prefetch(const std::string& storyId, const DocumentMap& episode);
    // The reading screen opened the episode (its file is on the device): it is the one open
    // until Closed, and its last-opened time is now. Then the cap is applied.
    void Opened(const std::string& storyId, const DocumentMap& episode);
    void Closed() { open_.clear(); }

    // Applies the storage cap; gives the relative paths removed, in the order removed.
    std::vector<std::string> Evict();
    int64_t CapBytes() const;

    // The index entry of a relative file path (cleaned), if any.
    std::optional<Entry> Find(const std::string& file);

  private:
    // The run's services, through the storage manager's scene.
    const PlatformServices& services() const;

    struct StoryDownload {
        std::string story;
        std::vector<DocumentMap> episodes;
        size_t next = 0;
        bool allOk = true;
        CancellationToken token;
        RowProgress onProgress;
        std::function<void(bool)> onDone;
    };

    void Load();
    void ReadIndex();
    void AddUnknownFiles();
    void Save() const;
    void Note(const std::string& file, const std::string& story, const std::string& episode,
              bool pinned);
    void FetchNext();
    void FinishDownload(bool completed);
    bool Evictable(const std::string& file, const Entry& entry, int& rank) const;

    StorageManager& storage_;
    bool loaded_ = false;
    std::map<std::string, Entry> entries_;  // by relative file path
    std::string open_;                      // the relative path of the episode open
    std::optional<StoryDownload> download_;
    std::vector<std::string> prefetching_;
    uint64_t downloads_ = 0;  // counts story downloads; a finished one's handlers do nothing
    std::string none_;
};

}  // namespace kavlo
