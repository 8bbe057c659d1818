#pragma once

#include <functional>
#include <string>

#include "platform/links/LinkComponents.h"

namespace kavlo {

// Short links and incoming links as the app sees them. Main thread: calls, callbacks and
// events.
class LinkService {
  public:
    using LinkReceivedHandler = std::function<void(const std::string& url)>;
    using ShortLinkCallback = std::function<void(const ShortLinkResult& result)>;
    using ResolveCallback = std::function<void(const StoreResult<std::string>& deepLink)>;

    virtual ~LinkService() = default;

    // Makes and registers a short link for `components`. `callback` runs once on the main
    // thread: before the call returns when the components are refused (faulted, with why),
    // else at a later drain with the short link's URL, or faulted/cancelled as the store
    // answered.
    virtual void GetShortLink(const DynamicLinkComponents& components,
                              const DynamicLinkOptions& options, ShortLinkCallback callback) = 0;

    // The deep link a short link of this service leads to. Faulted with code InvalidPath for a
    // URL that is not a short link of the domain, NotFound for an unknown one.
    virtual void ResolveShortLink(const std::string& shortUrl, ResolveCallback callback) = 0;

    // Every link that reaches the app (from the command line, from a second process) is passed
    // to every handler on the main thread at a drain, in order of arrival; a short link is
    // passed on as its deep link once resolved, so it may come after a link that arrived later.
    // Links that came before the first handler are kept for it.
    virtual void AddLinkReceivedHandler(LinkReceivedHandler handler) = 0;

    // Asked from inside a link-received handler: whether this link is the one the app was
    // started with (which waits as the pending story), rather than one handed to the running
    // app. False outside a handler.
    virtual bool LinkStartedTheApp() const { return false; }
};

}  // namespace kavlo
