#pragma once

#include <filesystem>
#include <string>

namespace kavlo::test {

// Writes a PDF of `pages` text pages through cairo's PDF surface: page n (from 1) starts with the
// heading "Page n" followed by `lines` lines of body text. A5 portrait by default (points).
struct TestPdfOptions {
    int pages = 3;
    int lines = 30;
    double widthPoints = 419.53;
    double heightPoints = 595.28;
};

void WriteTestPdf(const std::filesystem::path& file, const TestPdfOptions& options = {});

// The heading text of page `index` (zero-based) of a PDF written by WriteTestPdf.
std::string TestPdfHeading(int index);

}  // namespace kavlo::test
