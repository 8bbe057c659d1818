/*
 * Paints a story's cover in layers and returns it as PNG bytes. PaintCover lays down a gradient
 * ground, runs the pattern function whose name the design gives, and lets Lettering add what the
 * shape calls for. The patterns take their positions, sizes and strengths from one Dice seeded
 * with the story's identifier, so the order of the draws is part of the picture. Measures are
 * fractions of the width, the height or the shorter side, which lets the same code serve each
 * shape.
 */
#include "typesetting/cairo/CoverPainter.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kavlo {

namespace {

constexpr double kPi = 3.14159265358979323846;

using Colour = CoverColour;

// A small random source with the same sequence on every machine (splitmix64), so a story's
// picture is the same wherever it is painted.
class Dice {
  public:
    explicit Dice(const std::string& seed) {
        state_ = 1469598103934665603ull;  // FNV-1a hash of the text, from its offset basis
        // Reading the bytes as unsigned keeps those above 127 from being sign-extended, which
        // would make the seed depend on whether the platform's char is signed.
        for (unsigned char c : seed) state_ = (state_ ^ c) * 1099511628211ull;
    }
    // In [0, 1).
    double Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        // Keeps the top 53 bits, as many as a double holds exactly, so the largest result is just
        // under 1 and never rounds up to it.
        return static_cast<double>(z >> 11) / static_cast<double>(1ull << 53);
    }
    // Takes one number from the sequence. Adding, removing or moving a call inside a pattern
    // shifts every later number and so changes the pictures of existing stories.
    double Between(double low, double high) { return low + (high - low) * Next(); }

  private:
    uint64_t state_;
};

// Moves from `a` at t = 0 to `b` at t = 1: a channel of 0.2 mixed half with white becomes 0.6.
Colour Mix(const Colour& a, const Colour& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
const Colour kBlack{0, 0, 0};
const Colour kWhite{1, 1, 1};

void Source(cairo_t* cr, const Colour& c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Cairo hands over the PNG in pieces, in order; `closure` must be the std::string that collects
// them.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// ---- the patterns: each fills the whole w x h picture in the accent colour ----

void Waves(cairo_t* cr, const Colour& accent, double w, double h, Dice& dice) {
    const int rows = 9;
    for (int row = 0; row < rows; ++row) {
        // The crests start at 0.25 of the height and the ninth lies near 0.96. Each wave is filled
        // down to the foot, so the layers overlap and the colour grows denser towards the bottom.
        const double y0 = h * (0.25 + 0.8 * row / rows);
        const double amplitude = h * dice.Between(0.012, 0.03);
        const double length = std::max(w, h) * dice.Between(0.18, 0.32);
        const double phase = dice.Between(0, 2 * kPi);
        cairo_move_to(cr, 0, h);
        // Running past the width puts the last point beyond the right edge, so no sliver stays
        // unpainted there.
        for (double x = 0; x <= w + 4; x += 4)
            cairo_line_to(cr, x, y0 + amplitude * std::sin(phase + 2 * kPi * x / length));
        cairo_line_to(cr, w, h);
        cairo_close_path(cr);
        Source(cr, accent, 0.05 + 0.025 * row);
        cairo_fill(cr);
    }
}

void Stars(cairo_t* cr, const Colour& accent, double w, double h, Dice& dice) {
    const double unit = std::min(w, h);
    // Scales the number with the area, so the density is alike in each shape: 70 for the square
    // icon, 105 for 480 x 720 and 124 for 960 x 540.
    const int count = static_cast<int>(w * h / (unit * unit) * 70);
    for (int i = 0; i < count; ++i) {
        const double x = dice.Between(0, w), y = dice.Between(0, h);
        // About nine in ten stars are tiny; the rest are clearly larger. The choice itself uses up
        // one draw before the radius takes another.
        const double r =
            unit * (dice.Next() < 0.9 ? dice.Between(0.002, 0.006) : dice.Between(0.008, 0.013));
        Source(cr, Mix(accent, kWhite, 0.5), dice.Between(0.35, 0.95));
        cairo_arc(cr, x, y, r, 0, 2 * kPi);
        cairo_fill(cr);
    }
    // A ringed planet low on one side.
    const double px = w * dice.Between(0.6, 0.85), py = h * dice.Between(0.18, 0.35);
    const double pr = unit * 0.13;
    Source(cr, accent, 0.85);
    cairo_arc(cr, px, py, pr, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, px, py);
    cairo_rotate(cr, -0.35);
    cairo_scale(cr, 1, 0.28);
    cairo_set_line_width(cr, unit * 0.03);
    Source(cr, Mix(accent, kWhite, 0.4), 0.8);
    cairo_arc(cr, 0, 0, pr * 1.7, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_stroke(cr);
}

void Circles(cairo_t* cr, const Colour& accent, double w, double h, Dice& dice) {
    const double unit = std::min(w, h);
    for (int i = 0; i < 28; ++i) {
        // Centres may fall a tenth outside the picture, so that some circles are cut by the edge
        // instead of all keeping clear of it.
        const double x = dice.Between(-0.1, 1.1) * w, y = dice.Between(-0.1, 1.1) * h;
        const double r = unit * dice.Between(0.04, 0.2);
        cairo_pattern_t* glow = cairo_pattern_create_radial(x, y, 0, x, y, r);
        const Colour c = Mix(accent, kWhite, dice.Between(0, 0.4));
        const double alpha = dice.Between(0.12, 0.35);
        cairo_pattern_add_color_stop_rgba(glow, 0, c.r, c.g, c.b, alpha);
        // Most of the strength lasts to 0.8 of the radius and then drops to nothing, which gives a
        // disc with a soft rim rather than a hard outline.
        cairo_pattern_add_color_stop_rgba(glow, 0.8, c.r, c.g, c.b, alpha * 0.7);
        cairo_pattern_add_color_stop_rgba(glow, 1, c.r, c.g, c.b, 0);
        cairo_set_source(cr, glow);
        cairo_arc(cr, x, y, r, 0, 2 * kPi);
        cairo_fill(cr);
        // The context holds its own reference to a source pattern, so this releases only the one
        // made here; without it each turn of the loop would leak a pattern.
        cairo_pattern_destroy(glow);
    }
}

void Beams(cairo_t* cr, const Colour& accent, double w, double h, Dice& dice) {
    // A lighthouse on a headland, its beams sweeping out over the dark.
    const double unit = std::min(w, h);
    const double lx = w * dice.Between(0.62, 0.8), ly = h * 0.42;
    for (int i = 0; i < 2; ++i) {
        // The first beam points left and the second right, each tilted by up to a quarter radian,
        // about 14 degrees.
        const double angle = (i == 0 ? kPi : 0) + dice.Between(-0.25, 0.25);
        const double spread = 0.11;
        const double reach = std::hypot(w, h);
        // The light fades out at 0.8 of the picture's diagonal while the wedge runs on to the full
        // diagonal, so its straight far edge is never visible.
        cairo_pattern_t* beam = cairo_pattern_create_radial(lx, ly, 0, lx, ly, reach * 0.8);
        cairo_pattern_add_color_stop_rgba(beam, 0, accent.r, accent.g, accent.b, 0.55);
        cairo_pattern_add_color_stop_rgba(beam, 1, accent.r, accent.g, accent.b, 0);
        cairo_set_source(cr, beam);
        cairo_move_to(cr, lx, ly);
        cairo_line_to(cr, lx + reach * std::cos(angle - spread),
                      ly + reach * std::sin(angle - spread));
        cairo_line_to(cr, lx + reach * std::cos(angle + spread),
                      ly + reach * std::sin(angle + spread));
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_pattern_destroy(beam);
    }
    // The tower and the headland in silhouette.
    Source(cr, kBlack, 0.55);
    const double tw = unit * 0.05;
    cairo_move_to(cr, lx - tw * 0.6, ly);
    cairo_line_to(cr, lx + tw * 0.6, ly);
    cairo_line_to(cr, lx + tw, h * 0.7);
    cairo_line_to(cr, lx - tw, h * 0.7);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_move_to(cr, 0, h);
    cairo_line_to(cr, 0, h * 0.78);
    // The two curves meet at the tower's axis at 0.68 of the height, just above the tower's foot
    // at 0.7, so no gap opens between tower and ground.
    cairo_curve_to(cr, w * 0.35, h * 0.76, lx - tw * 4, h * 0.66, lx, h * 0.68);
    cairo_curve_to(cr, lx + tw * 5, h * 0.7, w * 0.95, h * 0.74, w, h * 0.8);
    cairo_line_to(cr, w, h);
    cairo_close_path(cr);
    cairo_fill(cr);
    // The lamp comes last because it sits on the top edge of the dark tower.
    Source(cr, Mix(accent, kWhite, 0.6), 1);
    cairo_arc(cr, lx, ly, unit * 0.018, 0, 2 * kPi);
    cairo_fill(cr);
}

void Leaves(cairo_t* cr, const Colour& accent, double w, double h, Dice& dice) {
    const double unit = std::min(w, h);
    for (int i = 0; i < 34; ++i) {
        cairo_save(cr);
        // Each leaf is drawn in its own frame, with the stem at the origin and the tip at (0,
        // length). The save and restore around it keep the moves and turns from adding up over the
        // leaves.
        cairo_translate(cr, dice.Between(0, w), dice.Between(0, h));
        cairo_rotate(cr, dice.Between(0, 2 * kPi));
        const double length = unit * dice.Between(0.06, 0.14);
        // This is how far the control points lie from the axis; the curve reaches three quarters
        // of it. A leaf 100 long has 42 here and bulges 31.5 to each side.
        const double width = length * 0.42;
        cairo_move_to(cr, 0, 0);
        cairo_curve_to(cr, width, length * 0.2, width, length * 0.8, 0, length);
        cairo_curve_to(cr, -width, length * 0.8, -width, length * 0.2, 0, 0);
        Source(cr, Mix(accent, kWhite, dice.Between(0, 0.3)), dice.Between(0.25, 0.6));
        cairo_fill(cr);
        cairo_move_to(cr, 0, 0);
        cairo_line_to(cr, 0, length);
        cairo_set_line_width(cr, unit * 0.004);
        Source(cr, kBlack, 0.25);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
}

void Mist(cairo_t* cr, const Colour& accent, double w, double h, Dice& dice) {
    // Soft drifting bands of fog and one lit window.
    for (int i = 0; i < 14; ++i) {
        const double y = h * dice.Between(0.1, 1.0);
        const double cx = w * dice.Between(0, 1);
        cairo_save(cr);
        cairo_translate(cr, cx, y);
        // Squashing the coordinate system turns the unit circle and its gradient together into a
        // flat ellipse, so the fog fades evenly to its edge in both directions.
        cairo_scale(cr, w * dice.Between(0.5, 0.9), h * dice.Between(0.04, 0.09));
        cairo_pattern_t* fog = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
        cairo_pattern_add_color_stop_rgba(fog, 0, accent.r, accent.g, accent.b,
                                          dice.Between(0.12, 0.3));
        cairo_pattern_add_color_stop_rgba(fog, 1, accent.r, accent.g, accent.b, 0);
        cairo_set_source(cr, fog);
        cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_pattern_destroy(fog);
        cairo_restore(cr);
    }
    const double unit = std::min(w, h);
    const double x = w * dice.Between(0.25, 0.7), y = h * dice.Between(0.22, 0.38);
    const double ww = unit * 0.07, wh = unit * 0.1;
    cairo_pattern_t* glow = cairo_pattern_create_radial(x, y, 0, x, y, unit * 0.25);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 0.85, 0.55, 0.35);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0.85, 0.55, 0);
    cairo_set_source(cr, glow);
    // Painting the whole picture is harmless here: beyond its radius the gradient continues with
    // its last stop, which is fully transparent.
    cairo_paint(cr);
    cairo_pattern_destroy(glow);
    cairo_set_source_rgba(cr, 1, 0.86, 0.6, 0.9);
    cairo_rectangle(cr, x - ww / 2, y - wh / 2, ww, wh);
    cairo_fill(cr);
    // Two thin dark strokes through the centre divide the lit rectangle into four panes.
    Source(cr, kBlack, 0.5);
    cairo_set_line_width(cr, unit * 0.008);
    cairo_move_to(cr, x, y - wh / 2);
    cairo_line_to(cr, x, y + wh / 2);
    cairo_move_to(cr, x - ww / 2, y);
    cairo_line_to(cr, x + ww / 2, y);
    cairo_stroke(cr);
}

struct Pattern {
    const char* name;
    void (*draw)(cairo_t*, const Colour&, double, double, Dice&);
};
// PaintCover looks the pattern up here by exact name. The functions share one signature, so a new
// pattern needs an entry here and its name in the list in CoverDesign.cpp.
constexpr Pattern kPatterns[] = {{"waves", Waves}, {"stars", Stars},   {"circles", Circles},
                                 {"beams", Beams}, {"leaves", Leaves}, {"mist", Mist}};

// ---- lettering ----

class Text {
  public:
    Text(cairo_t* cr, const std::string& font, double size, const std::string& text)
        : layout_(pango_cairo_create_layout(cr)), font_(font) {
        // The length is in bytes, not characters, as pango expects for UTF-8.
        pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));
        SetSize(size);
    }
    ~Text() { g_object_unref(layout_); }
    // The destructor gives up the one layout reference, so a copy would release it twice.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    void SetSize(double pixels) {
        PangoFontDescription* d = pango_font_description_from_string(font_.c_str());
        // An absolute size counts in device units instead of points, so the lettering does not
        // depend on a screen resolution setting. Pango measures in fractions of a pixel, hence the
        // factor.
        pango_font_description_set_absolute_size(d, pixels * PANGO_SCALE);
        pango_layout_set_font_description(layout_, d);
        // The layout has made its own copy of the description, so this one can go.
        pango_font_description_free(d);
    }
    // Call this before Fit: without a width the layout does not wrap, and the number of lines
    // would say nothing about the space available.
    void Wrap(double width, PangoAlignment alignment) {
        pango_layout_set_width(layout_, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout_, PANGO_WRAP_WORD);
        pango_layout_set_alignment(layout_, alignment);
    }
    void LetterSpacing(double pixels) {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(
            attributes, pango_attr_letter_spacing_new(static_cast<int>(pixels * PANGO_SCALE)));
        pango_layout_set_attributes(layout_, attributes);
        pango_attr_list_unref(attributes);
    }
    // Shrinks the text until it fits `width` x `height` in at most `maxLines` lines, no word
    // broken; starts at `size` pixels.
    void Fit(double size, double width, double height, int maxLines) {
        // Each try is 6 percent smaller: 62.4 pixels, then 58.7, then 55.1. If nothing fits, the
        // text keeps the last size tried, just above 6 pixels, and may still overflow.
        for (; size > 6; size *= 0.94) {
            SetSize(size);
            if (Lines() <= maxLines && Height() <= height && !BreaksWords() && InkWidth() <= width)
                return;
        }
    }
    int Lines() const { return pango_layout_get_line_count(layout_); }
    double Height() const {
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout_, nullptr, &logical);
        return logical.height;
    }
    // Measures the logical rectangle, which follows the advance of the glyphs rather than their
    // inked shapes. It exceeds the wrap width when a single word is too long for the line, and Fit
    // then shrinks the text.
    double InkWidth() const {
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout_, nullptr, &logical);
        return logical.width;
    }
    // Draws with its top-left at (x, y) in `colour`, over a soft shadow.
    void Draw(cairo_t* cr, double x, double y, const Colour& colour, double alpha = 1) const {
        // The shadow moves with the text size, 2 pixels for a block 100 high, but by at least one
        // pixel so that it shows under small text.
        const double offset = std::max(1.0, Height() * 0.02);
        Source(cr, kBlack, 0.35 * alpha);
        cairo_move_to(cr, x + offset, y + offset);
        pango_cairo_show_layout(cr, layout_);
        Source(cr, colour, alpha);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout_);
    }

  private:
    // A line that starts inside a word means pango had to break a word that did not fit.
    bool BreaksWords() const {
        const char* text = pango_layout_get_text(layout_);
        PangoLayoutIter* iter = pango_layout_get_iter(layout_);
        bool broken = false;
        // The iterator moves on before the test, so the first line, which cannot start inside a
        // word, is passed over.
        while (pango_layout_iter_next_line(iter)) {
            const int start = pango_layout_iter_get_index(iter);
            // Line starts are byte offsets into the text, so the byte before one shows whether the
            // break came after a space or a hyphen.
            if (start > 0 && text[start - 1] != ' ' && text[start - 1] != '-') broken = true;
        }
        pango_layout_iter_free(iter);
        return broken;
    }

    PangoLayout* layout_;
    std::string font_;
};

std::string Upper(const std::string& text) {
    // The result is a new string that must be released with g_free. It may be longer than the
    // input, since some letters have a two-letter capital form.
    gchar* upper = g_utf8_strup(text.c_str(), -1);
    std::string result = upper;
    g_free(upper);
    return result;
}

// The title's first letter (a whole UTF-8 character), skipping a leading "The ".
std::string Initial(const std::string& name) {
    std::string text = name;
    // "The Glass" gives "G", while a name that is nothing but "The " keeps its own first letter.
    if (text.size() > 4 && text.compare(0, 4, "The ") == 0) text = text.substr(4);
    const gchar* end = g_utf8_next_char(text.c_str());
    return Upper(std::string(text.c_str(), end));
}

// Chooses the lettering by shape: an icon gets one large initial in a ring, a landscape picture
// gets none, and a portrait gets the genre near the top and the title and author at the foot.
void Lettering(cairo_t* cr, const CoverDesign& story, CoverShape shape, double w, double h) {
    const double unit = std::min(w, h);
    if (shape == CoverShape::Icon) {
        // A calm disc inside the ring, so the pattern does not run through the letter.
        const Colour disc = Mix(story.background, kBlack, 0.3);
        Source(cr, disc, 0.7);
        cairo_arc(cr, w / 2, h / 2, unit * 0.4, 0, 2 * kPi);
        cairo_fill(cr);
        Text initial(cr, "DejaVu Serif Bold", unit * 0.56, Initial(story.name));
        // Wrapping to the full width is what centres the letter sideways; the vertical centring
        // comes from the measured height in the next call.
        initial.Wrap(w, PANGO_ALIGN_CENTER);
        initial.Draw(cr, 0, (h - initial.Height()) / 2, story.ink);
        Source(cr, story.accent, 0.9);
        cairo_set_line_width(cr, unit * 0.025);
        cairo_new_path(cr);  // showing the text left a current point
        cairo_arc(cr, w / 2, h / 2, unit * 0.4, 0, 2 * kPi);
        cairo_stroke(cr);
        return;
    }
    // The app prints the name of a landscape picture itself (on the slider's band, below the
    // picture on the cover) and lays the views badge, Back and Share over its top corners: the
    // picture carries no lettering.
    if (shape == CoverShape::Landscape) return;
    const bool portrait = shape == CoverShape::Portrait;
    const double margin = unit * (portrait ? 0.08 : 0.07);
    const double textWidth = portrait ? w - 2 * margin : w * 0.62;

    // A shade behind the lettering keeps it legible over any pattern.
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, portrait ? h * 0.45 : 0,
                                                         portrait ? 0 : w * 0.75, portrait ? h : 0);
    const Colour dark = Mix(story.background, kBlack, 0.55);
    if (portrait) {
        // Above the gradient's start the first stop carries on, so the upper 45 percent of a
        // portrait keeps the pattern unshaded.
        cairo_pattern_add_color_stop_rgba(shade, 0, dark.r, dark.g, dark.b, 0);
        cairo_pattern_add_color_stop_rgba(shade, 1, dark.r, dark.g, dark.b, 0.85);
    } else {
        cairo_pattern_add_color_stop_rgba(shade, 0, dark.r, dark.g, dark.b, 0.8);
        cairo_pattern_add_color_stop_rgba(shade, 1, dark.r, dark.g, dark.b, 0);
    }
    cairo_set_source(cr, shade);
    cairo_paint(cr);
    cairo_pattern_destroy(shade);

    Text genre(cr, "DejaVu Sans Bold", unit * 0.042, Upper(story.genre));
    genre.LetterSpacing(unit * 0.008);
    // Below the views badge the app lays over the top-left corner.
    genre.Draw(cr, margin, h * 0.19, story.accent);

    Text author(cr, "DejaVu Sans", unit * (portrait ? 0.05 : 0.055), story.author);
    author.Wrap(textWidth, PANGO_ALIGN_LEFT);
    // The author's name must fit on one line. This comes before the layout of the title because
    // the foot is built from the bottom up, and the author's final height decides where the title
    // may end.
    author.Fit(unit * (portrait ? 0.05 : 0.055), textWidth, unit * 0.12, 1);
    const double authorTop = h - margin - author.Height();

    Text title(cr, "DejaVu Serif Bold", unit * 0.12, story.name);
    title.Wrap(textWidth, PANGO_ALIGN_LEFT);
    title.Fit(unit * (portrait ? 0.13 : 0.12), textWidth, h * (portrait ? 0.4 : 0.5), 3);
    const double titleTop = authorTop - unit * 0.03 - title.Height();
    title.Draw(cr, margin, titleTop, story.ink);

    Source(cr, story.accent, 0.9);
    // The short accent rule lies in the gap between title and author: on a 480-pixel-wide portrait
    // it starts 8.6 pixels above the author and is about 2.9 high.
    cairo_rectangle(cr, margin, authorTop - unit * 0.018, unit * 0.12, std::max(2.0, unit * 0.006));
    cairo_fill(cr);
    author.Draw(cr, margin, authorTop + unit * 0.005, story.ink, 0.85);
}

}  // namespace

std::string PaintCover(const CoverDesign& story, CoverShape shape) {
    const CoverSize size = CoverDesign::SizeOf(shape);
    const double w = size.width, h = size.height;
    // The format has no transparency, which suits a picture whose ground covers every pixel.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height);
    cairo_t* cr = cairo_create(surface);

    // The ground: the story's colour, darkening towards the foot.
    cairo_pattern_t* ground = cairo_pattern_create_linear(0, 0, w * 0.3, h);
    const Colour top = Mix(story.background, kWhite, 0.12);
    const Colour bottom = Mix(story.background, kBlack, 0.35);
    cairo_pattern_add_color_stop_rgb(ground, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(ground, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, ground);
    cairo_paint(cr);
    cairo_pattern_destroy(ground);

    // The same pattern in every shape of one story, laid out for the shape at hand.
    Dice dice(story.id);
    // A name that matches no entry draws nothing, and the cover is finished with the ground and
    // its lettering alone.
    for (const Pattern& pattern : kPatterns)
        if (story.pattern == pattern.name) pattern.draw(cr, story.accent, w, h, dice);

    Lettering(cr, story, shape, w, h);

    std::string png;
    cairo_surface_flush(surface);
    // A cairo context keeps its first error and ignores later drawing, so one check here covers
    // all the steps above. It has to be read before the context is destroyed.
    const cairo_status_t drawing = cairo_status(cr);
    cairo_destroy(cr);
    const cairo_status_t writing = drawing == CAIRO_STATUS_SUCCESS
                                       ? cairo_surface_write_to_png_stream(surface, Append, &png)
                                       : drawing;
    cairo_surface_destroy(surface);
    // Context and surface are already released here, so throwing leaks neither, and a partly
    // written PNG is never returned.
    if (writing != CAIRO_STATUS_SUCCESS)
        throw TypesettingError("Cannot paint the pictures of " + story.id + ": " +
                               cairo_status_to_string(writing));
    return png;
}

}  // namespace kavlo
