#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavlo {

// A checked, slash-separated path of the document store.
//
// A document path has an even number of segments ("stories/s1"), a collection path an odd
// number ("stories", "users/u1/notes"). One leading "/" is allowed and dropped. Refused: an empty
// path, empty segments ("a//b", a trailing "/"), the segments "." and "..", control characters
// (U+0000..U+001F, U+007F..U+009F), text that is not UTF-8, and paths longer than MaxBytes.
// So an identifier taken from outside names exactly one document of its collection.
class DocumentPath {
  public:
    enum class Kind { Document, Collection };

    static constexpr size_t MaxBytes = 1024;

    // The checked path, or nullopt with the reason in `why` (a text fit for an error message:
    // the offending path is quoted with its control characters escaped).
    static std::optional<DocumentPath> Parse(std::string_view text, Kind kind,
                                             std::string* why = nullptr);
    static std::optional<DocumentPath> Document(std::string_view text, std::string* why = nullptr) {
        return Parse(text, Kind::Document, why);
    }
    static std::optional<DocumentPath> Collection(std::string_view text,
                                                  std::string* why = nullptr) {
        return Parse(text, Kind::Collection, why);
    }

    // Whether `segment` may stand as one segment of a path (an identifier); `why` on failure.
    static bool IsValidSegment(std::string_view segment, std::string* why = nullptr);

    // `text` with control characters and bytes that are not UTF-8 written as \xNN, for messages.
    static std::string Printable(std::string_view text);

    Kind kind() const { return kind_; }
    const std::vector<std::string>& Segments() const { return segments_; }
    // The segments joined by "/", without a leading "/".
    const std::string& Text() const { return text_; }
    // For a document: the path of its collection; for a collection: the path itself.
    std::string CollectionPath() const;
    // The last segment: a document's identifier, a collection's name.
    const std::string& Id() const { return segments_.back(); }

  private:
    DocumentPath(Kind kind, std::vector<std::string> segments);

    Kind kind_;
    std::vector<std::string> segments_;
    std::string text_;
};

}  // namespace kavlo
