/*
 * Drives an image's opacity from elapsed time: Begin sets the starting opacity and switches the
 * component on, and Update raises it and switches the component off at the end.
 */
#include "platform/ui/ImageFadeIn.h"

#include <algorithm>

#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Image.h"

namespace kavlo {

void ImageFadeIn::Begin(float seconds, float alpha) {
    duration = seconds;
    targetAlpha = alpha;
    elapsed_ = 0;
    // Without a positive duration the image gets its final opacity at once, and a fade already
    // running is ended.
    if (auto* image = object().GetComponent<Image>()) image->color.a = duration > 0 ? 0 : alpha;
    SetEnabled(duration > 0);
}

void ImageFadeIn::Update(float deltaTime) {
    elapsed_ += deltaTime;
    const float t = duration > 0 ? std::min(1.0f, elapsed_ / duration) : 1.0f;
    // A quarter of the way, 0.1 s into 0.4 s, a target of 0.8 gives 0.2.
    if (auto* image = object().GetComponent<Image>()) image->color.a = targetAlpha * t;
    if (t >= 1) SetEnabled(false);
}

double ImageFadeIn::NextUpdateDue() const { return scene().time(); }

}  // namespace kavlo
