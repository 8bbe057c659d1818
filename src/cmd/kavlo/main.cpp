#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/log/Log.h"

namespace {

std::string DefaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/kavlo";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/kavlo";
    return ".kavlo";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Kavlo, a reader for serialized stories"};
    std::string dataDir = DefaultDataDir();
    std::string configFile;
    bool headless = false;
    cli.add_option("--data-dir", dataDir, "Data folder (preferences, downloads, catalogue)");
    cli.add_option("--config", configFile, "Configuration file (JSON)");
    cli.add_flag("--headless", headless, "Run without a window");
    CLI11_PARSE(cli, argc, argv);

    std::filesystem::create_directories(dataDir);
    kavlo::Log::Info("Kavlo data folder: {0}", dataDir);
    std::cout << "Kavlo: the platform layer is built; the screens are not built yet, so there is "
                 "nothing to show.\n";
    return 0;
}
