/*
 * Fetches episode files into the data folder and loads pictures into image slots. A file request
 * is cleaned, checked for climbing out, answered from disk when the stored file passes its check,
 * and otherwise joined to a running download or started as a new one. `fetching_` holds the
 * callers of each running download, and its entry must go when the download ends, or later
 * requests would wait on it forever. Pictures take a separate path: failed ones are remembered
 * with their slot, address and callback, so that a screen can ask for them again.
 */
#include "app/managers/StorageManager.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "app/util/Const.h"
#include "platform/docstore/CatalogueFields.h"
#include "platform/filestore/ContentHash.h"
#include "platform/filestore/DownloadResult.h"
#include "platform/filestore/FileStore.h"
#include "platform/log/Log.h"
#include "platform/scene/SceneObject.h"
#include "platform/services/AppServices.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/services/Platform.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"

namespace kavlo {

// Must run before StaysInside: removing a character can create a climb. If '|' were forbidden,
// ".|./x" would become "../x".
std::string StorageManager::CleanPath(const std::string& fileRelativePath) const {
    std::string cleaned = fileRelativePath;
    if (AppServices* app = services().app) {
        for (char forbidden : app->InvalidPathChars())
            cleaned.erase(std::remove(cleaned.begin(), cleaned.end(), forbidden), cleaned.end());
    }
    return cleaned;
}

// Counts folder depth segment by segment and fails as soon as it drops below zero, even if the
// path would come back later. "a/../b" goes 1, 0, 1 and passes; "a/../../b" goes 1, 0, -1 and is
// refused.
bool StorageManager::StaysInside(const std::string& cleanedPath) {
    if (cleanedPath.empty() || cleanedPath.front() == '/') return false;
    int depth = 0;
    size_t start = 0;
    while (start <= cleanedPath.size()) {
        size_t slash = cleanedPath.find('/', start);
        if (slash == std::string::npos) slash = cleanedPath.size();
        const std::string segment = cleanedPath.substr(start, slash - start);
        if (segment == "..") {
            if (--depth < 0) return false;
        } else if (!segment.empty() && segment != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    // Depth 0 means the data folder itself, as with "a/..", which cannot be a file.
    return depth > 0;
}

// A field of the wrong type or form counts as absent, not as a mismatch. A negative size leaves
// -1, and a hash that is not 64 lower-case hex digits leaves "", so one bad entry does not condemn
// a stored file.
EpisodeFileCheck EpisodeFileCheck::Of(const DocumentMap& episode) {
    EpisodeFileCheck check;
    if (episode.ContainsKey(CatalogueFields::Size)) {
        const Value& size = episode.At(CatalogueFields::Size);
        if (size.IsInteger() && size.AsInteger() >= 0) check.size = size.AsInteger();
    }
    if (episode.ContainsKey(CatalogueFields::Sha256)) {
        const Value& hash = episode.At(CatalogueFields::Sha256);
        if (hash.IsText() && hash.AsText().size() == 64 &&
            std::all_of(hash.AsText().begin(), hash.AsText().end(),
                        [](unsigned char c) { return std::isxdigit(c) && !std::isupper(c); }))
            check.sha256 = hash.AsText();
    }
    return check;
}

// Runs the cheap tests first: size, then the remembered result, and the full hash last. A file
// that cannot be examined or hashed counts as not matching.
bool StorageManager::Matches(const std::string& localPath, const FileCheck& check) {
    std::error_code ec;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(localPath, ec));
    if (ec || (check.size >= 0 && size != check.size)) return false;
    if (check.sha256.empty()) return true;
    const int64_t changed =
        std::filesystem::last_write_time(localPath, ec).time_since_epoch().count();
    if (ec) return false;
    auto known = verified_.find(localPath);
    if (known != verified_.end() && known->second == std::pair{size, changed}) return true;
    const std::optional<std::string> hash = Sha256OfFile(localPath);
    if (!hash || *hash != check.sha256) return false;
    // Recorded only after the hash agreed, so a file that failed is hashed again next time.
    verified_[localPath] = {size, changed};
    return true;
}

// Splits FetchFile's single end into two callbacks, an empty path meaning failure. No cancellation
// token is passed, so `onFailed` is not called with the empty text of a cancelled fetch.
void StorageManager::LoadFile(const std::string& fileRelativePath,
                              std::function<void(float)> onProgress,
                              std::function<void(const std::string&)> onFilePath,
                              std::function<void(const std::string&)> onFailed, FileCheck check) {
    FetchFile(
        fileRelativePath, std::move(onProgress),
        [onFilePath = std::move(onFilePath), onFailed = std::move(onFailed)](
            const std::string& localPath, const std::string& failure) {
            if (!localPath.empty()) {
                if (onFilePath) onFilePath(localPath);
            } else if (onFailed) {
                onFailed(failure);
            }
        },
        std::nullopt, std::move(check));
}

std::string StorageManager::ReaderWords(FileStoreError error) {
    switch (error) {
        case FileStoreError::ObjectNotFound:
            return "This episode is not on the server yet.";
        case FileStoreError::Network:
        case FileStoreError::Stalled:
        case FileStoreError::Truncated:
            return "Kavlo can't reach the server. Check your connection.";
        case FileStoreError::LocalIo:
            return "The episode could not be saved on this device. Free some space and try "
                   "again.";
        case FileStoreError::WrongContent:
        case FileStoreError::TooLarge:
            return "The file that arrived is not this episode.";
        default:
            return "The server could not send this episode.";
    }
}

void StorageManager::FetchFile(const std::string& fileRelativePath,
                               std::function<void(float)> onProgress, FetchDone onDone,
                               std::optional<CancellationToken> cancellation, FileCheck check) {
    // Holds `onDone` by reference, so it may be used only until `onDone` is moved into the list of
    // callers below.
    auto fail = [&onDone](const std::string& what) {
        if (onDone) onDone("", what);
    };
    AppServices* app = services().app;
    if (!app) return fail("This device's storage is not available.");
    const std::string cleaned = CleanPath(fileRelativePath);
    if (!StaysInside(cleaned)) {
        // A path from the catalogue must not reach outside the data folder.
        Log::Error("Refused to load {0}: the path leaves the data folder", cleaned);
        return fail("This episode's file cannot be kept on this device.");
    }
    const std::string localPath = app->PersistentDataPath() + "/" + cleaned;
    if (app->FileExists(localPath)) {
        // With an empty check, the file being there is enough.
        if (check.Empty() || Matches(localPath, check)) {
            if (onDone) onDone(localPath, "");
            return;
        }
        Log::Error(
            "The stored episode {0} does not match its catalogue entry; it is downloaded again",
            localPath);
        verified_.erase(localPath);
        app->DeleteFile(localPath);
    }
    // try_emplace adds an empty list only when no download of this path is running, and `first`
    // tells which case it was. The caller is listed before Download starts, because Download can
    // end before it returns and finish answers only listed callers.
    auto [joined, first] = fetching_.try_emplace(localPath);
    joined->second.push_back({std::move(onProgress), std::move(onDone), cancellation});
    if (!first) return;  // the download under way brings it
    Download(cleaned, localPath, std::move(cancellation), std::move(check));
}

// The token given here is the first caller's, and it alone can stop the transfer. A joined
// caller's token is looked at only when the download ends.
void StorageManager::Download(const std::string& cleaned, const std::string& localPath,
                              std::optional<CancellationToken> cancellation, FileCheck check) {
    AppServices* app = services().app;
    const std::string serverPath = DeploymentSettings::Of(context()).BucketPath() + "/" + cleaned;
    const std::string destination = (app->IsAndroid() ? "file:///" : "file://") + localPath;
    const std::string folder = std::filesystem::path(localPath).parent_path().string();
    if (!app->DirectoryExists(folder)) app->CreateDirectory(folder);
    Ref<StorageManager> self(this);
    // Every caller of this download, at its end (and the list is no longer open to joiners).
    const auto finish = [self, localPath, check](const std::string& path,
                                                 const std::string& failure, bool cancelled) {
        if (!self) return;
        auto it = self->fetching_.find(localPath);
        if (it == self->fetching_.end()) return;
        // The list is taken out and its entry erased before any callback runs. A callback may ask
        // for the same file again, which must start a new download and not join the ended one or
        // change the list being walked.
        std::vector<Fetcher> fetchers = std::move(it->second);
        self->fetching_.erase(it);
        // Say A started the download and cancelled it while B and C had joined. A gets "" and "",
        // B's FetchFile starts a new download, and C's joins B's. A caller whose own token is
        // cancelled gets the empty answer even if the download completed.
        for (Fetcher& f : fetchers) {
            // A caller that did not cancel gets the file all the same: it is fetched again.
            if (cancelled && !(f.cancellation && f.cancellation->IsCancelled()))
                self->FetchFile(self->RelativeOf(localPath), std::move(f.onProgress),
                                std::move(f.onDone), f.cancellation, check);
            else if (f.cancellation && f.cancellation->IsCancelled() && f.onDone)
                f.onDone("", "");
            else if (f.onDone)
                f.onDone(path, failure);
        }
    };

    FileStore* files = services().files;
    // Ends through finish like any other failure, so the entry made by FetchFile is removed and a
    // later request can try again.
    if (!files) {
        Log::Error("No file store is configured");
        Log::Info(serverPath);
        return finish("", "The server could not send this episode.", false);
    }
    files->DownloadToFile(
        serverPath, destination,
        [self, localPath](int64_t transferred, int64_t total) {
            // A negative total is the store's "not announced": no fraction exists for it. A
            // total of 0 is a size, and its non-finite fraction is passed on as it is.
            if (!self || total < 0) return;
            // Looked up at each report, since callers may have joined since the last one.
            auto it = self->fetching_.find(localPath);
            if (it == self->fetching_.end()) return;
            const float fraction = static_cast<float>(transferred) / static_cast<float>(total);
            // Walks a copy: a progress callback that fetches the same file would add to the list
            // and could invalidate the iteration.
            for (const Fetcher& f : std::vector<Fetcher>(it->second))
                if (f.onProgress) f.onProgress(fraction);
        },
        [self, serverPath, localPath, finish, check](const DownloadResult& result) {
            if (result.Cancelled()) {
                Log::Info("The download of {0} was cancelled", serverPath);
                return finish("", "", true);
            }
            if (!result.Completed()) {
                Log::Error(result.message);
                Log::Info(serverPath);
                return finish("", ReaderWords(result.error), false);
            }
            // Matches also records the verified size and change time, so opening the file later
            // need not hash it again.
            if (self && !check.Empty() && !self->Matches(localPath, check)) {
                Log::Error("The file downloaded from {0} does not match its catalogue entry",
                           serverPath);
                // Deleted before the callers hear of it; left in place, a later fetch with an
                // empty check would hand it out as the episode.
                if (AppServices* app = self->services().app) app->DeleteFile(localPath);
                return finish("", ReaderWords(FileStoreError::WrongContent), false);
            }
            finish(localPath, "", false);
        },
        std::move(cancellation));
}

// Undoes the join made in FetchFile, so that a restarted fetch can pass through the same checks
// again. A path that does not begin with the data folder comes back unchanged.
std::string StorageManager::RelativeOf(const std::string& localPath) const {
    const std::string base = services().app ? services().app->PersistentDataPath() + "/" : "";
    return localPath.rfind(base, 0) == 0 ? localPath.substr(base.size()) : localPath;
}

// Sizes the slot to cover its parent at the picture's own proportions: 800 by 600 gives a ratio of
// about 1.33. A texture height of 0 keeps the previous ratio and avoids a division by zero.
// `onLoaded` runs even when the image is gone.
void StorageManager::Finish(Image* image, const std::function<void()>& onLoaded) {
    if (image && image->IsAlive()) {
        if (auto* fitter = image->object().GetComponent<AspectRatioFitter>()) {
            fitter->aspectMode = AspectRatioFitter::AspectMode::EnvelopeParent;
            if (image->sprite && image->sprite->textureHeight != 0)
                fitter->aspectRatio = static_cast<float>(image->sprite->textureWidth) /
                                      static_cast<float>(image->sprite->textureHeight);
        }
    }
    if (onLoaded) onLoaded();
}

// Sorts the records first and loads afterwards, because a load that fails at once would add to
// `failedPictures_` while it was being walked. Records outside `under` stay for a later call.
void StorageManager::RetryFailedPictures(const SceneObject* under) {
    std::vector<FailedPicture> failed;
    std::vector<FailedPicture> kept;
    for (FailedPicture& picture : failedPictures_) {
        Image* slot = picture.slot.get();
        if (!slot || slot->sprite != errorSprite) continue;  // gone, or asked for since
        if (under && !slot->object().IsDescendantOf(*under))
            kept.push_back(std::move(picture));
        else
            failed.push_back(std::move(picture));
    }
    failedPictures_ = std::move(kept);
    ++failedPicturesChanges_;
    for (FailedPicture& picture : failed)
        LoadImage(picture.url, picture.slot.get(), std::move(picture.onLoaded));
}

// Unlike the retry, this counts only slots active in the scene, so a hidden failed picture does
// not make it true.
bool StorageManager::HasFailedPictures(const SceneObject& under) const {
    for (const FailedPicture& picture : failedPictures_) {
        const Image* slot = picture.slot.get();
        if (slot && slot->sprite == errorSprite && slot->object().activeInHierarchy() &&
            slot->object().IsDescendantOf(under))
            return true;
    }
    return false;
}

void StorageManager::LoadImage(const std::string& url, Image* image,
                               std::function<void()> onLoaded) {
    if (!InReview) {
        Ref<Image> slot(image);
        ImageLoader::Create(services().images)
            .SetURL(url)
            .SetImage(image)
            .SetLoadingPlaceholder(waitingSprite)
            .SetErrorPlaceholder(errorSprite)
            .SetFadeTime(0.4f)
            .SetCached(true)
            .SetEndAction([self = Ref<StorageManager>(this), slot, url, onLoaded] {
                Finish(slot.get(), onLoaded);
                // Failure is recognised by the sprite the slot ended with, so nothing is recorded
                // when no error sprite is wired. Finish has already run `onLoaded` by then, and it
                // is stored too, so a retry calls it once more.
                if (self && slot && self->errorSprite && slot->sprite == self->errorSprite) {
                    self->failedPictures_.push_back({slot, url, onLoaded});
                    ++self->failedPicturesChanges_;
                }
            })
            .Start();
        return;
    }
    // In review mode all of this happens at once: `onLoaded` runs before LoadImage returns.
    if (image) image->sprite = placeHolderImage;
    Finish(image, onLoaded);
}

}  // namespace kavlo
