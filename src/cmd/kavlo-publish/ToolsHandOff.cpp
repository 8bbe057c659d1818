#include "ToolsHandOff.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace kavlo {
namespace {

constexpr const char* kLightCommands[] = {"show", "list",   "set",    "story",
                                          "grid", "update", "delete", "section"};
// The global options that take a value.
constexpr const char* kValueOptions[] = {"--store", "--data-dir", "--config"};

// The first word that is not an option or an option's value: the command.
std::string CommandOf(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-') return word;
        for (const char* option : kValueOptions)
            if (std::strcmp(word, option) == 0) ++i;
    }
    return "";
}

// Beside this program (the build tree), else ../libexec/kavlo/ (an installed tree).
std::filesystem::path ToolsProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = self.parent_path();
    const std::filesystem::path beside = folder / "kavlo-publish-tools";
    if (std::filesystem::exists(beside, error)) return beside;
    return folder.parent_path() / "libexec/kavlo/kavlo-publish-tools";
}

}  // namespace

void HandOffUnlessLight(int argc, char** argv) {
    const std::string command = CommandOf(argc, argv);
    for (const char* light : kLightCommands)
        if (command == light) return;
    HandOff(argv);
}

void HandOff(char** argv) {
    const std::string tools = ToolsProgram().string();
    execv(tools.c_str(), argv);
    std::fprintf(stderr, "kavlo-publish: cannot start %s: %s\n", tools.c_str(),
                 std::strerror(errno));
    std::exit(127);
}

}  // namespace kavlo
