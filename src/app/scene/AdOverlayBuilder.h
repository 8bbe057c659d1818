#pragma once

namespace kavlo {

class AdOverlay;
class Scene;

// The drawing order of the ad overlay's canvas: above every screen, splash and prompt.
constexpr int AdOverlaySortingOrder = 1000;

// Builds the ad overlay as a scene file would: a root canvas "AdOverlay" of its own (sorting
// order AdOverlaySortingOrder) carrying the AdOverlay component, and under it the inactive
// full-screen panel "AdPanel" (a dark backdrop that takes every pointer input below it, the ad's
// picture with its kind, the countdown and the close button "CloseButton"). Call it once while
// building the app's scene; it runs the ad SDK's clock from then on.
AdOverlay& BuildAdOverlay(Scene& scene);

}  // namespace kavlo
