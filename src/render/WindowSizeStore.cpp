#include "render/WindowSizeStore.h"

#include <fstream>
#include <sstream>

#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"

namespace kavlo {

WindowSizeStore::WindowSizeStore(std::filesystem::path dataDir)
    : file_(std::move(dataDir) / "window-size") {}

std::optional<WindowSizeStore::Size> WindowSizeStore::Load() const {
    std::ifstream in(file_);
    if (!in) return std::nullopt;
    Size size;
    std::string rest;
    if (!(in >> size.width >> size.height) || (in >> rest)) return std::nullopt;
    if (size.width < kMin || size.height < kMin || size.width > kMax || size.height > kMax)
        return std::nullopt;
    return size;
}

void WindowSizeStore::Save(Size size) const {
    if (size.width < kMin || size.height < kMin || size.width > kMax || size.height > kMax) return;
    try {
        WriteFileAtomically(file_,
                            std::to_string(size.width) + " " + std::to_string(size.height) + "\n");
    } catch (const std::exception& e) {
        Log::Error("Could not store the window size: {0}", e.what());
    }
}

}  // namespace kavlo
