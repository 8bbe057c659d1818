#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/ui/Text.h"

struct _PangoContext;
struct _PangoLayout;
struct _cairo;

namespace kavlo {

// Text layout with pango for the renderer and for the layout pass (through the measurer the
// renderer hands to its scene), so a text is measured exactly as it is drawn. Layouts are made in
// canvas points on one pango context with unhinted metrics and unrounded glyph positions, so they
// do not depend on the scale they are drawn at. Laid-out texts are kept in a bounded cache keyed
// by everything that shapes them. Main thread only. Internal to the renderer.
class TextEngine {
  public:
    // How one text is laid out in its box.
    struct Params {
        std::string text;
        float fontSize = 14;
        Text::Style style = Text::Style::Normal;
        float width = 0;   // box width in points; <= 0: no width (no wrap, no ellipsis)
        float height = 0;  // box height in points (ellipsis of wrapped text)
        bool wrap = true;
        bool ellipsis = false;
        int maxLines = 0;
        int align = 0;  // 0 left, 1 centre, 2 right
        bool operator==(const Params&) const = default;
    };

    // A laid-out text: its pango layout and its logical size in points.
    struct Laid {
        _PangoLayout* layout = nullptr;
        float width = 0;
        float height = 0;
        float left = 0;  // logical left edge inside the layout (alignment within `width`)
        // When maxLines cuts without an ellipsis: the height in points that the kept lines take.
        float keptHeight = -1;
        // Where the glyphs may paint, in points from the layout's top-left corner: the ink and
        // the logical extents together (a glyph such as an italic's can reach past its advance).
        float inkX = 0, inkY = 0, inkWidth = 0, inkHeight = 0;
    };

    TextEngine();
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    // The layout for `params` (from the cache or made now). Valid until the next call.
    // Texts longer than this are laid out cut on a character, with an ellipsis.
    static constexpr size_t kMaxShownBytes = 1024;
    const Laid& Layout(const Params& params);
    // The natural size of a text, as the layout pass asks for it.
    TextMeasure Measure(const std::string& text, float fontSize, bool bold, float wrapWidth);
    // Draws a laid-out text with its top-left corner at the current point of `cr`.
    static void Show(_cairo* cr, const Laid& laid);

    size_t cachedLayouts() const { return current_.size() + previous_.size(); }
    void ClearCache();

    static constexpr const char* kFontFamily = "DejaVu Sans";

  private:
    struct ParamsHash {
        size_t operator()(const Params& p) const;
    };
    using Cache = std::unordered_map<Params, Laid, ParamsHash>;

    Laid Make(const Params& params) const;
    TextMeasure MeasureNow(const std::string& text, float fontSize, bool bold, float wrapWidth);
    static void Release(Cache& cache);

    _PangoContext* context_ = nullptr;
    // Two generations: a hit in the older one moves up; when the newer one is full the older
    // one is dropped. Bounds the cache while keeping every text of the screens in use.
    Cache current_;
    Cache previous_;
    static constexpr size_t kGeneration = 4096;
    // Sizes the layout pass asked for, by text, font size, weight and width: each text is shaped
    // for measuring once, and a size costs a look-up after that (far more of them than of laid
    // out texts fit: no pango layout is kept). Dropped whole when full.
    struct MeasureKey {
        std::string text;
        float fontSize;
        bool bold;
        float width;
        bool operator==(const MeasureKey&) const = default;
    };
    struct MeasureKeyHash {
        size_t operator()(const MeasureKey& k) const;
    };
    std::unordered_map<MeasureKey, TextMeasure, MeasureKeyHash> measured_;
    static constexpr size_t kMeasuredKept = 1 << 16;
};

}  // namespace kavlo
