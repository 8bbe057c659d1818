/*
 * Checks and rewrites text byte by byte, so that it can be logged or laid out without breaking a
 * line or a character. IsUtf8 and EscapeForLog both step by the length that SequenceLength reports
 * and take its 0 to mean a bad byte: the first gives up there, the second escapes that byte and
 * goes on. CapForDisplay works on its own and looks only at continuation bits.
 */
#include "platform/log/Utf8.h"

#include <cstdint>
#include <cstring>

namespace kavlo {
namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is none.
size_t SequenceLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // Leads 0xC0 and 0xC1 end in the 0 below, since they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else
        return 0;
    // Comes before the reads below: a sequence cut off by the end of the text gives 0 instead of a
    // read past it.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

constexpr char Hex[] = "0123456789abcdef";

}  // namespace

bool IsUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        // ASCII eight bytes at a time: most texts are nothing else.
        if (text.size() - at >= 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            // ASCII bytes have bit 7 clear, so a zero result passes all eight. Otherwise one
            // character is checked below and the next round tries a word again.
            if (!(word & 0x8080808080808080ull)) {
                at += 8;
                continue;
            }
        }
        const size_t length = SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string EscapeForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const size_t length = SequenceLength(text, at);
        if (length == 0) {
            out += "\\x";
            out += Hex[c >> 4];
            out += Hex[c & 15];
            // One byte only, so that E2 82 41 gives \xe2\x82A and the A survives.
            ++at;
            continue;
        }
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // C1 controls (U+0080..U+009F): some terminals take U+0085 as a new line.
            const auto code = static_cast<unsigned char>(text[at + 1]);
            out += "\\u00";
            out += Hex[code >> 4];
            out += Hex[code & 15];
        } else if (length > 1) {
            out.append(text.substr(at, length));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
        at += length;
    }
    return out;
}

std::string CapForDisplay(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    static constexpr std::string_view Ellipsis = "\xE2\x80\xA6";
    // No room even for the ellipsis: the result is empty, which keeps to the budget.
    if (maxBytes < Ellipsis.size()) return std::string(Ellipsis.substr(0, 0));
    // The cut is the first byte left out. The 6 bytes 61 C3 A9 78 79 7A with maxBytes 5 start at
    // cut 2, a continuation byte, and move back to 1: "a…", 4 bytes.
    size_t cut = maxBytes - Ellipsis.size();
    // Back to the start of a character: never split a sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    std::string out(text.substr(0, cut));
    out += Ellipsis;
    return out;
}

}  // namespace kavlo
