#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace kavlo {

// The files of the source tree's demo/ folder, built into the program (generated at build time
// by EmbedDemoFiles.cmake): relative path and bytes, in path order.
const std::vector<std::pair<std::string_view, std::string_view>>& EmbeddedDemoFiles();

}  // namespace kavlo
