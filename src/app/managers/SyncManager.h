#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/util/SingeltonBase.h"
#include "platform/readers/ReaderDocuments.h"

namespace kavlo {

// Keeps the reader profile the same on every device of one reader, through the reader's
// document on the service (nothing happens without one). The device becomes a reader of its own
// on its first start (its id and secret kept in the preferences "reader.id", "reader.secret");
// a pairing code makes it another device of an existing reader.
// - After each save of the profile the document is written, once the saves have paused for
//   `writeDelaySeconds` (one write for a burst of changes); the text is made on a worker thread.
//   A write that cannot reach the service is tried again after `retrySeconds`, doubling up to
//   `maxRetrySeconds`, until it goes through. A write the service refuses (a document too
//   large, a device no longer the reader's, any other answer that is not a conflict) is not
//   tried again in this run: the reader is told once (onSyncProblem) and the profile stays
//   stored on the device; reads and merges go on.
// - Every write names the version of the document this device last read or wrote (If-Match,
//   kept in the preference "reader.version"); when another device wrote meanwhile the service
//   refuses it (412) and the document is read, merged and written again, so no device's change
//   is lost. Nothing is written before the document's version is known.
// - When the app is paused (or quits), a write that waits goes at once.
// - At start and on every resume the document is read and merged into the profile
//   (ProfileMerge: progress never goes backwards), which is then stored; when the merge holds
//   anything the document lacks, it is written back.
// - The reader's marks (MarkBook) travel in the same document: an added or removed mark is
//   written like a saved profile, and the document's marks are merged in with the profile
//   (ReadingMarks::Merge: no add and no removal is lost).
// Main thread.
class SyncManager : public SingeltonBase<SyncManager> {
  public:
    static constexpr const char* IdKey = "reader.id";
    static constexpr const char* SecretKey = "reader.secret";
    static constexpr const char* VersionKey = "reader.version";
    // Called on the main thread with the words for the reader when the service refused to keep
    // this device's reading (the message panel shows them).
    static inline std::function<void(const std::string&)> onSyncProblem;
    // What the reader is told for a refused write.
    static std::string SyncProblemText(const ReaderAnswer& answer);

    float writeDelaySeconds = 2;
    float retrySeconds = 5;
    float maxRetrySeconds = 60;

    // The base creation step, then listens to the profile's saves.
    void Awake() override;
    // First frame: makes this device a reader when it is none yet, then reads and merges.
    void Start() override;
    void OnApplicationPause(bool paused) override;
    void OnDestroy() override;

    // Reads the reader's document and merges it into the profile.
    void Pull();
    // A code that makes another device this reader ("" and why, when none could be made).
    void CreatePairingCode(
        std::function<void(const std::string& code, const std::string& error)> done);
    // Makes this device the reader `code` names, then merges that reader's document with this
    // device's profile. `done` gets whether it worked and what to tell the reader.
    void EnterCode(const std::string& code,
                   std::function<void(bool linked, const std::string& message)> done);

    // Sign-ins for the reader's other reading apps, shown to the reader once: a KOReader sync
    // account (name, password and the server's address) and a catalogue login (OPDS). `done`
    // gets them, or an error text to show.
    struct OtherAppLogin {
        std::string name;
        std::string password;
        std::string address;
    };
    void MakeKoreaderAccount(
        std::function<void(const OtherAppLogin& login, const std::string& error)> done);
    void MakeCatalogueLogin(
        const std::string& device,
        std::function<void(const OtherAppLogin& login, const std::string& error)> done);
    // The reader's catalogue logins (one per device), and the end of one of them; `done` gets
    // an error text to show, "" when it worked.
    void ListCatalogueLogins(
        std::function<void(const std::vector<CatalogueLogin>& logins, const std::string& error)>
            done);
    void RevokeCatalogueLogin(const std::string& login,
                              std::function<void(const std::string& error)> done);

    bool Available() const;
    const ReaderCredentials& credentials() const { return credentials_; }
    // Writes that went through, and reads merged, since the start (for the tests and the log).
    int writes = 0;
    int pulls = 0;
    int conflicts = 0;  // writes the service refused because another device wrote first
    int refusals = 0;   // writes the service refused for good (not tried again)
    bool WritesRefused() const { return refusals > 0; }
    // A write waits, is under way, or met another device's write and waits for the re-read.
    bool WritePending() const { return writeScheduled_ || writing_ || rereading_; }

  private:
    void LoadCredentials();
    void StoreCredentials(const ReaderCredentials& credentials);
    // Runs `then` once this device is a reader (registering it first when it is none yet), or
    // `failed` with the answer when it cannot become one now.
    void EnsureReader(std::function<void()> then,
                      std::function<void(const ReaderAnswer&)> failed = nullptr);
    void WriteFailed(const ReaderAnswer& answer);
    void ProfileSaved();
    void ScheduleWrite(float delaySeconds);
    void WriteNow();
    void Merge(const std::string& document);
    void SetVersion(const std::string& version);

    ReaderCredentials credentials_;
    std::string version_;        // of the document last read or written
    bool versionKnown_ = false;  // a read has answered since the start
    int profileListener_ = 0;
    int marksListener_ = 0;
    bool writeScheduled_ = false;
    bool writing_ = false;
    bool dirtyWhileWriting_ = false;
    bool rereading_ = false;  // a write was refused with 412 and the document is read again
    float nextRetry_ = 0;
    uint64_t scheduled_ = 0;  // which scheduled write is the live one
};

}  // namespace kavlo
