#pragma once

#include <string>

namespace kavlo {

// The analytics service as the app calls it: log an event with no parameter or with one
// parameter whose value is a text or a 64-bit float. Main thread. Every call returns at once;
// storing the event is the service's work and never reports back to the caller.
//
// Collection starts undecided: the services' start-up switches it on once its dependency check
// passes. Events logged before the first switch are held; switching collection on stores them
// first, in order, while switching it off, or a run that ends with no switch, drops them. Once
// switched off, logged events are dropped, not kept for later: the switch means the reader's
// events are not collected.
class AnalyticsService {
  public:
    virtual ~AnalyticsService() = default;

    virtual void LogEvent(const std::string& name) = 0;
    virtual void LogEvent(const std::string& name, const std::string& parameterName,
                          const std::string& value) = 0;
    virtual void LogEvent(const std::string& name, const std::string& parameterName,
                          double value) = 0;

    // Switches collection on or off for the rest of the run (or until switched again).
    virtual void SetAnalyticsCollectionEnabled(bool enabled) = 0;
    virtual bool AnalyticsCollectionEnabled() const = 0;

    // Blocking, any thread: whether events can be stored now (part of the services'
    // dependency check). On false, `why` says what is wrong (never a password).
    virtual bool CheckAvailable(std::string& why) = 0;
};

}  // namespace kavlo
