#include "platform/ui/LayoutPass.h"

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

LayoutGroup* ActiveGroup(const SceneObject& object) {
    for (auto* g : object.GetComponents<LayoutGroup>())
        if (g->enabled()) return g;
    return nullptr;
}

}  // namespace

Vector2 LayoutPass::ChildSize(const RectTransform& child, bool controlWidth, bool controlHeight) {
    const Rect r = child.rect();
    Vector2 size{r.width, r.height};
    if (child.hasPreferred) {
        if (controlWidth) size.x = child.preferredSize.x;
        if (controlHeight) size.y = child.preferredSize.y;
    }
    return size;
}

void LayoutPass::Run(SceneObject& root) {
    if (!root.IsAlive() || !root.activeInHierarchy()) return;
    BottomUp(root);
    TopDown(root);
}

void LayoutPass::BottomUp(SceneObject& object) {
    for (auto* child : object.LiveChildren())
        if (child->activeSelf()) BottomUp(*child);
    auto* rt = object.GetComponent<RectTransform>();
    if (!rt) return;

    const Rect current = rt->rect();
    Vector2 preferred{current.width, current.height};
    if (auto* group = ActiveGroup(object)) {
        preferred = group->PreferredSize(*rt);
    } else if (auto* text = object.GetComponent<Text>(); text && text->enabled()) {
        const TextMeasure m = text->Measure(current.width);
        preferred = {m.width, m.height};
    } else if (auto* image = object.GetComponent<Image>(); image && image->enabled() && image->sprite) {
        preferred = {static_cast<float>(image->sprite->textureWidth),
                     static_cast<float>(image->sprite->textureHeight)};
    }
    if (auto* le = object.GetComponent<LayoutElement>(); le && le->enabled()) {
        if (le->preferredWidth >= 0) preferred.x = le->preferredWidth;
        if (le->preferredHeight >= 0) preferred.y = le->preferredHeight;
        if (le->minWidth >= 0) preferred.x = std::max(preferred.x, le->minWidth);
        if (le->minHeight >= 0) preferred.y = std::max(preferred.y, le->minHeight);
    }
    rt->preferredSize = preferred;
    rt->hasPreferred = true;

    if (auto* fitter = object.GetComponent<ContentSizeFitter>(); fitter && fitter->enabled()) {
        using Fit = ContentSizeFitter::FitMode;
        if (fitter->horizontalFit == Fit::PreferredSize) rt->SetSizeWithCurrentAnchors(0, preferred.x);
        if (fitter->verticalFit == Fit::PreferredSize) rt->SetSizeWithCurrentAnchors(1, preferred.y);
    }
}

void LayoutPass::TopDown(SceneObject& object) {
    auto* rt = object.GetComponent<RectTransform>();
    if (rt) {
        if (auto* fitter = object.GetComponent<AspectRatioFitter>(); fitter && fitter->enabled()) {
            using Mode = AspectRatioFitter::AspectMode;
            const float ratio = fitter->aspectRatio > 0 ? fitter->aspectRatio : 1;
            const Rect r = rt->rect();
            switch (fitter->aspectMode) {
                case Mode::None: break;
                case Mode::WidthControlsHeight: rt->SetSizeWithCurrentAnchors(1, r.width / ratio); break;
                case Mode::HeightControlsWidth: rt->SetSizeWithCurrentAnchors(0, r.height * ratio); break;
                case Mode::FitInParent:
                case Mode::EnvelopeParent: {
                    const Rect parent = rt->ParentWorldRect();
                    const float sx = rt->WorldScaleX() ? rt->WorldScaleX() : 1;
                    const float sy = rt->WorldScaleY() ? rt->WorldScaleY() : 1;
                    const float pw = parent.width / sx, ph = parent.height / sy;
                    float w = pw, h = pw / ratio;
                    const bool envelope = fitter->aspectMode == Mode::EnvelopeParent;
                    if (envelope ? h < ph : h > ph) {
                        h = ph;
                        w = ph * ratio;
                    }
                    rt->anchorMin = {0.5f, 0.5f};
                    rt->anchorMax = {0.5f, 0.5f};
                    rt->anchoredPosition = {0, 0};
                    rt->sizeDelta = {w, h};
                    break;
                }
            }
        }
        if (auto* group = ActiveGroup(object)) group->Arrange(*rt);
    }
    for (auto* child : object.LiveChildren())
        if (child->activeSelf()) TopDown(*child);
    if (auto* snap = object.GetComponent<HorizontalScrollSnap>(); snap && snap->IsOn()) {
        snap->ArrangePages();
    } else if (auto* scroll = object.GetComponent<ScrollRect>(); scroll && scroll->enabled()) {
        scroll->Clamp();
    }
}

}  // namespace kavlo
