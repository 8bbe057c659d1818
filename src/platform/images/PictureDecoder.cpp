/*
 * Decodes PNG and JPEG bytes into textures with stb_image, refusing early what is too large or
 * malformed. DecodeFile looks at the file's size, signature and header before reading it whole,
 * then hands the bytes to Decode. Decode makes its own checks because it can also be called
 * directly. Refusals come back as a PictureResult with an error and a message, while a failed
 * allocation can throw.
 */
#include "platform/images/PictureDecoder.h"

#include <stb_image.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace kavlo {
namespace {

PictureResult Failure(ImageError error, std::string message) {
    PictureResult result;
    result.error = error;
    result.message = std::move(message);
    return result;
}

bool IsPng(const uint8_t* data, size_t size) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(data, signature, 8) == 0;
}

// Whether every chunk of a PNG lies within its bytes, up to IEND. stb_image trusts the lengths
// and grows its buffer of image data by them, so a few bytes claiming gigabytes take gigabytes.
bool PngChunksFit(const uint8_t* data, size_t size) {
    // The caller must have passed IsPng first: with fewer than 8 bytes the unsigned size - at
    // would wrap round. Past the signature, each chunk takes 12 bytes (length, type and checksum,
    // 4 each) plus its data.
    size_t at = 8;
    while (size - at >= 12) {
        // The length is stored high byte first: 00 00 00 0D is 13, so a leading IHDR chunk moves
        // at from 8 to 8 + 12 + 13 = 33.
        const size_t length = (size_t{data[at]} << 24) | (size_t{data[at + 1]} << 16) |
                              (size_t{data[at + 2]} << 8) | size_t{data[at + 3]};
        // Comparing with what is left, instead of adding length to at, cannot overflow, and the
        // loop condition keeps the subtraction from going below zero.
        if (length > size - at - 12) return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
        at += 12 + length;
    }
    // Fewer than 12 bytes are left and no IEND was met, so the file was cut short.
    return false;
}

bool IsJpeg(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// The product is taken in 64 bits: 65536 x 65536 is 2^32, more than a 32-bit int holds.
bool Fits(int width, int height, const PictureDecoder::Limits& limits) {
    return width > 0 && height > 0 && width <= limits.maxSide && height <= limits.maxSide &&
           static_cast<int64_t>(width) * height <= limits.maxPixels;
}

PictureResult TooLargeSides(int width, int height) {
    return Failure(ImageError::TooLarge, "the picture is " + std::to_string(width) + "x" +
                                             std::to_string(height) + " pixels, beyond the limit");
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

PictureResult PictureDecoder::DecodeFile(const std::filesystem::path& file, const Limits& limits) {
    std::unique_ptr<FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!in || ec) return Failure(ImageError::DownloadFailed, "the picture file cannot be read");
    if (size > static_cast<uintmax_t>(limits.maxFileBytes))
        return Failure(ImageError::TooLarge, "the picture file has " + std::to_string(size) +
                                                 " bytes, more than " +
                                                 std::to_string(limits.maxFileBytes));
    uint8_t head[8] = {0};
    // A short file gives fewer than 8 bytes. Passing got as the size keeps the signature tests to
    // the bytes really read, and 0 means an empty file.
    const size_t got = std::fread(head, 1, sizeof head, in.get());
    if (!IsPng(head, got) && !IsJpeg(head, got))
        return Failure(ImageError::Undecodable, got == 0
                                                    ? "the picture is empty"
                                                    : "the bytes are not a PNG or JPEG picture");
    // The dimensions from the header alone: stb_image reads no further than it needs for them.
    std::rewind(in.get());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_file(in.get(), &width, &height, &channels)) {
        // stb_image gives its reason only as text, so the error kind is chosen by comparing that
        // text.
        const std::string reason = stbi_failure_reason() ? stbi_failure_reason() : "unreadable";
        return Failure(reason == "too large" ? ImageError::TooLarge : ImageError::Undecodable,
                       "the picture's header cannot be read: " + reason);
    }
    if (!Fits(width, height, limits)) return TooLargeSides(width, height);
    std::rewind(in.get());
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A file that became shorter after its size was taken ends here; otherwise the zeros left in
    // the buffer would be decoded as picture data.
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size())
        return Failure(ImageError::DownloadFailed, "the picture file cannot be read");
    return Decode(bytes.data(), bytes.size(), limits);
}

PictureResult PictureDecoder::Decode(const uint8_t* data, size_t size, const Limits& limits) {
    if (size == 0) return Failure(ImageError::Undecodable, "the picture is empty");
    if (!IsPng(data, size) && !IsJpeg(data, size))
        return Failure(ImageError::Undecodable, "the bytes are not a PNG or JPEG picture");
    // stb_image takes the length as an int, so a size above 2147483647 would not survive the cast
    // below.
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return Failure(ImageError::TooLarge, "the picture file is too large");
    if (IsPng(data, size) && !PngChunksFit(data, size))
        return Failure(ImageError::Undecodable,
                       "the PNG is cut short or its chunks run past its end");
    const int length = static_cast<int>(size);
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels))
        return Failure(ImageError::Undecodable,
                       std::string("the picture cannot be read: ") + stbi_failure_reason());
    if (!Fits(width, height, limits)) return TooLargeSides(width, height);
    // The final 4 asks for four channels whatever the file has; channels still receives the file's
    // own count. A 100x50 picture gives 100 * 50 * 4 = 20000 bytes, which the texture's ByteSize
    // must match for the copy.
    unsigned char* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!pixels)
        return Failure(ImageError::Undecodable,
                       std::string("the picture cannot be decoded: ") + stbi_failure_reason());
    PictureResult result;
    // No object owns pixels, and creating the texture may throw, so the catch frees them before
    // passing the exception on.
    try {
        auto texture = std::make_shared<Texture>(width, height);
        std::memcpy(texture->MutableData(), pixels, texture->ByteSize());
        result.texture = std::move(texture);
    } catch (...) {
        stbi_image_free(pixels);
        throw;
    }
    stbi_image_free(pixels);
    return result;
}

}  // namespace kavlo
