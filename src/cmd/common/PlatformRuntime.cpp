#include "cmd/common/PlatformRuntime.h"

#include <cstdlib>

#include "platform/docstore/DocumentStore.h"
#include "platform/docstore/DocumentStoreFactory.h"
#include "platform/filestore/FileStoreFactory.h"
#include "platform/images/CachingImageDownloader.h"
#include "platform/log/Log.h"
#include "platform/pdf/PdfEngine.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/services/LinuxAppServices.h"
#include "platform/services/Platform.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {

namespace fs = std::filesystem;

fs::path PlatformRuntime::DefaultDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "kavlo";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local/share/kavlo";
    return fs::path(".kavlo");
}

PlatformRuntime::PlatformRuntime(fs::path dataFolder, Configuration config)
    : dataFolder_(std::move(dataFolder)), config_(std::move(config)) {
    fs::create_directories(dataFolder_ / "files");
    tasks_ = std::make_unique<TaskSystem>();
    prefs_ = std::make_unique<FilePreferenceStore>(dataFolder_ / "prefs.json");
    app_ = std::make_unique<LinuxAppServices>((dataFolder_ / "files").string());

    documents_ = DocumentStoreFactory::Open(DocumentStoreSettings::FromConfiguration(
        config_, DocumentStoreFactory::DefaultUrl(dataFolder_)));
    files_ = CreateFileStore(config_, dataFolder_, *tasks_);
    images_ = std::make_unique<CachingImageDownloader>(
        *tasks_, files_.get(), CachingImageDownloader::OptionsFromConfiguration(config_, dataFolder_));
    pdf_ = std::make_unique<PdfEngine>(PdfEngine::OptionsFromConfiguration(config_));
}

PlatformRuntime::~PlatformRuntime() {
    if (Platform().tasks == tasks_.get()) Platform() = PlatformServices{};
    images_.reset();
    files_.reset();
    pdf_.reset();
    documents_.reset();
    tasks_.reset();
}

void PlatformRuntime::Install() {
    PlatformServices& p = Platform();
    p.tasks = tasks_.get();
    p.prefs = prefs_.get();
    p.app = app_.get();
    p.config = &config_;
    p.documents = documents_.get();
    p.files = files_.get();
    p.images = images_.get();
    p.pdf = pdf_.get();
}

}  // namespace kavlo
