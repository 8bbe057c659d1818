/*
 * Takes a link to its story's cover through up to two waits. A link that comes too early is parked
 * in beforeRunning_ until Update can open it; Open then fetches the document, and its callback
 * shows the cover or parks the story in afterReading_ for ReaderCameBack. Each slot holds one
 * link, so a later link replaces an earlier one there. Link, storage and sync messages share one
 * panel. The counters request_ and showing_ let a late callback see that a newer call has taken
 * over.
 */
#include "app/ui/StoryLinkOpener.h"

#include "app/managers/AppManager.h"
#include "app/managers/DynamicLinksManager.h"
#include "app/managers/FirestoreManager.h"
#include "app/managers/NotificationManager.h"
#include "app/managers/SyncManager.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/LibraryScreen.h"
#include "app/ui/ProfileScreen.h"
#include "app/ui/ReadingScreen.h"
#include "app/ui/Screens.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/util/Const.h"
#include "app/util/Util.h"
#include "platform/log/Log.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Text.h"

namespace kavlo {

void StoryLinkOpener::Awake() {
    if (!Instance) Instance = this;
    SetMessageShown(false);
    // The hooks and delayed callbacks can outlive this component, so they hold a Ref and test it
    // before use.
    Ref<StoryLinkOpener> self(this);
    DynamicLinksManager::openRunning = [self](const std::string& storyID,
                                              const std::string& episodeID, int32_t page) {
        if (!self) return false;
        // True tells the caller the link was taken, even when it is only parked for Update.
        if (Running())
            self->Open(storyID, episodeID, page);
        else
            self->beforeRunning_ = Request{storyID, episodeID, page};
        return true;
    };
    DynamicLinksManager::onNoStory = [self] {
        if (self) self->ShowNoStory();
    };
    AppManager::onStorageProblem = [self](const std::string& text) {
        if (self) self->ShowMessage(text);
    };
    SyncManager::onSyncProblem = [self](const std::string& text) {
        if (self) self->ShowMessage(text);
    };
}

void StoryLinkOpener::Update(float /*deltaTime*/) {
    if (!beforeRunning_ || !Running()) return;
    const Request request = std::move(*beforeRunning_);
    // Emptied before Open, so a parked link is opened once and not again on the next frame.
    beforeRunning_.reset();
    Open(request.storyID, request.episodeID, request.page);
}

bool StoryLinkOpener::Running() {
    Screens* screens = Screens::Instance.get();
    return screens && screens->revealed && Instance;
}

void StoryLinkOpener::Open(const std::string& storyID, const std::string& episodeID, int32_t page) {
    FirestoreManager* store = FirestoreManager::Instance();
    if (!store) return;
    const uint64_t request = ++request_;
    Ref<StoryLinkOpener> self(this);
    store->GetDocument(std::string(Const::Stories) + "/" + storyID,
                       [self, request, storyID, episodeID, page](DocumentMap story) {
                           // With links A (1) and B (2) opened in turn, A's document arriving last
                           // finds 1 != 2 and is dropped, along with the message it might have
                           // shown.
                           if (!self || request != self->request_) return;
                           // A document without the publish key counts as unpublished; the key is
                           // tested first so that At is not asked for a missing one.
                           const bool published = story.ContainsKey(Const::Publish) &&
                                                  Util::IsPublished(story.At(Const::Publish));
                           if (!published) {
                               Log::Error("The link names no published story: {0}", storyID);
                               self->ShowNoStory();
                               return;
                           }
                           Linked linked{std::move(story), storyID, episodeID, page};
                           Screens* screens = Screens::Instance.get();
                           ReadingScreen* reading =
                               screens ? screens->readingScreen.get() : nullptr;
                           // Decided when the document arrives, not when the link was opened,
                           // since an episode may have been opened or left during the fetch.
                           if (reading && reading->object().activeSelf())
                               self->afterReading_ = std::move(linked);
                           else
                               self->Show(linked);
                       });
}

void StoryLinkOpener::ReaderCameBack() {
    if (!afterReading_) return;
    Linked linked = std::move(*afterReading_);
    afterReading_.reset();
    Show(linked);
}

void StoryLinkOpener::Show(const Linked& linked) {
    Screens* screens = Screens::Instance.get();
    // Checked before any screen is hidden, so a missing cover leaves the reader where they were.
    if (!screens || !screens->storyCoverScreen) return;
    if (screens->homeScreen) screens->homeScreen->object().SetActive(false);
    if (screens->libraryScreen) screens->libraryScreen->object().SetActive(false);
    if (screens->profileScreen) screens->profileScreen->object().SetActive(false);
    // A link to a page opens its episode through the cover's rows, as at start-up; a link to a
    // story stops at the cover.
    NotificationManager::SetPending(linked.episodeID.empty() ? "" : linked.storyID,
                                    linked.episodeID, linked.page);
    screens->storyCoverScreen->SetData(linked.story);
}

void StoryLinkOpener::ShowNoStory() { ShowMessage(NoStoryText); }

void StoryLinkOpener::ShowMessage(const std::string& text) {
    if (!message) return;
    message->text = text;
    SetMessageShown(true);
    // Message A at 0 s and B at 3 s, each for 5 s: A's timer at 5 s finds 1 != 2 and leaves the
    // panel up, and B's hides it at 8 s.
    const uint64_t showing = ++showing_;
    Ref<StoryLinkOpener> self(this);
    Invoke(
        [self, showing] {
            if (self && showing == self->showing_) self->SetMessageShown(false);
        },
        messageSeconds);
}

void StoryLinkOpener::SetMessageShown(bool shown) {
    if (!message) return;
    SceneObject* panel = message->object().parent();
    // With no parent, or when the parent is the opener's own object, only the text is switched,
    // because hiding that parent would switch off the opener's object too.
    if (!panel || panel == &object()) panel = &message->object();
    panel->SetActive(shown);
}

}  // namespace kavlo
