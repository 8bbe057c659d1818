/*
 * Maps PDF files to story episodes in both directions, by the hash of their bytes and by story and
 * episode id. Rebuild reads the stories from the database, gathers the facts of each file and
 * fills new maps aside, then swaps them in under a short lock. Lookups read those maps and wait
 * briefly if there has been no build yet. A missed document id is remembered, and Stale uses it
 * together with the generation to tell the caller when to rebuild.
 */
#include "server/kosync/EpisodeIndex.h"

#include "platform/docstore/TypedJson.h"
#include "platform/log/Log.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"
#include "server/PgConnection.h"
#include "server/kosync/PartialMd5.h"

namespace kavlo {
namespace fs = std::filesystem;
namespace {

// A relative path that stays inside the folder: no "..", no root, no empty name.
bool InsideFolder(const fs::path& relative) {
    // On Windows "C:a.pdf" is not absolute yet names a drive, so the root name is tested as well.
    if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return false;
    for (const auto& part : relative)
        if (part == "..") return false;
    return true;
}

// The separator keeps pairs apart that would otherwise join to the same text, such as "a" with
// "bc" and "ab" with "c".
std::string EpisodeKey(const std::string& story, const std::string& episode) {
    return story + "\n" + episode;
}

}  // namespace

EpisodeIndex::EpisodeIndex(fs::path folder, std::chrono::seconds missRefresh)
    : folder_(std::move(folder)), missRefresh_(missRefresh) {
    // Without a folder pdf_ stays null; Rebuild returns early in that case, so Facts never reaches
    // it.
    if (!folder_.empty()) pdf_ = std::make_unique<PdfEngine>(PdfEngine::Options{4u << 20, 1});
}

// Defined here because the header only declares PdfEngine, and unique_ptr needs the complete type
// to delete it.
EpisodeIndex::~EpisodeIndex() = default;

void EpisodeIndex::WaitForFirstBuild(std::unique_lock<std::mutex>& lock) {
    builtOnce_.wait_for(lock, std::chrono::seconds(2), [this] { return built_; });
}

std::optional<EpisodeIndex::Episode> EpisodeIndex::Find(const std::string& documentId) {
    if (!Enabled()) return std::nullopt;
    std::unique_lock lock(mutex_);
    WaitForFirstBuild(lock);
    auto it = byDocument_.find(documentId);
    if (it == byDocument_.end()) {
        // Lets Stale ask for a rebuild before the generation moves. FindEpisode does not set this,
        // so an unknown episode id brings no rebuild forward.
        missed_ = true;
        return std::nullopt;
    }
    return it->second;
}

std::optional<EpisodeIndex::Episode> EpisodeIndex::FindEpisode(const std::string& storyId,
                                                               const std::string& episodeId) {
    if (!Enabled()) return std::nullopt;
    std::unique_lock lock(mutex_);
    WaitForFirstBuild(lock);
    auto it = byEpisode_.find(EpisodeKey(storyId, episodeId));
    if (it == byEpisode_.end()) return std::nullopt;
    return it->second;
}

bool EpisodeIndex::Stale(uint64_t generation) const {
    if (!Enabled()) return false;
    std::lock_guard lock(mutex_);
    // A first build or another generation is due at once, a miss only when the build is old
    // enough: with a refresh of 10 seconds, a miss 3 seconds after a build makes the next one due
    // 7 seconds later.
    return !built_ || generation != generation_ ||
           (missed_ && std::chrono::steady_clock::now() - builtAt_ >= missRefresh_);
}

void EpisodeIndex::Rebuild(PgConnection& db, uint64_t generation) {
    if (!Enabled()) return;
    // Held for the whole build and also what guards files_. mutex_ is taken only for the swap at
    // the end, so slow file reads do not hold up lookups. If the query throws, the previous index
    // and its generation stay as they were.
    std::lock_guard building(rebuilding_);
    std::vector<std::pair<std::string, std::string>> stories;
    {
        auto rows = db.Exec(
            "SELECT id, body FROM kavlo_documents WHERE collection = 'stories' ORDER BY seq");
        for (int i = 0; i < rows.Count(); ++i)
            stories.emplace_back(std::string(rows.Text(i, 0)), std::string(rows.Text(i, 1)));
    }
    std::unordered_map<std::string, Episode> byDocument, byEpisode;
    std::unordered_map<std::string, FileFacts> files;
    for (const auto& [storyId, body] : stories) {
        DocumentMap story;
        try {
            story = TypedJson::Parse(body);
        } catch (const ConversionError& e) {
            Log::Error("Story {0} cannot be read for its episode files: {1}", storyId, e.what());
            continue;
        }
        if (!story.ContainsKey("episodes") || !story.At("episodes").IsList()) continue;
        for (const Value& entry : story.At("episodes").AsList()) {
            if (!entry.IsMap()) continue;
            const DocumentMap& map = entry.AsMap();
            if (!map.ContainsKey("id") || !map.At("id").IsText() || !map.ContainsKey("file") ||
                !map.At("file").IsText())
                continue;
            const std::string& file = map.At("file").AsText();
            auto facts = Facts(file, files_);
            if (!facts) continue;
            // Only files that stories still name are carried over, so the facts of dropped files
            // disappear with the old map.
            files[file] = *facts;
            Episode episode{storyId, map.At("id").AsText(), facts->documentId, facts->pageCount};
            // emplace keeps an existing entry, and the stories come in order of seq, so the
            // earliest story wins.
            byDocument.emplace(facts->documentId, episode);  // the first episode of equal files
            byEpisode.emplace(EpisodeKey(storyId, episode.episodeId), std::move(episode));
        }
    }
    files_ = std::move(files);
    std::lock_guard lock(mutex_);
    byDocument_ = std::move(byDocument);
    byEpisode_ = std::move(byEpisode);
    generation_ = generation;
    built_ = true;
    missed_ = false;
    builtAt_ = std::chrono::steady_clock::now();
    builtOnce_.notify_all();
}

std::optional<EpisodeIndex::FileFacts> EpisodeIndex::Facts(
    const std::string& file, const std::unordered_map<std::string, FileFacts>& known) {
    // Normalised before the check, so "a/../b.pdf" becomes "b.pdf" and passes, while "../b.pdf"
    // keeps its ".." and is refused.
    const fs::path relative = fs::path(file).lexically_normal();
    if (!InsideFolder(relative)) return std::nullopt;
    const fs::path path = folder_ / relative;
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    const auto modified = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    // A match saves both hashing the file and opening the PDF. Files that failed have no entry
    // here and are tried again at each build.
    if (auto it = known.find(file);
        it != known.end() && it->second.size == size && it->second.modified == modified)
        return it->second;
    std::string why;
    auto id = PartialMd5OfFile(path, &why);
    if (!id) {
        Log::Error("Episode file {0} cannot be read: {1}", file, why);
        return std::nullopt;
    }
    auto opened = pdf_->Open(path.string());
    if (!opened.Ok()) {
        Log::Error("Episode file {0} is not a readable PDF: {1}", file, opened.error.message);
        return std::nullopt;
    }
    return FileFacts{size, modified, *id, opened.value->PageCount()};
}

}  // namespace kavlo
