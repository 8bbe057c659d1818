#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kavlo {

class PlatformRuntime;

// `kavlo open [URL]`, before the app starts: hands the link to the Kavlo that runs for
// `dataDir` (over its hand-off socket; only this user's processes can reach it), which comes
// forward; with no link ("") it only comes forward. Returns the process's exit code when this
// process is done (0: the running app has the link; 1: the link leads to no story, or it could
// not take it, said on standard error), or none when no app runs for the folder, so that this
// process starts the app with the link.
std::optional<int> HandLinkToRunningApp(const std::filesystem::path& dataDir,
                                        const std::string& url);

// A start without a link: true when a Kavlo runs for `dataDir` and came forward (this process
// then ends); false when none answers, so that this process starts the app.
bool BringRunningAppForward(const std::filesystem::path& dataDir);

// The running app's side, once the runtime is installed: serves hand-offs for the rest of the
// run and receives `link` (the one `kavlo open` started the app with; "" for none; with
// `openedFile`, a link to a story made from a file, which needs no tile to open). When another
// Kavlo already runs for the data folder, this run must not start (it would write the same
// preferences): a window's start brings that app forward with `link` and the exit code is
// returned (0, or 1 when the link leads to no story or the hand-off fails); a headless run
// (`headless`) leaves that app alone and ends with 1. None: run the app; `linkLeadsNowhere` then
// says whether `link` names no published story (the app shows it, and exits with 1 at the end).
std::optional<int> ServeLinks(PlatformRuntime& runtime, const std::string& link, bool openedFile,
                              bool headless, bool& linkLeadsNowhere);

}  // namespace kavlo
