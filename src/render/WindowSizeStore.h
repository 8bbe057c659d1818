#pragma once

#include <filesystem>
#include <optional>

namespace kavlo {

// Remembers the window's size (in window units) in the small file "window-size" of a folder (the
// state folder), so the next start opens the window as the reader left it. A missing or damaged
// file reads as none. `earlierFolder`, when given, is where an earlier build kept the file (the
// data folder): it is read while the folder has none of its own.
class WindowSizeStore {
  public:
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };

    explicit WindowSizeStore(const std::filesystem::path& folder,
                             const std::filesystem::path& earlierFolder = {});

    std::optional<Size> Load() const;
    // Writes atomically; a failure is logged, not thrown (the size is a convenience).
    void Save(Size size) const;

    const std::filesystem::path& file() const { return file_; }

    static constexpr int kMin = 100;
    static constexpr int kMax = 16384;

  private:
    static std::optional<Size> Read(const std::filesystem::path& file);

    std::filesystem::path file_;
    std::filesystem::path earlierFile_;
};

}  // namespace kavlo
