#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kavlo {

// The device's key-value preference store: integers and texts under string keys.
// Every change is stored at once: once a setter returns, the change survives the app's end or
// crash. Reading a key of the other kind gives the default. Safe to call from any thread.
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
    virtual void SetInt(const std::string& key, int32_t value) = 0;
    virtual void SetString(const std::string& key, const std::string& value) = 0;
    virtual bool HasKey(const std::string& key) const = 0;
    virtual void DeleteKey(const std::string& key) = 0;
    virtual void DeleteAll() = 0;

    struct Patched {
        std::string text;                  // the text under the key ("" when absent)
        std::vector<std::string> patches;  // to apply to it, oldest first
        uint64_t through = 0;              // the number of the newest patch (0: none ever)
    };
    // Stores `patch` for the text under `key` at once; returns its number (numbers grow
    // through the run).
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
};

}  // namespace kavlo
