/*
 * Decides whether an id can name a story, and shortens text for messages; the id check quotes
 * through the excerpt, so a huge id cannot flood an error.
 */
#include "uploading/StoryIdentifier.h"

#include "platform/docstore/DocumentPath.h"

namespace kavlo {

std::string Excerpt(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return DocumentPath::Printable(text);
    // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut never splits a character.
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return DocumentPath::Printable(text.substr(0, cut)) + "... (" + std::to_string(text.size()) +
           " bytes)";
}

std::string StoryIdProblem(const std::string& id) {
    if (id.size() > kMaxStoryIdBytes)
        return "\"" + Excerpt(id, 40) + "\" is longer than " + std::to_string(kMaxStoryIdBytes) +
               " bytes";
    std::string why;
    if (!DocumentPath::IsValidSegment(id, &why))
        return "\"" + Excerpt(id, 80) + "\" cannot name a document: " + why;
    return "";
}

}  // namespace kavlo
