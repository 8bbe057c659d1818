/*
 * Brings the run's profile up, watches the preference store for failures, checks the online
 * services and answers questions from the settings document. Awake does the storage part and Start
 * launches the service check. Storage reports and the result of the check both return through
 * PostToMain with a Ref to this component, which is tested before use because the component may be
 * gone by then. Loading and saving go through user(), so this class holds no profile of its own.
 */
#include "app/managers/AppManager.h"

#include "app/util/Const.h"
#include "app/util/Convert.h"
#include "platform/analytics/AnalyticsService.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/log/Log.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/services/AppServices.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/services/Platform.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {

// The order matters. The watch comes first so that a storage failure during the erase or the load
// is already heard, and the erase comes before the load so that the profile is not read from data
// about to be deleted.
void AppManager::Awake() {
    WatchStorage();
    if (deleteAll && services().prefs) services().prefs->DeleteAll();
    LoadData();
}

std::string AppManager::StorageProblemText(const PreferenceResult& result) {
    switch (result.code) {
        case PreferenceResult::Code::Stored:
            return "";
        case PreferenceResult::Code::DiskFull:
            return "Kavlo could not save your reading on this device: the disk is full";
        case PreferenceResult::Code::Failed:
            break;
    }
    // Failed leaves the switch to arrive here, as would a value outside the enum, so a result
    // other than Stored or DiskFull gets the general wording.
    return "Kavlo could not save your reading on this device: the storage reported an error";
}

void AppManager::WatchStorage() {
    PreferenceStore* prefs = services().prefs;
    TaskSystem* tasks = services().tasks;
    if (!prefs || !tasks) return;
    Ref<AppManager> self(this);
    // The store calls from whichever thread met the failure; the reader is told on the main one.
    prefs->OnUnsavedChanged([self, tasks](const PreferenceResult& result) {
        // The result is captured by value because the task may run after the store's call has
        // returned, when the reference would no longer be valid.
        tasks->PostToMain([self, result] {
            if (!self) return;
            // A Stored result here means that earlier failures have been made good. It is only
            // logged; onStorageProblem is not called for it.
            if (result.Stored()) {
                Log::Info("Every change is stored on this device again");
                return;
            }
            Log::Error("A change is kept in memory until the device stores it: {0}",
                       result.message);
            // The log gets the store's own message, while the reader gets the plain wording of
            // StorageProblemText.
            if (onStorageProblem) onStorageProblem(StorageProblemText(result));
        });
    });
}

void AppManager::Start() { InitServices(); }

AppManager::~AppManager() {
    // attached() is tested first, so services() is asked only while the component still belongs to
    // a scene.
    if (attached() && services().prefs) services().prefs->OnUnsavedChanged(nullptr);
}

ReaderProfile& AppManager::user() const { return ReaderProfile::Of(context()); }

void AppManager::LoadData() { user().Load(); }

void AppManager::SaveData() { user().SaveData(); }

const char* AppManager::StatusName(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available:
            return "Available";
        case DependencyStatus::UnavailableMissing:
            return "UnavailableMissing";
        case DependencyStatus::UnavailableOther:
            return "UnavailableOther";
    }
    return "UnavailableOther";
}

// The document store is required, but analytics is optional: a null analytics service passes. The
// checks stop at the first failure, so `detail` comes from the service that failed first.
AppManager::DependencyStatus AppManager::CheckDependencies(DocumentStore* store,
                                                           AnalyticsService* analytics,
                                                           std::string& detail) {
    if (!store) {
        detail = "no document store is configured";
        return DependencyStatus::UnavailableMissing;
    }
    if (!store->CheckAvailable(detail)) return DependencyStatus::UnavailableOther;
    if (analytics && !analytics->CheckAvailable(detail)) return DependencyStatus::UnavailableOther;
    return DependencyStatus::Available;
}

void AppManager::InitServices() {
    AppServices* app = services().app;
    TaskSystem* tasks = services().tasks;
    // Without app services, a connection or a task system the check is skipped, and OnServicesInit
    // is called at once, before InitServices returns. Analytics collection is not switched on
    // along this path.
    if (!app || !app->InternetReachable() || !tasks) {
        if (OnServicesInit) OnServicesInit();
        return;
    }
    Ref<AppManager> self(this);
    // The services are taken here, on the main thread: the worker never reads the run's globals.
    DocumentStore* store = services().documents;
    AnalyticsService* analytics = services().analytics;
    // CheckDependencies blocks, so it runs on a worker. Only the status and the detail text travel
    // back, and members are touched on the main thread alone.
    tasks->RunInBackground([self, tasks, store, analytics] {
        std::string detail;
        const DependencyStatus status = CheckDependencies(store, analytics, detail);
        tasks->PostToMain([self, status, detail] {
            if (!self) return;
            if (status != DependencyStatus::Available) {
                Log::Error("Could not resolve all Firebase dependencies: {0}", StatusName(status));
                // What is missing, in the service's own words (a right, a table, a connection).
                if (!detail.empty()) Log::Error(detail);
            } else if (AnalyticsService* analytics = self->services().analytics) {
                // The service is looked up again on the main thread; the pointer used by the
                // worker is not carried back.
                analytics->SetAnalyticsCollectionEnabled(true);
            }
            // Called after a failed check as well, so it tells listeners that the check has ended,
            // not that the services are available.
            if (self->OnServicesInit) self->OnServicesInit();
        });
    });
}

void AppManager::Review() {
    // A missing preference store counts like a missing key, as 0. The prompt can therefore appear
    // on each call until "review" holds another number; nothing in this class writes it.
    const int review = services().prefs ? services().prefs->GetInt("review", 0) : 0;
    if (review == 0 && IsRateBtnEnabled() && ratingTemplate) {
        scene().Clone(*ratingTemplate, nullptr);
    }
}

void AppManager::Rate() {
    AppServices* app = services().app;
    if (!app) return;
    const DeploymentSettings& deployment = DeploymentSettings::Of(context());
    app->OpenURL(deployment.StoreAppURL(app->Platform()));
}

// `absent` counts only when the key is missing; a value that is present gets converted, whatever
// the default. With empty settings the three ad switches are on, while the rating button, story
// name and episode count are off.
bool AppManager::Flag(const char* key, bool absent) const {
    if (!settings.ContainsKey(key)) return absent;
    return Convert::ToBoolean(settings.At(key));
}

bool AppManager::IsRateBtnEnabled() const { return Flag(Const::RateButton, false); }
bool AppManager::IsEpiosdeUnlockAdEnabled() const { return Flag(Const::EpisodeUnlockAd, true); }
bool AppManager::ShowAdOnNovelStart() const { return Flag(Const::ShowAdOnNovelStart, true); }
bool AppManager::ShowAdOnBackFromReading() const {
    return Flag(Const::ShowAdOnBackFromReading, true);
}
bool AppManager::IsStoryNameEnabled() const { return Flag(Const::ShowStoryName, false); }
bool AppManager::IsEpisodeCountEnabled() const { return Flag(Const::ShowEpisodeCount, false); }

// A link in the settings wins over the deployment's store pages. Without one, an iPhone gets the
// App Store page and everything else, including a run without app services, gets the Play Store
// page. DynamicLinksManager appends its parameters to this value, which may already have a query.
std::string AppManager::GetWebLink() const {
    if (settings.ContainsKey(Const::WebLink)) return Convert::ToString(settings.At(Const::WebLink));
    AppServices* app = services().app;
    const DeploymentSettings& deployment = DeploymentSettings::Of(context());
    return app && app->IsIPhone() ? deployment.AppstoreURL() : deployment.PlaystoreURL();
}

}  // namespace kavlo
