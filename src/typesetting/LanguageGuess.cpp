/*
 * Lower-cases each run of letters in the text, counts the runs found in each language's word list,
 * and returns the code of the language with the highest count.
 */
#include "typesetting/LanguageGuess.h"

#include <cctype>
#include <set>
#include <utility>
#include <vector>

namespace kavlo {

std::string GuessLanguage(const std::string& text) {
    static const std::vector<std::pair<const char*, std::set<std::string>>> kWords = {
        {"en", {"the", "and", "of", "to", "was", "he", "she", "it", "that", "with"}},
        {"de", {"der", "die", "und", "das", "ist", "nicht", "ein", "sie", "mit", "ich"}},
        {"fr", {"le", "la", "les", "et", "des", "est", "une", "que", "dans", "il"}},
        {"es", {"el", "los", "las", "y", "que", "del", "una", "por", "con", "se"}},
    };
    std::vector<int> counts(kWords.size(), 0);
    std::string word;
    auto count = [&] {
        for (size_t k = 0; k < kWords.size(); ++k)
            if (kWords[k].second.count(word)) ++counts[k];
        word.clear();
    };
    for (unsigned char c : text) {
        if (std::isalpha(c))
            word += static_cast<char>(std::tolower(c));
        else if (!word.empty())
            count();
    }
    // A text that ends in a letter has its last word still uncounted here.
    if (!word.empty()) count();
    size_t best = 0;
    // Only a higher count displaces an earlier row: "que" alone scores 1 for both "fr" and "es",
    // and "fr" wins.
    for (size_t k = 1; k < counts.size(); ++k)
        if (counts[k] > counts[best]) best = k;
    return counts[best] > 0 ? kWords[best].first : "en";
}

}  // namespace kavlo
