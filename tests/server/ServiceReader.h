#pragma once

#include <string>

namespace kavlo::test {

// The string member `name` of a flat JSON answer ("" when there is none).
inline std::string Member(const std::string& json, const std::string& name) {
    const auto at = json.find("\"" + name + "\":\"");
    if (at == std::string::npos) return "";
    const auto start = at + name.size() + 4;
    return json.substr(start, json.find('"', start) - start);
}

// A reader as the service made it: its id and one device's secret.
struct Reader {
    std::string id, secret;
    std::string Auth() const { return "Authorization: Bearer " + secret; }
};

}  // namespace kavlo::test
