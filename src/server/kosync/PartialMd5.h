#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kavlo {

// The document id KOReader's sync computes for a file: MD5 over 1 KiB read at each offset
// 1024 << (2 * i) for i from -1 to 10 (the first offset is 0: that shift overflows), stopping
// at the end of the file; lower-case hex. Nothing (and `error`) when the file cannot be read.
std::optional<std::string> PartialMd5OfFile(const std::filesystem::path& file,
                                            std::string* error = nullptr);

}  // namespace kavlo
