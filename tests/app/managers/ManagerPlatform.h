#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/analytics/EventLogAnalytics.h"
#include "platform/analytics/SqliteEventLog.h"
#include "support/AppPlatform.h"

namespace kavlo::test {

// An app test platform whose analytics service is the real one over a SQLite event log in the
// data folder, with collection switched on (or left off, as the services' start-up finds it).
struct ManagerPlatform : AppPlatform {
    std::filesystem::path eventFile;
    std::unique_ptr<EventLogAnalytics> analytics;

    explicit ManagerPlatform(bool collecting = true) : eventFile(dir / "data" / "analytics.db") {
        EventLogAnalytics::Options options;
        options.collectionEnabled = collecting;
        analytics = std::make_unique<EventLogAnalytics>(std::make_unique<SqliteEventLog>(eventFile),
                                                        "install-test", options);
        services.analytics = analytics.get();
    }
    ~ManagerPlatform() { services.analytics = nullptr; }

    // Every event stored so far, in the order logged (waits for the writer).
    std::vector<AnalyticsEvent> Events() {
        EXPECT_TRUE(analytics->Flush());
        std::vector<AnalyticsEvent> events;
        const EventLogError error = analytics->log().ReadAll(events);
        EXPECT_TRUE(error.Ok()) << error.message;
        return events;
    }
};

// What an event says, without its time and install: name, parameter name and value.
struct LoggedEvent {
    std::string name;
    std::optional<AnalyticsParameter> parameter;
    bool operator==(const LoggedEvent&) const = default;
};

inline std::vector<LoggedEvent> WithoutTime(const std::vector<AnalyticsEvent>& events) {
    std::vector<LoggedEvent> out;
    for (const auto& e : events) out.push_back({e.name, e.parameter});
    return out;
}

inline LoggedEvent Event(std::string name) { return {std::move(name), std::nullopt}; }
inline LoggedEvent Event(std::string name, std::string parameter, AnalyticsValue value) {
    return {std::move(name), AnalyticsParameter{std::move(parameter), std::move(value)}};
}

inline std::ostream& operator<<(std::ostream& out, const LoggedEvent& e) {
    out << e.name;
    if (e.parameter) {
        out << "(" << e.parameter->name << " = ";
        if (const auto* text = std::get_if<std::string>(&e.parameter->value)) {
            out << '"' << *text << '"';
        } else {
            out << std::hexfloat << std::get<double>(e.parameter->value) << std::defaultfloat;
        }
        out << ")";
    }
    return out;
}

}  // namespace kavlo::test
