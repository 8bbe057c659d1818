#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/analytics/AnalyticsEvent.h"

namespace kavlo {

// How an event-log request failed.
enum class EventLogErrorCode {
    None,
    Unavailable,  // cannot reach or open the log now (retry later)
    Rejected,     // the backend refused the data itself (retrying the same rows fails again)
    Backend,      // any other backend failure
};

struct EventLogError {
    EventLogErrorCode code = EventLogErrorCode::None;
    std::string message;  // the backend's own text; never holds a password

    bool Ok() const { return code == EventLogErrorCode::None; }
};

// How many events of one name and parameter name were logged, by how many installs.
struct EventCount {
    std::string eventName;
    std::optional<std::string> parameterName;  // none for events without a parameter
    int64_t events = 0;
    int64_t installs = 0;  // distinct install ids among those events
};

// The whole log, grouped: one row per (event name, parameter name), in that order.
struct EventSummary {
    int64_t installs = 0;  // distinct install ids in the whole log
    std::vector<EventCount> counts;
};

// Where analytics events are kept: one table of (time, install id, event name, parameter
// name, parameter value), appended in order and never rewritten. Adapters: a SQLite file in
// the data folder, PostgreSQL. Every operation is blocking, safe from any thread (calls are
// serialised inside), reports failures as values and never throws.
class EventLog {
  public:
    virtual ~EventLog() = default;

    // Appends the events in their order, all or none.
    virtual EventLogError Append(const std::vector<AnalyticsEvent>& events) = 0;
    // Every stored event in the order it was appended.
    virtual EventLogError ReadAll(std::vector<AnalyticsEvent>& events) = 0;
    // Counts per event name and parameter name (what the publishing tool's stats read).
    virtual EventLogError Summarize(EventSummary& summary) = 0;
    // Where the log is, for log lines: never holds a password.
    virtual std::string Describe() const = 0;
};

}  // namespace kavlo
