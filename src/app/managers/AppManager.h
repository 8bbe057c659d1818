#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/classes/ReaderProfile.h"
#include "app/util/SingeltonBase.h"
#include "platform/docstore/Value.h"
#include "platform/prefs/PreferenceStore.h"

namespace kavlo {

class AnalyticsService;
class DocumentStore;

// The app-wide manager: loads the run's reader profile when it is created (every screen reaches
// it as `user()`, the run's ReaderProfile); keeps the settings document as `settings` and answers
// the six feature switches from it; raises the rating prompt, opens the store page and gives the
// base of share links.
class AppManager : public SingeltonBase<AppManager> {
  public:
    // Status of the services' dependency check.
    enum class DependencyStatus { Available, UnavailableMissing, UnavailableOther };

    // Scene wiring.
    bool deleteAll = false;
    Ref<SceneObject> ratingTemplate;

    // The run's reader profile (ReaderProfile::Of the scene's context).
    ReaderProfile& user() const;
    // Called on the main thread with the words for the reader when the preference store could
    // not store a change for good (the profile, a setting): the message panel shows them.
    static inline std::function<void(const std::string&)> onStorageProblem;
    // What the reader is told for a change held in memory only ("" for one that was stored).
    static std::string StorageProblemText(const PreferenceResult& result);
    static constexpr size_t ReadInBackgroundBytes = ReaderProfile::ReadInBackgroundBytes;
    DocumentMap settings;
    std::function<void()> OnServicesInit;

    // Replaces the base creation step: erase the preferences when deleteAll is set, then load.
    void Awake() override;
    // First frame: InitServices, so that analytics collection is switched on once the services'
    // check passes (nothing else starts it).
    void Start() override;

    void LoadData();
    void SaveData();
    void InitServices();
    void Review();
    void Rate();
    bool IsRateBtnEnabled() const;
    bool IsEpiosdeUnlockAdEnabled() const;
    bool ShowAdOnNovelStart() const;
    bool ShowAdOnBackFromReading() const;
    bool IsStoryNameEnabled() const;
    bool IsEpisodeCountEnabled() const;
    std::string GetWebLink() const;
    void ShareApp() {}
    void Share(const std::string& /*url*/) {}

    static const char* StatusName(DependencyStatus status);
    // The dependency check of the configured services (blocking; any thread): the document store
    // answers, and the analytics service can store events when one is configured.
    static DependencyStatus CheckDependencies(DocumentStore* store, AnalyticsService* analytics,
                                              std::string& detail);

    ~AppManager() override;

  private:
    bool Flag(const char* key, bool absent) const;
    // Listens to the preference store's failures (the reader is told of each new one).
    void WatchStorage();
};

}  // namespace kavlo
