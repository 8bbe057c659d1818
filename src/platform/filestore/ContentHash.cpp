/*
 * Computes MD5 and SHA-256 digests through OpenSSL's EVP interface. A HexDigest starts its digest
 * when constructed, takes bytes through Add in as many pieces as the caller likes, and is finished
 * by Hex. The free functions wrap that sequence for bytes in memory and for a file read piece by
 * piece.
 */
#include "platform/filestore/ContentHash.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace kavlo {
// Kept out of the header so that its users need no OpenSSL include; the unique_ptr frees the EVP
// context with OpenSSL's own function.
struct HexDigest::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

HexDigest::HexDigest(Algorithm algorithm) : context_(std::make_unique<Context>()) {
    EVP_DigestInit_ex(context_->md.get(), algorithm == Algorithm::Md5 ? EVP_md5() : EVP_sha256(),
                      nullptr);
}

// Defined here because destroying the unique_ptr needs the complete Context, which the header only
// declares.
HexDigest::~HexDigest() = default;

void HexDigest::Add(const void* data, size_t size) {
    EVP_DigestUpdate(context_->md.get(), data, size);
}

// Finalising ends the EVP context's run, so neither Add nor a second Hex may follow.
std::string HexDigest::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md.get(), digest, &length);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so that byte 0xAF gives "af" and 0x05 keeps its leading zero as "05".
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

std::string Md5Hex(std::string_view bytes) {
    HexDigest digest(HexDigest::Algorithm::Md5);
    digest.Add(bytes.data(), bytes.size());
    return digest.Hex();
}

std::string Sha256Hex(std::string_view bytes) {
    HexDigest digest;
    digest.Add(bytes.data(), bytes.size());
    return digest.Hex();
}

std::optional<std::string> Sha256OfFile(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    HexDigest digest;
    // Not zeroed, and small enough to come from the heap's free lists: hashing many small
    // files must not cost a fresh megabyte each.
    constexpr size_t kPiece = 64 * 1024;
    const std::unique_ptr<char[]> buffer(new char[kPiece]);
    while (in) {
        in.read(buffer.get(), static_cast<std::streamsize>(kPiece));
        // The last read usually comes up short and sets the fail bit, yet its bytes count, so
        // gcount decides how many are hashed. A 100,000-byte file gives pieces of 65,536 and
        // 34,464; an empty file adds zero bytes and yields the digest of empty input.
        digest.Add(buffer.get(), static_cast<size_t>(in.gcount()));
    }
    // Reaching the end of the file also stops the loop, so only the bad bit tells a read error
    // from a normal end.
    if (in.bad()) {
        if (error) *error = "cannot read " + file.string();
        return std::nullopt;
    }
    return digest.Hex();
}

}  // namespace kavlo
