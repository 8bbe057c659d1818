#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/managers/EpisodeShelf.h"
#include "app/util/SingeltonBase.h"
#include "platform/docstore/Value.h"
#include "platform/filestore/CancellationToken.h"
#include "platform/filestore/DownloadResult.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Sprite.h"

namespace kavlo {

class Image;
class SceneObject;

// What an episode entry says its file holds ("size" in bytes, "sha256" in lower-case hex,
// written by the publishing tool); either may be absent, and an entry with neither keeps the
// PDF check alone.
struct EpisodeFileCheck {
    int64_t size = -1;
    std::string sha256;
    bool Empty() const { return size < 0 && sha256.empty(); }
    static EpisodeFileCheck Of(const DocumentMap& episode);
};

// Brings remote content onto the device: episode files into the persistent data folder (once;
// a file already there is handed back at once), and pictures into image slots through the image
// downloader with loading and error placeholders and a fade-in. In review mode no picture is
// downloaded and every slot shows one placeholder.
class StorageManager : public SingeltonBase<StorageManager> {
  public:
    // Scene wiring.
    SpritePtr waitingSprite;
    SpritePtr errorSprite;
    SpritePtr placeHolderImage;

    static inline bool InReview = false;

    // The episodes kept on the device for reading offline: whole stories, the next episode
    // fetched ahead, and the storage cap.
    EpisodeShelf shelf{*this};

    // Replaces the base creation step: nothing to set up.
    void Awake() override {}

    // `onFilePath` gets the local path once the file is present (before LoadFile returns when it
    // already is) or downloaded; not at all when the download fails (an error line with the
    // download's message, then a line with the server path). `onProgress` gets bytes so far over
    // the total, in single precision, for each report of the file store while the total is known
    // (a total of 0 gives a non-finite value, passed on as it is); the last is 1. A relative path
    // that is absolute or climbs out of the data folder is refused with an error line.
    // `onFailed`, when given, gets what failed in the reader's words (ReaderWords; the
    // download's own message goes to the log) each time `onFilePath` will not be called.
    using FileCheck = EpisodeFileCheck;
    // With a check, a file on the device that does not match it (damaged, or an older printing)
    // is removed and downloaded again, and a download that does not match it fails with
    // WrongContent's words (and leaves nothing).
    void LoadFile(const std::string& fileRelativePath, std::function<void(float)> onProgress,
                  std::function<void(const std::string&)> onFilePath,
                  std::function<void(const std::string&)> onFailed = nullptr, FileCheck check = {});
    // LoadFile's steps with a way to stop the download and an end that always comes: `onDone`
    // gets the local path and "", or "" and what failed in the reader's words when the path is
    // refused or the download fails (logged as LoadFile logs it), or "" and "" when it was
    // cancelled (an information line). A cancelled download leaves nothing at the local path.
    // One file is downloaded once at a time: a fetch of a file whose download is under way (an
    // opening that meets the fetch-ahead) joins it and gets its progress and its end; when the
    // download is cancelled by its own caller, the callers that joined it start it again.
    using FetchDone = std::function<void(const std::string& localPath, const std::string& failure)>;
    void FetchFile(const std::string& fileRelativePath, std::function<void(float)> onProgress,
                   FetchDone onDone, std::optional<CancellationToken> cancellation = std::nullopt,
                   FileCheck check = {});
    void LoadImage(const std::string& url, Image* image, std::function<void()> onLoaded = nullptr);
    // Asks again for every picture whose slot still shows the error placeholder: all of them,
    // or only those under `under` (a screen opened again). Nothing is retried by itself.
    void RetryFailedPictures(const SceneObject* under = nullptr);
    // Whether a picture under `under` still shows the error placeholder.
    bool HasFailedPictures(const SceneObject& under) const;
    // Counts the failures noted and the retries made, so a screen knows when to look again.
    uint64_t failedPicturesChanges() const { return failedPicturesChanges_; }

    // A failed download in words a reader understands, without addresses or codes.
    static std::string ReaderWords(FileStoreError error);

    // The relative path with every character the platform forbids in paths removed.
    std::string CleanPath(const std::string& fileRelativePath) const;
    // Whether the cleaned relative path stays inside the data folder.
    static bool StaysInside(const std::string& cleanedPath);

  private:
    static void Finish(Image* image, const std::function<void()>& onLoaded);

    struct Fetcher {
        std::function<void(float)> onProgress;
        FetchDone onDone;
        std::optional<CancellationToken> cancellation;
    };
    // The callers of each download under way, by local path.
    std::map<std::string, std::vector<Fetcher>> fetching_;
    void Download(const std::string& cleanedPath, const std::string& localPath,
                  std::optional<CancellationToken> cancellation, FileCheck check);
    // Whether the file matches `check`; a file hashed once is not hashed again while its size
    // and change time stay as they were.
    bool Matches(const std::string& localPath, const FileCheck& check);
    std::map<std::string, std::pair<int64_t, int64_t>> verified_;  // path -> (size, mtime ns)
    std::string RelativeOf(const std::string& localPath) const;

    struct FailedPicture {
        Ref<Image> slot;
        std::string url;
        std::function<void()> onLoaded;
    };
    std::vector<FailedPicture> failedPictures_;
    uint64_t failedPicturesChanges_ = 0;
};

}  // namespace kavlo
