/*
 * Turns push messages into a pending story for the app to open, and passes new registration tokens
 * on to the reader profile. Awake clears the pending target before it subscribes, so a message
 * delivered while subscribing would not be wiped. The pending story, episode and page are static,
 * so SetPending works without an instance.
 */
#include "app/managers/NotificationManager.h"

#include <map>

#include "app/classes/ReaderProfile.h"
#include "app/managers/AppManager.h"
#include "app/managers/EventsManager.h"
#include "platform/log/Log.h"
#include "platform/push/PushService.h"
#include "platform/services/Platform.h"
#include "platform/ui/InputField.h"

namespace kavlo {

void NotificationManager::Awake() {
    SetPending("");
    Init();
}

void NotificationManager::SetPending(const std::string& story, const std::string& episode,
                                     int32_t page) {
    storyID = story;
    episodeID = episode;
    pageIndex = page;
}

void NotificationManager::Init() {
    PushService* push = services().push;
    if (!push) return;
    Ref<NotificationManager> self(this);
    push->AddTokenReceivedHandler([self](const std::string& token) {
        if (self) self->OnTokenReceived(token);
    });
    push->AddMessageReceivedHandler([self](const PushMessage& message) {
        if (self) self->OnMessageReceived(message);
    });
}

std::string NotificationManager::MaskedToken(const std::string& token) {
    constexpr size_t shown = 4;
    // Up to eight characters give "***" alone, since four shown would be half or more of the
    // token.
    if (token.size() <= 2 * shown) return "***";
    return token.substr(0, shown) + "***";
}

void NotificationManager::OnTokenReceived(const std::string& token) {
    Log::Info("Received Registration Token: " + MaskedToken(token));
    ReaderProfile::Of(context()).SetToken(token);
    if (tokenField) tokenField->SetText(token);
}

void NotificationManager::OnMessageReceived(const PushMessage& message) {
    Log::Info("Received a new message from: " + message.from);
    const std::map<std::string, std::string> data(message.data.begin(), message.data.end());
    if (auto story = data.find("story"); story != data.end() && !story->second.empty())
        SetPending(story->second);
    // A message without a story leaves the pending one as it was, so the event then carries that
    // earlier id or "".
    if (EventsManager* events = EventsManager::Instance()) events->NotificationOpen(storyID);
}

}  // namespace kavlo
