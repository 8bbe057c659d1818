#pragma once

#include <functional>
#include <string>

#include "platform/scene/RunContext.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Tracked.h"

namespace kavlo {

// A text widget.
class Text final : public ComponentBase<Text, Graphic> {
  public:
    enum class Style { Normal, Bold, Italic };

    Tracked<std::string, Text> text{this, {}};
    Tracked<float, Text> fontSize{this, 14};
    Tracked<Style, Text> fontStyle{this, Style::Normal};
    TextAnchor alignment = TextAnchor::UpperLeft;
    Tracked<bool, Text> wrap{this, true};  // wrap at the rectangle's width
    bool ellipsis = false;                 // cut with "…" where it overflows the rectangle
    int maxLines = 0;                      // 0: as many as fit
    // Not measured by the layout while set (it keeps the size it has, or its layout element's):
    // for a text far from the view, whose owner clears it when the text comes near.
    Tracked<bool, Text> measureDeferred{this, false};

    // As the run context's measurer says; without one, estimated from the font size.
    TextMeasure Measure(float wrapWidth) const;
    // The size of `other` on one line in this text's font.
    TextMeasure MeasureLine(const std::string& other) const;
    uint32_t LayoutTraits() const override { return kLayoutRead; }
};

}  // namespace kavlo
