/*
 * Converts a texture row by row into a temporary cairo image surface and has cairo encode that as
 * PNG. The surface is freed on each way out, including the throws.
 */
#include "render/TexturePngFile.h"

#include <cairo.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace kavlo {

void TexturePngFile::Write(const Texture& texture, const std::filesystem::path& file) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, texture.Width(), texture.Height()),
        cairo_surface_destroy);
    // Cairo reports failure through the surface's status, not a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("Cannot make a picture of " + std::to_string(texture.Width()) +
                                 "x" + std::to_string(texture.Height()));
    cairo_surface_flush(surface.get());
    // Cairo keeps premultiplied native-endian 32-bit pixels; the texture straight RGBA bytes.
    unsigned char* out = cairo_image_surface_get_data(surface.get());
    // Cairo chooses its own row length, so both strides are followed separately.
    const int outStride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < texture.Height(); ++y) {
        const uint8_t* in = texture.Data() + y * texture.Stride();
        auto* row = reinterpret_cast<uint32_t*>(out + y * outStride);
        for (int x = 0; x < texture.Width(); ++x, in += 4) {
            const uint32_t a = in[3];
            // Rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. The result
            // cannot exceed alpha, as premultiplied pixels require.
            auto premultiplied = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = a << 24 | premultiplied(in[0]) << 16 | premultiplied(in[1]) << 8 |
                     premultiplied(in[2]);
        }
    }
    // Tells cairo that the pixels were changed behind its back.
    cairo_surface_mark_dirty(surface.get());
    const cairo_status_t status = cairo_surface_write_to_png(surface.get(), file.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("Cannot write " + file.string() + ": " +
                                 cairo_status_to_string(status));
}

}  // namespace kavlo
