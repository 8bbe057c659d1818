#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kavlo {

// What became of a change: stored for good, or kept in memory only because the device refused
// to store it (the store tries again and stores it once it can).
struct PreferenceResult {
    enum class Code {
        Stored,    // on the disk: it survives the app's end or crash
        DiskFull,  // kept in memory only: the disk (or the user's quota) is full
        Failed,    // kept in memory only: another failure of the device (EIO, a read-only disk)
    };
    Code code = Code::Stored;
    std::string message;  // the system's words with the file, for the log; "" when stored

    bool Stored() const { return code == Code::Stored; }
    bool operator==(const PreferenceResult&) const = default;
};

// The device's key-value preference store: integers and texts under string keys. Reading a key
// of the other kind gives the default. Safe to call from any thread.
//
// Every change is kept at once: readers see it as soon as the setter returns. It is stored for
// good before the setter returns when the setter's result says Stored; otherwise the change is
// held in memory and the store keeps trying to store it (together with every later change) until
// it can, and Unsaved() says so. A change once Stored is never lost by a later failure.
//
// A large text that changes a little at a time (the reader profile) can take patches: small
// texts stored at once beside it, in order, without rewriting the text. Whoever reads the text
// applies its patches (the store does not know what they mean); whoever has applied them can
// fold them in, replacing the text. Setting or deleting the key drops its patches.
class PreferenceStore {
  public:
    virtual ~PreferenceStore() = default;

    virtual int32_t GetInt(const std::string& key, int32_t defaultValue = 0) const = 0;
    virtual std::string GetString(const std::string& key,
                                  const std::string& defaultValue = "") const = 0;
    virtual PreferenceResult SetInt(const std::string& key, int32_t value) = 0;
    virtual PreferenceResult SetString(const std::string& key, const std::string& value) = 0;
    virtual bool HasKey(const std::string& key) const = 0;
    virtual PreferenceResult DeleteKey(const std::string& key) = 0;
    virtual PreferenceResult DeleteAll() = 0;

    struct Patched {
        std::string text;                  // the text under the key ("" when absent)
        std::vector<std::string> patches;  // to apply to it, oldest first
        uint64_t through = 0;              // the number of the newest patch (0: none ever)
    };
    // Stores `patch` for the text under `key` (as a setter does; Unsaved() tells whether it was
    // stored); returns its number (numbers grow through the run).
    virtual uint64_t AppendPatch(const std::string& key, const std::string& patch) = 0;
    // Several patches (key, patch) stored together: after a crash all of them or a first part
    // of them count. Returns the number of the last.
    virtual uint64_t AppendPatches(
        const std::vector<std::pair<std::string, std::string>>& patches) = 0;
    virtual Patched GetPatched(const std::string& key) const = 0;
    // `text` is the key's text with every patch numbered up to `through` applied: it replaces
    // the text and those patches. Returns false and changes nothing when the key was set or
    // deleted after that patch (the fold would undo that change).
    virtual bool FoldPatches(const std::string& key, std::string text, uint64_t through) = 0;

    // Stored when every change made so far is stored for good; otherwise why some are held in
    // memory only.
    virtual PreferenceResult Unsaved() const = 0;
    // `changed` is called whenever Unsaved() changes (a change could not be stored, or all of
    // them are stored again), on whichever thread noticed it (the caller's or the store's own);
    // it must not call the store. One listener; an empty function removes it.
    virtual void OnUnsavedChanged(std::function<void(const PreferenceResult&)> changed) = 0;
};

}  // namespace kavlo
