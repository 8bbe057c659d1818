#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/classes/ProfileSaver.h"
#include "app/classes/User.h"
#include "app/util/SingeltonBase.h"
#include "platform/docstore/Value.h"
#include "platform/prefs/PreferenceStore.h"

namespace kavlo {

class AnalyticsService;
class DocumentStore;

// The app-wide manager: loads the reader profile when it is created and keeps it as `user` for
// every screen; keeps the settings document as `settings` and answers the six feature switches
// from it; raises the rating prompt, opens the store page and gives the base of share links.
class AppManager : public SingeltonBase<AppManager> {
  public:
    // Status of the services' dependency check.
    enum class DependencyStatus { Available, UnavailableMissing, UnavailableOther };

    // Scene wiring.
    bool deleteAll = false;
    Ref<SceneObject> ratingTemplate;

    static inline std::unique_ptr<User> user;
    // Called on the main thread when a large stored profile, read on a worker at start-up, has
    // taken the place of the new one `user` held meanwhile.
    static inline std::function<void()> onUserLoaded;
    // Called on the main thread with the words for the reader when the preference store could
    // not store a change for good (the profile, a setting): the message panel shows them.
    static inline std::function<void(const std::string&)> onStorageProblem;
    // What the reader is told for a change held in memory only ("" for one that was stored).
    static std::string StorageProblemText(const PreferenceResult& result);
    // A stored profile longer than this is read on a worker (its parse would hold the first
    // frame); a shorter one is read at once.
    static constexpr size_t ReadInBackgroundBytes = 1u << 20;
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

    std::shared_ptr<ProfileSaver> saver_;  // shared by a clone of this component
};

}  // namespace kavlo
