#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavlo::test {

// The word spaces of a PDF's justified body lines as they were set: the distance from the glyph
// before each space to the glyph after it, in ems of `bodySize`. Lines of other sizes (titles,
// folios) and lines of one word are left out, and so is each paragraph's last line when it is
// shorter than `fullWidth` less two ems (it is not stretched).
struct WordSpaces {
    std::vector<double> lineWidest;  // the widest space of each justified line

    double Widest() const {
        return lineWidest.empty() ? 0 : *std::max_element(lineWidest.begin(), lineWidest.end());
    }
    double ShareOver(double ems) const {
        if (lineWidest.empty()) return 0;
        return double(std::count_if(lineWidest.begin(), lineWidest.end(),
                                    [&](double w) { return w > ems; })) /
               lineWidest.size();
    }

    // `pdf`: a PDF file.
    static WordSpaces Of(const std::string& pdf, double bodySize, double fullWidth) {
        WordSpaces result;
        fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
        fz_document* volatile doc = nullptr;
        fz_try(ctx) {
            doc = &pdf_open_document(ctx, pdf.c_str())->super;
            for (int p = 0; p < fz_count_pages(ctx, doc); ++p) {
                fz_page* page = fz_load_page(ctx, doc, p);
                fz_stext_page* text = fz_new_stext_page_from_page(ctx, page, nullptr);
                for (fz_stext_block* b = text->first_block; b; b = b->next) {
                    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
                    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
                        std::vector<fz_stext_char*> chars;
                        for (fz_stext_char* c = l->first_char; c; c = c->next) chars.push_back(c);
                        if (chars.empty() || std::abs(chars[0]->size - bodySize) > 0.5) continue;
                        const double width = l->bbox.x1 - l->bbox.x0;
                        if (width < fullWidth - 2 * bodySize) continue;
                        double widest = 0;
                        bool spaced = false;
                        for (size_t i = 1; i + 1 < chars.size(); ++i) {
                            if (chars[i]->c != ' ') continue;
                            size_t before = i - 1, after = i + 1;
                            if (chars[before]->c == ' ' || chars[after]->c == ' ') continue;
                            const double gap = chars[after]->quad.ll.x - chars[before]->quad.lr.x;
                            widest = std::max(widest, gap / bodySize);
                            spaced = true;
                        }
                        if (spaced) result.lineWidest.push_back(widest);
                    }
                }
                fz_drop_stext_page(ctx, text);
                fz_drop_page(ctx, page);
            }
        }
        fz_always(ctx) { fz_drop_document(ctx, doc); }
        fz_catch(ctx) {
            fz_drop_context(ctx);
            throw std::runtime_error("the PDF cannot be read");
        }
        fz_drop_context(ctx);
        return result;
    }
};

}  // namespace kavlo::test
