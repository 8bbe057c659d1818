#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace kavlo {

// The second process's end of the local link hand-off (`kavlo open URL` while an app runs
// for the same data folder): hands the link to the running app over its socket.
class LinkHandoffClient {
  public:
    enum class Outcome {
        Delivered,     // the running app has the link (or came forward, for no link)
        NamesNoStory,  // the running app has the link, which leads to no story
        NoRunningApp,  // nothing listens for this data folder: open the app with the link
        Failed,        // something listens but the hand-off did not complete (see `why`)
    };

    // Blocking, at most about `timeout`. The server must run as this same user. An empty `url`
    // asks the running app only to bring its window forward. `activation`: the desktop's token
    // for this launch (ActivationOfThisLaunch), handed on so that the window may take the focus.
    static Outcome Send(const std::filesystem::path& dataDir, const std::string& url,
                        std::string& why,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5),
                        const std::string& activation = "");
    // The token the desktop gave this process's launch: XDG_ACTIVATION_TOKEN (Wayland), else
    // DESKTOP_STARTUP_ID (X11); "" for none.
    static std::string ActivationOfThisLaunch();
};

}  // namespace kavlo
