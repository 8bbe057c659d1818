#pragma once

#include <optional>
#include <string>

#include "app/classes/ReadingMarks.h"
#include "app/classes/User.h"

namespace kavlo {

// The reader's document on the service: the profile's stored form (the same properties, in the
// same order) with one more property, "changes", holding what the merge needs (ProfileChanges,
// in its service form), and then "readingMarks", the reader's marks (ReadingMarks, in its service
// form) once the reader has made a mark.
class ReaderDocument {
  public:
    static std::string Write(const User& user);
    static std::string Write(const User& user, const ReadingMarks& marks);
    // The profile and its changes, none of them pending (the service holds them); none for an
    // empty text. A text that is not such a document raises ConversionError.
    static std::optional<User> Read(const std::string& text);
    // The document's marks, none pending; empty for a document without them (one written before
    // marks were kept) or an empty text. Marks of another shape raise ConversionError.
    static ReadingMarks ReadMarks(const std::string& text);
};

}  // namespace kavlo
