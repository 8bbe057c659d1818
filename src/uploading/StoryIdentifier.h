#pragma once

#include <cstddef>
#include <string>

namespace kavlo {

// The longest story or section id: it names the document, the bucket's folders and share links.
constexpr size_t kMaxStoryIdBytes = 128;
// "" when `id` can name a story, else why not (quoting at most the start of a long id).
std::string StoryIdProblem(const std::string& id);
// `text` printable, cut after about `maxBytes` bytes with its length said.
std::string Excerpt(const std::string& text, size_t maxBytes);

}  // namespace kavlo
