/*
 * Brings pictures into memory by URL, decoding on workers and answering on the main thread. Fetch
 * settles refused URLs and memory cache hits at once; otherwise it files the handler under the URL
 * and starts one job for it. For a remote picture the job tries the disk file if caching is on,
 * then HTTP on the worker or the file store by way of the main thread. Results come back through
 * Finish, which fills the memory cache and calls the waiting handlers. Jobs share ownership of the
 * Core, so a late one still finds its state after the downloader is gone.
 */
#include "platform/images/CachingImageDownloader.h"

#include <openssl/evp.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/filestore/FileStore.h"
#include "platform/filestore/FileStoreUrls.h"
#include "platform/images/MemoryPictureCache.h"
#include "platform/services/Configuration.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {
namespace fs = std::filesystem;

struct CachingImageDownloader::Core {
    // The memory cache takes its budget from the member, since `o` has been moved from by then.
    // Members are initialised in declaration order, so `options` must stay declared before
    // `memory`.
    Core(TaskSystem& t, FileStore* b, Options o)
        : tasks(t), bucket(b), options(std::move(o)), memory(options.memoryCacheBytes) {}

    struct Pending {
        std::vector<Handler> handlers;
        bool useCache = true;
    };

    // Read by workers; set before any job starts.
    TaskSystem& tasks;
    // May be null. Needs to outlive the downloader but not this Core, so it is used only after
    // `alive` was found true on the main thread.
    FileStore* bucket;
    const Options options;
    CancellationToken cancel;
    // Main thread only.
    bool alive = true;
    MemoryPictureCache memory;
    // An entry lives from the Fetch that starts a job until Finish takes it out; while it is
    // there, further requests for the URL join it instead of starting another job.
    std::unordered_map<std::string, Pending> pending;
};

namespace {
using Core = CachingImageDownloader::Core;

PictureResult Failure(ImageError error, std::string message) {
    PictureResult result;
    result.error = error;
    result.message = std::move(message);
    return result;
}

// Gives each uncached download its own file, such as ".<name>.uncached-0", then "-1", so that two
// of them never write to the same one in this process. The leading dot and the suffix keep it
// apart from cache files, whose names are 64 hex digits. Atomic because workers call this
// concurrently.
fs::path UncachedTarget(const Core& core, const std::string& name) {
    static std::atomic<uint64_t> counter{0};
    return core.options.cacheFolder /
           ("." + name + ".uncached-" + std::to_string(counter.fetch_add(1)));
}

}  // namespace

// Main thread: hands the result to every request of the URL.
static void Finish(const std::shared_ptr<Core>& core, const std::string& url,
                   PictureResult result) {
    if (!core->alive) return;
    auto it = core->pending.find(url);
    if (it == core->pending.end()) return;
    // The entry is taken out before any handler runs: a handler may call Fetch again, which can
    // change the map, and a new request for this URL must start afresh rather than join a finished
    // one.
    Core::Pending pending = std::move(it->second);
    core->pending.erase(it);
    // Stored ahead of the handlers, so a handler that fetches the same URL again can be answered
    // from memory.
    if (result.Ok() && pending.useCache) core->memory.Put(url, result.texture);
    for (auto& handler : pending.handlers)
        if (handler) handler(result);
}

static void PostFinish(const std::shared_ptr<Core>& core, const std::string& url,
                       PictureResult result) {
    // The closure is mutable because a const captured result could only be copied, not moved, into
    // Finish.
    core->tasks.PostToMain([core, url, result = std::move(result)]() mutable {
        Finish(core, url, std::move(result));
    });
}

// Worker: decodes a downloaded file, keeps it only when it is cached and decodes.
static void DecodeFileAndFinish(const std::shared_ptr<Core>& core, const std::string& url,
                                const fs::path& file, bool keep) {
    PictureResult result = PictureDecoder::DecodeFile(file, core->options.limits);
    if (result.error == ImageError::DownloadFailed)
        result.message = "The picture at " + url + " cannot be read back from " + file.string();
    else if (!result.Ok())
        result.message = "The picture at " + url + " cannot be used: " + result.message;
    std::error_code ec;
    // The decoded pixels are already in memory, so the file can go before the result is posted.
    // With the error code overload a failed removal does not throw and leaves the result as it is.
    if (!keep || !result.Ok()) fs::remove(file, ec);
    PostFinish(core, url, std::move(result));
}

// Main thread: a "gs://" picture goes through the file store.
static void StartBucketDownload(const std::shared_ptr<Core>& core, const std::string& url,
                                const fs::path& target, bool keep) {
    // The downloader may have been destroyed between the worker's post and this call, and the file
    // store with it.
    if (!core->alive) return;
    if (!core->bucket) {
        Finish(core, url,
               Failure(ImageError::DownloadFailed, "No file store serves the picture at " + url));
        return;
    }
    core->bucket->DownloadToFile(
        url, "file://" + target.string(), nullptr,
        [core, url, target, keep](const DownloadResult& download) {
            // Reads `alive` and may call Finish, both bound to the main thread, so the completion
            // handler has to run there.
            if (!core->alive) return;
            if (!download.Completed()) {
                Finish(core, url, Failure(ImageError::DownloadFailed, download.message));
                return;
            }
            // Reading and decoding a file would hold up the main thread, so that part goes back to
            // a worker.
            core->tasks.RunInBackground(
                [core, url, target, keep] { DecodeFileAndFinish(core, url, target, keep); });
        },
        core->cancel);
}

// The file of a "kavlo-opened:" URL: a name of 64 lower-case hex digits and ".png", ".jpg" or
// ".jpeg" in the opened pictures' folder; none for anything else (a path, "..", another name).
static std::optional<fs::path> OpenedPictureFile(const Core& core, const std::string& url) {
    if (core.options.openedPictures.empty()) return std::nullopt;
    const std::string name = url.substr(url.find(':') + 1);
    const size_t dot = name.find('.');
    // The first dot must sit right behind 64 characters, and the loop admits only hex digits among
    // them, so no separator or ".." can get into the path. A second dot lands in the ending:
    // ".png.jpg" matches none of the three.
    if (dot != 64) return std::nullopt;
    for (size_t i = 0; i < dot; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return std::nullopt;
    const std::string ending = name.substr(dot);
    if (ending != ".png" && ending != ".jpg" && ending != ".jpeg") return std::nullopt;
    return core.options.openedPictures / name;
}

// Worker: a picture of the app's own folder, decoded where it lies (never removed).
static void LoadOpened(const std::shared_ptr<Core>& core, const std::string& url) {
    const auto file = OpenedPictureFile(*core, url);
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link under a valid name is refused, as
    // are a folder and a missing file.
    if (!file || !fs::is_regular_file(fs::symlink_status(*file, ec))) {
        PostFinish(core, url,
                   Failure(ImageError::DownloadFailed, "No picture of the app's is at " + url));
        return;
    }
    PictureResult result = PictureDecoder::DecodeFile(*file, core->options.limits);
    if (!result.Ok())
        result.message = "The picture at " + url + " cannot be used: " + result.message;
    PostFinish(core, url, std::move(result));
}

// Worker: the disk cache first, then the download.
static void Load(const std::shared_ptr<Core>& core, const std::string& url, bool useCache) {
    const std::string name = CachingImageDownloader::CacheNameOf(url);
    const fs::path cached = core->options.cacheFolder / name;
    if (useCache) {
        std::error_code ec;
        // An error while looking counts as absent and leads to a download.
        if (fs::exists(cached, ec)) {
            PictureResult result = PictureDecoder::DecodeFile(cached, core->options.limits);
            if (result.Ok()) {
                PostFinish(core, url, std::move(result));
                return;
            }
            fs::remove(cached, ec);  // damaged: fetch it again
        }
    }
    // An uncached request gets a file of its own, so it neither overwrites nor removes the cached
    // one.
    const fs::path target = useCache ? cached : UncachedTarget(*core, name);
    // Back to the main thread, since StartBucketDownload reads `alive` and may call Finish
    // directly.
    if (UrlScheme(url) == "gs") {
        core->tasks.PostToMain(
            [core, url, target, useCache] { StartBucketDownload(core, url, target, useCache); });
        return;
    }
    // A body longer than a picture file may be is cut off as it arrives, never kept.
    HttpTransfer::Options options = core->options.transfer;
    // A transfer limit of 0 gives way to the decoder's file limit, 16 MiB by default; any other
    // value set for transfers stands.
    if (options.maxBytes == 0) options.maxBytes = core->options.limits.maxFileBytes;
    const HttpTransfer::Result transfer =
        HttpTransfer::Download(url, target, options, nullptr, core->cancel);
    if (!transfer.Ok()) {
        PostFinish(core, url,
                   Failure(ImageError::DownloadFailed,
                           "Download of " + url + " failed: " + transfer.message));
        return;
    }
    DecodeFileAndFinish(core, url, target, useCache);
}

// Each default is the value already in Options, so a missing key changes nothing. `openedPictures`
// is not read from the configuration: the caller has to set it, or every "kavlo-opened:" URL is
// refused.
CachingImageDownloader::Options CachingImageDownloader::OptionsFromConfiguration(
    const Configuration& config, const fs::path& cacheFolder) {
    Options options;
    options.cacheFolder = config.GetString("images.cacheDir", cacheFolder.string());
    options.memoryCacheBytes = static_cast<size_t>(
        config.GetWholeNumber("images.memoryCacheBytes",
                              static_cast<int64_t>(options.memoryCacheBytes), 0, int64_t{1} << 40));
    options.limits.maxFileBytes =
        config.GetWholeNumber("images.maxBytes", options.limits.maxFileBytes, 1, int64_t{1} << 32);
    options.transfer = HttpTransfer::OptionsFromConfiguration(config);
    options.transfer.durable = false;  // a lost cache file is only downloaded again
    return options;
}

CachingImageDownloader::CachingImageDownloader(TaskSystem& tasks, FileStore* bucket,
                                               Options options)
    : core_(std::make_shared<Core>(tasks, bucket, std::move(options))) {
    std::error_code ec;
    fs::create_directories(core_->options.cacheFolder, ec);  // a failure shows on each download
}

CachingImageDownloader::~CachingImageDownloader() {
    // Cleared before the cancellation, so that any completion arriving from then on finds it false
    // and calls no handler.
    core_->alive = false;
    core_->cancel.Cancel();
    core_->pending.clear();
}

std::string CachingImageDownloader::CacheNameOf(const std::string& url) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(url.data(), url.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string name;
    for (unsigned int i = 0; i < length; ++i) {
        // High half of the byte first: 0xA7 becomes "a7". The 32 bytes of a SHA-256 give 64
        // characters.
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 0xF];
    }
    return name;
}

fs::path CachingImageDownloader::CacheFileOf(const std::string& url) const {
    return core_->options.cacheFolder / CacheNameOf(url);
}

void CachingImageDownloader::Fetch(const std::string& url, Handler onDone, FetchOptions options) {
    // Captures by reference, which holds because it is used only before `onDone` is moved into the
    // pending entry below.
    auto answer = [&](PictureResult result) {
        if (onDone) onDone(result);
    };
    if (url.empty()) return answer(Failure(ImageError::EmptyUrl, "The picture URL is empty"));
    const std::string scheme = UrlScheme(url);
    const bool opened = scheme == kOpenedScheme;
    if (scheme != "http" && scheme != "https" && scheme != "gs" && !opened)
        return answer(Failure(ImageError::UnsupportedScheme,
                              "The picture URL " + url + " is not an http, https or gs URL"));
    if (opened && !OpenedPictureFile(*core_, url))
        return answer(Failure(ImageError::UnsupportedScheme,
                              "The picture URL " + url + " names no picture of the app's"));
    if (options.useCache) {
        if (TextureRef texture = core_->memory.Find(url)) {
            PictureResult result;
            result.texture = std::move(texture);
            return answer(std::move(result));
        }
    }
    auto [it, fresh] = core_->pending.try_emplace(url);
    it->second.handlers.push_back(std::move(onDone));
    // The job under way will answer this handler too; the `useCache` of the request that started
    // it stays in force for all who join.
    if (!fresh) return;
    it->second.useCache = options.useCache;
    if (opened) {
        core_->tasks.RunInBackground([core = core_, url] { LoadOpened(core, url); });
        return;
    }
    // Captures the Core and copies of the values, not `this`, as the job may outlast the
    // downloader.
    core_->tasks.RunInBackground(
        [core = core_, url, useCache = options.useCache] { Load(core, url, useCache); });
}

}  // namespace kavlo
