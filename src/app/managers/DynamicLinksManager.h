#pragma once

#include <functional>
#include <string>

#include "app/util/SingeltonBase.h"

namespace kavlo {

// Both directions of story links. Outwards, CreateDynamicLink asks the link service for a short
// link to a story (the web link + "?story=" + id) with the store identifiers and a social
// preview. Inwards, OnDynamicLink reads the story identifier out of every link that reaches the
// app and makes it the pending story (NotificationManager::storyID). Main thread.
class DynamicLinksManager : public SingeltonBase<DynamicLinksManager> {
  public:
    // Once the app is running, the screens open a linked story themselves: while this is set
    // and answers true for a link's story (with its episode and page, "" and -1 for none), the
    // link does not become the pending story. The link the app was started with always does.
    static inline std::function<bool(const std::string& storyID, const std::string& episodeID,
                                     int32_t page)>
        openRunning;
    // Told of every received link that names no story that can be opened.
    static inline std::function<void()> onNoStory;

    // First frame: Init.
    void Start() override;

    // Subscribes OnDynamicLink to the link service's link-received event (nothing without a
    // link service).
    void Init();

    // One received link, its exact text as received. The story id is the value of the first
    // query parameter (the text after the first "?", up to the first "&", between the first and
    // second "="), not unescaped. When that parameter is not named "story" but a later one is
    // (parameters separated by "&" or by a further "?", as a web link with a query of its own
    // gives), the later "story" parameter's value is taken instead. An id that cannot be a
    // document identifier ("/" in it, "." or "..", control characters) is refused with an error
    // line (the id with its control characters escaped). A link to a page also names "episode"
    // and "page" (a whole number from 1): the pending episode and page are set with the story,
    // or cleared for a link without them, which opens the story as a story link always has. An
    // episode id that cannot be a document identifier, or a page that is no such number, is
    // dropped (the story still opens) with an error line.
    void OnDynamicLink(const std::string& url);

    // A link to a page: the story's link with "&episode=" + episode id + "&page=" + the page's
    // number (page index + 1, as the reader counts), shortened the same way.
    void CreatePageLink(const std::string& storyID, const std::string& episodeID, int32_t pageIndex,
                        const std::string& title, const std::string& Description,
                        const std::string& imageURL,
                        std::function<void(const std::string&)> callback);

    // `callback` gets the short link once, on the main thread, when the link service makes it;
    // failures are logged and the callback is not called.
    void CreateDynamicLink(const std::string& storyID, const std::string& title,
                           const std::string& Description, const std::string& imageURL,
                           std::function<void(const std::string&)> callback);

    // The value of the parameter `name` of a received link's query ("" when absent), parameters
    // separated by "&" or a further "?", not unescaped.
    static std::string ParameterOf(const std::string& url, const std::string& name);
    // The story id a received link names ("" when none), by the rules of OnDynamicLink.
    static std::string StoryIdOf(const std::string& url);
    // Whether `id` can name one document of a collection, by the store's own rule: not empty,
    // no "/", not "." or "..", no control characters, UTF-8.
    static bool IsDocumentId(const std::string& id);

  private:
    void RequestShortLink(const std::string& deepLink, const std::string& title,
                          const std::string& Description, const std::string& imageURL,
                          std::function<void(const std::string&)> callback);
    bool startLink_ = false;  // the link being handled is the one the app started with
};

}  // namespace kavlo
