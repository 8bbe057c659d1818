#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/analytics/AnalyticsService.h"
#include "platform/analytics/EventLog.h"

namespace kavlo {

// The analytics service over an event log. LogEvent stamps the event with the current time and
// the install id and queues it; one writer thread of its own appends the queue to the log in
// batches, in the order the events were logged. While the log is unavailable the events stay
// queued (retried with a growing pause, up to `maxQueued`; beyond that new events are dropped
// with one error line). The destructor stores whatever is still queued before it returns,
// retrying for at most `shutdownGrace`, and logs how many events were lost if any. Events held
// before collection's first switch (AnalyticsService) count from the moment it is switched on.
//
// Names and text values must be UTF-8 without NUL characters, the form both backends can keep;
// an event that is not is refused with an error line. Any identifier of that form is accepted
// as a parameter name.
class EventLogAnalytics : public AnalyticsService {
  public:
    struct Options {
        size_t maxQueued = 100000;
        size_t batchSize = 500;
        std::chrono::milliseconds shutdownGrace{5000};
        std::chrono::milliseconds firstRetryPause{100};
        std::chrono::milliseconds longestRetryPause{5000};
        bool collectionEnabled = false;  // true: on from the start, nothing is held
    };

    EventLogAnalytics(std::unique_ptr<EventLog> log, std::string installId);
    EventLogAnalytics(std::unique_ptr<EventLog> log, std::string installId, Options options);
    ~EventLogAnalytics() override;
    EventLogAnalytics(const EventLogAnalytics&) = delete;
    EventLogAnalytics& operator=(const EventLogAnalytics&) = delete;

    void LogEvent(const std::string& name) override;
    void LogEvent(const std::string& name, const std::string& parameterName,
                  const std::string& value) override;
    void LogEvent(const std::string& name, const std::string& parameterName, double value) override;
    void SetAnalyticsCollectionEnabled(bool enabled) override;
    bool AnalyticsCollectionEnabled() const override;
    bool CheckAvailable(std::string& why) override;

    // Blocks until every event logged before the call is stored, or `timeout` passes.
    // True when they are all stored.
    bool Flush(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    const std::string& installId() const { return installId_; }
    EventLog& log() { return *log_; }

  private:
    void Enqueue(AnalyticsEvent event);
    void WriterLoop();
    // Appends `batch`; a refused batch is stored event by event, dropping the refused ones.
    // Returns how many events of the front of `batch` are done (stored or dropped); `error` is
    // set when the log became unavailable before the rest.
    size_t Store(const std::vector<AnalyticsEvent>& batch, EventLogError& error);

    std::unique_ptr<EventLog> log_;
    const std::string installId_;
    const Options options_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;      // the writer: new events or stopping
    std::condition_variable progress_;  // Flush: events stored or dropped
    std::deque<AnalyticsEvent> queue_;
    uint64_t queuedCount_ = 0;    // events ever accepted into the queue
    uint64_t finishedCount_ = 0;  // of those, stored or given up
    bool enabled_;
    std::vector<AnalyticsEvent> held_;  // logged before the first switch (at most maxQueued)
    bool switched_;                     // collection was switched, or on from the start
    bool stopping_ = false;
    bool overflowing_ = false;
    std::thread writer_;
};

}  // namespace kavlo
