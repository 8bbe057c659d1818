/*
 * Inserts soft hyphens into the words of a text where a libhyphen dictionary allows a break. The
 * constructor looks for a dictionary matching the language code and keeps the first that loads;
 * the destructor frees it. Mark then walks the text, copying non-letters and short words as they
 * are and passing longer words to the library. Without a dictionary it returns the text unchanged.
 */
#include "typesetting/cairo/Hyphenation.h"

#include <hyphen.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace kavlo {
namespace {

constexpr const char* kDictionaries = "/usr/share/hyphen";
constexpr const char* kSoftHyphen = "\xC2\xAD";
constexpr size_t kShortestWord = 6;

// The length of the letter at text[i]: an ASCII letter, or a character beyond ASCII that is
// not punctuation or a symbol of Latin-1 (U+0080 to U+00BF) or of General Punctuation (U+2000
// to U+206F: curly quotes, dashes); 0 for anything else.
size_t CharacterLength(unsigned char lead) {
    // A stray continuation byte counts as length 1, so a scan over malformed text still moves
    // forward.
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

size_t LetterAt(const std::string& text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return std::isalpha(c) ? 1 : 0;
    const size_t length = CharacterLength(c);
    // The length check also keeps the reads of text[i + 1] below within the string.
    if (c < 0xC0 || i + length > text.size()) return 0;  // not the start of a character
    if (c == 0xC2) return 0;
    if (c == 0xE2 && (static_cast<unsigned char>(text[i + 1]) == 0x80 ||
                      static_cast<unsigned char>(text[i + 1]) == 0x81))
        return 0;
    return length;
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes: "élève" has 7 bytes but 5
// letters, so it falls below kShortestWord.
size_t Letters(const std::string& word) {
    size_t count = 0;
    for (unsigned char c : word)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

Hyphenation::Hyphenation(const std::string& language) {
    std::string code = language.substr(0, language.find('-'));
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string region;
    if (const size_t dash = language.find('-'); dash != std::string::npos) {
        // Takes only the second subtag: "de-AT-1996" gives "AT". With no second dash the count is
        // huge and substr stops at the end.
        region = language.substr(dash + 1, language.find('-', dash + 1) - dash - 1);
        for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string upper = code;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Candidates run from specific to general: "en-GB" tries en_GB, en, then en_EN; plain "de"
    // tries de, then de_DE.
    std::vector<std::string> names;
    if (!region.empty()) names.push_back(code + "_" + region);
    names.push_back(code);
    names.push_back(code + "_" + upper);  // de_DE, fr_FR, es_ES
    for (const std::string& name : names) {
        const std::filesystem::path file =
            std::filesystem::path(kDictionaries) / ("hyph_" + name + ".dic");
        // With an error_code, a failed file check means trying the next name instead of an
        // exception.
        std::error_code error;
        if (code.empty() || !std::filesystem::is_regular_file(file, error)) continue;
        dictionary_ = hnj_hyphen_load(file.c_str());
        if (dictionary_) return;
    }
}

Hyphenation::~Hyphenation() {
    if (dictionary_) hnj_hyphen_free(static_cast<HyphenDict*>(dictionary_));
}

std::string Hyphenation::Mark(const std::string& text) const {
    if (!dictionary_) return text;
    auto* dictionary = static_cast<HyphenDict*>(dictionary_);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::vector<char> hyphens;
    for (size_t i = 0; i < text.size();) {
        if (LetterAt(text, i) == 0) {
            // The clamp handles a multi-byte character cut off at the end of the text.
            const size_t length =
                std::min(CharacterLength(static_cast<unsigned char>(text[i])), text.size() - i);
            out.append(text, i, length);
            i += length;
            continue;
        }
        size_t end = i;
        for (size_t length; end < text.size() && (length = LetterAt(text, end)) > 0;) end += length;
        const std::string word = text.substr(i, end - i);
        i = end;
        if (Letters(word) < kShortestWord) {
            out += word;
            continue;
        }
        // Only the lookup uses the lower-cased copy; the output is built from `word`, so capitals
        // survive.
        std::string lower = word;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // libhyphen requires a buffer of the word's size plus 5.
        hyphens.assign(word.size() + 5, '0');
        char** rep = nullptr;
        int* pos = nullptr;
        int* cut = nullptr;
        // The limits 2 and 3 are the fewest characters to leave before and after a break.
        const int failed =
            hnj_hyphen_hyphenate3(dictionary, lower.c_str(), static_cast<int>(lower.size()),
                                  hyphens.data(), nullptr, &rep, &pos, &cut, 2, 3, 2, 2);
        for (size_t k = 0; k < word.size(); ++k) {
            out += word[k];
            const bool standard = !rep || !rep[k];  // a spelling change at the break: skipped
            // An odd digit marks an allowed break. The other tests keep a soft hyphen off the
            // word's end and out of the middle of a multi-byte character.
            if (!failed && standard && (hyphens[k] & 1) && k + 1 < word.size() &&
                (static_cast<unsigned char>(word[k + 1]) & 0xC0) != 0x80)
                out += kSoftHyphen;
        }
        // libhyphen allocates these arrays only when a break changes spelling, and the caller must
        // free them, entries of `rep` included; free accepts the null ones.
        if (rep) {
            for (size_t k = 0; k < word.size(); ++k) free(rep[k]);
            free(rep);
        }
        free(pos);
        free(cut);
    }
    return out;
}

}  // namespace kavlo
