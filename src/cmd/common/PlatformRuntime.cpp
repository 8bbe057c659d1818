/*
 * Builds the platform adapters for one run, wires them to each other and hands them out as raw
 * pointers. The constructor makes everything but the link adapter, which Install adds before it
 * fills the service table; the link hand-off and received links depend on that adapter. A document
 * store reached over HTTP also decides where reader documents, links and, unless configured
 * otherwise, events go. Notification clicks and hand-offs meet in the same two steps: bring the
 * window forward under a mutex, then pass on the link. The destructor takes the adapters down in a
 * set order, since many hold references to others.
 */
#include "cmd/common/PlatformRuntime.h"

#include <cctype>

#include "platform/ads/AdNetworkSimulator.h"
#include "platform/ads/AdSimulatorSettings.h"
#include "platform/analytics/EventLogAnalytics.h"
#include "platform/analytics/InstallId.h"
#include "platform/analytics/OpenEventLog.h"
#include "platform/analytics/ServiceEventLog.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/docstore/DocumentStoreFactory.h"
#include "platform/docstore/OverlaidDocumentStore.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/filestore/FileStoreFactory.h"
#include "platform/filestore/PartFile.h"
#include "platform/filestore/VerifyingFileStore.h"
#include "platform/images/CachingImageDownloader.h"
#include "platform/links/ServiceLinkService.h"
#include "platform/links/StoreLinkService.h"
#include "platform/log/Log.h"
#include "platform/net/ServiceClient.h"
#include "platform/notify/DbusNotifier.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/push/CreatePushService.h"
#include "platform/push/NotifyingPushService.h"
#include "platform/readers/ServiceReaderDocuments.h"
#include "platform/services/LinuxAppServices.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {

namespace fs = std::filesystem;

namespace {

// Episodes are the PDF files of the catalogue.
bool IsEpisodeFile(const fs::path& destination) {
    std::string extension = destination.extension().string();
    // Lower case lets ".PDF" count too; the unsigned cast is needed because tolower is undefined
    // for negative char values.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".pdf";
}

// An episode lands only when it opens as a PDF with at least one page: a server's error page
// answered with 200, a body cut short, a damaged file are never kept as the episode.
std::string EpisodeCheck(PdfEngine& engine, const fs::path& file) {
    // The returned text is the reason for refusing the file, and an empty text accepts it. The
    // page count is read only after a successful open, as there is no document otherwise.
    auto opened = engine.Open(file.string());
    if (!opened.Ok()) return "it is not a PDF document with pages (" + opened.error.message + ")";
    if (opened.value->PageCount() < 1) return "it is a PDF document without pages";
    return "";
}

}  // namespace

PlatformRuntime::PlatformRuntime(fs::path dataFolder, Configuration config)
    : PlatformRuntime(DesktopFolders::InsideDataFolder(dataFolder), std::move(config)) {}

// Members are initialised in the order of their declaration, so config_ must stay declared before
// settings_, which is read from it. The parameters have been moved from by the time the body runs,
// so the body uses the members.
PlatformRuntime::PlatformRuntime(DesktopFolders folders, Configuration config)
    : folders_(std::move(folders)),
      config_(std::move(config)),
      settings_(DeploymentSettings::FromConfiguration(config_)) {
    const fs::path& dataFolder_ = folders_.data;
    // Creates the data folder as well when it is missing, before the stores that keep their files
    // in it are made.
    fs::create_directories(dataFolder_ / "files");
    tasks_ = std::make_unique<TaskSystem>();
    prefs_ = std::make_unique<FilePreferenceStore>(dataFolder_ / "prefs.json");
    app_ = std::make_unique<LinuxAppServices>((dataFolder_ / "files").string());

    auto storeSettings = DocumentStoreSettings::FromConfiguration(
        config_, DocumentStoreFactory::DefaultUrl(dataFolder_));
    storeSettings.keptFolder = dataFolder_ / "service-cache";
    // Two stores behind one interface: the configured one, and the device's own catalogue for ids
    // that begin with kOpenedStoryPrefix.
    documents_ = std::make_unique<OverlaidDocumentStore>(
        DocumentStoreFactory::Open(storeSettings),
        std::make_unique<SqliteDocumentStore>(
            SqliteStoreOptions{OpenedFilesCatalogue(dataFolder_)}),
        kOpenedStoryPrefix);
    // A non-empty serviceUrl_ is the switch for the service adapters below and in Install. The
    // prefix test is case-sensitive, and any other URL leaves it empty.
    if (storeSettings.url.rfind("http://", 0) == 0 || storeSettings.url.rfind("https://", 0) == 0)
        serviceUrl_ = storeSettings.url;
    // Without a service readers_ stays null, and Install passes that null on to the app. This
    // client takes over the store's timeouts; those for events and links are given the URL alone.
    if (!serviceUrl_.empty()) {
        ServiceClient::Options options;
        options.baseUrl = serviceUrl_;
        options.connectTimeout = storeSettings.connectTimeout;
        options.timeout = storeSettings.requestTimeout;
        readers_ = std::make_unique<ServiceReaderDocuments>(
            std::make_unique<ServiceClient>(options), *tasks_);
    }
    // Must come before files_, whose check captures a PdfEngine copied from *pdf_.
    pdf_ = std::make_unique<PdfEngine>(PdfEngine::OptionsFromConfiguration(config_));
    // IsEpisodeFile picks the files to be checked, so pictures and other downloads aren't opened
    // as PDFs. The lambda is mutable because EpisodeCheck takes the captured engine by non-const
    // reference.
    files_ = std::make_unique<VerifyingFileStore>(
        CreateFileStore(config_, dataFolder_, *tasks_), *tasks_, IsEpisodeFile,
        [engine = *pdf_](const fs::path& file, const fs::path&) mutable {
            return EpisodeCheck(engine, file);
        });
    CachingImageDownloader::Options pictures =
        CachingImageDownloader::OptionsFromConfiguration(config_, folders_.PictureCache());
    pictures.openedPictures = OpenedFilesFolder(dataFolder_);
    // Holds a plain pointer to files_, so files_ has to be made before it and destroyed after it.
    images_ = std::make_unique<CachingImageDownloader>(*tasks_, files_.get(), std::move(pictures));

    std::unique_ptr<EventLog> eventLog;
    // An explicit "analytics.url" wins over the service, so events can go elsewhere while the
    // catalogue still comes from it.
    if (!serviceUrl_.empty() && config_.GetString("analytics.url").empty())
        eventLog = std::make_unique<ServiceEventLog>(
            std::make_unique<ServiceClient>(ServiceClient::Options{serviceUrl_}),
            dataFolder_ / "event-queue.db");
    else
        eventLog = OpenEventLog(config_, dataFolder_.string());
    analytics_ =
        std::make_unique<EventLogAnalytics>(std::move(eventLog), LoadOrCreateInstallId(*prefs_));
    push_ = CreatePushService(config_, *prefs_, *tasks_);
    // The callback can be set up before Install because it tests links_ when it runs: until then a
    // click only brings the window forward. The lock is released before the link is passed on, so
    // link handling never runs while holding it.
    notifier_ = std::make_unique<DbusNotifier>(
        [this](const std::string& story, const std::string& activation) {
            {
                std::lock_guard lock(bringForwardMutex_);
                if (bringForward_) bringForward_(activation);
            }
            if (!story.empty() && links_) links_->ReceiveLink("kavlo://story/" + story);
        });
    // Wraps push_ and notifier_ by reference, so both must exist first.
    notifyingPush_ = std::make_unique<NotifyingPushService>(*push_, *notifier_);
    ads_ = std::make_unique<AdNetworkSimulator>(AdSimulatorSettings::FromConfiguration(config_));
}

PlatformRuntime::~PlatformRuntime() {
    // Empties the table before any adapter goes, so that it never points to a destroyed one.
    services_ = PlatformServices{};
    objects_.reset();  // the reader profile's last store waits for its worker here
    // Users of the task system first; the event log stores what is still queued.
    handoff_.reset();
    // Goes after handoff_, whose handler keeps a plain pointer to this adapter.
    links_.reset();
    ads_.reset();
    notifier_.reset();
    notifyingPush_.reset();
    push_.reset();
    analytics_.reset();
    images_.reset();
    // Goes after images_, which was given a plain pointer to it.
    files_.reset();
    pdf_.reset();
    readers_.reset();
    documents_.reset();
    // Last of the resets, because adapters above were built with a reference to it. prefs_ and
    // app_ aren't reset here and live until the members themselves are destroyed.
    tasks_.reset();
}

void PlatformRuntime::Install() {
    PlatformServices& p = services_;
    p.tasks = tasks_.get();
    p.prefs = prefs_.get();
    p.app = app_.get();
    p.documents = documents_.get();
    p.files = files_.get();
    p.images = images_.get();
    p.pdf = pdf_.get();
    p.readers = readers_.get();
    p.analytics = analytics_.get();
    // The app gets the wrapper with desktop notifications, while push() returns the inner service.
    p.push = notifyingPush_.get();
    p.ads = ads_.get();
    // Made once: a repeated Install keeps the adapter, so pointers already handed out stay valid.
    // With a service URL the service adapter is made and the next test is skipped; otherwise the
    // store adapter is.
    if (!links_ && !serviceUrl_.empty())
        links_ = std::make_unique<ServiceLinkService>(
            std::make_unique<ServiceClient>(ServiceClient::Options{serviceUrl_}), *documents_,
            *tasks_, settings_.DeeplinkDomain());
    if (!links_)
        links_ =
            std::make_unique<StoreLinkService>(*documents_, *tasks_, settings_.DeeplinkDomain());
    p.links = links_.get();
}

LinkHandoffServer::StartError PlatformRuntime::ServeLinkHandoff(std::string& why) {
    // A second call while the server exists succeeds without starting another.
    if (handoff_) return LinkHandoffServer::StartError::None;
    LinkHandoffServer::StartError error = LinkHandoffServer::StartError::None;
    // Null before Install, and the handler uses it without a test, so Install has to come first.
    StoreLinkService* links = links_.get();
    handoff_ = LinkHandoffServer::Start(
        folders_.data,
        [this, links](const std::string& url, const std::string& activation) {
            {
                // The same mutex guards the notification click and SetBringForward, so the
                // function is never replaced while it is being called.
                std::lock_guard lock(bringForwardMutex_);
                if (bringForward_) bringForward_(activation);
            }
            // A hand-off without a link only asks for the window, so it is answered as a success.
            if (url.empty()) return true;
            const bool leadsToStory = links->LeadsToStory(url);
            // Received either way: the app shows the reader that a link led nowhere.
            links->ReceiveLink(url);
            return leadsToStory;
        },
        error, why);
    return error;
}

void PlatformRuntime::RemoveStaleTemporaryFiles() {
    // Asks for the options just as the constructor does, so the folder cleaned is the one the
    // downloader was given.
    const fs::path pictures =
        CachingImageDownloader::OptionsFromConfiguration(config_, folders_.PictureCache())
            .cacheFolder;
    // started_ is the limit: files newer than it may belong to downloads of this run and must
    // stay. A folder with nothing to remove logs nothing.
    for (const fs::path& folder : {folders_.data / "files", pictures})
        if (const size_t removed = PartFile::RemoveStale(folder, started_))
            Log::Info("Removed {0} unfinished downloads from {1}", removed, folder.string());
}

void PlatformRuntime::SetBringForward(std::function<void(const std::string&)> bringForward) {
    // Waits for a call in progress, so once this returns the former function is no longer running
    // and what it used may be destroyed. The function itself must not call SetBringForward, as the
    // mutex can't be locked twice by one thread.
    std::lock_guard lock(bringForwardMutex_);
    bringForward_ = std::move(bringForward);
}

void PlatformRuntime::ReceiveLink(const std::string& url, bool pending) {
    // links_ is used without a test, so a call before Install would dereference null.
    links_->ReceiveLink(url, /*startLink=*/pending);
}

}  // namespace kavlo
