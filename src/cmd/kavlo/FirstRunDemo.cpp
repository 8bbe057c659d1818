#include "cmd/kavlo/FirstRunDemo.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/docstore/DocumentStoreFactory.h"
#include "platform/services/Configuration.h"

extern char** environ;

namespace kavlo {

namespace fs = std::filesystem;

bool WriteDemoWhenEmpty(const fs::path& dataFolder, const Configuration& config,
                        const fs::path& configFile) {
    if (!config.EnvOr("KAVLO_STORE_URL", "store.url").empty()) return false;
    std::error_code ec;
    const std::string embedded = DocumentStoreFactory::DefaultUrl(dataFolder);  // "sqlite:PATH"
    if (fs::exists(embedded.substr(embedded.find(':') + 1), ec)) return false;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path publish = self.parent_path() / "kavlo-publish";
    if (ec || !fs::exists(publish)) {
        std::cerr << "kavlo: no kavlo-publish beside " << self << " to write the demo catalogue\n";
        return false;
    }
    // With the app's own configuration, so the demo's files go to the bucket the app reads.
    std::vector<std::string> args = {publish.string(), "--data-dir", dataFolder.string()};
    if (!configFile.empty()) args.insert(args.end(), {"--config", configFile.string()});
    args.push_back("demo");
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
    if (!started || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "kavlo: the demo catalogue was not written; starting without it\n";
        return false;
    }
    return true;
}

}  // namespace kavlo
