#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "typesetting/CoverDesign.h"

namespace kavlo {

class PdfEngine;

// What a reader's app needs of an episode file and a picture; "" when all is well, else the
// problem in a few words.
class FileChecks {
  public:
    FileChecks();
    ~FileChecks();

    // Opens as a PDF, with at least one page, a page size, and a text layer on its first pages.
    std::string EpisodeProblem(const std::filesystem::path& pdf);
    // Decodes (PNG or JPEG), and has the tile's shape: portrait taller than wide, landscape
    // wider than tall, icon square (within 5%).
    static std::string PictureProblem(const std::string& bytes, CoverShape shape);
    static std::string PictureProblem(const std::filesystem::path& file, CoverShape shape);

  private:
    std::unique_ptr<PdfEngine> pdf_;
};

}  // namespace kavlo
