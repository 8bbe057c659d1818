/*
 * Looks up the compositor's activation object through a short-lived registry and sends it one
 * request for the window's surface. The registry's events go to a private queue, and what is
 * created for the lookup is destroyed before returning.
 */
#include "render/WaylandActivation.h"

#include <wayland-client.h>

#include <cstring>

#include "xdg-activation-v1-client-protocol.h"

namespace kavlo {

namespace {

// Runs once per announced global during the roundtrip; the first match is bound, at version 1,
// into the caller's pointer.
void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t /*version*/) {
    auto** activation = static_cast<xdg_activation_v1**>(data);
    if (!*activation && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        *activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// libwayland needs a handler for each event it dispatches, even one with nothing to do.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};

}  // namespace

bool WaylandActivation::Activate(void* displayHandle, void* surfaceHandle, const std::string& token,
                                 std::string& why) {
    if (token.empty()) {
        why = "no activation token";
        return false;
    }
    auto* display = static_cast<wl_display*>(displayHandle);
    auto* surface = static_cast<wl_surface*>(surfaceHandle);
    if (!display || !surface) {
        why = "the window has no Wayland surface";
        return false;
    }
    wl_event_queue* queue = wl_display_create_queue(display);
    // The registry inherits the wrapper's queue at creation, so none of its events can land on the
    // default queue first.
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    xdg_activation_v1* activation = nullptr;
    wl_registry_add_listener(registry, &kRegistryListener, &activation);
    // Returns once the globals announced so far have been through OnGlobal, so a null activation
    // then means no match.
    const bool answered = wl_display_roundtrip_queue(display, queue) >= 0;
    if (activation) {
        xdg_activation_v1_activate(activation, token.c_str(), surface);
        xdg_activation_v1_destroy(activation);
        wl_display_flush(display);
    }
    // Proxies go before the queue they are attached to.
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(queue);
    // The object is already destroyed; its pointer now only tells whether it was bound. True means
    // the request was sent, not that the window came forward.
    if (!activation)
        why = answered ? "the compositor offers no xdg_activation_v1"
                       : "the compositor cannot be reached";
    return activation != nullptr;
}

}  // namespace kavlo
