/*
 * Collects the settings of a picture request and turns them into one fetch. Start takes a ticket
 * from the slot's ImageSlotRequests, shows the loading sprite and passes the finish callback to
 * the downloader. When the answer comes, finish checks the ticket, sets the sprite and lets
 * ImageFadeIn raise the opacity. The callback holds its own copies of the settings, so the loader
 * need not live until then.
 */
#include "platform/ui/ImageLoader.h"

#include <memory>

#include "platform/images/ImageDownloader.h"
#include "platform/images/PictureResult.h"
#include "platform/images/Texture.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageFadeIn.h"
#include "platform/ui/ImageSlotRequests.h"

namespace kavlo {

ImageLoader& ImageLoader::SetURL(std::string url) {
    url_ = std::move(url);
    return *this;
}
ImageLoader& ImageLoader::SetImage(Image* slot) {
    slot_ = slot;
    return *this;
}
ImageLoader& ImageLoader::SetLoadingPlaceholder(SpritePtr sprite) {
    loading_ = std::move(sprite);
    return *this;
}
ImageLoader& ImageLoader::SetErrorPlaceholder(SpritePtr sprite) {
    error_ = std::move(sprite);
    return *this;
}
ImageLoader& ImageLoader::SetFadeTime(float seconds) {
    fadeTime_ = seconds;
    return *this;
}
ImageLoader& ImageLoader::SetCached(bool cached) {
    cached_ = cached;
    return *this;
}
ImageLoader& ImageLoader::SetEndAction(std::function<void()> action) {
    endAction_ = std::move(action);
    return *this;
}

SpritePtr ImageLoader::SpriteFor(std::shared_ptr<const Texture> texture, const std::string& name) {
    auto sprite = std::make_shared<Sprite>();
    sprite->name = name;
    sprite->textureWidth = texture ? texture->Width() : 0;
    sprite->textureHeight = texture ? texture->Height() : 0;
    // Moved last, because the lines above still read the size from it.
    sprite->texture = std::move(texture);
    return sprite;
}

namespace {

template <typename T>
T& Ensure(SceneObject& object) {
    if (auto* found = object.GetComponent<T>()) return *found;
    return object.AddComponent<T>();
}

// The slot's own opacity: where a fade under way is heading (its colour is still on the way up),
// else the colour's.
float OwnOpacity(const Image& image) {
    // If a fade to 0.8 has got to 0.3, this gives 0.8. Taking the colour's 0.3 as the next target
    // would leave the image dimmer after each interrupted fade.
    const auto* fader = image.object().GetComponent<ImageFadeIn>();
    return fader && fader->enabled() ? fader->targetAlpha : image.color.a;
}

}  // namespace

void ImageLoader::Start() {
    uint64_t ticket = 0;
    if (Image* image = slot_.get()) {
        // Makes this request the slot's latest, so answers to earlier ones fail the IsLatest
        // check.
        ticket = Ensure<ImageSlotRequests>(image->object()).Begin();
        image->sprite = loading_;
    }
    // A picture already in memory (a screen shown again) is there at once, without a fade.
    auto fetching = std::make_shared<bool>(true);
    auto finish = [slot = slot_, ticket, error = error_, fade = fadeTime_, end = endAction_,
                   url = url_, fetching](const PictureResult& result) {
        Image* image = slot.get();
        const auto* requests = image ? image->object().GetComponent<ImageSlotRequests>() : nullptr;
        // The slot may be gone or taken over by a later request by now; either way its picture is
        // left alone.
        if (image && (!requests || requests->IsLatest(ticket))) {
            if (result.Ok()) {
                // Read before Begin below, which overwrites both the colour's alpha and the fade's
                // target.
                const float alpha = OwnOpacity(*image);
                image->sprite = SpriteFor(result.texture, url);
                // The flag is still true when Fetch answers before returning, which makes the fade
                // time 0. It is shared because the callback outlives Start and must see the later
                // change to false.
                Ensure<ImageFadeIn>(image->object()).Begin(*fetching ? 0 : fade, alpha);
            } else {
                image->sprite = error;
            }
        }
        // Outside the slot check, so it also runs for an outdated request or a slot that is gone.
        if (end) end();
    };
    ImageDownloader* downloader = downloader_;
    if (!downloader) {
        PictureResult missing;
        // Takes the same path as a failed fetch, so the error placeholder and the end action both
        // come before Start returns.
        missing.error = ImageError::DownloadFailed;
        missing.message = "No image downloader is configured";
        finish(missing);
        return;
    }
    ImageDownloader::FetchOptions options;
    options.useCache = cached_;
    downloader->Fetch(url_, finish, options);
    *fetching = false;
}

}  // namespace kavlo
