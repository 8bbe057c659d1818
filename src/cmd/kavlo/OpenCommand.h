#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kavlo {

class PlatformRuntime;

// `kavlo open URL`, before the app starts: hands the link to the Kavlo that runs for `dataDir`
// (over its hand-off socket; only this user's processes can reach it). Returns the process's
// exit code when this process is done (0: the running app has the link; 1: it could not take
// it, said on standard error), or none when no app runs for the folder, so that this process
// starts the app with the link.
std::optional<int> HandLinkToRunningApp(const std::filesystem::path& dataDir,
                                        const std::string& url);

// The running app's side, once the runtime is installed: serves hand-offs for the rest of the
// run and receives `link` (the one `kavlo open` started the app with; "" for none). When another
// Kavlo already runs for the data folder, this run must not start (it would write the same
// preferences): `link` is handed to that app instead, and the exit code is returned (1 with a
// line on standard error when there is no link to hand over or the hand-off fails). None: run
// the app.
std::optional<int> ServeLinks(PlatformRuntime& runtime, const std::string& link);

}  // namespace kavlo
