#pragma once

#include <map>
#include <string>

namespace kavlo {

// One push message: who sent it (only logged by the app), its data, texts to texts, and the
// notification the desktop shows for it (none when both texts are empty).
struct PushMessage {
    std::string from;
    std::map<std::string, std::string> data;
    std::string title;
    std::string body;

    bool operator==(const PushMessage&) const = default;
};

}  // namespace kavlo
