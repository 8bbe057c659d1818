#pragma once

#include <string>
#include <vector>

#include "platform/docstore/Value.h"

namespace kavlo {

class User;

// The library's order and filter, chosen by the reader. The stories come in the catalogue's
// order (newest first), which Newest keeps; Recent puts the stories the reader read most recently
// first (the profile's order) and the unread ones after them; Title orders by name, case aside;
// Progress puts the most read first. Equal places keep the catalogue's order. A filter keeps the
// stories not started, in progress or finished (StoryReading).
class LibraryOrder {
  public:
    enum class Sort { Newest, Recent, Title, Progress };
    enum class Filter { All, NotStarted, InProgress, Finished };

    static std::vector<DocumentMap> Arrange(const std::vector<DocumentMap>& stories,
                                            const User* user, Sort sort, Filter filter);

    // The next choice after `sort` / `filter`, round again after the last.
    static Sort Next(Sort sort);
    static Filter Next(Filter filter);
    // "Newest", "Recently read", "Title", "Progress"; "All", "Not started", "In progress",
    // "Finished".
    static const char* Name(Sort sort);
    static const char* Name(Filter filter);
};

}  // namespace kavlo
