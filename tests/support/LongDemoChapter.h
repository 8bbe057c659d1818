#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "typesetting/ChapterMarkdown.h"

namespace kavlo::test {

// A chapter of about 58 pages: the demo's chapter texts one after another (a scene break
// between them), twice. `demoDir`: the source tree's demo/ folder.
inline ChapterText LongDemoChapter(const std::filesystem::path& demoDir) {
    std::vector<std::filesystem::path> chapters;
    for (const auto& story : std::filesystem::directory_iterator(demoDir / "stories"))
        for (const auto& file : std::filesystem::directory_iterator(story.path()))
            if (file.path().extension() == ".txt") chapters.push_back(file.path());
    std::sort(chapters.begin(), chapters.end());
    std::string body;
    for (const auto& chapter : chapters) {
        std::ifstream in(chapter);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        body += text.substr(text.find('\n') + 1) + "\n\n* * *\n\n";
    }
    return ParseChapterMarkdown("# The Salt Merchant\n\n" + body + body);
}

}  // namespace kavlo::test
