#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/prefs/PreferenceFiles.h"

namespace kavlo {

// The changes made to a preference file since it was last rewritten, appended one record per
// line to numbered files beside it ("prefs.json.journal.7"). Each record is flushed to the disk
// before Append returns, so a change survives a crash of the process or the machine from then
// on. Rotate starts the next file; files up to a number are deleted once the preference file
// holds everything they say. A record torn by a crash while it was written is the last one of
// its file and is ignored when read back; one torn by a failed write is cut off again at once
// (the file is rotated only when that fails too), so failures do not multiply the files.
class PreferenceJournal {
  public:
    struct Record {
        enum class Kind { Int, Text, Delete, DeleteAll, Patch };
        Kind kind = Kind::Int;
        std::string key;
        int32_t number = 0;
        std::string text;  // Text: the value; Patch: the patch
    };

    explicit PreferenceJournal(std::filesystem::path preferenceFile,
                               PreferenceFiles& files = PreferenceFiles::System());
    ~PreferenceJournal();
    PreferenceJournal(const PreferenceJournal&) = delete;
    PreferenceJournal& operator=(const PreferenceJournal&) = delete;

    // Every record of the files numbered above `after`, in order, handed to `apply`. Returns
    // the highest number found (`after` when there is none). Later appends go to a new file
    // numbered above it.
    uint64_t Replay(uint64_t after, const std::function<void(const Record&)>& apply);

    // Appends records to the current file and flushes them, with one write. Returns 0, or the
    // errno value of the call that failed with `why` set to the system's text and the file
    // (the records then are not in the journal).
    int Append(const std::vector<Record>& records, std::string& why);

    // Any thread, without the caller's lock: creates the file numbered `number` and flushes
    // its name to the disk, so that the first append to it costs no more than the others.
    // Returns 0 with its descriptor in `fd`, or the errno value (and no file is left).
    // Adopt hands it over when it is still the current number.
    int Prepare(uint64_t number, int& fd) const;
    void Adopt(uint64_t number, int fd);
    // Whether the current file has records, and patch records among them.
    bool HasRecords() const { return records_ != 0; }
    bool HasPatches() const { return patches_ != 0; }
    // The number of the current file (the one the next record goes to).
    uint64_t Current() const { return current_; }

    // Closes the current file; the next record goes to a new one. Returns the closed file's
    // number: everything appended so far is in files up to it.
    uint64_t Rotate();

    // Deletes the files numbered up to `last` (their records are in the preference file now).
    void DeleteThrough(uint64_t last);

    static std::string Encode(const Record& record);

  private:
    std::vector<std::pair<uint64_t, std::filesystem::path>> Files() const;
    std::filesystem::path FileNumbered(uint64_t number) const;

    std::filesystem::path folder_;
    std::string prefix_;  // "prefs.json.journal."
    PreferenceFiles& files_;
    uint64_t current_ = 1;
    int fd_ = -1;
    off_t bytes_ = 0;  // of the current file
    size_t records_ = 0, patches_ = 0;
};

}  // namespace kavlo
