#pragma once

#include <string>

#include "uploading/demo/DemoStory.h"

namespace kavlo {

// Typesets one episode into a PDF with pango and cairo: A5 pages, the story's name and the
// episode's number and title on the first page, the body justified in DejaVu Serif with
// indented paragraphs, the story's name at the head of the later pages, a page number at the
// foot of every page. The text is black on white, so the reader's page tint colours it.
class EpisodeTypesetter {
  public:
    struct Options {
        double pageWidth = 419.53;  // A5, in points
        double pageHeight = 595.28;
        double marginSide = 40;
        double marginTop = 54;
        double marginBottom = 62;
        double bodySize = 11;  // points
        double lineSpacing = 1.3;
        // The PDF's creation date ("YYYY-MM-DDTHH:MM:SSZ"): the same texts with the same date
        // give the same bytes. Empty: the current time.
        std::string creationDate;
    };

    struct Result {
        std::string pdf;
        int pages = 0;
    };

    EpisodeTypesetter() : EpisodeTypesetter(Options{}) {}
    explicit EpisodeTypesetter(Options options) : options_(std::move(options)) {}

    // Episode `number` (from 1) of `story`. Throws std::runtime_error when cairo fails.
    Result Typeset(const DemoStory& story, int number, const DemoStory::Episode& episode) const;

  private:
    Options options_;
};

}  // namespace kavlo
