#include "app/classes/Episode.h"

#include "platform/log/Log.h"

namespace kavlo {

float Episode::Fraction(int32_t page, int32_t totalPages) {
    // The sum is taken in 64 bits so that the last page index does not overflow.
    return static_cast<float>(static_cast<int64_t>(page) + 1) / static_cast<float>(totalPages);
}

bool Episode::SaveProgress(int32_t page, int32_t _totalPages) {
    if (_totalPages <= 0) {
        Log::Error("Progress of episode {0} not saved: the page count {1} is not positive", id,
                   _totalPages);
        return false;
    }
    currentPage = page;
    totalPages = _totalPages;
    progress = Fraction(page, _totalPages);
    return true;
}

}  // namespace kavlo
