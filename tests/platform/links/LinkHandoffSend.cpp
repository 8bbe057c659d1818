// link_handoff_send [--as-uid UID] DATADIR URL
// Hands URL to the app running for DATADIR. Exit status: 0 delivered, 3 no running app,
// 1 failed (the reason on standard error), 2 bad arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/links/LinkHandoffClient.h"

int main(int argc, char** argv) {
    int first = 1;
    if (argc == 5 && std::string(argv[1]) == "--as-uid") {
        const auto uid = static_cast<uid_t>(std::atoi(argv[2]));
        if (setgid(uid) != 0 || setuid(uid) != 0) return 2;
        first = 3;
    }
    if (argc - first != 2) return 2;
    std::string why;
    switch (kavlo::LinkHandoffClient::Send(argv[first], argv[first + 1], why)) {
        case kavlo::LinkHandoffClient::Outcome::Delivered:
            return 0;
        case kavlo::LinkHandoffClient::Outcome::NoRunningApp:
            return 3;
        case kavlo::LinkHandoffClient::Outcome::NamesNoStory:
            return 4;
        case kavlo::LinkHandoffClient::Outcome::Failed:
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
    }
    return 1;
}
