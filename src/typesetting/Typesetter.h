#pragma once

#include <stdexcept>
#include <string>

#include "typesetting/ChapterText.h"
#include "typesetting/CoverDesign.h"

namespace kavlo {

// A failure of the typesetter's backend, with a message for the operator.
class TypesettingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the first page of an episode names, and the PDF's metadata.
struct EpisodeHeading {
    std::string storyName;
    std::string author;
    int number = 1;  // the episode's number, from 1
    // The PDF's creation date ("YYYY-MM-DDTHH:MM:SSZ"). Empty: the PDF has none. The same texts
    // with the same date give the same bytes.
    std::string creationDate;
    std::string creator = "kavlo-publish";
    // The text's language (BCP 47: "en", "en-GB", "de"): its hyphenation and line breaking.
    std::string language = "en";
};

struct EpisodePdf {
    std::string pdf;
    int pages = 0;
};

// Turns chapter texts into PDF episodes and cover designs into PNG pictures. The episode is set
// on A5 pages: the story's name, the episode's number and its title on the first page, the body
// justified with indented paragraphs, no lone first line of a paragraph at the foot of a page
// and no lone last line at the head of one, the story's name at the head of the later pages, a
// page number at the foot of each. Words of the body are hyphenated by the heading's language
// (when a dictionary for it is installed). Black on white, so the reader's page tint colours it.
// The PDF's outline holds the episode's title (its first page; "Episode N" when it has none)
// with the chapter's headings below it, each pointing at its page.
// Any thread; one instance may be used by one thread at a time.
class Typesetter {
  public:
    virtual ~Typesetter() = default;

    // Throws TypesettingError when the backend fails.
    virtual EpisodePdf Typeset(const EpisodeHeading& heading, const ChapterText& chapter) const = 0;
    // PNG bytes of CoverDesign::SizeOf(shape). Throws TypesettingError.
    virtual std::string Paint(const CoverDesign& design, CoverShape shape) const = 0;
};

}  // namespace kavlo
