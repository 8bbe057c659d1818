#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavlo {

// SHA-256 in lower-case hex.
std::string Sha256Hex(std::string_view bytes);
// Of a file's bytes, read in pieces; nothing (and `error`) when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::filesystem::path& file,
                                        std::string* error = nullptr);

}  // namespace kavlo
