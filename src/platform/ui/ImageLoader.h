#pragma once

#include <functional>
#include <string>

#include "platform/scene/Ref.h"
#include "platform/ui/Sprite.h"

namespace kavlo {

class Image;
class ImageDownloader;

// One picture request for an image slot, configured by a chain of calls and then started:
//   ImageLoader::Create(downloader).SetURL(u).SetImage(slot).SetLoadingPlaceholder(w).SetErrorPlaceholder(e)
//       .SetFadeTime(0.4f).SetCached(true).SetEndAction(done).Start();
// Start returns at once. The slot shows the loading placeholder until the picture arrives; an
// arriving picture becomes the slot's sprite and fades in over the fade time (opacity rising
// linearly from 0 to the slot's own); when the picture cannot be had (failed download, empty URL,
// undecodable bytes, a scheme that is never fetched) the slot shows the error placeholder. The end
// action runs exactly once, after the final picture is in the slot (also when the slot is gone).
// Pictures come from the downloader it was created with (the run's, which caches them on disk by
// URL); without one the slot shows the error placeholder.
// The latest request for a slot wins: an earlier request whose answer comes later leaves the
// slot alone (its end action still runs). A picture that comes while the slot still fades in an
// earlier one fades to the slot's own opacity, not to where that fade had got to.
class ImageLoader {
  public:
    static ImageLoader Create(ImageDownloader* downloader) { return ImageLoader(downloader); }

    ImageLoader& SetURL(std::string url);
    ImageLoader& SetImage(Image* slot);
    ImageLoader& SetLoadingPlaceholder(SpritePtr sprite);
    ImageLoader& SetErrorPlaceholder(SpritePtr sprite);
    ImageLoader& SetFadeTime(float seconds);
    ImageLoader& SetCached(bool cached);
    ImageLoader& SetEndAction(std::function<void()> action);
    void Start();

    // A sprite showing a whole texture.
    static SpritePtr SpriteFor(std::shared_ptr<const Texture> texture, const std::string& name);

  private:
    explicit ImageLoader(ImageDownloader* downloader) : downloader_(downloader) {}

    ImageDownloader* downloader_;
    std::string url_;
    Ref<Image> slot_;
    SpritePtr loading_;
    SpritePtr error_;
    float fadeTime_ = 0;
    bool cached_ = true;
    std::function<void()> endAction_;
};

}  // namespace kavlo
