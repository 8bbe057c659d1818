#pragma once

#include <memory>

#include "platform/links/StoreLinkService.h"

namespace kavlo {

class ServiceClient;

// Short links made and resolved by the Kavlo service, so that a link shared with a friend
// resolves on the friend's machine and its address opens a landing page in a browser. The same
// checks, events and threads as StoreLinkService; only where links are kept differs:
// POST /v1/links and GET /v1/links/CODE. The service's refusals come back faulted with its text
// (a refused link, a client past its rate); an unreachable service as faulted too.
class ServiceLinkService final : public StoreLinkService {
  public:
    // `store` is not used for links (the base keeps a reference); `domain` is the link domain.
    ServiceLinkService(std::unique_ptr<ServiceClient> client, DocumentStore& store,
                       TaskSystem& tasks, std::string domain);
    ~ServiceLinkService() override;

    ShortLinkResult CreateShortLinkNow(const DynamicLinkComponents& components,
                                       const DynamicLinkOptions& options) override;
    StoreResult<std::string> ResolveNow(const std::string& shortUrl) override;

  private:
    std::unique_ptr<ServiceClient> client_;
};

}  // namespace kavlo
