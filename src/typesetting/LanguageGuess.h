#pragma once

#include <string>

namespace kavlo {

// The language a text is most likely written in, as a BCP 47 code, from how often the
// commonest short words of each language the typesetter hyphenates appear in it ("en", "de",
// "fr", "es"); "en" when none stands out.
std::string GuessLanguage(const std::string& text);

}  // namespace kavlo
