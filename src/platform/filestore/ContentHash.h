#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kavlo {

// A digest of bytes given in pieces, in lower-case hex.
class HexDigest {
  public:
    enum class Algorithm { Sha256, Md5 };
    explicit HexDigest(Algorithm algorithm = Algorithm::Sha256);
    ~HexDigest();
    HexDigest(const HexDigest&) = delete;
    HexDigest& operator=(const HexDigest&) = delete;
    void Add(const void* data, size_t size);
    std::string Hex();  // once, after the last Add

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// MD5 in lower-case hex (for peers that name things by it; never for a secret).
std::string Md5Hex(std::string_view bytes);
// SHA-256 in lower-case hex.
std::string Sha256Hex(std::string_view bytes);
// Of a file's bytes, read in pieces; nothing (and `error`) when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::filesystem::path& file,
                                        std::string* error = nullptr);

}  // namespace kavlo
