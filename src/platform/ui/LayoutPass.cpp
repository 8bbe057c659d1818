/*
 * Sizes and places the rectangles under a root in two walks that hand over through marks and child
 * lists kept on the scene objects. BottomUp visits children before their parent and stores
 * preferred sizes; TopDown then settles a parent before its children. TopDown has to follow
 * BottomUp on the same root, since ChildSize reads the stored sizes and an unforced walk enters
 * only children the first walk kept. Run forces both walks through the active tree, while
 * RunMarked follows the marks. Fingerprint changes nothing and lets a caller compare placements
 * around a pass.
 */
#include "platform/ui/LayoutPass.h"

#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/scene/SceneObject.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/HorizontalScrollSnap.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"

namespace kavlo {

namespace {

// The components the layout reads, found in one walk over an object's components by their type
// tags, the layout groups' three kinds included: no cast and no comparison of type names per
// component (the pass runs every frame).
struct Roles {
    RectTransform* rect = nullptr;
    LayoutGroup* group = nullptr;
    Text* text = nullptr;
    Image* image = nullptr;
    LayoutElement* element = nullptr;
    ContentSizeFitter* sizeFitter = nullptr;
    AspectRatioFitter* aspectFitter = nullptr;
    HorizontalScrollSnap* snap = nullptr;
    ScrollRect* scroll = nullptr;
};

// The first live component of each kind wins. A disabled group is passed over, so a disabled row
// followed by an enabled column yields the column; the other kinds are taken even when disabled,
// and the walks check that themselves.
Roles RolesOf(const SceneObject& object) {
    Roles r;
    for (const auto& owned : object.components()) {
        Component* c = owned.get();
        if (!c->IsAlive()) continue;
        const void* t = c->TypeTag();
        // Equal tags mean exactly this type, which is what makes the unchecked static_cast valid.
        if (t == TypeTagOf<RectTransform>()) {
            if (!r.rect) r.rect = static_cast<RectTransform*>(c);
        } else if (t == TypeTagOf<Text>()) {
            if (!r.text) r.text = static_cast<Text*>(c);
        } else if (t == TypeTagOf<Image>()) {
            if (!r.image) r.image = static_cast<Image*>(c);
        } else if (t == TypeTagOf<LayoutElement>()) {
            if (!r.element) r.element = static_cast<LayoutElement*>(c);
        } else if (t == TypeTagOf<ContentSizeFitter>()) {
            if (!r.sizeFitter) r.sizeFitter = static_cast<ContentSizeFitter*>(c);
        } else if (t == TypeTagOf<AspectRatioFitter>()) {
            if (!r.aspectFitter) r.aspectFitter = static_cast<AspectRatioFitter*>(c);
        } else if (t == TypeTagOf<HorizontalScrollSnap>()) {
            if (!r.snap) r.snap = static_cast<HorizontalScrollSnap*>(c);
        } else if (t == TypeTagOf<ScrollRect>()) {
            if (!r.scroll) r.scroll = static_cast<ScrollRect*>(c);
        } else if (t == TypeTagOf<VerticalLayoutGroup>() ||
                   t == TypeTagOf<HorizontalLayoutGroup>() || t == TypeTagOf<GridLayoutGroup>()) {
            auto* g = static_cast<LayoutGroup*>(c);
            if (g->enabled() && !r.group) r.group = g;
        } else if (auto* g = SceneObject::As<LayoutGroup>(c)) {
            // A group of another kind (a centred column): known by its class after one cast.
            if (g->enabled() && !r.group) r.group = g;
        }
    }
    return r;
}

}  // namespace

// A child of 100 by 30 that prefers 80 by 20 gets 80 by 30 when only the width is controlled.
// Until BottomUp has given it a preferred size, it keeps its current one on both axes.
Vector2 LayoutPass::ChildSize(const RectTransform& child, bool controlWidth, bool controlHeight) {
    const Rect r = child.rect();
    Vector2 size{r.width, r.height};
    if (child.hasPreferred) {
        if (controlWidth) size.x = child.preferredSize.x;
        if (controlHeight) size.y = child.preferredSize.y;
    }
    return size;
}

namespace {

// Works on the bits of the float, so even the smallest change enters the hash. The copy through
// memcpy reads them without breaking the aliasing rules.
void Mix(uint64_t& hash, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    hash = (hash ^ bits) * 1099511628211ull;
}

// An object without a rectangle adds nothing itself, but its active children are still folded in.
void Fold(const SceneObject& object, uint64_t& hash) {
    if (const auto* rt = object.GetComponent<RectTransform>()) {
        for (const Vector2& v :
             {rt->anchorMin.value(), rt->anchorMax.value(), rt->pivot.value(),
              rt->sizeDelta.value(), rt->anchoredPosition.value(), rt->localScale.value()}) {
            Mix(hash, v.x);
            Mix(hash, v.y);
        }
    }
    object.ForEachLiveChild([&](const SceneObject& child) {
        if (child.activeSelf()) Fold(child, hash);
    });
}

}  // namespace

uint64_t LayoutPass::Fingerprint(const SceneObject& root) {
    // A root that is dead or inactive returns this starting value unchanged.
    uint64_t hash = 14695981039346656037ull;
    if (root.IsAlive() && root.activeInHierarchy()) Fold(root, hash);
    return hash;
}

void LayoutPass::Run(SceneObject& root) {
    if (!root.IsAlive() || !root.activeInHierarchy()) return;
    BottomUp(root, true);
    TopDown(root, true);
}

void LayoutPass::RunMarked(SceneObject& root) {
    if (!root.IsAlive() || !root.activeInHierarchy()) return;
    BottomUp(root, false);
    TopDown(root, false);
}

namespace {

// A subtree mark redoes the object and its active descendants, a self mark the object alone, and a
// keep mark only the page and scroll work at the end of TopDown.
constexpr uint8_t kSubtree = SceneObject::kLayoutSubtree;
constexpr uint8_t kSelf = SceneObject::kLayoutSelf;
constexpr uint8_t kKeep = SceneObject::kLayoutKeep;

}  // namespace

void LayoutPass::BottomUp(SceneObject& object, bool forced) {
    // Taken before any work, so marks that the pass sets on this object later are left for the
    // next pass.
    const uint8_t marks = object.TakeLayoutMarks();
    // A subtree mark turns a marked walk into a full one from here down.
    forced = forced || (marks & kSubtree);
    std::vector<SceneObject*> marked = object.TakeMarkedChildren();
    if (forced) {
        object.ForEachLiveChild([](SceneObject& child) {
            if (child.activeSelf()) BottomUp(child, true);
        });
    } else {
        // A listed child may have been destroyed, switched off or already handled since it was
        // marked; without marks there is nothing to do in it.
        for (SceneObject* child : marked)
            if (child->IsAlive() && child->activeSelf() && child->layoutMarks())
                BottomUp(*child, false);
    }
    // Handed over before the returns below, so TopDown can also get through an object that merely
    // lies on the way to marked ones.
    object.KeepPassChildren(std::move(marked));
    // An object passed only on the way to its children keeps the preferred size of an earlier
    // pass.
    if (!forced && !(marks & kSelf)) return;
    const Roles roles = RolesOf(object);
    auto* rt = roles.rect;
    if (!rt) return;

    const Rect current = rt->rect();
    Vector2 preferred{current.width, current.height};
    // One source decides: an enabled group comes before text, and text before a sprite. With none
    // of them the current size stands.
    if (auto* group = roles.group) {
        preferred = group->PreferredSize(*rt);
    } else if (auto* text = roles.text; text && text->enabled() && !text->measureDeferred) {
        // Measured for the present width. If TopDown changes that width, the matching height has
        // to come from a later pass.
        const TextMeasure m = text->Measure(current.width);
        preferred = {m.width, m.height};
    } else if (auto* image = roles.image; image && image->enabled() && image->sprite) {
        preferred = {static_cast<float>(image->sprite->textureWidth),
                     static_cast<float>(image->sprite->textureHeight)};
    }
    if (auto* le = roles.element; le && le->enabled()) {
        // Unset is negative, so 0 is a real preference. The minimum comes last and wins: preferred
        // 40 with minimum 60 gives 60.
        if (le->preferredWidth >= 0) preferred.x = le->preferredWidth;
        if (le->preferredHeight >= 0) preferred.y = le->preferredHeight;
        if (le->minWidth >= 0) preferred.x = std::max<float>(preferred.x, le->minWidth);
        if (le->minHeight >= 0) preferred.y = std::max<float>(preferred.y, le->minHeight);
    }
    rt->preferredSize = preferred;
    rt->hasPreferred = true;

    // Done on the way up, so the parent, which is measured after its children, already sees the
    // fitted size.
    if (auto* fitter = roles.sizeFitter; fitter && fitter->enabled()) {
        using Fit = ContentSizeFitter::FitMode;
        if (fitter->horizontalFit == Fit::PreferredSize)
            rt->SetSizeWithCurrentAnchors(0, preferred.x);
        if (fitter->verticalFit == Fit::PreferredSize)
            rt->SetSizeWithCurrentAnchors(1, preferred.y);
    }
}

void LayoutPass::TopDown(SceneObject& object, bool forced) {
    const uint8_t marks = object.TakePassMarks();
    forced = forced || (marks & kSubtree);
    const bool self = forced || (marks & kSelf);
    // Without a self or keep mark the roles stay empty and the component walk is saved; such an
    // object only leads to its children.
    const Roles roles = self || (marks & kKeep) ? RolesOf(object) : Roles{};
    auto* rt = roles.rect;
    if (rt && self) {
        if (auto* fitter = roles.aspectFitter; fitter && fitter->enabled()) {
            using Mode = AspectRatioFitter::AspectMode;
            // A ratio of zero or less counts as 1, which keeps the divisions below defined.
            const float ratio = fitter->aspectRatio > 0 ? fitter->aspectRatio.value() : 1.0f;
            const Rect r = rt->rect();
            switch (fitter->aspectMode.value()) {
                case Mode::None:
                    break;
                case Mode::WidthControlsHeight:
                    rt->SetSizeWithCurrentAnchors(1, r.width / ratio);
                    break;
                case Mode::HeightControlsWidth:
                    rt->SetSizeWithCurrentAnchors(0, r.height * ratio);
                    break;
                case Mode::FitInParent:
                case Mode::EnvelopeParent: {
                    const Rect parent = rt->ParentWorldRect();
                    // The parent's rectangle is in world units; dividing by this object's own
                    // scale gives the units of its size delta. A scale of 0 is taken as 1 to avoid
                    // dividing by zero.
                    const float sx = rt->WorldScaleX() ? rt->WorldScaleX() : 1;
                    const float sy = rt->WorldScaleY() ? rt->WorldScaleY() : 1;
                    const float pw = parent.width / sx, ph = parent.height / sy;
                    float w = pw, h = pw / ratio;
                    const bool envelope = fitter->aspectMode == Mode::EnvelopeParent;
                    // Starts from the full width. In a parent of 300 by 100 with ratio 2 the
                    // height is 150: fitting shrinks this to 200 by 100, while enveloping keeps
                    // 300 by 150 and overhangs.
                    if (envelope ? h < ph : h > ph) {
                        h = ph;
                        w = ph * ratio;
                    }
                    rt->anchorMin = Vector2{0.5f, 0.5f};
                    rt->anchorMax = Vector2{0.5f, 0.5f};
                    rt->anchoredPosition = Vector2{0, 0};
                    rt->sizeDelta = Vector2{w, h};
                    break;
                }
            }
        }
        // Runs before the children are entered, so they lay out their own contents in the places
        // given here.
        if (auto* group = roles.group) group->Arrange(*rt);
    }
    // A scroll view takes the places of what it watches again when the layout below it moved
    // something along the axis it scrolls.
    const int axis = roles.scroll && roles.scroll->vertical ? 1 : 0;
    // Read after this object's own fitter and group have run, so their moves do not count as moves
    // below it.
    const uint64_t movesBefore = RectTransform::ChangesAlong(axis);
    // The children the first walk entered: their pass marks say what to do.
    const std::vector<SceneObject*> entered = object.TakePassChildren();
    if (forced) {
        object.ForEachLiveChild([](SceneObject& child) {
            if (child.activeSelf()) TopDown(child, true);
        });
    } else {
        // The parent check skips a child that has moved to another parent since the first walk.
        for (SceneObject* child : entered)
            if (child->IsAlive() && child->activeSelf() && child->passMarks() &&
                child->parent() == &object)
                TopDown(*child, false);
    }
    if (!self && !(marks & kKeep)) return;
    // Waits until the children are laid out, because paging and clamping depend on their final
    // sizes. A page view that is on replaces the clamping.
    if (auto* snap = roles.snap; snap && snap->IsOn()) {
        snap->ArrangePages();
    } else if (auto* scroll = roles.scroll; scroll && scroll->enabled()) {
        scroll->Clamp();
    }
    // Comes after the clamp, so a shift made by the clamp itself is also reported as a move.
    if (auto* scroll = roles.scroll; scroll && scroll->IsOn())
        scroll->ContentKept(RectTransform::ChangesAlong(axis) != movesBefore);
}

}  // namespace kavlo
