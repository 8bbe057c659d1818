/*
 * Joins a block's spans into plain text and builds a chapter from ready-made paragraphs, each of
 * which becomes one unstyled block or a scene break.
 */
#include "typesetting/ChapterText.h"

namespace kavlo {

std::string TextBlock::PlainText() const {
    std::string text;
    for (const TextSpan& span : spans) text += span.text;
    return text;
}

ChapterText ChapterText::FromParagraphs(std::string title,
                                        const std::vector<std::string>& paragraphs) {
    ChapterText chapter;
    chapter.title = std::move(title);
    for (const std::string& paragraph : paragraphs) {
        TextBlock block;
        // Only this exact spelling counts; "***" would become a paragraph showing those
        // characters.
        if (paragraph == "* * *")
            block.kind = TextBlock::Kind::SceneBreak;
        else
            block.spans.push_back({paragraph});
        chapter.blocks.push_back(std::move(block));
    }
    return chapter;
}

}  // namespace kavlo
