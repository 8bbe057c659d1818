#include "platform/ui/ImageLoader.h"

#include "platform/images/ImageDownloader.h"
#include "platform/images/PictureResult.h"
#include "platform/images/Texture.h"
#include "platform/scene/SceneObject.h"
#include "platform/services/Platform.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageFadeIn.h"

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
    sprite->texture = std::move(texture);
    return sprite;
}

void ImageLoader::Start() {
    if (slot_) slot_->sprite = loading_;
    auto finish = [slot = slot_, error = error_, fade = fadeTime_, end = endAction_,
                   url = url_](const PictureResult& result) {
        if (Image* image = slot.get()) {
            if (result.Ok()) {
                const float alpha = image->color.a;
                image->sprite = SpriteFor(result.texture, url);
                auto* fader = image->object().GetComponent<ImageFadeIn>();
                if (!fader) fader = &image->object().AddComponent<ImageFadeIn>();
                fader->Begin(fade, alpha);
            } else {
                image->sprite = error;
            }
        }
        if (end) end();
    };
    ImageDownloader* downloader = Platform().images;
    if (!downloader) {
        PictureResult missing;
        missing.error = ImageError::DownloadFailed;
        missing.message = "No image downloader is configured";
        finish(missing);
        return;
    }
    ImageDownloader::FetchOptions options;
    options.useCache = cached_;
    downloader->Fetch(url_, finish, options);
}

}  // namespace kavlo
