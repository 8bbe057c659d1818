/*
 * Builds the heading, chapter and cover design that the typesetting tests share, with fixed values
 * so that a test can name the exact text it expects on a page.
 */
#pragma once

#include <string>

#include "typesetting/Typesetter.h"

namespace kavlo::test {

inline EpisodeHeading Heading(int number) {
    EpisodeHeading heading;
    heading.storyName = "A Wordy Tale";
    heading.author = "Some Author";
    heading.number = number;
    return heading;
}

// "The Long Night": `paragraphs` paragraphs of numbered words ("w1 w2 ..."), `words` each.
inline ChapterText WordyChapter(int paragraphs, int words) {
    ChapterText chapter;
    chapter.title = "The Long Night";
    // Counts on across paragraphs, so each word is unique: with 2 paragraphs of 30 words, the
    // second runs from w31 to w60.
    int n = 0;
    for (int p = 0; p < paragraphs; ++p) {
        std::string text;
        for (int w = 0; w < words; ++w) text += (w ? " w" : "w") + std::to_string(++n);
        chapter.blocks.push_back({TextBlock::Kind::Paragraph, {{text}}});
    }
    return chapter;
}

// Colour channels are fractions from 0 to 1.
inline CoverDesign Design() {
    CoverDesign design;
    design.id = "wordy";
    design.name = "A Wordy Tale";
    design.author = "Some Author";
    design.genre = "Mystery";
    design.background = {0.1, 0.15, 0.25};
    design.accent = {0.95, 0.75, 0.3};
    design.ink = {1, 0.97, 0.9};
    design.pattern = "beams";
    return design;
}

}  // namespace kavlo::test
