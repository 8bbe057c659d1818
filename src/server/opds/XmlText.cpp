/*
 * Makes text fit for XML by walking it one UTF-8 sequence at a time: Utf8Length measures the
 * sequence at the current byte, and XmlEscape copies, replaces or drops it by that length.
 */
#include "server/opds/XmlText.h"

namespace kavlo {
namespace {

// The length of the valid UTF-8 sequence at `text[i]`, 0 when there is none.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 0xE2 >> 4 is 14, so three bytes. A stray
    // continuation byte (0x80 to 0xBF) matches no case and gives 0.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return 0;
    // UTF-16 surrogates (U+D800 to U+DFFF) are no characters.
    if (c == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0) return 0;
    return length;
}

}  // namespace

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8Length(text, i);
        // Only the bad byte is dropped and what follows is read afresh: 0xE2 followed by "A" loses
        // the 0xE2 and keeps the A.
        if (length == 0) {
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        const char c = text[i++];
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                    out += c;
        }
    }
    return out;
}

}  // namespace kavlo
