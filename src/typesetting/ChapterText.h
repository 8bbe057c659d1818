#pragma once

#include <string>
#include <vector>

namespace kavlo {

// A run of text of one style inside a block.
struct TextSpan {
    std::string text;
    bool emphasis = false;  // italic
    bool strong = false;    // bold

    bool operator==(const TextSpan&) const = default;
};

// One block of a chapter, in reading order.
struct TextBlock {
    enum class Kind {
        Paragraph,
        Quote,       // a block quote: set in from both sides
        Heading,     // a heading inside the chapter (the chapter's own title is not a block)
        SceneBreak,  // a break between scenes; no spans
    };
    Kind kind = Kind::Paragraph;
    std::vector<TextSpan> spans;

    bool operator==(const TextBlock&) const = default;
    // The spans' texts joined, without their styles.
    std::string PlainText() const;
};

// A chapter ready to typeset: its title and its blocks.
struct ChapterText {
    std::string title;
    std::vector<TextBlock> blocks;

    // Plain paragraphs, "* * *" standing for a scene break (the demo's texts).
    static ChapterText FromParagraphs(std::string title,
                                      const std::vector<std::string>& paragraphs);
};

}  // namespace kavlo
