#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/links/LinkService.h"

namespace kavlo {

class TaskSystem;

// The link-received event: links posted from any thread reach every handler on the main
// thread; links posted before the first handler was added wait for it. Calls posted but not
// yet run when this object is destroyed are dropped.
class LinkEvents {
  public:
    explicit LinkEvents(TaskSystem& tasks);
    ~LinkEvents();
    LinkEvents(const LinkEvents&) = delete;
    LinkEvents& operator=(const LinkEvents&) = delete;

    // Main thread.
    void AddHandler(LinkService::LinkReceivedHandler handler);
    // Any thread.
    void Post(std::string url);

  private:
    struct State;
    TaskSystem& tasks_;
    std::shared_ptr<State> state_;
};

}  // namespace kavlo
