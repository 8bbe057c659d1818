#pragma once

#include <functional>
#include <string>

#include "platform/scene/RunContext.h"
#include "platform/ui/Graphic.h"

namespace kavlo {

// A text widget.
class Text final : public ComponentBase<Text, Graphic> {
  public:
    enum class Style { Normal, Bold, Italic };

    std::string text;
    float fontSize = 14;
    Style fontStyle = Style::Normal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;       // wrap at the rectangle's width
    bool ellipsis = false;  // cut with "…" where it overflows the rectangle
    int maxLines = 0;       // 0: as many as fit

    // As the run context's measurer says; without one, estimated from the font size.
    TextMeasure Measure(float wrapWidth) const;
};

}  // namespace kavlo
