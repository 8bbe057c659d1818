#pragma once

#include <string>

#include "app/util/SingeltonBase.h"

namespace kavlo {

// Connects the app to push messaging and owns the pending story id: the story an incoming
// message or share link asked the app to open ("" when none). The push handlers are added with
// the push service.
class NotificationManager : public SingeltonBase<NotificationManager> {
public:
    static inline std::string storyID;

    // Replaces the base creation step: the pending story id starts empty.
    void Awake() override { storyID = ""; }
};

}  // namespace kavlo
