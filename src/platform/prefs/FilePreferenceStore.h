#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/prefs/PreferenceJournal.h"
#include "platform/prefs/PreferenceStore.h"

namespace kavlo {

// Preferences kept in one JSON file. A change is appended to the file's journal (and flushed)
// before the setter returns; a thread of the store then rewrites the file atomically
// (temporary file, fsync, rename, fsync of the folder) and drops the journal files it holds.
// A key's patches keep the file from being rewritten until they are folded in, so the file
// never holds a text whose patches are lost. Reading starts from the file and replays the
// journal files it does not hold yet.
// Setting a key to the value (and kind) it already holds changes nothing and writes nothing.
// A file that cannot be read (not JSON, not one object of whole numbers and texts, more than
// MaxFileBytes) is moved aside (the error line names where and why) and the store starts empty.
class FilePreferenceStore : public PreferenceStore {
  public:
    // The largest file read (a profile of 10,000 stories of 20 episodes is about 18 MB).
    static constexpr uintmax_t MaxFileBytes = 64u << 20;
    // The member of the file naming the last journal file it holds; not a preference.
    static constexpr const char* JournalKey = "#journal";

    explicit FilePreferenceStore(std::filesystem::path file);
    // Rewrites the file when it is behind (and no patches wait), then stops the thread.
    ~FilePreferenceStore() override;
    FilePreferenceStore(const FilePreferenceStore&) = delete;
    FilePreferenceStore& operator=(const FilePreferenceStore&) = delete;

    int32_t GetInt(const std::string& key, int32_t defaultValue = 0) const override;
    std::string GetString(const std::string& key,
                          const std::string& defaultValue = "") const override;
    void SetInt(const std::string& key, int32_t value) override;
    void SetString(const std::string& key, const std::string& value) override;
    bool HasKey(const std::string& key) const override;
    void DeleteKey(const std::string& key) override;
    void DeleteAll() override;
    uint64_t AppendPatch(const std::string& key, const std::string& patch) override;
    uint64_t AppendPatches(
        const std::vector<std::pair<std::string, std::string>>& patches) override;
    Patched GetPatched(const std::string& key) const override;
    bool FoldPatches(const std::string& key, std::string text, uint64_t through) override;

    // Waits until the file holds every change made so far; returns false at once when it
    // cannot yet because patches wait to be folded in.
    bool Flush();

    const std::filesystem::path& file() const { return file_; }

  private:
    using Value = std::variant<int32_t, std::shared_ptr<const std::string>>;
    struct PatchList {
        std::vector<std::pair<uint64_t, std::string>> pending;
        uint64_t replacedAt = 0;  // the change number of the key's last set or delete
    };

    void Load();
    // One reading of the file and its journal; false when the file was replaced meanwhile.
    bool LoadOnce(bool lastAttempt);
    void Apply(const PreferenceJournal::Record& record);
    // Under mutex_: applies the changes and appends them to the journal.
    void Change(const std::vector<PreferenceJournal::Record>& records);
    bool PatchesWait() const;
    void WriterLoop();
    static bool SameValue(const Value& value, const PreferenceJournal::Record& record);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::map<std::string, Value> values_;
    std::map<std::string, PatchList> patches_;
    PreferenceJournal journal_;
    uint64_t changes_ = 0;    // numbers every change and patch
    uint64_t clearedAt_ = 0;  // the change number of the last DeleteAll
    uint64_t writtenThrough_ = 0;
    uint64_t failedAt_ = 0;  // the change number of the last rewrite that failed
    bool stop_ = false;
    std::thread writer_;
};

// Writes `bytes` to `file` so that the file holds either its old or its new content after a
// crash at any moment. Throws std::runtime_error with the system's text on failure.
void WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes);

}  // namespace kavlo
