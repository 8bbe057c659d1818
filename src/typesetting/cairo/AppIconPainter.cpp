/*
 * Renders one vector drawing of the icon with cairo to a PNG file, an SVG file or a pixel array.
 * The three public methods share Draw, which works in 256-unit coordinates and paints back to
 * front, so later shapes cover earlier ones. Each method creates its own surface, draws, drops the
 * context, and then writes or reads the result before destroying the surface.
 */
#include "typesetting/cairo/AppIconPainter.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kavlo {

namespace {

void SetHex(cairo_t* cr, unsigned rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                         (rgb & 0xff) / 255.0);
}

void RoundedSquare(cairo_t* cr, double x, double y, double size, double radius) {
    // Without a fresh sub-path, cairo_arc would draw a line from any current point to the first
    // corner.
    cairo_new_sub_path(cr);
    // The four corners run clockwise from the top right; cairo_arc joins each to the end of the
    // last with a straight line, which makes the tile's edges.
    cairo_arc(cr, x + size - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + size - radius, y + size - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + size - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// One page of the open book: from the spine at (128, top) outwards, its outer edge curling.
void Page(cairo_t* cr, double side) {
    // `side` mirrors the page about x = 128: 1 puts the outer edge at 220, -1 at 36.
    cairo_move_to(cr, 128, 92);
    cairo_curve_to(cr, 128 - side * 34, 74, 128 - side * 70, 76, 128 - side * 92, 84);
    cairo_line_to(cr, 128 - side * 92, 190);
    cairo_curve_to(cr, 128 - side * 70, 182, 128 - side * 34, 182, 128, 200);
    cairo_close_path(cr);
}

void Draw(cairo_t* cr, double scale) {
    cairo_scale(cr, scale, scale);
    RoundedSquare(cr, 8, 8, 240, 52);
    SetHex(cr, 0x1F1B16);
    cairo_fill(cr);

    for (double side : {1.0, -1.0}) {
        Page(cr, side);
        SetHex(cr, 0xFAF7F2);
        cairo_fill(cr);
    }
    // Lines of text on both pages, left out where they would blur into one grey.
    if (scale * 256 >= 48) {
        SetHex(cr, 0xB8AFA3);
        cairo_set_line_width(cr, 6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (int i = 0; i < 4; ++i) {
            const double y = 108 + i * 20;
            for (double side : {1.0, -1.0}) {
                cairo_move_to(cr, 128 - side * 20, y + 4);
                // The fourth line stops short like the end of a paragraph: on the right page at x
                // = 180 instead of 202.
                cairo_line_to(cr, 128 - side * (i == 3 ? 52 : 74), y);
                cairo_stroke(cr);
            }
        }
    }
    // The bookmark ribbon over the right page, hanging below the book.
    cairo_move_to(cr, 150, 78);
    cairo_line_to(cr, 176, 76);
    cairo_line_to(cr, 176, 214);
    // This point lies 14 units above the two lower corners and cuts the notch in the ribbon's end.
    cairo_line_to(cr, 163, 200);
    cairo_line_to(cr, 150, 214);
    cairo_close_path(cr);
    SetHex(cr, 0xC2410C);
    cairo_fill(cr);
}

}  // namespace

bool AppIconPainter::WritePng(const std::filesystem::path& file, int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    Draw(cr, size / 256.0);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

std::vector<uint32_t> AppIconPainter::Pixels(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    Draw(cr, size / 256.0);
    cairo_destroy(cr);
    // Cairo must finish pending drawing before the pixel memory is read directly.
    cairo_surface_flush(surface);
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // The stride is in bytes and may exceed size * 4, so rows are located through the byte
    // pointer.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < size; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < size; ++x) {
            // Cairo keeps the colour multiplied by the alpha; a window icon has it apart.
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            // Divides the alpha back out, rounding to nearest: alpha 128 with stored 64 gives (64
            // * 255 + 64) / 128 = 128. Alpha 0 yields 0 to avoid dividing by zero.
            auto channel = [&](int shift) {
                const uint32_t c = (p >> shift) & 0xff;
                return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a);
            };
            pixels[static_cast<size_t>(y) * size + x] =
                a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
        }
    }
    cairo_surface_destroy(surface);
    return pixels;
}

bool AppIconPainter::WriteSvg(const std::filesystem::path& file) {
    cairo_surface_t* surface = cairo_svg_surface_create(file.c_str(), 256, 256);
    // The version has to be set before anything is drawn.
    cairo_svg_surface_restrict_to_version(surface, CAIRO_SVG_VERSION_1_1);
    cairo_t* cr = cairo_create(surface);
    Draw(cr, 1);
    cairo_destroy(cr);
    // Finishing writes out the rest of the SVG, so the status is read only afterwards to include
    // write errors.
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace kavlo
