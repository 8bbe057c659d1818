#pragma once

#include <string>

namespace kavlo {

// Where words of one language may break at a line's end, from the hyphenation patterns of
// Debian's hyphen-* packages (/usr/share/hyphen). One thread at a time.
class Hyphenation {
  public:
    // `language` as BCP 47 ("en", "en-GB", "de-CH"): the region's dictionary, else the
    // language's own. None installed: Available() is false and Mark changes nothing.
    explicit Hyphenation(const std::string& language);
    ~Hyphenation();
    Hyphenation(const Hyphenation&) = delete;
    Hyphenation& operator=(const Hyphenation&) = delete;

    bool Available() const { return dictionary_ != nullptr; }
    // `text` (UTF-8) with a soft hyphen (U+00AD) at every place a word of six letters or more
    // may break, two letters at least before it and three after; other text as it stands.
    std::string Mark(const std::string& text) const;

  private:
    void* dictionary_ = nullptr;  // HyphenDict
};

}  // namespace kavlo
