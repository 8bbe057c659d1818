#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/docstore/DocumentStore.h"

namespace kavlo {

// The catalogue service's JSON for documents, written by the service and read by its client
// adapter. A document is {"fields": FIELDS, "id": ID}, a list {"documents": [DOCUMENT, ...]},
// FIELDS being the document's typed JSON (TypedJson) exactly as the store keeps it, so the
// service passes stored text through without reading it.
class WireDocuments {
  public:
    // Appends one document; `storedFields` must be typed JSON of one object.
    static void AppendDocument(std::string& out, std::string_view id,
                               std::string_view storedFields);
    static std::string Document(std::string_view id, std::string_view storedFields);
    // Starts and ends the list around AppendDocument calls separated by ",".
    static constexpr std::string_view ListStart = "{\"documents\":[";
    static constexpr std::string_view ListEnd = "]}";

    // Throws ConversionError when the text is not of this form.
    static DocumentSnapshot ParseDocument(std::string_view text, const std::string& collection);
    static std::vector<DocumentSnapshot> ParseList(std::string_view text,
                                                   const std::string& collection);
    // A page of the service's search: {"total": N, "documents": [DOCUMENT, ...]}.
    static StorySearchPage ParseSearchPage(std::string_view text, const std::string& collection);
};

}  // namespace kavlo
