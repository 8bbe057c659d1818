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
    // Any thread. `startLink`: the link the app was started with (the command line's).
    void Post(std::string url, bool startLink = false);
    // Main thread: whether the link the handlers are being called with now is a start link.
    bool DeliveringStartLink() const;

  private:
    struct State;
    TaskSystem& tasks_;
    std::shared_ptr<State> state_;
};

}  // namespace kavlo
