#include "typesetting/cairo/EpisodeComposer.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "typesetting/cairo/Hyphenation.h"
#include "typesetting/cairo/LineBreaker.h"
#include "typesetting/cairo/ParagraphBreaks.h"

namespace kavlo {

namespace {

// Family names only: callers append " Italic" or " Bold" before pango parses the string as a font
// description.
constexpr const char* kBodyFont = "DejaVu Serif";
constexpr const char* kLabelFont = "DejaVu Sans";

// The length is passed on explicitly because PDF data may contain zero bytes, which would cut
// short a C string.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Pango measures in 1/1024 of a point here; adding 0.5 rounds to the nearest unit, so 1.6 points
// become 1638.4 and then 1638.
int Units(double points) { return static_cast<int>(points * PANGO_SCALE + 0.5); }
double Points(int units) { return static_cast<double>(units) / PANGO_SCALE; }

// Pango markup of styled spans.
std::string Markup(const std::vector<TextSpan>& spans) {
    std::string markup;
    for (const TextSpan& span : spans) {
        // Escaping comes before the tags are added: a "&" or "<" in the story's text would
        // otherwise be read as markup, and escaping later would destroy the tags.
        gchar* escaped =
            g_markup_escape_text(span.text.c_str(), static_cast<gssize>(span.text.size()));
        std::string text = escaped;
        g_free(escaped);
        // A span with both styles nests as <b><i>text</i></b>, closing in the reverse order.
        if (span.emphasis) text = "<i>" + text + "</i>";
        if (span.strong) text = "<b>" + text + "</b>";
        markup += text;
    }
    return markup;
}

// Owns one PangoLayout.
class Layout {
  public:
    Layout(PangoContext* context, const std::string& font, double size)
        : layout_(pango_layout_new(context)) {
        PangoFontDescription* description = pango_font_description_from_string(font.c_str());
        // An absolute size is in the surface's own units, which are points for a PDF; a plain size
        // would be scaled by the font map's resolution as well.
        pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
        pango_layout_set_font_description(layout_, description);
        pango_font_description_free(description);
    }
    Layout(PangoContext* context, const std::string& font, double size, const std::string& text)
        : Layout(context, font, size) {
        pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));
    }
    ~Layout() { g_object_unref(layout_); }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    PangoLayout* get() const { return layout_; }
    void Markup(const std::string& markup) {
        pango_layout_set_markup(layout_, markup.c_str(), static_cast<int>(markup.size()));
    }
    // Wraps at `width` points, each line aligned as asked.
    void Wrap(double width, PangoAlignment alignment) {
        pango_layout_set_width(layout_, Units(width));
        pango_layout_set_wrap(layout_, PANGO_WRAP_WORD);
        pango_layout_set_alignment(layout_, alignment);
    }
    void LetterSpacing(double points) {
        // This replaces the layout's whole attribute list, so calling it after Markup would drop
        // the bold and italic set there. The layout holds its own reference to the list, hence the
        // unref.
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(Units(points)));
        pango_layout_set_attributes(layout_, attributes);
        pango_attr_list_unref(attributes);
    }
    double Height() const {
        PangoRectangle logical;
        pango_layout_get_extents(layout_, nullptr, &logical);
        return Points(logical.height);
    }

  private:
    PangoLayout* layout_;
};

// An entry of the PDF's outline: where a title or heading starts.
struct OutlineMark {
    std::string title;
    int page = 1;  // from 1
    double y = 0;  // its top, points from the top of the page
};

// Lays the episode out page by page on one cairo PDF surface. The body sits on a fixed grid of
// baselines, one every bodySize x lineSpacing points.
class Composer {
  public:
    Composer(cairo_t* cr, const PageOptions& options, const EpisodeHeading& heading,
             const Hyphenation& hyphenation)
        : cr_(cr),
          options_(options),
          heading_(heading),
          hyphenation_(hyphenation),
          context_(pango_cairo_create_context(cr)) {
        pango_context_set_language(context_, pango_language_from_string(heading.language.c_str()));
        // Unhinted metrics: the page is a vector page, shown at any scale.
        cairo_font_options_t* fontOptions = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context_, fontOptions);
        cairo_font_options_destroy(fontOptions);
        pitch_ = options_.bodySize * options_.lineSpacing;
        ascent_ = options_.bodySize * 0.8;
        descent_ = options_.bodySize * 0.25;
        textWidth_ = options_.pageWidth - 2 * options_.marginSide;
        Layout space(context_, kBodyFont, options_.bodySize, " "),
            hyphen(context_, kBodyFont, options_.bodySize, "-");
        PangoRectangle logical;
        pango_layout_get_extents(space.get(), nullptr, &logical);
        spaceWidth_ = Points(logical.width);
        pango_layout_get_extents(hyphen.get(), nullptr, &logical);
        hyphenWidth_ = Points(logical.width);
    }
    ~Composer() { g_object_unref(context_); }
    Composer(const Composer&) = delete;
    Composer& operator=(const Composer&) = delete;

    // After Compose: the episode's title and the headings of the chapter, in order.
    const OutlineMark& Title() const { return title_; }
    const std::vector<OutlineMark>& Headings() const { return headings_; }

    int Compose(const ChapterText& chapter) {
        pages_ = 1;
        headings_.clear();
        TitleBlock(heading_.number, chapter.title);
        bool indent = false;  // the first paragraph after a title, a break or a quote is not
        for (const TextBlock& block : chapter.blocks) {
            switch (block.kind) {
                case TextBlock::Kind::SceneBreak:
                    SceneBreak();
                    indent = false;
                    break;
                case TextBlock::Kind::Heading:
                    Heading(block);
                    indent = false;
                    break;
                case TextBlock::Kind::Quote:
                    Quote(block);
                    indent = false;
                    break;
                case TextBlock::Kind::Paragraph:
                    Paragraph(block, indent, 0, textWidth_);
                    indent = true;
                    break;
            }
        }
        FinishPage();
        return pages_;
    }

  private:
    void Grey(double level) { cairo_set_source_rgb(cr_, level, level, level); }

    // Draws `layout` centred across the text block with its top at `top`; returns its height.
    // With `balanced`, a text of several lines is wrapped as narrow as it can be without taking
    // another line, so that no line is left with a lone word.
    double Centred(Layout& layout, double top, bool balanced = false) {
        double width = textWidth_;
        layout.Wrap(width, PANGO_ALIGN_CENTER);
        const int lines = pango_layout_get_line_count(layout.get());
        if (balanced && lines > 1) {
            // Bisection between a width expected to need more lines and one known to suffice;
            // `high` always keeps the line count. For two lines at 339.53 points it starts from
            // 113.18 and tries 226.35 first, then stops once the bounds are within a point.
            double low = textWidth_ / (lines + 1), high = textWidth_;
            while (high - low > 1) {
                const double middle = (low + high) / 2;
                layout.Wrap(middle, PANGO_ALIGN_CENTER);
                (pango_layout_get_line_count(layout.get()) > lines ? low : high) = middle;
            }
            // The last width tried may have been one that took an extra line, so the layout is
            // wrapped again at the width known to fit.
            width = high;
            layout.Wrap(width, PANGO_ALIGN_CENTER);
        }
        // Pango centres lines only inside the wrapped width, so the narrower box has itself to be
        // moved to the middle of the text block.
        cairo_move_to(cr_, options_.marginSide + (textWidth_ - width) / 2, top);
        pango_cairo_show_layout(cr_, layout.get());
        return layout.Height();
    }

    void TitleBlock(int number, const std::string& title) {
        double y = options_.marginTop + 36;
        gchar* upper = g_utf8_strup(heading_.storyName.c_str(), -1);
        Layout storyName(context_, kLabelFont, 8.5, upper);
        g_free(upper);
        storyName.LetterSpacing(1.6);
        Grey(0.4);
        y += Centred(storyName, y) + 18;

        Layout episodeLine(context_, std::string(kBodyFont) + " Italic", 12,
                           "Episode " + std::to_string(number));
        Grey(0.25);
        y += Centred(episodeLine, y) + 8;

        Layout heading(context_, std::string(kBodyFont) + " Bold", 19, title);
        Grey(0.0);
        title_ = {title.empty() ? "Episode " + std::to_string(number) : title, 1, y};
        y += Centred(heading, y, /*balanced=*/true) + 18;

        // An ornament: a thin rule with a small diamond on it.
        const double middle = options_.pageWidth / 2;
        Grey(0.55);
        cairo_set_line_width(cr_, 0.6);
        cairo_move_to(cr_, middle - 30, y);
        cairo_line_to(cr_, middle - 6, y);
        cairo_move_to(cr_, middle + 6, y);
        cairo_line_to(cr_, middle + 30, y);
        cairo_stroke(cr_);
        cairo_move_to(cr_, middle, y - 3);
        cairo_line_to(cr_, middle + 3, y);
        cairo_line_to(cr_, middle, y + 3);
        cairo_line_to(cr_, middle - 3, y);
        cairo_close_path(cr_);
        cairo_fill(cr_);
        y += 30;

        baseline_ = y + ascent_;
    }

    // How many body lines still fit on this page from the current baseline.
    int LinesLeft() const {
        const double bottom = options_.pageHeight - options_.marginBottom;
        // A line counts as fitting only if its descent stays above the bottom margin. On a fresh
        // default page the baseline is 62.8 and the limit 530.53, so 1 + 467.73 / 14.3 gives 33
        // lines.
        if (baseline_ + descent_ > bottom) return 0;
        return 1 + static_cast<int>((bottom - descent_ - baseline_) / pitch_);
    }

    // Sets `block` justified in the column from `inset` across `width`, line by line on the
    // baseline grid.
    void Paragraph(const TextBlock& block, bool indent, double inset, double width) {
        std::vector<TextSpan> spans = block.spans;
        for (TextSpan& span : spans) span.text = hyphenation_.Mark(span.text);
        const double indentWidth = indent ? options_.bodySize * 1.4 : 0;
        auto justified = [&](const std::vector<TextSpan>& text) {
            auto layout = std::make_unique<Layout>(context_, kBodyFont, options_.bodySize);
            layout->Markup(Markup(text));
            layout->Wrap(width, PANGO_ALIGN_LEFT);
            pango_layout_set_justify(layout->get(), TRUE);
            if (indent) pango_layout_set_indent(layout->get(), Units(indentWidth));
            return layout;
        };
        // The line ends chosen for the whole paragraph, then set by the text engine; should it
        // wrap them otherwise (a measure that was off), it sets the paragraph line by line.
        std::unique_ptr<Layout> chosen;
        if (options_.wholeParagraphBreaking) {
            Layout oneLine(context_, kBodyFont, options_.bodySize);
            oneLine.Markup(Markup(spans));
            const ParagraphBreaks breaks(oneLine.get());
            const LineBreaker::Measure measure{width - indentWidth, width, spaceWidth_,
                                               options_.bodySize, hyphenWidth_};
            const std::vector<size_t> ends = LineBreaker::Choose(breaks.breaks(), measure);
            chosen = justified(breaks.WithLineEnds(spans, ends));
            if (pango_layout_get_line_count(chosen->get()) != static_cast<int>(ends.size()))
                chosen.reset();
        }
        const std::unique_ptr<Layout> owned = chosen ? std::move(chosen) : justified(spans);
        Layout& layout = *owned;

        const int lines = pango_layout_get_line_count(layout.get());
        PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
        int index = 0;
        do {
            // No lone first line at the foot of a page, no lone last line at the head of one.
            const int left = LinesLeft();
            const bool orphan = index == 0 && lines >= 2 && left == 1;
            const bool widow = index == lines - 2 && lines >= 4 && left == 1;
            if (left == 0 || orphan || widow) NewPage();
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            Grey(0.0);
            cairo_move_to(cr_, options_.marginSide + inset + Points(logical.x), baseline_);
            pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(iter));
            baseline_ += pitch_;
            ++index;
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
    }

    // Set in from both sides, with half a line of space above and below.
    void Quote(const TextBlock& block) {
        const double inset = options_.bodySize * 2;
        // Near the foot the upper gap is dropped, as half a line could use up one of the last two
        // slots. Within a page both halves add up to one pitch, which brings the following text
        // back to the grid.
        if (LinesLeft() > 2) baseline_ += pitch_ * 0.5;
        Paragraph(block, false, inset, textWidth_ - 2 * inset);
        baseline_ += pitch_ * 0.5;
    }

    // A heading inside the chapter: bold, centred, a line of space above, kept with the two
    // lines that follow it.
    void Heading(const TextBlock& block) {
        if (LinesLeft() < 4)
            NewPage();
        else
            baseline_ += pitch_;
        Layout layout(context_, std::string(kBodyFont) + " Bold", options_.bodySize * 1.1);
        layout.Markup(Markup(block.spans));
        const std::string text = block.PlainText();
        if (!text.empty()) headings_.push_back({text, pages_, baseline_ - ascent_});
        Grey(0.0);
        const double height = Centred(layout, baseline_ - ascent_, /*balanced=*/true);
        const int lines = std::max(1, static_cast<int>(height / pitch_ + 0.999));
        baseline_ += pitch_ * (lines + 0.5);
    }

    void SceneBreak() {
        if (LinesLeft() < 3) {
            NewPage();
            return;  // a page's top is break enough
        }
        Layout mark(context_, kBodyFont, options_.bodySize, "*\u2003*\u2003*");
        Grey(0.35);
        // The mark sits midway between the previous text line, one pitch above `baseline_`, and
        // the next one, two pitches below it.
        Centred(mark, baseline_ + pitch_ * 0.5 - ascent_);
        baseline_ += pitch_ * 2;
    }

    void NewPage() {
        // The old page must be finished before the count goes up, because its folio prints
        // `pages_`.
        FinishPage();
        ++pages_;
        Layout header(context_, std::string(kBodyFont) + " Italic", 8.5, heading_.storyName);
        Grey(0.45);
        Centred(header, options_.marginTop - 30);
        baseline_ = options_.marginTop + ascent_;
    }

    void FinishPage() {
        Layout folio(context_, kBodyFont, 9, std::to_string(pages_));
        Grey(0.3);
        Centred(folio, options_.pageHeight - options_.marginBottom + 24);
        // Emits the page and leaves a blank one for whatever is drawn next.
        cairo_show_page(cr_);
    }

    cairo_t* cr_;
    const PageOptions& options_;
    const EpisodeHeading& heading_;
    const Hyphenation& hyphenation_;
    PangoContext* context_;
    double pitch_ = 0, ascent_ = 0, descent_ = 0, textWidth_ = 0;
    double spaceWidth_ = 0, hyphenWidth_ = 0;  // of the body font
    double baseline_ = 0;
    int pages_ = 0;
    OutlineMark title_;
    std::vector<OutlineMark> headings_;
};

// The outline: the episode's title, and under it the chapter's headings, each a link to its
// place on its page.
void WriteOutline(cairo_surface_t* surface, const OutlineMark& title,
                  const std::vector<OutlineMark>& headings) {
    const auto link = [](const OutlineMark& mark) {
        char attributes[96];
        std::snprintf(attributes, sizeof attributes, "page=%d pos=[0 %.2f]", mark.page, mark.y);
        return std::string(attributes);
    };
    const int root =
        cairo_pdf_surface_add_outline(surface, CAIRO_PDF_OUTLINE_ROOT, title.title.c_str(),
                                      link(title).c_str(), CAIRO_PDF_OUTLINE_FLAG_OPEN);
    for (const OutlineMark& heading : headings)
        cairo_pdf_surface_add_outline(surface, root, heading.title.c_str(), link(heading).c_str(),
                                      static_cast<cairo_pdf_outline_flags_t>(0));
}

}  // namespace

EpisodePdf ComposeEpisode(const PageOptions& options, const EpisodeHeading& heading,
                          const ChapterText& chapter) {
    EpisodePdf result;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
        Append, &result.pdf, options.pageWidth, options.pageHeight);
    const std::string title = heading.storyName + ": Episode " + std::to_string(heading.number);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, heading.author.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, heading.creator.c_str());
    // Cairo writes the current time unless told otherwise; "" leaves the date out.
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE,
                                   heading.creationDate.c_str());
    cairo_t* cr = cairo_create(surface);
    const Hyphenation hyphenation(heading.language);
    {
        Composer composer(cr, options, heading, hyphenation);
        result.pages = composer.Compose(chapter);
        WriteOutline(surface, composer.Title(), composer.Headings());
    }
    const cairo_status_t drawing = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t finishing = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    for (cairo_status_t status : {drawing, finishing})
        if (status != CAIRO_STATUS_SUCCESS)
            throw TypesettingError("Cannot typeset " + title + ": " +
                                   cairo_status_to_string(status));
    return result;
}

}  // namespace kavlo
