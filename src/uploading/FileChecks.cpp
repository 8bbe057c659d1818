/*
 * Judges one file at a time and answers with a fragment such as "has no page", or "" when nothing
 * is wrong, so a caller can put the file's name in front. The episode check uses the PDF engine
 * the object holds and stops at the first failure: opening, page count, page size, then text.
 * Picture checks need no object: the path overload loads the bytes and passes them to the other,
 * which reads a PNG's header, decodes, then compares width with height.
 */
#include "uploading/FileChecks.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "platform/images/PictureDecoder.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"

namespace kavlo {

FileChecks::FileChecks() : pdf_(std::make_unique<PdfEngine>()) {}
// Defined here, where PdfEngine is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
FileChecks::~FileChecks() = default;

std::string FileChecks::EpisodeProblem(const std::filesystem::path& pdf) {
    auto opened = pdf_->Open(pdf.string());
    if (!opened.Ok()) return "does not open as a PDF";
    PdfDocument& document = *opened.value;
    if (document.PageCount() < 1) return "has no page";
    const auto size = document.SizeOfPage(0);
    if (!size.Ok() || size.value.width <= 0 || size.value.height <= 0) return "has no page size";
    // A scanned page carries no text: the reader's tint and search need one.
    const int pages = std::min(document.PageCount(), 3);
    // One non-blank character on one page is enough, so a cover picture followed by a page of text
    // passes. A page whose text cannot be read counts as blank.
    for (int page = 0; page < pages; ++page) {
        const auto text = document.PageText(page);
        if (text.Ok() && text.value.find_first_not_of(" \t\r\n") != std::string::npos) return "";
    }
    return "has no text layer (pictures of pages only)";
}

namespace {

// The size a PNG's header gives, read here because the decoder refuses some large sizes
// without saying why.
std::optional<std::pair<uint32_t, uint32_t>> PngSize(const std::string& bytes) {
    // The signature takes 8 bytes and the chunk length 4, then "IHDR" stands at 12, the width at
    // 16 and the height at 20, hence at least 24 bytes. Other input, JPEG included, is left to the
    // decoder.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    auto be32 = [&](size_t at) {
        uint32_t v = 0;
        // The cast stops bytes from 0x80 up being sign-extended. Bytes 00 00 04 B0 give 1200.
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return std::make_pair(be32(16), be32(20));
}

}  // namespace

std::string FileChecks::PictureProblem(const std::string& bytes, CoverShape shape) {
    const PictureDecoder::Limits limits;
    const std::string most = " (at most " + std::to_string(limits.maxSide) + " pixels a side and " +
                             std::to_string(limits.maxPixels / (1024 * 1024)) + " megapixels)";
    if (const auto png = PngSize(bytes);
        png && (png->first > uint32_t(limits.maxSide) || png->second > uint32_t(limits.maxSide) ||
                int64_t{png->first} * png->second > limits.maxPixels))
        return "is too large for readers' apps: the picture is " + std::to_string(png->first) +
               "x" + std::to_string(png->second) + " pixels" + most;
    const PictureResult picture = PictureDecoder::Decode(
        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), limits);
    if (picture.error == ImageError::TooLarge)
        return "is too large for readers' apps: " + picture.message + most;
    if (!picture.Ok()) return "does not decode as a picture (PNG or JPEG): " + picture.message;
    const double ratio = double(picture.texture->Width()) / picture.texture->Height();
    const std::string size = std::to_string(picture.texture->Width()) + " x " +
                             std::to_string(picture.texture->Height());
    // The ratio is width over height, with a margin around square: 900 x 1200 (0.75) passes as a
    // portrait, but 950 x 1000 (0.95) does not, though it is taller than wide. As an icon, 950 x
    // 1000 just passes.
    switch (shape) {
        case CoverShape::Portrait:
            if (ratio > 0.9) return "is " + size + ": a portrait picture must be taller than wide";
            break;
        case CoverShape::Landscape:
            if (ratio < 1.1) return "is " + size + ": a landscape picture must be wider than tall";
            break;
        case CoverShape::Icon:
            if (ratio < 0.95 || ratio > 1.05) return "is " + size + ": an icon must be square";
            break;
    }
    return "";
}

std::string FileChecks::PictureProblem(const std::filesystem::path& file, CoverShape shape) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "is missing";
    std::stringstream buffer;
    buffer << in.rdbuf();
    return PictureProblem(buffer.str(), shape);
}

}  // namespace kavlo
