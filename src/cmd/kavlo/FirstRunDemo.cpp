/*
 * Gives a first start something to show by running kavlo-publish with its demo command when no
 * store is named and the embedded catalogue file does not exist. It looks for the tool near this
 * program and then on the PATH, spawns it with the same data folder and configuration, and waits
 * for it. Trouble finding or running the tool is reported on standard error and returned as false,
 * so the caller can start without the demo.
 */
#include "cmd/kavlo/FirstRunDemo.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/docstore/DocumentStoreFactory.h"
#include "platform/services/Configuration.h"

extern char** environ;

namespace kavlo {

namespace fs = std::filesystem;

namespace {

// The publishing tool: beside this program (installed), in the build tree's folder of its own
// (src/cmd/kavlo-publish beside src/cmd/kavlo), or on the PATH.
fs::path FindPublish(const fs::path& self) {
    std::error_code ec;
    const fs::path candidates[] = {
        self.parent_path() / "kavlo-publish",
        self.parent_path().parent_path() / "kavlo-publish" / "kavlo-publish"};
    // The file test is needed beside access(), which also grants X_OK on a searchable directory.
    for (const fs::path& candidate : candidates)
        if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    // For "/a::/b" the passes see "/a", an empty entry that is skipped, and "/b"; start then
    // becomes 7, past the length of 6, and the loop ends.
    for (size_t start = 0; start <= folders.size();) {
        const size_t colon = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, colon - start)) / "kavlo-publish";
        if (colon > start && fs::is_regular_file(candidate, ec) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = colon + 1;
    }
    return {};
}

}  // namespace

bool WriteDemoWhenEmpty(const fs::path& dataFolder, const Configuration& config,
                        const fs::path& configFile) {
    if (!config.EnvOr("KAVLO_STORE_URL", "store.url").empty()) return false;
    std::error_code ec;
    const std::string embedded = DocumentStoreFactory::DefaultUrl(dataFolder);  // "sqlite:PATH"
    // Cuts off the scheme: "sqlite:/d/c.db" leaves "/d/c.db". Only the file's existence counts, so
    // a catalogue that exists but holds no stories gets no demo.
    if (fs::exists(embedded.substr(embedded.find(':') + 1), ec)) return false;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path publish = FindPublish(self);
    if (publish.empty()) {
        std::cerr << "kavlo: kavlo-publish was found neither beside " << self
                  << " nor on the PATH; starting without the demo catalogue\n";
        return false;
    }
    // With the app's own configuration, so the demo's files go to the bucket the app reads.
    std::vector<std::string> args = {publish.string(), "--data-dir", dataFolder.string()};
    if (!configFile.empty()) args.insert(args.end(), {"--config", configFile.string()});
    args.push_back("demo");
    // These pointers lead into the strings of `args`, which must not change until the spawn; the
    // closing null marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);  // its report is no output of kavlo's
    pid_t pid = 0;
    int status = -1;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (started) waitpid(pid, &status, 0);
    // If waitpid() fails, the preset status of -1 does not count as a normal exit and is treated
    // as failure.
    if (!started || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "kavlo: the demo catalogue was not written; starting without it\n";
        return false;
    }
    return true;
}

}  // namespace kavlo
