/*
 * Draws simple text pages with cairo straight into a PDF file, giving tests a document whose page
 * count, size and headings they know in advance. WriteTestPdf takes each heading from
 * TestPdfHeading, so a test can search for the same text. Failures to create or finish the file
 * are thrown as runtime_error.
 */
#include "support/TestPdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <stdexcept>

namespace kavlo::test {

std::string TestPdfHeading(int index) { return "Page " + std::to_string(index + 1); }

void WriteTestPdf(const std::filesystem::path& file, const TestPdfOptions& options) {
    cairo_surface_t* surface =
        cairo_pdf_surface_create(file.c_str(), options.widthPoints, options.heightPoints);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw std::runtime_error("cannot write the test PDF " + file.string());
    }
    cairo_t* cr = cairo_create(surface);
    const char* words =
        "The lantern swung over the harbour while the ferry waited, and Mira counted the gulls";
    for (int page = 0; page < options.pages; ++page) {
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 22);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 36, 60);
        cairo_show_text(cr, TestPdfHeading(page).c_str());
        cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 10);
        // Spreads the lines over the height less 120 points. For the defaults, (595.28 - 120) / 30
        // is about 15.84, so baselines run from 90 to about 549. max() avoids dividing by zero
        // when there are no lines.
        const double lineHeight = (options.heightPoints - 120) / std::max(1, options.lines);
        for (int line = 0; line < options.lines; ++line) {
            cairo_move_to(cr, 36, 90 + line * lineHeight);
            cairo_show_text(cr, words);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    // Finishing writes out the rest of the file, so the status is read after it and before the
    // surface is released.
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write the test PDF " + file.string());
}

}  // namespace kavlo::test
