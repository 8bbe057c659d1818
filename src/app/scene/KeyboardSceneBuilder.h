#pragma once

namespace kavlo {

class AdOverlay;
class KeyboardNavigator;
class Scene;

// The drawing order of the key help's canvas (over the prompts) and of the focus ring's (over
// everything, the ad's close control included).
constexpr int KeyHelpSortingOrder = 30;
constexpr int FocusRingSortingOrder = 1001;

// Builds the keyboard's part of the scene as a scene file would: the key help "KeyHelp" (a
// canvas of its own with a scrim and a card listing the keys, hidden), the focus ring on a canvas
// "FocusRing" that takes no pointer input, and the KeyboardNavigator on it, wired to the ad
// overlay and the help.
KeyboardNavigator& BuildKeyboard(Scene& scene, AdOverlay& adOverlay);

}  // namespace kavlo
