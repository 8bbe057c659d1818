/*
 * Shapes texts with pango and keeps the results in two separate caches: pango layouts by their
 * Params, and bare sizes by MeasureKey. A size not yet known is taken from a layout got through
 * Layout, so measuring fills the layout cache too. A Laid holds one pango reference but has no
 * destructor to give it back; Release does that for a whole generation. An entry that changes
 * generation must therefore end up in exactly one map.
 */
#include "render/TextEngine.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "platform/log/Utf8.h"

namespace kavlo {

namespace {

// Pango counts in whole units of 1/PANGO_SCALE (1/1024): 10.5 points become 10752 units, and
// Points turns them back into 10.5.
int Units(float points) { return static_cast<int>(std::lround(points * PANGO_SCALE)); }
float Points(int units) { return static_cast<float>(units) / PANGO_SCALE; }

// The shifted seed makes the order count, so a width and height swapped between two texts normally
// hash apart.
void HashMix(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

size_t TextEngine::ParamsHash::operator()(const Params& p) const {
    size_t seed = std::hash<std::string_view>{}(p.text);
    HashMix(seed, std::hash<float>{}(p.fontSize));
    HashMix(seed, std::hash<float>{}(p.width));
    HashMix(seed, std::hash<float>{}(p.height));
    // Small fields share one word: wrap is bit 3, ellipsis bit 4 and align starts at bit 5, so
    // wrap with align 2 adds 8 + 64 = 72. A style value of 8 or more would overlap them and cost
    // extra collisions, not wrong hits, since equality still decides.
    HashMix(seed, static_cast<size_t>(p.style) | (p.wrap ? 8u : 0u) | (p.ellipsis ? 16u : 0u) |
                      (static_cast<size_t>(p.align) << 5));
    HashMix(seed, static_cast<size_t>(p.maxLines));
    return seed;
}

TextEngine::TextEngine() {
    PangoFontMap* fontMap = pango_cairo_font_map_new();
    context_ = pango_font_map_create_context(fontMap);
    g_object_unref(fontMap);  // the context keeps it
    // Metrics unhinted and glyph positions unrounded: a text takes the same room at any scale,
    // so what the layout pass measured in points is what is drawn at 1x, 2x or 2.37x.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);
}

TextEngine::~TextEngine() {
    // Destroying the maps would not unref the layouts, because a Laid holds a plain pointer.
    ClearCache();
    g_object_unref(context_);
}

void TextEngine::Release(Cache& cache) {
    for (auto& [params, laid] : cache)
        if (laid.layout) g_object_unref(laid.layout);
    cache.clear();
}

void TextEngine::ClearCache() {
    Release(current_);
    Release(previous_);
}

// Looks in the newer generation, then the older, and shapes the text only when both miss. The
// reference points into current_, and a later call may move that entry or release it.
const TextEngine::Laid& TextEngine::Layout(const Params& params) {
    if (params.text.size() > kMaxShownBytes) {
        // Texts from the catalogue or a peer can be any length; no screen shows more than this,
        // and shaping all of a long one would take seconds.
        Params shown = params;
        shown.text = CapForDisplay(params.text, kMaxShownBytes);
        // Ends after one step provided the capped text, ellipsis included, fits kMaxShownBytes.
        // The capped text is also the cache key, so long texts that are cut alike share a layout.
        return Layout(shown);
    }
    if (auto it = current_.find(params); it != current_.end()) return it->second;
    if (auto it = previous_.find(params); it != previous_.end()) {
        // Copied before the erase destroys the entry. The pango reference passes to current_ with
        // its count unchanged, so it must not be released here.
        Laid laid = it->second;
        previous_.erase(it);
        return current_.emplace(params, laid).first->second;
    }
    // Checked on a miss only, so hits moved up from the older generation can take current_ past
    // kGeneration until then. Releasing before the swap matters: the other way round would free
    // the newer layouts.
    if (current_.size() >= kGeneration) {
        Release(previous_);
        previous_.swap(current_);
    }
    return current_.emplace(params, Make(params)).first->second;
}

TextEngine::Laid TextEngine::Make(const Params& p) const {
    PangoLayout* layout = pango_layout_new(context_);

    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kFontFamily);
    // An absolute size is not scaled by the context's resolution, so a font size of 14 means 14
    // canvas points.
    pango_font_description_set_absolute_size(font, std::max(1.0f, p.fontSize) * PANGO_SCALE);
    if (p.style == Text::Style::Bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    if (p.style == Text::Style::Italic) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);

    // Texts come from documents and files: show broken UTF-8 with replacement characters
    // rather than have pango drop the rest of the text.
    if (g_utf8_validate(p.text.data(), static_cast<gssize>(p.text.size()), nullptr)) {
        pango_layout_set_text(layout, p.text.data(), static_cast<int>(p.text.size()));
    } else {
        // A replacement character takes three bytes, so the repaired copy can be longer than
        // p.text; its terminator gives the length instead.
        gchar* valid = g_utf8_make_valid(p.text.data(), static_cast<gssize>(p.text.size()));
        pango_layout_set_text(layout, valid, -1);
        g_free(valid);
    }

    const PangoAlignment alignments[] = {PANGO_ALIGN_LEFT, PANGO_ALIGN_CENTER, PANGO_ALIGN_RIGHT};
    pango_layout_set_alignment(layout, alignments[std::clamp(p.align, 0, 2)]);
    // Without a width pango breaks lines only at paragraph ends, and a text with neither wrap nor
    // ellipsis may run past its box.
    if (p.width > 0 && (p.wrap || p.ellipsis)) {
        pango_layout_set_width(layout, Units(p.width));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if (p.ellipsis) {
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            // Pango reads a negative height as lines per paragraph (maxLines 3 gives -3) and a
            // positive one as room for the whole layout. If no branch applies, its default of -1
            // stays: one line per paragraph.
            if (!p.wrap)
                pango_layout_set_height(layout, -1);  // one line per paragraph
            else if (p.maxLines > 0)
                pango_layout_set_height(layout, -p.maxLines);
            else if (p.height > 0)
                pango_layout_set_height(layout, Units(p.height));
        }
    }

    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    Laid laid;
    laid.layout = layout;
    laid.left = Points(logical.x);
    laid.width = Points(logical.width);
    laid.height = Points(logical.height);
    // The union of both boxes: logical 0 to 10240 with ink -512 to 10752 gives inkX -0.5 and
    // inkWidth 11.
    const int x0 = std::min(ink.x, logical.x), y0 = std::min(ink.y, logical.y);
    const int x1 = std::max(ink.x + ink.width, logical.x + logical.width);
    const int y1 = std::max(ink.y + ink.height, logical.y + logical.height);
    laid.inkX = Points(x0);
    laid.inkY = Points(y0);
    laid.inkWidth = Points(x1 - x0);
    laid.inkHeight = Points(y1 - y0);

    // The layout still holds the lines beyond maxLines; only the reported height shrinks. With
    // 16-point lines and maxLines 2, one step reaches the line at y 16 and keptHeight is 32.
    // Ellipsized texts can come here too, since their limit counts per paragraph.
    if (p.maxLines > 0 && pango_layout_get_line_count(layout) > p.maxLines) {
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        for (int i = 1; i < p.maxLines; ++i) pango_layout_iter_next_line(iter);
        PangoRectangle line;
        pango_layout_iter_get_line_extents(iter, nullptr, &line);
        pango_layout_iter_free(iter);
        laid.keptHeight = Points(line.y + line.height);
        laid.height = laid.keptHeight;
    }
    return laid;
}

size_t TextEngine::MeasureKeyHash::operator()(const MeasureKey& k) const {
    size_t h = std::hash<std::string>()(k.text);
    for (size_t part :
         {std::hash<float>()(k.fontSize), std::hash<bool>()(k.bold), std::hash<float>()(k.width)})
        h ^= part + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

TextMeasure TextEngine::Measure(const std::string& text, float fontSize, bool bold,
                                float wrapWidth) {
    // Widths of zero or less all mean no wrapping, so they share one entry.
    MeasureKey key{text, fontSize, bold, wrapWidth > 0 ? wrapWidth : 0};
    if (auto it = measured_.find(key); it != measured_.end()) return it->second;
    if (measured_.size() >= kMeasuredKept) measured_.clear();
    const TextMeasure size = MeasureNow(text, fontSize, bold, wrapWidth);
    measured_.emplace(std::move(key), size);
    return size;
}

TextMeasure TextEngine::MeasureNow(const std::string& text, float fontSize, bool bold,
                                   float wrapWidth) {
    // Height, maxLines and align keep their defaults, so drawing reuses this layout only if it
    // asks with the same values.
    Params p;
    p.text = text;
    p.fontSize = fontSize;
    p.style = bold ? Text::Style::Bold : Text::Style::Normal;
    p.width = wrapWidth > 0 ? wrapWidth : 0;
    p.wrap = wrapWidth > 0;
    const Laid& laid = Layout(p);
    return {laid.width, laid.height};
}

void TextEngine::Show(cairo_t* cr, const Laid& laid) { pango_cairo_show_layout(cr, laid.layout); }

}  // namespace kavlo
