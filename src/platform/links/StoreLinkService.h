#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "platform/links/LinkEvents.h"
#include "platform/links/LinkService.h"

namespace kavlo {

class DocumentStore;
class TaskSystem;

// Short links registered in the document store. A short link is DOMAIN + "/" + PATH, where
// DOMAIN is the deployment's link domain (DeeplinkDomain without its trailing "/") and PATH is
// random letters and digits from a cryptographic source (20 for unguessable links, 8 for short
// ones). Each is kept as the document "links/PATH" with every component:
//   link, domainUriPrefix, path, pathLength ("unguessable" or "short"), createdAt,
//   iosParameters {bundleId, appStoreId, fallbackLink}, androidParameters {packageName},
//   socialMetaTagParameters {title, description, imageLink}
// The store is asked on the worker pool; results come back on the main thread.
//
// Components are checked before anything is stored: the deep link must be an absolute http(s)
// URL and the domain this service's own (else faulted). An image or fallback link that is not
// an absolute URL is left out with a warning. No text holds control characters.
class StoreLinkService : public LinkService {
  public:
    // `domain`: an absolute http(s) URL (a trailing "/" is dropped); throws
    // std::invalid_argument otherwise.
    StoreLinkService(DocumentStore& store, TaskSystem& tasks, std::string domain);
    // Waits for requests that are with the store; their callbacks are dropped.
    ~StoreLinkService() override;
    StoreLinkService(const StoreLinkService&) = delete;
    StoreLinkService& operator=(const StoreLinkService&) = delete;

    void GetShortLink(const DynamicLinkComponents& components, const DynamicLinkOptions& options,
                      ShortLinkCallback callback) override;
    void ResolveShortLink(const std::string& shortUrl, ResolveCallback callback) override;
    void AddLinkReceivedHandler(LinkReceivedHandler handler) override;

    // The platform side of incoming links (the command line, the hand-off socket); any thread.
    // A short link of this domain, or the app's scheme form of one (kavlo://link/CODE, the
    // short link DOMAIN/CODE), is resolved first and its deep link is received; an unknown one
    // is logged as an error and received as it came (it names no story: the app says so). Any
    // other link (kavlo://story/ID among them) is received as it is.
    // `startLink`: the link the app is started with (LinkStartedTheApp), resolved before this
    // returns (blocking); other short links are resolved on the worker pool.
    void ReceiveLink(const std::string& url, bool startLink = false);
    bool LinkStartedTheApp() const override { return events_.DeliveringStartLink(); }

    // Whether `url` leads to a published story of the catalogue, so that `kavlo open` can say
    // when it does not. The story is named by a kavlo://story/ID; by the deep link a short link
    // (or kavlo://link/CODE) resolves to; by any other link's "story" parameter, or else its
    // first parameter. True as well when the store cannot be asked now (the app then tells).
    // Blocking (resolves short links, reads the story); any thread but the main one.
    bool LeadsToStory(const std::string& url);

    // kavlo://link/CODE as the short link DOMAIN/CODE; any other text unchanged.
    std::string ShortLinkOf(const std::string& url) const;

    // Blocking forms, any thread (the publishing tool, `kavlo open`). A subclass may register
    // and resolve links elsewhere (the Kavlo service); the checks, events and threads stay.
    virtual ShortLinkResult CreateShortLinkNow(const DynamicLinkComponents& components,
                                               const DynamicLinkOptions& options);
    virtual StoreResult<std::string> ResolveNow(const std::string& shortUrl);

    // Whether `url` is on this service's link domain (and so is resolved before receiving).
    bool IsShortLink(const std::string& url) const;
    const std::string& domain() const { return domain_; }

  protected:
    // Blocks until no request is with the store: a subclass's destructor calls it first, so that
    // no request runs into a half-destroyed object.
    void WaitForJobs();

  private:
    void RunJob(std::function<void()> job);
    // The story id `url` names (see LeadsToStory), if any; blocking.
    std::optional<std::string> StoryNamedBy(const std::string& url);

    DocumentStore& store_;
    TaskSystem& tasks_;
    const std::string domain_;
    LinkEvents events_;
    std::mutex mutex_;
    std::condition_variable jobsDone_;
    size_t jobs_ = 0;
    std::shared_ptr<bool> alive_;  // main thread: false once destroyed
};

}  // namespace kavlo
