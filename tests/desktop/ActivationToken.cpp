// A launcher's part of Wayland activation, for the desktop tests: asks the compositor of
// $WAYLAND_DISPLAY for an activation token (xdg_activation_v1) and prints it. Exits 1 when the
// compositor offers none.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-activation-v1-client-protocol.h"

namespace {

// Filled in by the callbacks below and read by main: the listeners are given a null user pointer,
// so results travel through these globals.
xdg_activation_v1* activation = nullptr;
std::string token;
bool done = false;

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    // Other interfaces are passed over, so activation stays null when this one is never announced.
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{OnGlobal, OnGlobalRemove};

void OnDone(void*, xdg_activation_token_v1*, const char* text) {
    // Copied, because the event's string is gone once the callback returns.
    token = text;
    done = true;
}
const xdg_activation_token_v1_listener kToken{OnDone};

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "activation-token: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    // Blocks until the server has handled the registry request, so OnGlobal has run for the
    // existing globals before activation is tested.
    wl_display_roundtrip(display);
    if (!activation) {
        std::fprintf(stderr, "activation-token: the compositor offers no xdg_activation_v1\n");
        return 1;
    }
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(request, &kToken, nullptr);
    xdg_activation_token_v1_set_app_id(request, "zod.idorir.kavlo");
    // The app id has to be set before the commit, which is what makes the compositor answer with
    // done.
    xdg_activation_token_v1_commit(request);
    // Dispatch flushes the requests and waits for events; a lost connection returns -1 and ends
    // the loop with done still false.
    while (!done && wl_display_dispatch(display) >= 0) {
    }
    if (!done) return 1;
    std::printf("%s\n", token.c_str());
    xdg_activation_token_v1_destroy(request);
    xdg_activation_v1_destroy(activation);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
