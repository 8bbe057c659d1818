#include "platform/links/LinkEvents.h"

#include "platform/tasks/TaskSystem.h"

namespace kavlo {

// Main thread only.
struct LinkEvents::State {
    bool alive = true;
    std::vector<LinkService::LinkReceivedHandler> handlers;
    std::deque<std::string> pending;

    void Deliver(const std::string& url) {
        const size_t n = handlers.size();
        for (size_t i = 0; i < n && alive; ++i) {
            auto handler = handlers[i];
            handler(url);
        }
    }
    void Arrived(std::string url) {
        if (!alive) return;
        if (handlers.empty()) {
            pending.push_back(std::move(url));
            return;
        }
        Deliver(url);
    }
    void DeliverPending() {
        while (alive && !handlers.empty() && !pending.empty()) {
            std::string url = std::move(pending.front());
            pending.pop_front();
            Deliver(url);
        }
    }
};

LinkEvents::LinkEvents(TaskSystem& tasks) : tasks_(tasks), state_(std::make_shared<State>()) {}

LinkEvents::~LinkEvents() { state_->alive = false; }

void LinkEvents::AddHandler(LinkService::LinkReceivedHandler handler) {
    state_->handlers.push_back(std::move(handler));
    if (!state_->pending.empty()) tasks_.PostToMain([state = state_] { state->DeliverPending(); });
}

void LinkEvents::Post(std::string url) {
    tasks_.PostToMain(
        [state = state_, url = std::move(url)]() mutable { state->Arrived(std::move(url)); });
}

}  // namespace kavlo
