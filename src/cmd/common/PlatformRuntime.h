#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cmd/common/DesktopFolders.h"
#include "platform/links/LinkHandoffServer.h"
#include "platform/scene/RunContext.h"
#include "platform/services/Configuration.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/services/Platform.h"

namespace kavlo {

class TaskSystem;
class FilePreferenceStore;
class LinuxAppServices;
class DocumentStore;
class FileStore;
class ImageDownloader;
class EventLogAnalytics;
class PushService;
class DbusNotifier;
class AdNetworkSimulator;
class StoreLinkService;
class PdfEngine;
class ServiceReaderDocuments;

// The composition root of the programs: picks and owns the platform adapters for one run from
// the data folder and the configuration, and hands them to the app's scene (Context()).
//
// Data folder layout: prefs.json (preferences), files/ (the persistent data path: downloaded
// episodes), bucket/ (the local bucket), catalogue.sqlite (the embedded catalogue), analytics.db
// (the event log, unless "analytics.url" names another), opened-files.sqlite (the stories
// made from opened files, OpenedFilesCatalogue). The pictures are cached in the cache
// folder's pictures/ (DesktopFolders).
//
// Services from the configuration (docs/configuration.md): the document store that "store.url"
// (or KAVLO_STORE_URL) names, else the embedded catalogue; analytics into the event log that
// "analytics.url" names; push messaging over MQTT when "push.host" is set, else none, with a
// desktop notification (session bus) for each message with a title or body, whose click brings
// the window forward and opens the story as a link would; the local
// ad network with the "ads.*" settings; short links registered in the document store on the
// deployment's link domain (made by Install). The deployment settings are read from the
// configuration once, here, and handed to the link adapters and (settings()) to the app's scene.
// When "store.url" is the Kavlo service ("https://..."), the catalogue, the short links and the
// events all go through it. The constructor throws std::invalid_argument for a configuration value
// of a wrong form.
class PlatformRuntime {
  public:
    PlatformRuntime(DesktopFolders folders, Configuration config);
    // Every folder inside `dataFolder`.
    PlatformRuntime(std::filesystem::path dataFolder, Configuration config);
    ~PlatformRuntime();
    PlatformRuntime(const PlatformRuntime&) = delete;
    PlatformRuntime& operator=(const PlatformRuntime&) = delete;

    // Makes the link adapter and fills services() (empty until then).
    void Install();
    // The services, as the app's components reach them; they live as long as this runtime.
    const PlatformServices& services() const { return services_; }
    // What the scene of this run is handed: the services and the deployment settings (texts are
    // measured as the scene's renderer says).
    RunContext Context() { return {&services_, &settings_, {}, objects_}; }

    // The running app's end of `kavlo open` and of a second `kavlo`: serves the data folder's
    // link hand-off socket for the rest of the run (holding the folder's single-app lock). Each
    // hand-off brings the window forward (SetBringForward); a link is passed to ReceiveLink and
    // answered with whether it leads to a story. AlreadyRunning (with `why`) when another app
    // serves this data folder, Failed when the socket cannot be set up. After Install.
    LinkHandoffServer::StartError ServeLinkHandoff(std::string& why);
    // The link the app is started with (the command line's): a short link of the link domain
    // is resolved first; it waits as the pending story, for its tile. A link to a story of an
    // opened file has no tile: with `pending` false it is passed on as a running app's link,
    // which the screens open once they show. Any thread; after Install.
    void ReceiveLink(const std::string& url, bool pending = true);
    // Removes what downloads killed in an earlier run left behind (temporary files older than
    // this runtime) in the episode files and the picture cache. Call once the single-app lock is
    // held (ServeLinkHandoff), so no other app's download is taken for a stale one.
    void RemoveStaleTemporaryFiles();
    // What brings the app's window forward (the window's own request; none headless), with
    // the desktop's activation token the hand-off brought ("" for none). Called on the
    // hand-off's thread.
    void SetBringForward(std::function<void(const std::string& activation)> bringForward);

    const std::filesystem::path& dataFolder() const { return folders_.data; }
    const DesktopFolders& folders() const { return folders_; }
    const Configuration& config() const { return config_; }
    const DeploymentSettings& settings() const { return settings_; }
    TaskSystem& tasks() { return *tasks_; }
    LinuxAppServices& app() { return *app_; }
    EventLogAnalytics& analytics() { return *analytics_; }
    PushService& push() { return *push_; }
    AdNetworkSimulator& ads() { return *ads_; }
    DocumentStore& documents() { return *documents_; }
    // Made by Install.
    StoreLinkService& links() { return *links_; }

    // The stories made on this device from files the reader opened (a PDF, a story folder): ids
    // that begin with kOpenedStoryPrefix, kept in the data folder's own catalogue and read beside
    // the configured one (documents() answers them by id; no list shows them).
    static constexpr const char* kOpenedStoryPrefix = "local-";
    static std::filesystem::path OpenedFilesCatalogue(const std::filesystem::path& dataFolder) {
        return dataFolder / "opened-files.sqlite";
    }
    // Their episodes' copies and their pictures (the images' "kavlo-opened:" URLs), named by
    // their contents.
    static std::filesystem::path OpenedFilesFolder(const std::filesystem::path& dataFolder) {
        return dataFolder / "files" / "local";
    }

  private:
    DesktopFolders folders_;
    std::string serviceUrl_;  // the Kavlo service, when the store is one
    Configuration config_;
    DeploymentSettings settings_;
    PlatformServices services_;
    std::unique_ptr<TaskSystem> tasks_;
    std::unique_ptr<FilePreferenceStore> prefs_;
    std::unique_ptr<LinuxAppServices> app_;
    std::unique_ptr<DocumentStore> documents_;
    std::unique_ptr<FileStore> files_;
    std::unique_ptr<ImageDownloader> images_;
    std::unique_ptr<EventLogAnalytics> analytics_;
    std::unique_ptr<PushService> push_;
    std::unique_ptr<DbusNotifier> notifier_;      // desktop notifications of push messages
    std::unique_ptr<PushService> notifyingPush_;  // push_ with them, as the app sees it
    std::unique_ptr<AdNetworkSimulator> ads_;
    std::unique_ptr<StoreLinkService> links_;
    std::unique_ptr<LinkHandoffServer> handoff_;
    std::mutex bringForwardMutex_;
    std::function<void(const std::string&)> bringForward_;
    std::unique_ptr<PdfEngine> pdf_;
    std::unique_ptr<ServiceReaderDocuments> readers_;  // with the Kavlo service only
    // A second before the start: file times come from the kernel's coarse clock, which lags this
    // one by up to a tick, so a file this run writes at once could otherwise read as older than
    // the run. A download killed within that second before is removed at the next start.
    std::filesystem::file_time_type started_ =
        std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
    // What the app owns for this run (its reader profile); it goes before the services it uses.
    std::shared_ptr<RunObjects> objects_ = std::make_shared<RunObjects>();
};

}  // namespace kavlo
