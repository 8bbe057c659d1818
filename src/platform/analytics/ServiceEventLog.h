#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/analytics/EventLog.h"

struct sqlite3;

namespace kavlo {

class ServiceClient;

// Events for the Kavlo service, kept first in a local SQLite queue (`queueFile`, in the data
// folder) so that none is lost while the machine is offline or the app is closed: Append stores
// the events durably and returns; a sender thread of its own posts them in batches
// (POST /v1/events, with the sender's token from POST /v1/events/tokens, asked once and kept
// in the queue's file) and removes a batch once the service has stored it. While the service
// cannot be reached, or answers 5xx or 429, the batch waits and is sent again after a pause that
// doubles from `firstRetryPause` up to `longestRetryPause`; a batch keeps its id across retries
// and restarts, so the service stores it once. A batch the service refuses (400) is dropped
// with an error line, since sending it again cannot succeed. Events still queued when the app
// ends are sent on the next run.
//
// ReadAll and Summarize read the queue: the events not sent yet.
class ServiceEventLog final : public EventLog {
  public:
    struct Options {
        size_t batchSize = 200;
        std::chrono::milliseconds firstRetryPause{500};
        std::chrono::milliseconds longestRetryPause{60000};
        // At the end of the run, how long to go on sending while the service takes events (not
        // waited for at all while it cannot be reached).
        std::chrono::milliseconds shutdownGrace{3000};
    };

    ServiceEventLog(std::unique_ptr<ServiceClient> client, std::filesystem::path queueFile);
    ServiceEventLog(std::unique_ptr<ServiceClient> client, std::filesystem::path queueFile,
                    Options options);
    // Sends for at most shutdownGrace while the service takes events, then stops the sender;
    // what is still queued stays for the next run.
    ~ServiceEventLog() override;
    ServiceEventLog(const ServiceEventLog&) = delete;
    ServiceEventLog& operator=(const ServiceEventLog&) = delete;

    EventLogError Append(const std::vector<AnalyticsEvent>& events) override;
    EventLogError ReadAll(std::vector<AnalyticsEvent>& events) override;
    EventLogError Summarize(EventSummary& summary) override;
    std::string Describe() const override;

    // Blocks until the queue is empty or `timeout` passes; true when it is empty.
    bool WaitSent(std::chrono::milliseconds timeout);

  private:
    bool WaitSentWhileReachable(std::chrono::milliseconds timeout);
    EventLogError OpenLocked();
    void SendLoop();
    // The oldest batch: the one already given an id (sent before, answer unknown) or the next
    // rows, given a new id now. Empty id when the queue is empty.
    std::string NextBatch(std::vector<AnalyticsEvent>& events);
    void Forget(const std::string& batchId);
    size_t CountLocked();
    // The sender's token (POST /v1/events/tokens once, kept in the queue's file); "" while the
    // service cannot give one. Forgotten when the service no longer knows it (401).
    std::string Token();
    void ForgetToken();

    std::unique_ptr<ServiceClient> client_;
    const std::filesystem::path file_;
    const Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable sent_;
    sqlite3* db_ = nullptr;
    std::string token_;  // sender thread only
    bool stopping_ = false;
    std::atomic<bool> outage_{false};  // the last send did not reach the service
    std::thread sender_;
};

}  // namespace kavlo
