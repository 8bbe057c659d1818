/*
 * Carries links from the posting thread to the main thread and calls the handlers there. The
 * queue, handlers and flags live in a shared state that each posted task also holds, so a task
 * that runs after the owner is gone finds valid memory, sees `alive` false and does nothing.
 */
#include "platform/links/LinkEvents.h"

#include "platform/tasks/TaskSystem.h"

namespace kavlo {

// Main thread only.
struct LinkEvents::State {
    bool alive = true;
    std::vector<LinkService::LinkReceivedHandler> handlers;
    std::deque<std::pair<std::string, bool>> pending;
    bool delivering = false;
    bool deliveringStartLink = false;

    void Deliver(const std::string& url, bool startLink) {
        delivering = true;
        deliveringStartLink = startLink;
        // The count is fixed up front, so a handler added during delivery misses this link. Each
        // handler is copied before the call because such an addition may reallocate the vector,
        // and `alive` is tested again each round because a handler may destroy the owner.
        const size_t n = handlers.size();
        for (size_t i = 0; i < n && alive; ++i) {
            auto handler = handlers[i];
            handler(url);
        }
        delivering = false;
    }
    void Arrived(std::string url, bool startLink) {
        if (!alive) return;
        if (handlers.empty()) {
            pending.emplace_back(std::move(url), startLink);
            return;
        }
        Deliver(url, startLink);
    }
    void DeliverPending() {
        while (alive && !handlers.empty() && !pending.empty()) {
            // Taken off the queue before delivery, so a link is not delivered twice.
            auto [url, startLink] = std::move(pending.front());
            pending.pop_front();
            Deliver(url, startLink);
        }
    }
};

LinkEvents::LinkEvents(TaskSystem& tasks) : tasks_(tasks), state_(std::make_shared<State>()) {}

LinkEvents::~LinkEvents() { state_->alive = false; }

void LinkEvents::AddHandler(LinkService::LinkReceivedHandler handler) {
    state_->handlers.push_back(std::move(handler));
    if (!state_->pending.empty()) tasks_.PostToMain([state = state_] { state->DeliverPending(); });
}

void LinkEvents::Post(std::string url, bool startLink) {
    tasks_.PostToMain([state = state_, url = std::move(url), startLink]() mutable {
        state->Arrived(std::move(url), startLink);
    });
}

bool LinkEvents::DeliveringStartLink() const {
    return state_->delivering && state_->deliveringStartLink;
}

}  // namespace kavlo
