#pragma once

#include <functional>
#include <string>

#include "platform/ui/Graphic.h"

namespace kavlo {

// Measures text for layout; the renderer installs one that uses its fonts. The default
// estimates from the font size (for headless runs without fonts).
struct TextMeasure {
    float width = 0;
    float height = 0;
};
using TextMeasurer = std::function<TextMeasure(const std::string& text, float fontSize, bool bold,
                                               float wrapWidth /* <= 0: no wrap */)>;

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

    TextMeasure Measure(float wrapWidth) const;

    static void SetMeasurer(TextMeasurer measurer);
    static const TextMeasurer& Measurer();
};

}  // namespace kavlo
