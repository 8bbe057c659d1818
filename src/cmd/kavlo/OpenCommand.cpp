#include "cmd/kavlo/OpenCommand.h"

#include <iostream>

#include "cmd/common/PlatformRuntime.h"
#include "platform/links/LinkHandoffClient.h"
#include "platform/log/Log.h"

namespace kavlo {

std::optional<int> HandLinkToRunningApp(const std::filesystem::path& dataDir,
                                        const std::string& url) {
    std::string why;
    switch (LinkHandoffClient::Send(dataDir, url, why)) {
        case LinkHandoffClient::Outcome::Delivered:
            return 0;
        case LinkHandoffClient::Outcome::NoRunningApp:
            return std::nullopt;
        case LinkHandoffClient::Outcome::Failed:
            break;
    }
    std::cerr << "kavlo: cannot hand the link to the running Kavlo: " << why << "\n";
    return 1;
}

std::optional<int> ServeLinks(PlatformRuntime& runtime, const std::string& link) {
    std::string why;
    switch (runtime.ServeLinkHandoff(why)) {
        case LinkHandoffServer::StartError::None:
            break;
        case LinkHandoffServer::StartError::AlreadyRunning:
            // Two `kavlo open` at once: the other one started the app first.
            if (!link.empty()) {
                if (auto code = HandLinkToRunningApp(runtime.dataFolder(), link)) return *code;
            }
            std::cerr << "kavlo: " << why << "; `kavlo open URL` hands it a link\n";
            return 1;
        case LinkHandoffServer::StartError::Failed:
            Log::Error("Links from `kavlo open` cannot reach this run: {0}", why);
            break;
    }
    if (!link.empty()) runtime.ReceiveLink(link);
    return std::nullopt;
}

}  // namespace kavlo
