#pragma once

#include <stdexcept>
#include <string>

#include "typesetting/ChapterText.h"

namespace kavlo {

// A chapter text that is not usable, with what is wrong and on which line.
class ChapterMarkdownError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads a chapter written in a small Markdown subset:
// - "# Title" (any level, 1 to 6 "#"): the first heading is the chapter's title; later ones are
//   headings inside the chapter;
// - paragraphs: lines separated by blank lines (the lines of one paragraph are joined with a
//   space);
// - "*emphasis*" or "_emphasis_", "**strong**" or "__strong__"; a backslash takes the next
//   character as it is ("\*");
// - a scene break: a line of three or more "*", "-" or "_", spaces allowed between them;
// - a block quote: lines starting with ">" (the text after "> "); blank-line separated quote
//   paragraphs make several quote blocks.
// - printers' punctuation from the typewriter's: a straight quote or apostrophe becomes a curly
//   one (opening after a space, an opening bracket or a dash, or at the start; closing, or an
//   apostrophe, elsewhere), "--" an en dash, "---" an em dash; a backslash keeps one as typed
//   ("\"", "\'", "\-").
// Everything else is text as it stands. The title is "" when there is no heading. Throws
// ChapterMarkdownError for text that is not UTF-8 or an emphasis left open at a paragraph's end.
ChapterText ParseChapterMarkdown(const std::string& text);

// A line of plain text (a title, a story's name) with the printers' punctuation of chapter
// texts and their backslash to keep a character as typed.
std::string TypographicText(const std::string& text);

}  // namespace kavlo
