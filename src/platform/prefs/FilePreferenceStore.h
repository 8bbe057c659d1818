#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/prefs/PreferenceFiles.h"
#include "platform/prefs/PreferenceJournal.h"
#include "platform/prefs/PreferenceStore.h"

namespace kavlo {

// Preferences kept in one JSON file. A change is appended to the file's journal (and flushed)
// before the setter returns; a thread of the store then rewrites the file atomically
// (temporary file, fsync, rename, fsync of the folder) and drops the journal files it holds.
// A change the journal refused (a full disk, EIO) is reported by its setter and by Unsaved(),
// and held in memory; the rewrite, which holds every value, stores it once the disk takes it
// again. A rewrite that fails is tried again after 1 second, then doubling up to 30 seconds
// (Flush tries at once), into the same journal files: persistent failures add no files.
// Temporary files of the rewrite that a killed process left behind are removed at start.
// A key's patches keep the file from being rewritten until they are folded in, so the file
// never holds a text whose patches are lost. Reading starts from the file and replays the
// journal files it does not hold yet.
// Setting a key to the value (and kind) it already holds changes nothing and writes nothing.
// A file that cannot be read (not JSON, not one object of whole numbers and texts, more than
// MaxFileBytes) is moved aside (the error line names where and why) and the store starts empty.
//
// A text of OwnFileBytes or more (the reader profile) is kept in a file of its own beside the
// preference file ("prefs.json.value.<pid>.<n>", its bytes as they are), which the preference
// file names under OwnFileKey + the key. It is read once, as bytes, with no parsing, and written
// again only when it changed. A rewrite makes the value's file durable before the preference
// file that names it replaces the old one, and deletes the old value's file only after that:
// a crash at any moment leaves a preference file whose value files are all there. Files of
// values that no preference file names, left by a process that is gone, are removed at start.
// A text stored inline by an older version is read as before and moves to its own file at the
// next rewrite.
class FilePreferenceStore : public PreferenceStore {
  public:
    // The largest file read (a profile of 10,000 stories of 20 episodes is about 18 MB).
    static constexpr uintmax_t MaxFileBytes = 64u << 20;
    // The member of the file naming the last journal file it holds; not a preference.
    static constexpr const char* JournalKey = "#journal";
    // Texts at least this long are kept in a file of their own.
    static constexpr size_t OwnFileBytes = 64u << 10;
    // The member of the file naming the file that holds the text of the key that follows it.
    static constexpr const char* OwnFileKey = "#file:";

    explicit FilePreferenceStore(std::filesystem::path file,
                                 PreferenceFiles& files = PreferenceFiles::System());
    // Rewrites the file when it is behind (and no patches wait), then stops the thread.
    ~FilePreferenceStore() override;
    FilePreferenceStore(const FilePreferenceStore&) = delete;
    FilePreferenceStore& operator=(const FilePreferenceStore&) = delete;

    int32_t GetInt(const std::string& key, int32_t defaultValue = 0) const override;
    std::string GetString(const std::string& key,
                          const std::string& defaultValue = "") const override;
    PreferenceResult SetInt(const std::string& key, int32_t value) override;
    PreferenceResult SetString(const std::string& key, const std::string& value) override;
    bool HasKey(const std::string& key) const override;
    PreferenceResult DeleteKey(const std::string& key) override;
    PreferenceResult DeleteAll() override;
    uint64_t AppendPatch(const std::string& key, const std::string& patch) override;
    uint64_t AppendPatches(
        const std::vector<std::pair<std::string, std::string>>& patches) override;
    Patched GetPatched(const std::string& key) const override;
    bool FoldPatches(const std::string& key, std::string text, uint64_t through) override;
    PreferenceResult Unsaved() const override;
    void OnUnsavedChanged(std::function<void(const PreferenceResult&)> changed) override;

    // Waits until the file holds every change made so far; returns false at once when it
    // cannot yet because patches wait to be folded in, and after one attempt that failed.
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
    PreferenceResult Change(const std::vector<PreferenceJournal::Record>& records);
    // Under mutex_.
    void SetUnsaved(const PreferenceResult& result);
    PreferenceResult Current() const;
    void RemoveStaleTemporaries() const;
    // The value files no preference file names, of processes that are gone (or of this one,
    // when no store of this process is writing them).
    void RemoveUnnamedValueFiles() const;
    std::string ValueFilePrefix() const;
    struct UnreadValue {
        std::string key, name, why;
    };
    void KeepUnreadValueFile(const UnreadValue& lost) const;
    // Under mutex_ or before the writer runs: the text of value file `name` into `text`.
    bool ReadValueFile(const std::string& name, std::string& text, std::string& why) const;
    // One rewrite of the file from `snapshot`; 0 or the errno value with `why`.
    int Rewrite(const std::map<std::string, Value>& snapshot, uint64_t journalHeld,
                std::string& why);
    bool PatchesWait() const;
    void WriterLoop();
    static bool SameValue(const Value& value, const PreferenceJournal::Record& record);

    std::filesystem::path file_;
    PreferenceFiles& files_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::map<std::string, Value> values_;
    std::map<std::string, PatchList> patches_;
    // The texts the file on disk keeps in files of their own, and those files' names; the
    // writer thread's (set by Load before it starts).
    struct OwnFile {
        std::shared_ptr<const std::string> text;
        std::string name;
    };
    std::map<std::string, OwnFile> ownFiles_;
    std::set<std::string> knownFiles_;  // the value files made or read and not deleted yet
    PreferenceJournal journal_;
    uint64_t changes_ = 0;    // numbers every change and patch
    uint64_t clearedAt_ = 0;  // the change number of the last DeleteAll
    uint64_t writtenThrough_ = 0;
    uint64_t undurableFrom_ = 0;  // the first change held in memory only (0: none)
    PreferenceResult unsaved_;
    std::function<void(const PreferenceResult&)> onUnsaved_;
    bool rewriteFailing_ = false;  // the last rewrite failed: the next waits for retryAt_
    bool retryNow_ = false;        // Flush asks for a rewrite without waiting
    std::chrono::steady_clock::time_point retryAt_;
    std::chrono::milliseconds retryDelay_{0};
    uint64_t attempts_ = 0;  // rewrites tried
    bool stop_ = false;
    std::thread writer_;
};

// Writes `bytes` to `file` so that the file holds either its old or its new content after a
// crash at any moment, and the new one once it returns (the folder is flushed too). Returns 0, or
// the errno value of the call that failed with `why` set (no temporary file is left).
int WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes,
                        PreferenceFiles& files, std::string& why);
// The same; throws std::runtime_error with the system's text on failure.
void WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes);

}  // namespace kavlo
