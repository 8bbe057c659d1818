#pragma once

#include <filesystem>
#include <optional>

namespace kavlo {

// Remembers the window's size (in window units) in a small file of the data folder, so the
// next start opens the window as the reader left it. A missing or damaged file reads as none.
class WindowSizeStore {
  public:
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };

    explicit WindowSizeStore(std::filesystem::path dataDir);

    std::optional<Size> Load() const;
    // Writes atomically; a failure is logged, not thrown (the size is a convenience).
    void Save(Size size) const;

    const std::filesystem::path& file() const { return file_; }

    static constexpr int kMin = 100;
    static constexpr int kMax = 16384;

  private:
    std::filesystem::path file_;
};

}  // namespace kavlo
