#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/docstore/Value.h"

namespace kavlo {

// The value of an event's one parameter: a text or a 64-bit floating number.
using AnalyticsValue = std::variant<std::string, double>;

struct AnalyticsParameter {
    std::string name;
    AnalyticsValue value;

    bool operator==(const AnalyticsParameter&) const = default;
};

// One logged event as the event log keeps it: when, which install, what, and at most one
// parameter.
struct AnalyticsEvent {
    Timestamp time;
    std::string installId;
    std::string name;
    std::optional<AnalyticsParameter> parameter;

    bool operator==(const AnalyticsEvent&) const = default;
};

}  // namespace kavlo
