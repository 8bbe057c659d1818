#pragma once

#include "typesetting/Typesetter.h"
#include "typesetting/cairo/EpisodeComposer.h"

namespace kavlo {

// The typesetter on cairo and pango, in DejaVu Serif and Sans.
class CairoTypesetter final : public Typesetter {
  public:
    CairoTypesetter() = default;
    explicit CairoTypesetter(PageOptions pages) : pages_(pages) {}

    EpisodePdf Typeset(const EpisodeHeading& heading, const ChapterText& chapter) const override;
    std::string Paint(const CoverDesign& design, CoverShape shape) const override;

  private:
    PageOptions pages_;
};

}  // namespace kavlo
