#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/services/Configuration.h"

namespace kavlo {

class TaskSystem;
class FilePreferenceStore;
class LinuxAppServices;
class DocumentStore;
class FileStore;
class ImageDownloader;
class PdfEngine;

// The composition root of the programs: picks and owns the platform adapters for one run from
// the data folder and the configuration, and installs them as Platform().
//
// Data folder layout: prefs.json (preferences), files/ (the persistent data path: downloaded
// episodes), picture-cache/ (pictures), bucket/ (the local bucket), catalogue.sqlite (the
// embedded catalogue).
class PlatformRuntime {
public:
    PlatformRuntime(std::filesystem::path dataFolder, Configuration config);
    ~PlatformRuntime();
    PlatformRuntime(const PlatformRuntime&) = delete;
    PlatformRuntime& operator=(const PlatformRuntime&) = delete;

    // Fills Platform() with this runtime's services (emptied again by the destructor).
    void Install();

    const std::filesystem::path& dataFolder() const { return dataFolder_; }
    const Configuration& config() const { return config_; }
    TaskSystem& tasks() { return *tasks_; }
    LinuxAppServices& app() { return *app_; }

    static std::filesystem::path DefaultDataFolder();

private:
    std::filesystem::path dataFolder_;
    Configuration config_;
    std::unique_ptr<TaskSystem> tasks_;
    std::unique_ptr<FilePreferenceStore> prefs_;
    std::unique_ptr<LinuxAppServices> app_;
    std::unique_ptr<DocumentStore> documents_;
    std::unique_ptr<FileStore> files_;
    std::unique_ptr<ImageDownloader> images_;
    std::unique_ptr<PdfEngine> pdf_;
};

}  // namespace kavlo
