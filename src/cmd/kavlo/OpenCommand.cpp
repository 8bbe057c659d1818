/*
 * Settles which process serves a link when the app may already be running for the same data
 * folder. The first two functions ask a running app over the hand-off client; ServeLinks claims
 * the server's side for this run and, if another app holds it, falls back to the client. An exit
 * code means this process is done, none that it goes on.
 */
#include "cmd/kavlo/OpenCommand.h"

#include <iostream>

#include "cmd/common/PlatformRuntime.h"
#include "platform/links/LinkHandoffClient.h"
#include "platform/links/StoreLinkService.h"
#include "platform/log/Log.h"

namespace kavlo {

std::optional<int> HandLinkToRunningApp(const std::filesystem::path& dataDir,
                                        const std::string& url) {
    std::string why;
    // The outcomes that need no further word return at once; Failed leaves the switch for the
    // report below, where `why` gives the cause.
    switch (LinkHandoffClient::Send(dataDir, url, why, std::chrono::seconds(5),
                                    LinkHandoffClient::ActivationOfThisLaunch())) {
        case LinkHandoffClient::Outcome::Delivered:
            return 0;
        case LinkHandoffClient::Outcome::NamesNoStory:
            std::cerr << "kavlo: the link leads to no story: " << url << "\n";
            return 1;
        case LinkHandoffClient::Outcome::NoRunningApp:
            return std::nullopt;
        case LinkHandoffClient::Outcome::Failed:
            break;
    }
    std::cerr << "kavlo: cannot hand the link to the running Kavlo: " << why << "\n";
    return 1;
}

// The empty link asks only for the window. A failed hand-off gives false too, without a message.
bool BringRunningAppForward(const std::filesystem::path& dataDir) {
    std::string why;
    return LinkHandoffClient::Send(dataDir, "", why, std::chrono::seconds(5),
                                   LinkHandoffClient::ActivationOfThisLaunch()) ==
           LinkHandoffClient::Outcome::Delivered;
}

std::optional<int> ServeLinks(PlatformRuntime& runtime, const std::string& link, bool openedFile,
                              bool headless, bool& linkLeadsNowhere) {
    std::string why;
    switch (runtime.ServeLinkHandoff(why)) {
        case LinkHandoffServer::StartError::None:
            break;
        case LinkHandoffServer::StartError::AlreadyRunning: {
            if (headless) {
                // It would draw nothing of its own and write the same preferences.
                std::cerr << "kavlo: " << why
                          << "; a headless run needs a data folder of its own (--data-dir)\n";
                return 1;
            }
            // A second start, or two `kavlo open` at once: the app that runs comes forward
            // (with the link, if any) and this one ends.
            const auto code = HandLinkToRunningApp(runtime.dataFolder(), link);
            if (code && *code == 0 && link.empty())
                std::cout << "kavlo: " << why << "; its window was brought forward\n";
            if (code) return *code;
            std::cerr << "kavlo: " << why << ", but it does not answer\n";
            return 1;
        }
        case LinkHandoffServer::StartError::Failed:
            // Not fatal: the app runs on, only without receiving links from later starts.
            Log::Error("Links from `kavlo open` cannot reach this run: {0}", why);
            break;
    }
    if (!link.empty()) {
        // Written only when there is a link, so the caller must set it to false beforehand. A link
        // that leads nowhere is still received, so that the app can show it.
        linkLeadsNowhere = !runtime.links().LeadsToStory(link);
        if (linkLeadsNowhere) std::cerr << "kavlo: the link leads to no story: " << link << "\n";
        runtime.ReceiveLink(link, /*pending=*/!openedFile);
    }
    return std::nullopt;
}

}  // namespace kavlo
