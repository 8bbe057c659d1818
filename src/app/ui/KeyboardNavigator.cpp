/*
 * Lets the keyboard drive the app: it finds the layer on top, moves a focus through that layer's
 * controls and draws a ring around the focused one. Update handles the help keys first, then Tab
 * and Enter, then the scroll keys, and places the ring last so that it shows where the focus ended
 * up. Keys go through TakeKey, which refuses a layer that is not on top and a key already taken in
 * this frame, so several callers may ask for the same key.
 */
#include "app/ui/KeyboardNavigator.h"

#include <algorithm>

#include "app/ui/AdOverlay.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/LibraryScreen.h"
#include "app/ui/ProfileScreen.h"
#include "app/ui/RatePopup.h"
#include "app/ui/ReadingScreen.h"
#include "app/ui/Screens.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/ui/UpdatePopup.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/HorizontalScrollSnap.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Toggle.h"

namespace kavlo {
namespace {

bool Shown(const SceneObject* object) {
    return object && object->IsAlive() && object->activeInHierarchy();
}

// An object lies within itself too. Focus and Reveal need that when the control is itself the
// layer or the page.
bool Within(const SceneObject& object, const SceneObject& ancestor) {
    for (const SceneObject* o = &object; o; o = o->parent())
        if (o == &ancestor) return true;
    return false;
}

// The walk goes up to the root, so a single CanvasGroup that is not interactable blocks every
// control beneath it.
bool Interactable(const SceneObject& object) {
    for (const SceneObject* o = &object; o; o = o->parent())
        if (auto* group = o->GetComponent<CanvasGroup>(); group && !group->interactable)
            return false;
    return true;
}

bool Focusable(const SceneObject& object) {
    if (auto* b = object.GetComponent<Button>(); b && b->IsOn() && b->interactable) return true;
    if (auto* t = object.GetComponent<Toggle>(); t && t->IsOn() && t->interactable) return true;
    if (auto* f = object.GetComponent<InputField>(); f && f->IsOn() && f->interactable) return true;
    return false;
}

// An inactive object cuts off its whole branch. Parents come before their children, and the stable
// sorts keep this scene order for controls that tie.
void Collect(SceneObject& object, std::vector<SceneObject*>& out) {
    if (!object.IsAlive() || !object.activeSelf()) return;
    if (Focusable(object)) out.push_back(&object);
    for (SceneObject* child : object.LiveChildren()) Collect(*child, out);
}

// Reading order: rows from the top down, each row from left to right. A control belongs to the
// row of the control above it when its middle lies within that control's height (pills of a bar
// with different heights make one row). Controls without a rectangle keep their scene order at
// the end.
void SortInReadingOrder(std::vector<SceneObject*>& controls) {
    // `row` is the position, in top-down order, of the control that heads the row; it serves only
    // to compare rows, so gaps in the numbers do no harm.
    struct Placed {
        SceneObject* object;
        Rect r;
        size_t row = 0;
    };
    std::vector<Placed> placed;
    std::vector<SceneObject*> unplaced;
    for (SceneObject* o : controls) {
        if (auto* rt = o->GetComponent<RectTransform>())
            placed.push_back({o, rt->WorldRect()});
        else
            unplaced.push_back(o);
    }
    // World y grows upwards: the top of a rectangle is yMax.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.r.yMax() > b.r.yMax(); });
    // Say A spans y 60 to 100, B 70 to 96 and C 20 to 50. B's middle, 83, lies within A, so B
    // joins row 0; C's middle, 35, lies below A, so C heads row 2. The test is against the row's
    // head, not the previous control, so a row cannot creep downwards.
    size_t row = 0;
    Rect head{};
    for (size_t i = 0; i < placed.size(); ++i) {
        const float middle = placed[i].r.y + placed[i].r.height / 2;
        if (i == 0 || middle < head.y || middle > head.yMax()) {
            row = i;
            head = placed[i].r;
        }
        placed[i].row = row;
    }
    // Rows are numbered first because "overlaps in height" does not carry over from one pair to
    // the next and would give the sort no consistent order. Row number, then x, does.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.row != b.row ? a.row < b.row : a.r.x < b.r.x;
    });
    controls.clear();
    for (const Placed& p : placed) controls.push_back(p.object);
    controls.insert(controls.end(), unplaced.begin(), unplaced.end());
}

// The corner radius of a control's own shape: its own panel's, else that of the first picture
// or panel inside it that covers it (a tile's cover frame).
float CornerOf(SceneObject& control, const Rect& r) {
    if (auto* image = control.GetComponent<Image>()) return image->cornerRadius;
    for (Image* image : control.GetComponentsInChildren<Image>(false)) {
        auto* rt = image->object().GetComponent<RectTransform>();
        if (!rt) continue;
        const Rect inner = rt->WorldRect();
        // Only width and left edge count, with 1 unit of tolerance: for a control 120 wide at x
        // 10, a picture at least 119 wide that starts at 11 or less fits, whatever its height.
        if (inner.width >= r.width - 1 && inner.x <= r.x + 1) return image->cornerRadius;
    }
    return 0;
}

// The first vertical scroll view shown in `layer`, in scene order: the screen's main list.
ScrollRect* MainScroll(SceneObject& layer) {
    for (ScrollRect* s : layer.GetComponentsInChildren<ScrollRect>(false))
        if (s->IsOn() && s->vertical && !s->horizontal) return s;
    return nullptr;
}

// Starts at the object itself and returns the nearest match. A null object gives null, so the
// result of Focused() can be passed straight in.
ScrollRect* SidewaysAround(SceneObject* object) {
    for (SceneObject* o = object; o; o = o->parent())
        if (auto* s = o->GetComponent<ScrollRect>(); s && s->IsOn() && s->horizontal) return s;
    return nullptr;
}

// Moves `scroll` so that `r` (world) lies inside its viewport on the axes it moves along.
void Bring(ScrollRect& scroll, Rect r) {
    RectTransform* view = scroll.ViewportRect();
    if (!view) return;
    const Rect v = view->WorldRect();
    Vector2 delta;
    // In a view from 0 to 100, an object at 90 to 130 moves by max(-30, -90) = -30. One at 120 to
    // 260 is wider than the view and moves by max(-160, -120) = -120, so its left edge stays in
    // sight rather than its right.
    if (scroll.horizontal) {
        if (r.x < v.x)
            delta.x = v.x - r.x;
        else if (r.xMax() > v.xMax())
            delta.x = std::max(v.xMax() - r.xMax(), v.x - r.x);
    }
    // The same with y growing upwards: an object taller than the view is lined up by its top edge,
    // which is what min picks here.
    if (scroll.vertical) {
        if (r.yMax() > v.yMax())
            delta.y = v.yMax() - r.yMax();
        else if (r.y < v.y)
            delta.y = std::min(v.y - r.y, v.yMax() - r.yMax());
    }
    if (delta.x != 0 || delta.y != 0) scroll.ScrollBy(delta);
}

}  // namespace

void KeyboardNavigator::Awake() {
    // The first navigator to wake holds Instance; another one does not replace it while it is set.
    if (!Instance) Instance = this;
}

bool KeyboardNavigator::Take(SceneObject& layer, Key key) {
    if (!layer.scene().KeyReleasedThisFrame(key)) return false;
    KeyboardNavigator* navigator = Instance.get();
    // With no navigator, or one switched off, the key release alone decides: there is no check of
    // the top layer, and the key is not marked as taken.
    if (!navigator || !navigator->IsOn()) return true;
    return navigator->TakeKey(layer, key);
}

bool KeyboardNavigator::TakeKey(SceneObject& layer, Key key) {
    if (!scene().KeyReleasedThisFrame(key)) return false;
    const uint64_t frame = scene().frameCount();
    // The taken bits hold for one frame; the first key release asked about in a new frame clears
    // them.
    if (takenFrame_ != frame) {
        takenFrame_ = frame;
        taken_ = 0;
    }
    // One bit per key, so Key values have to stay below 32, the width of the shifted number. A key
    // with value 5 gets bit 32.
    const uint32_t bit = 1u << static_cast<uint32_t>(key);
    // The top layer is looked up at the moment of asking. When Escape closes the help, the screen
    // beneath becomes the top layer in the same frame, and it is the taken bit that keeps that
    // Escape from acting there too.
    if ((taken_ & bit) != 0 || TopLayer() != &layer) return false;
    taken_ |= bit;
    return true;
}

SceneObject* KeyboardNavigator::TopLayer() const {
    if (adOverlay && Shown(adOverlay->panel.get())) return adOverlay->panel.get();
    if (Shown(helpOverlay.get())) return helpOverlay.get();
    // The prompts are cloned at the top level of the scene (their templates wait under an
    // inactive holder): only the roots are looked at, not every object, as this runs each frame.
    SceneObject* update = nullptr;
    SceneObject* rate = nullptr;
    for (SceneObject* root : scene().roots()) {
        if (!root->IsAlive() || !root->activeSelf()) continue;
        if (root->GetComponent<UpdatePopup>()) update = root;
        if (root->GetComponent<RatePopup>()) rate = root;
    }
    // When both prompts are up, the rating prompt counts as the upper one.
    if (rate) return rate;
    if (update) return update;
    Screens* screens = Screens::Instance.get();
    if (!screens) return nullptr;
    // Drawing order on the screens' canvas, top-most first.
    SceneObject* order[] = {
        screens->readingScreen ? &screens->readingScreen->object() : nullptr,
        screens->storyCoverScreen ? &screens->storyCoverScreen->object() : nullptr,
        screens->profileScreen ? &screens->profileScreen->object() : nullptr,
        screens->libraryScreen ? &screens->libraryScreen->object() : nullptr,
        screens->homeScreen ? &screens->homeScreen->object() : nullptr,
    };
    // Several screens can be active at once: the home screen opens the profile without hiding
    // itself. The first one shown in this order gets the keys.
    for (SceneObject* screen : order)
        if (Shown(screen)) return screen;
    return nullptr;
}

// False for the reading screen, the ad, the help and the prompts, so ScrollKeys does not take
// arrows or Space from them.
bool KeyboardNavigator::Browsing(const SceneObject& layer) const {
    Screens* screens = Screens::Instance.get();
    return screens && !(screens->readingScreen && &layer == &screens->readingScreen->object()) &&
           !(adOverlay && &layer == adOverlay->panel.get()) && &layer != helpOverlay.get() &&
           !layer.GetComponent<RatePopup>() && !layer.GetComponent<UpdatePopup>();
}

std::vector<SceneObject*> KeyboardNavigator::Focusables(SceneObject& layer) {
    std::vector<SceneObject*> out;
    Collect(layer, out);
    // Collect looks only downwards from the layer. This pass also drops controls blocked by a
    // CanvasGroup above the layer.
    out.erase(
        std::remove_if(out.begin(), out.end(), [](SceneObject* o) { return !Interactable(*o); }),
        out.end());
    SortInReadingOrder(out);
    return out;
}

SceneObject* KeyboardNavigator::Focused() const {
    SceneObject* layer = TopLayer();
    // A field that took the keyboard (tapped) holds the focus of its layer.
    if (InputField* field = InputField::Focused();
        field && layer && Within(field->object(), *layer))
        return &field->object();
    SceneObject* focused = focused_.get();
    // The focus lapses without being cleared: when its layer is on top again and the control is
    // still shown, the focus is back on it.
    if (!layer || !focused || focusLayer_.get() != layer || !Shown(focused)) return nullptr;
    return focused;
}

void KeyboardNavigator::MoveFocus(int direction) {
    SceneObject* layer = TopLayer();
    if (!layer) return;
    const auto controls = Focusables(*layer);
    if (controls.empty()) return;
    const auto at = std::find(controls.begin(), controls.end(), Focused());
    const int count = static_cast<int>(controls.size());
    // With nothing focused, Tab starts at the first control and Shift+Tab at the last. Otherwise
    // the step wraps: of 5 controls, going back from index 0 gives (0 - 1 + 5) % 5 = 4.
    int next = direction > 0 ? 0 : count - 1;
    if (at != controls.end())
        next = (static_cast<int>(at - controls.begin()) + direction + count) % count;
    SceneObject& control = *controls[static_cast<size_t>(next)];
    focused_ = &control;
    focusLayer_ = layer;
    // The keyboard goes with the focus: into a text field, out of the one left.
    InputField* field = control.GetComponent<InputField>();
    // Without this the field left behind would keep the keyboard, and Focused() would go on
    // reporting it instead of the new control.
    if (InputField* editing = InputField::Focused(); editing && editing != field) editing->Blur();
    if (field) field->Focus();
    Reveal(control);
}

void KeyboardNavigator::Activate() {
    SceneObject* focused = Focused();
    if (!focused) return;
    if (auto* button = focused->GetComponent<Button>())
        button->Click();
    else if (auto* toggle = focused->GetComponent<Toggle>())
        toggle->Click();
    else if (auto* field = focused->GetComponent<InputField>())
        field->Focus();
}

void KeyboardNavigator::ToggleHelp() {
    if (helpOverlay) helpOverlay->SetActive(!helpOverlay->activeSelf());
}

void KeyboardNavigator::Reveal(SceneObject& object) {
    auto* rt = object.GetComponent<RectTransform>();
    if (!rt) return;
    // Walks outwards through all enclosing scroll views, so a tile in a sideways row inside a
    // vertical list is brought into view in the row first and then in the list.
    for (SceneObject* o = object.parent(); o; o = o->parent()) {
        auto* scroll = o->GetComponent<ScrollRect>();
        if (!scroll || !scroll->IsOn()) continue;
        auto* snap = o->GetComponent<HorizontalScrollSnap>();
        if (snap && snap->IsOn() && scroll->content) {
            // A page view turns to the page that holds the object.
            const auto pages = scroll->content->object().LiveChildren();
            for (size_t i = 0; i < pages.size(); ++i)
                if (Within(object, *pages[i])) snap->GoToScreen(static_cast<int>(i));
            // The page turn replaces the plain scroll, which would work against the page view's
            // own position.
            continue;
        }
        // The rectangle is read anew at each level, because an inner scroll may have moved the
        // object.
        Bring(*scroll, rt->WorldRect());
    }
}

void KeyboardNavigator::ScrollKeys(SceneObject& layer) {
    // The screen's list is looked for only when a key may move it (a long list has many views).
    bool any = false;
    for (Key key : {Key::Down, Key::Up, Key::PageDown, Key::Space, Key::PageUp, Key::Home, Key::End,
                    Key::Left, Key::Right})
        any = any || scene().KeyReleasedThisFrame(key);
    if (!any) return;
    ScrollRect* scroll = MainScroll(layer);
    // Without a vertical list no key is taken here, Left and Right included.
    if (!scroll) return;
    const RectTransform* view = scroll->ViewportRect();
    // A page is one line less than the view, so a line of the old content stays visible. With a
    // lineStep of 60, a view of 600 gives 540; a view of 100 would give 40 and is raised to 60.
    const float page = view ? std::max(view->WorldRect().height - lineStep, lineStep) : lineStep;
    // Content moves up (positive) to show what is further down.
    if (TakeKey(layer, Key::Down)) scroll->ScrollBy({0, lineStep});
    if (TakeKey(layer, Key::Up)) scroll->ScrollBy({0, -lineStep});
    if (TakeKey(layer, Key::PageDown) || TakeKey(layer, Key::Space)) scroll->ScrollBy({0, page});
    if (TakeKey(layer, Key::PageUp)) scroll->ScrollBy({0, -page});
    // A normalized y of 1 is the top of the list and 0 its bottom; x is kept as it is.
    if (TakeKey(layer, Key::Home))
        scroll->SetNormalizedPosition({scroll->normalizedPosition().x, 1});
    if (TakeKey(layer, Key::End))
        scroll->SetNormalizedPosition({scroll->normalizedPosition().x, 0});
    // Both keys are taken before they are compared, so releasing both in one frame uses them up
    // and moves nothing.
    const bool left = TakeKey(layer, Key::Left);
    const bool right = TakeKey(layer, Key::Right);
    if (left != right) {
        // Left and Right work on the sideways scroll around the focused control, and do nothing
        // without one. A page view turns a page; a plain row moves three line steps, its content
        // going left (negative x) for Right.
        if (ScrollRect* sideways = SidewaysAround(Focused())) {
            if (auto* snap = sideways->object().GetComponent<HorizontalScrollSnap>();
                snap && snap->IsOn())
                right ? snap->NextScreen() : snap->PreviousScreen();
            else
                sideways->ScrollBy({right ? -3 * lineStep : 3 * lineStep, 0});
        }
    }
}

void KeyboardNavigator::Update(float /*deltaTime*/) {
    SceneObject* layer = TopLayer();
    if (layer) {
        const bool adUp = adOverlay && layer == adOverlay->panel.get();
        if (!adUp && TakeKey(*layer, Key::Help)) {
            ToggleHelp();
            // The help has just opened or closed, so the top layer is looked up again: a Tab
            // released in this same frame belongs to the new one.
            layer = TopLayer();
        } else if (layer == helpOverlay.get() && TakeKey(*layer, Key::Escape)) {
            ToggleHelp();
            layer = TopLayer();
        }
    }
    if (layer) {
        if (TakeKey(*layer, Key::Tab)) MoveFocus(1);
        if (TakeKey(*layer, Key::BackTab)) MoveFocus(-1);
        if (TakeKey(*layer, Key::Enter)) Activate();
        if (Browsing(*layer)) ScrollKeys(*layer);
    }
    PlaceRing();
}

void KeyboardNavigator::PlaceRing() {
    if (!focusRing) return;
    SceneObject& ring = focusRing->object();
    SceneObject* focused = Focused();
    auto* target = focused ? focused->GetComponent<RectTransform>() : nullptr;
    if (!target) {
        if (ring.activeSelf()) ring.SetActive(false);
        return;
    }
    const Rect r = target->WorldRect();
    const Rect canvas = focusRing->ParentWorldRect();
    constexpr float kOutset = 3;
    // World y grows upwards, but the ring is placed by its distance from the top. With the canvas
    // top at 600 and its left at 0, a control at x 100 with its top at 500 and a size of 80 by 30
    // gets a ring at 97, 97 of 86 by 36.
    focusRing->PlaceFromTopLeft(r.x - canvas.x - kOutset, canvas.yMax() - r.yMax() - kOutset,
                                r.width + 2 * kOutset, r.height + 2 * kOutset);
    // The ring follows the control's shape: round pills get a round ring.
    if (auto* frame = ring.GetComponent<Image>()) {
        const float corner = CornerOf(*focused, r);
        // The radius grows by the same outset, so the gap stays even around the corner: 12 becomes
        // 15. A square control keeps a square ring.
        frame->cornerRadius = corner > 0 ? corner + kOutset : 0;
    }
    // Switched on last, so the ring does not show at its previous place first.
    if (!ring.activeSelf()) ring.SetActive(true);
}

}  // namespace kavlo
