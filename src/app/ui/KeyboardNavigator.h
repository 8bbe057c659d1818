#pragma once

#include <cstdint>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Scene.h"

namespace kavlo {

class AdOverlay;
class RectTransform;
class SceneObject;

// The keyboard on the desktop. Keys belong to the top-most layer only: an advert on screen, then
// the key help, then a prompt, then the top-most shown screen (reading, cover, profile, library,
// home). Every reader of a key asks Take, so a key released in a frame reaches one layer once,
// and nothing behind an overlay reacts to it.
//
// What the navigator does itself: F1 or "?" shows and hides the help (Escape closes it); Tab and
// Shift+Tab move a visible focus (`focusRing`) through the layer's buttons, toggles and tiles in
// scene order, scrolling the focused one into view; Enter activates it. On the browsing screens
// the arrows, Page Up/Down and Home/End scroll the screen's list, and Left/Right the sideways
// list that holds the focus. One in the scene, on an object that stays active.
class KeyboardNavigator : public ComponentBase<KeyboardNavigator> {
  public:
    // The first navigator created; reads as empty once it is destroyed.
    static inline Ref<KeyboardNavigator> Instance;

    // Scene wiring.
    Ref<AdOverlay> adOverlay;
    Ref<SceneObject> helpOverlay;
    Ref<RectTransform> focusRing;  // a frame placed around the focused control
    float lineStep = 40;           // points per arrow key

    void Awake() override;
    void Update(float deltaTime) override;

    // Whether `key` was released in this frame for `layer`: only while `layer` is the top-most
    // layer, and only once per frame and key (the first reader takes it). Without a navigator in
    // the scene, whether the key was released.
    static bool Take(SceneObject& layer, Key key);

    // The object whose keys count now, or nullptr (the splash).
    SceneObject* TopLayer() const;
    // The controls Tab moves through in `layer`, in scene order.
    static std::vector<SceneObject*> Focusables(SceneObject& layer);
    SceneObject* Focused() const;
    // To the next (1) or previous (-1) control of the top layer.
    void MoveFocus(int direction);
    // Clicks the focused control.
    void Activate();
    void ToggleHelp();
    // Scrolls every scroll view around `object` so that it lies inside its viewport.
    static void Reveal(SceneObject& object);

  private:
    bool TakeKey(SceneObject& layer, Key key);
    void ScrollKeys(SceneObject& layer);
    void PlaceRing();
    bool Browsing(const SceneObject& layer) const;

    Ref<SceneObject> focused_;
    Ref<SceneObject> focusLayer_;
    uint64_t takenFrame_ = UINT64_MAX;
    uint32_t taken_ = 0;
};

}  // namespace kavlo
