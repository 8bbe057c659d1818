#pragma once

#include <string>
#include <utility>

namespace kavlo {

// Why a PDF operation failed: the closed set the PDF engine reports, with MuPDF's own text in the
// message where it has one.
enum class PdfErrorCode {
    None,
    FileMissing,     // no file at the path (or it is a folder)
    FileUnreadable,  // the file exists but cannot be read
    FileEmpty,       // zero bytes
    NotPdf,          // no "%PDF-" header: some other kind of file
    Damaged,         // a PDF that cannot be opened, or has no pages
    Encrypted,       // needs a password
    PageOutOfRange,  // a page index outside 0 .. page count - 1
    BadArgument,     // a width or size out of bounds
    RenderFailed,    // the page's content cannot be drawn or read
};

const char* ToString(PdfErrorCode code);

struct PdfError {
    PdfErrorCode code = PdfErrorCode::None;
    std::string message;  // a full sentence naming the file, ready for an error line

    explicit operator bool() const { return code != PdfErrorCode::None; }
};

// A value or the error that kept it from being made.
template <typename T>
struct PdfResult {
    T value{};
    PdfError error;

    bool Ok() const { return !error; }
    static PdfResult Failure(PdfErrorCode code, std::string message) {
        PdfResult result;
        result.error = PdfError{code, std::move(message)};
        return result;
    }
};

}  // namespace kavlo
