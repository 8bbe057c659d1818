/*
 * Reads and writes a width and a height as one line of text, with the same range check in both
 * directions.
 */
#include "render/WindowSizeStore.h"

#include <fstream>
#include <sstream>

#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"

namespace kavlo {

WindowSizeStore::WindowSizeStore(const std::filesystem::path& folder,
                                 const std::filesystem::path& earlierFolder)
    : file_(folder / "window-size"),
      earlierFile_(earlierFolder.empty() ? std::filesystem::path()
                                         : earlierFolder / "window-size") {}

std::optional<WindowSizeStore::Size> WindowSizeStore::Load() const {
    std::error_code ec;
    // A file_ that exists but is damaged gives none; it does not lead back to the earlier file.
    if (!earlierFile_.empty() && !std::filesystem::exists(file_, ec)) return Read(earlierFile_);
    return Read(file_);
}

std::optional<WindowSizeStore::Size> WindowSizeStore::Read(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    Size size;
    std::string rest;
    // The last read must fail: "800 600" and a line end pass since only white space is left, while
    // "800 600 x" fills rest and is refused.
    if (!(in >> size.width >> size.height) || (in >> rest)) return std::nullopt;
    if (size.width < kMin || size.height < kMin || size.width > kMax || size.height > kMax)
        return std::nullopt;
    return size;
}

void WindowSizeStore::Save(Size size) const {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // A size out of range, such as 0 by 0, returns before the write and so leaves the stored size
    // as it was.
    if (size.width < kMin || size.height < kMin || size.width > kMax || size.height > kMax) return;
    try {
        WriteFileAtomically(file_,
                            std::to_string(size.width) + " " + std::to_string(size.height) + "\n");
    } catch (const std::exception& e) {
        Log::Error("Could not store the window size: {0}", e.what());
    }
}

}  // namespace kavlo
