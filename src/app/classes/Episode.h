#pragma once

#include <cstdint>
#include <string>

namespace kavlo {

// One episode's progress inside a story record of the reader profile.
class Episode {
  public:
    std::string id;           // the episode entry's "id" in the story document
    float progress = 0;       // fraction read: (currentPage + 1) / totalPages
    int32_t currentPage = 0;  // zero-based index of the furthest page reached
    int32_t totalPages = 0;   // page count of the episode's document

    // Sets currentPage = page, totalPages = _totalPages and progress = (page + 1) / _totalPages
    // in single precision, not clamped: a smaller page lowers the fraction. A page count of 0 or
    // less would make the fraction infinite or NaN, so then nothing changes, an error line is
    // written and the result is false.
    bool SaveProgress(int32_t page, int32_t _totalPages);

    // (page + 1) / totalPages as the profile computes it: both operands converted to float, the
    // division in single precision. totalPages must be positive.
    static float Fraction(int32_t page, int32_t totalPages);

    bool operator==(const Episode&) const = default;
};

}  // namespace kavlo
