#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <variant>

#include "platform/prefs/PreferenceStore.h"

namespace kavlo {

// Preferences kept in one JSON file. Every change rewrites the file atomically (temporary file,
// fsync, rename, fsync of the folder), so a crash at any moment leaves the old or the new state.
// Setting a key to the value (and kind) it already holds changes nothing and writes nothing.
// A file that cannot be read (not JSON, not one object of whole numbers and texts, more than
// MaxFileBytes) is moved aside (the error line names where and why) and the store starts empty.
class FilePreferenceStore : public PreferenceStore {
  public:
    // The largest file read (a profile of 1,000 stories of 20 episodes is about 1.6 MB).
    static constexpr uintmax_t MaxFileBytes = 64u << 20;

    explicit FilePreferenceStore(std::filesystem::path file);

    int32_t GetInt(const std::string& key, int32_t defaultValue = 0) const override;
    std::string GetString(const std::string& key,
                          const std::string& defaultValue = "") const override;
    void SetInt(const std::string& key, int32_t value) override;
    void SetString(const std::string& key, const std::string& value) override;
    bool HasKey(const std::string& key) const override;
    void DeleteKey(const std::string& key) override;
    void DeleteAll() override;

    const std::filesystem::path& file() const { return file_; }

  private:
    void Load();
    void Store() const;

    std::filesystem::path file_;
    std::map<std::string, std::variant<int32_t, std::string>> values_;
};

// Writes `bytes` to `file` so that the file holds either its old or its new content after a
// crash at any moment. Throws std::runtime_error with the system's text on failure.
void WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes);

}  // namespace kavlo
