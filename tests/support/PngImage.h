#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace kavlo {

// A PNG read back: its size and its pixels (0xAARRGGBB).
struct Png {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
        nullptr, cairo_surface_destroy};
    explicit Png(const std::filesystem::path& file)
        : surface(cairo_image_surface_create_from_png(file.c_str()), cairo_surface_destroy) {}
    bool ok() const { return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface.get()); }
    int height() const { return cairo_image_surface_get_height(surface.get()); }
    uint32_t At(int x, int y) const {
        const auto* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        return reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff;
    }
    // Pixels in a rectangle (pixels) whose colour is not `background`.
    int Ink(int x0, int y0, int x1, int y1, uint32_t background) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += At(x, y) != background;
        return n;
    }
};

}  // namespace kavlo
