#pragma once

#include <filesystem>

namespace kavlo {

class Configuration;

// `kavlo --demo-when-empty` (the desktop menu's entry): on a first start, when the data folder
// has no embedded catalogue yet and the configuration names no other store, the demo catalogue
// is written into it by the kavlo-publish installed beside this program, so that a new reader
// sees stories. Its output goes to standard error; a failure is said there and the app starts
// all the same. `configFile` (read into `config`; "" for none) is handed on, so the demo's files
// land in the bucket the configuration names. Returns whether the demo was written.
bool WriteDemoWhenEmpty(const std::filesystem::path& dataFolder, const Configuration& config,
                        const std::filesystem::path& configFile);

}  // namespace kavlo
