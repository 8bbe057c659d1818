/*
 * Runs both sides of linking devices through SyncManager: one asks for a code and shows it, the
 * other sends the typed code. Each request shows a progress text at once, which the callback later
 * replaces with the result.
 */
#include "app/ui/DeviceLinkPanel.h"

#include "app/managers/SyncManager.h"
#include "app/ui/ProfileScreen.h"
#include "app/ui/Screens.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"

namespace kavlo {
namespace {

// "ABCD2345" shown as "ABCD-2345", easier to read out and type.
std::string Grouped(const std::string& code) {
    // A code of another length is shown unchanged.
    return code.size() == 8 ? code.substr(0, 4) + "-" + code.substr(4) : code;
}

void Show(const Ref<Text>& text, const std::string& value) {
    if (text) text->text = value;
}

}  // namespace

void DeviceLinkPanel::OnEnable() {
    SyncManager* sync = SyncManager::Instance();
    // Checked at each enabling, so the panel switches itself off again while syncing is
    // unavailable.
    if (!sync || !sync->Available()) object().SetActive(false);
}

void DeviceLinkPanel::LinkAnotherDevice() {
    Show(codeText, "Making a code\xE2\x80\xA6");
    // The answer may come after the panel is gone, so the callback holds a Ref and tests it before
    // use.
    Ref<DeviceLinkPanel> self(this);
    SyncManager::Instance()->CreatePairingCode([self](const std::string& code,
                                                      const std::string& error) {
        if (!self) return;
        Show(self->codeText, error.empty() ? "Your code: " + Grouped(code) +
                                                 ". Enter it on the other device within 10 minutes."
                                           : error);
    });
}

void DeviceLinkPanel::OnCodeTyped() { Show(messageText, ""); }

void DeviceLinkPanel::OnCodeCut() {
    // The number is read from the field, so the message follows its limit.
    const size_t limit = codeInput ? codeInput->characterLimit : 0;
    Show(messageText, "That is longer than a code: only the first " + std::to_string(limit) +
                          " characters were kept");
}

void DeviceLinkPanel::EnterCode() {
    const std::string code = codeInput ? codeInput->text() : "";
    // An empty field is answered here, without a request.
    if (code.empty()) return Show(messageText, "Type the code shown on your other device");
    Show(messageText, "Linking\xE2\x80\xA6");
    Ref<DeviceLinkPanel> self(this);
    SyncManager::Instance()->EnterCode(code, [self](bool linked, const std::string& message) {
        if (!self) return;
        // The field empties first: its change clears the message of the last try.
        if (linked && self->codeInput) self->codeInput->SetText("");
        Show(self->messageText, message);
    });
}

}  // namespace kavlo
