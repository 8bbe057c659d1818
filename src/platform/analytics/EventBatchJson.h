#pragma once

#include <string>
#include <vector>

#include "platform/analytics/AnalyticsEvent.h"

namespace kavlo {

// The JSON of one batch of events on its way to the Kavlo service:
//   {"batch": ID, "events": [{"time": "2026-12-24T23:51:46.123456789Z", "installId": ...,
//     "name": ..., "parameterName": ... | null, "text": ... | null, "number": "0.5" | null}]}
// A number travels as the shortest text that reads back to the same 64-bit value ("NaN",
// "Infinity" and "-Infinity" included), so it arrives exactly. The batch identifier lets the
// service store a batch sent twice (a retry after a lost answer) once.
class EventBatchJson {
  public:
    static std::string Write(const std::string& batchId, const std::vector<AnalyticsEvent>& events);
    // Throws std::invalid_argument with the reason: not JSON, not UTF-8, a NUL character, a
    // missing or mistyped member, a bad time or number, a batch id that is not 1 to 64 letters
    // and digits, an empty event name.
    static void Read(const std::string& text, std::string& batchId,
                     std::vector<AnalyticsEvent>& events);

    // A number's exact text as above, and back (std::invalid_argument for another text).
    static std::string NumberText(double number);
    static double ParseNumber(const std::string& text);
};

}  // namespace kavlo
