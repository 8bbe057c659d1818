/*
 * Keeps an index of episode files in memory in step with the files on the device and with a JSON
 * text in the preferences, and trims the files to a size limit. The index is read on first need:
 * Find, Note and Evict each call Load before touching it. A story download is a chain: FetchNext
 * starts one fetch, whose completion calls FetchNext again, until FinishDownload ends it. A file
 * that was opened or fetched is recorded through Note, and Evict follows. Completions that arrive
 * late are recognised by the run number in downloads_.
 */
#include "app/managers/EpisodeShelf.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "app/classes/ReaderProfile.h"
#include "app/managers/AppManager.h"
#include "app/managers/StorageManager.h"
#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "app/util/Util.h"
#include "platform/log/Log.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/services/AppServices.h"
#include "platform/services/Platform.h"

namespace kavlo {

namespace {

// A missing key reads as an empty string, so callers treat an absent value and an empty one alike.
std::string Text(const DocumentMap& map, const char* key) {
    return map.ContainsKey(key) ? Convert::ToString(map.At(key)) : "";
}

// The cleaned relative path of an episode's file; "" when it has none that stays inside.
std::string FileOf(const StorageManager& storage, const DocumentMap& episode) {
    const std::string cleaned = storage.CleanPath(Text(episode, Const::FileName));
    return StorageManager::StaysInside(cleaned) ? cleaned : "";
}

std::string LocalOf(const AppServices* app, const std::string& file) {
    return app ? app->PersistentDataPath() + "/" + file : "";
}

}  // namespace

const PlatformServices& EpisodeShelf::services() const { return storage_.services(); }

bool EpisodeShelf::IsOnDevice(const DocumentMap& episode) const {
    const std::string file = FileOf(storage_, episode);
    const AppServices* app = services().app;
    // The empty check comes first because LocalOf would turn an empty path into the data folder
    // itself.
    return !file.empty() && app && app->FileExists(LocalOf(app, file));
}

// Gives the cap in bytes. A negative preference counts as 0, which leaves room for no evictable
// file. The value is widened to 64 bits before multiplying, since 2048 MB would already overflow
// 32 bits; the default 500 gives 524288000.
int64_t EpisodeShelf::CapBytes() const {
    const int32_t megabytes =
        services().prefs ? services().prefs->GetInt(CapKey, DefaultCapMB) : DefaultCapMB;
    return static_cast<int64_t>(std::max(megabytes, 0)) * 1024 * 1024;
}

void EpisodeShelf::Load() {
    if (loaded_) return;
    // Set before reading, so the index is read once per shelf even when the stored text turns out
    // unreadable.
    loaded_ = true;
    // The stored index goes first: AddUnknownFiles skips files that already have an entry, so
    // their pinned mark and last-opened time survive.
    ReadIndex();
    AddUnknownFiles();
}

// Episode files in the folder that the index does not know (kept by an earlier version, or
// left by a crash between the download and the index's save) count against the cap too: they
// join as fetched ahead, never opened, the first to go.
void EpisodeShelf::AddUnknownFiles() {
    AppServices* app = services().app;
    if (!app || app->PersistentDataPath().empty()) return;
    const std::filesystem::path root = app->PersistentDataPath();
    std::error_code ec;
    size_t added = 0;
    // A missing folder sets the error code at construction and the loop ends without a pass; the
    // error-code overloads keep the walk from throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(root / "episodes", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        const std::string name = path.filename().string();
        if (!it->is_regular_file(ec) || name.starts_with(".") || !name.ends_with(".pdf")) continue;
        // The key must have the form of the cleaned paths used elsewhere, relative to the data
        // folder and with forward slashes, or the same file would get two entries.
        const std::string file = std::filesystem::relative(path, root, ec).generic_string();
        if (ec || entries_.count(file)) continue;
        const std::filesystem::path folder = path.parent_path().filename();
        // The name of the enclosing folder is taken as the story: "episodes/s1/a.pdf" joins under
        // story "s1" with no episode id. Note fills in the real identifiers once the episode is
        // opened or fetched.
        entries_[file] = Entry{folder.string(), "", false, Timestamp{}};
        ++added;
    }
    if (added == 0) return;
    Log::Info("{0} episode files on the device were not in the offline index; they count now",
              added);
    Save();
}

void EpisodeShelf::ReadIndex() {
    const std::string text = services().prefs ? services().prefs->GetString(IndexKey, "") : "";
    if (text.empty()) return;
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    // Nothing is lost on the device here: AddUnknownFiles runs next and lists the PDF files again,
    // though without their pinned marks.
    if (doc.HasParseError() || !doc.IsObject()) {
        Log::Error("The index of the episodes kept offline could not be read; it starts again");
        return;
    }
    for (const auto& m : doc.GetObject()) {
        const auto& v = m.value;
        // Each value must be the five-element array that Save writes: story, episode, pinned,
        // seconds, nanoseconds. An entry of another shape is skipped alone and the rest are still
        // read.
        if (!v.IsArray() || v.Size() != 5 || !v[0].IsString() || !v[1].IsString() ||
            !v[2].IsBool() || !v[3].IsInt64() || !v[4].IsInt())
            continue;
        entries_[std::string(m.name.GetString(), m.name.GetStringLength())] =
            Entry{v[0].GetString(), v[1].GetString(), v[2].GetBool(),
                  Timestamp{v[3].GetInt64(), v[4].GetInt()}};
    }
}

// Writes the whole index anew, one member per file, for example "episodes/s1/a.pdf":
// ["s1","e1",true,1700000000,0]. The order of the elements must match the checks in ReadIndex.
// Without a preference store the index lasts only as long as this object.
void EpisodeShelf::Save() const {
    if (!services().prefs) return;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    for (const auto& [file, e] : entries_) {
        w.Key(file.data(), static_cast<rapidjson::SizeType>(file.size()));
        w.StartArray();
        w.String(e.story.data(), static_cast<rapidjson::SizeType>(e.story.size()));
        w.String(e.episode.data(), static_cast<rapidjson::SizeType>(e.episode.size()));
        w.Bool(e.pinned);
        w.Int64(e.lastRead.seconds);
        w.Int(e.lastRead.nanos);
        w.EndArray();
    }
    w.EndObject();
    services().prefs->SetString(IndexKey, std::string(buffer.GetString(), buffer.GetSize()));
}

// Returns a copy, so the caller's entry stays valid when a later Evict removes the original.
std::optional<EpisodeShelf::Entry> EpisodeShelf::Find(const std::string& file) {
    Load();
    auto it = entries_.find(file);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

// Creates or updates the entry of a file and saves at once.
void EpisodeShelf::Note(const std::string& file, const std::string& story,
                        const std::string& episode, bool pinned) {
    Load();
    Entry& entry = entries_[file];
    entry.story = story;
    entry.episode = episode;
    // The mark is only ever raised here: opening or prefetching passes false and must not undo a
    // download made on purpose.
    entry.pinned = entry.pinned || pinned;
    entry.lastRead = Timestamp::Now();
    Save();
}

void EpisodeShelf::Opened(const std::string& storyId, const DocumentMap& episode) {
    const std::string file = FileOf(storage_, episode);
    if (file.empty()) return;
    // Set before Evict runs, so that the cap cannot remove the file just being opened, even a
    // finished one.
    open_ = file;
    Note(file, storyId, Text(episode, Const::ID), false);
    Evict();
}

void EpisodeShelf::DownloadStory(const DocumentMap& story, RowProgress onProgress,
                                 std::function<void(bool)> onDone) {
    const std::string storyId = Text(story, Const::ID);
    // The callbacks of this second request are dropped; the running download keeps reporting to
    // the first ones.
    if (download_ && download_->story == storyId) return;
    // Must come before download_ is replaced, so the earlier request still gets its onDone(false).
    if (download_) CancelStoryDownload();
    StoryDownload download;
    download.story = storyId;
    // A story without an episode list leaves the list empty, and FetchNext then finishes at once
    // with true.
    if (story.ContainsKey(Const::Episodes))
        download.episodes = Util::ToDictionaryList(story.At(Const::Episodes));
    download.onProgress = std::move(onProgress);
    download.onDone = std::move(onDone);
    download_ = std::move(download);
    ++downloads_;
    FetchNext();
}

// Needs a running download_. Passes over episodes that need no fetch, starts one fetch for the
// next that does, and returns; the completion resumes at the following index. With episode 0 on
// the device, 1 without a file and 2 to fetch, it reports (0, 1), clears allOk, fetches index 2
// and at the end finishes with false.
void EpisodeShelf::FetchNext() {
    StoryDownload& d = *download_;
    while (d.next < d.episodes.size()) {
        const size_t index = d.next;
        const DocumentMap& episode = d.episodes[index];
        const std::string file = FileOf(storage_, episode);
        if (file.empty()) {
            Log::Error("Episode {0} of story {1} has no file to download", Text(episode, Const::ID),
                       d.story);
            d.allOk = false;
            ++d.next;
            continue;
        }
        if (IsOnDevice(episode)) {
            // A file that was prefetched or opened earlier becomes pinned now, since the whole
            // story was asked for.
            Note(file, d.story, Text(episode, Const::ID), true);
            if (d.onProgress) d.onProgress(index, 1);
            ++d.next;
            continue;
        }
        Ref<StorageManager> self(&storage_);
        // The handlers compare this number with downloads_, which changes when a download starts
        // or finishes, so a late answer cannot touch a newer download.
        const uint64_t run = downloads_;
        storage_.FetchFile(
            file,
            [self, run, index](float fraction) {
                if (!self || self->shelf.downloads_ != run || !self->shelf.download_) return;
                if (auto& progress = self->shelf.download_->onProgress) progress(index, fraction);
            },
            [self, run, index, file](const std::string& localPath, const std::string&) {
                if (!self || self->shelf.downloads_ != run || !self->shelf.download_) return;
                EpisodeShelf& shelf = self->shelf;
                StoryDownload& current = *shelf.download_;
                // Checked before the result is used, so an episode whose fetch ends after
                // cancellation is not pinned.
                if (current.token.IsCancelled()) return shelf.FinishDownload(false);
                if (localPath.empty()) {
                    // One failed episode does not stop the chain; it only turns the final answer
                    // to false.
                    current.allOk = false;
                } else {
                    shelf.Note(file, current.story, Text(current.episodes[index], Const::ID), true);
                    if (current.onProgress) current.onProgress(index, 1);
                }
                ++current.next;
                shelf.FetchNext();
            },
            d.token, StorageManager::FileCheck::Of(episode));
        return;
    }
    FinishDownload(d.allOk);
}

void EpisodeShelf::CancelStoryDownload() {
    if (!download_) return;
    download_->token.Cancel();
    // The file store's end of the running download comes later and is no longer listened to.
    FinishDownload(false);
}

void EpisodeShelf::FinishDownload(bool completed) {
    if (!download_) return;
    // Taken out before the reset destroys it. Because download_ is already empty when onDone runs,
    // the callback may start another download.
    std::function<void(bool)> onDone = std::move(download_->onDone);
    download_.reset();
    ++downloads_;
    // The cap is applied once at the end of the story, not after each episode, and before the
    // caller is told.
    Evict();
    if (onDone) onDone(completed);
}

void EpisodeShelf::Prefetch(const std::string& storyId, const DocumentMap& episode) {
    const std::string file = FileOf(storage_, episode);
    if (file.empty() || IsOnDevice(episode) ||
        std::find(prefetching_.begin(), prefetching_.end(), file) != prefetching_.end())
        return;
    // Listed until its completion, so repeated calls for the same file start one fetch.
    prefetching_.push_back(file);
    Ref<StorageManager> self(&storage_);
    const std::string episodeId = Text(episode, Const::ID);
    storage_.FetchFile(
        file, nullptr,
        [self, file, storyId, episodeId](const std::string& localPath, const std::string&) {
            if (!self) return;
            EpisodeShelf& shelf = self->shelf;
            auto& list = shelf.prefetching_;
            // Removed before the result is looked at, so a failed prefetch can be tried again.
            list.erase(std::remove(list.begin(), list.end(), file), list.end());
            if (localPath.empty()) return;
            shelf.Note(file, storyId, episodeId, false);
            shelf.Evict();
        },
        std::nullopt, StorageManager::FileCheck::Of(episode));
}

// Sets rank when it returns true, and lower ranks go first. Progress 0.995 gives rank 0, 0 gives
// rank 1, and 0.5 keeps the file.
bool EpisodeShelf::Evictable(const std::string& file, const Entry& entry, int& rank) const {
    if (entry.pinned || file == open_) return false;
    // A profile still being read at start-up is waited for (Current): an episode in progress must
    // not look never started.
    const float progress = ReaderProfile::Of(storage_.context())
                               .Current()
                               .GetEpisodeProgress(entry.story, entry.episode);
    if (progress > 0.99f) {
        rank = 0;  // finished
        return true;
    }
    if (progress <= 0) {
        rank = 1;  // fetched ahead, never started
        return true;
    }
    return false;  // in progress
}

std::vector<std::string> EpisodeShelf::Evict() {
    Load();
    AppServices* app = services().app;
    std::vector<std::string> removed;
    if (!app) return removed;
    int64_t total = 0;
    std::map<std::string, int64_t> sizes;
    bool changed = false;
    // Measures the files afresh instead of storing sizes in the index. A negative size means the
    // file is not there, so its entry goes too.
    for (auto it = entries_.begin(); it != entries_.end();) {
        const int64_t size = app->FileSize(LocalOf(app, it->first));
        if (size < 0) {
            it = entries_.erase(it);  // removed by something else
            changed = true;
            continue;
        }
        sizes[it->first] = size;
        total += size;
        ++it;
    }
    const int64_t cap = CapBytes();
    if (total > cap) {
        std::vector<std::tuple<int, Timestamp, std::string>> candidates;
        for (const auto& [file, entry] : entries_) {
            int rank = 0;
            if (Evictable(file, entry, rank)) candidates.emplace_back(rank, entry.lastRead, file);
        }
        // Tuples compare by rank, then last-opened time, then path, so the oldest finished episode
        // leads.
        std::sort(candidates.begin(), candidates.end());
        for (const auto& [rank, time, file] : candidates) {
            // Stops as soon as the total fits. With a cap of 500 MB, 620 MB in total and
            // candidates of 80, 70 and 60 MB, the first two go (540, then 470) and the third
            // stays. If the candidates run out first, the total stays above the cap.
            if (total <= cap) break;
            // A file that could not be deleted keeps its entry and its share of the total, and the
            // next candidate is tried.
            if (!app->DeleteFile(LocalOf(app, file))) continue;
            Log::Info("Removed the episode file {0} to stay within the storage cap", file);
            total -= sizes[file];
            entries_.erase(file);
            removed.push_back(file);
            changed = true;
        }
    }
    if (changed) Save();
    return removed;
}

}  // namespace kavlo
