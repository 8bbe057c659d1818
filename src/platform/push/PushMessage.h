#pragma once

#include <map>
#include <string>

namespace kavlo {

// One push message: who sent it (only logged by the app) and its data, texts to texts.
struct PushMessage {
    std::string from;
    std::map<std::string, std::string> data;

    bool operator==(const PushMessage&) const = default;
};

}  // namespace kavlo
