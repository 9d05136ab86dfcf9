/*
 * Writes a picture as an 8-bit palette PNG, with libpng sending its bytes to the sink through
 * callbacks. A failure in the sink or in libpng ends in on_png_error, which stores the message and
 * jumps back into write_png_rows; that frees libpng's structures and returns false.
 * write_indexed_png owns the vectors, outside the frames the jump skips, and chooses the error
 * text.
 */
#include "png_encoder.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace loader::encoders {

namespace {

// libpng's longjmp may skip destructors, so only plain data lives here.
struct png_output {
    byte_sink* sink = nullptr;
    bool write_failed = false;  // then the sink says why
    // Empty means no message yet. Longer messages are cut to 199 characters.
    char message[200] = "";
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* output = static_cast<png_output*>(png_get_error_ptr(png));
    std::snprintf(output->message, sizeof output->message, "%s", message);
    // Jumping back ourselves: were this to return, libpng would print the message on stderr first.
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// png_error does not return, so a failed write ends the encoding here. The flag is set first
// because the jump leaves no later chance.
void write_png_data(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<png_output*>(png_get_io_ptr(png));
    if (!output->sink->write(data, length)) {
        output->write_failed = true;
        png_error(png, "write failed");
    }
}

// The sink flushes when it is closed.
void flush_png_data(png_structp) {}

bool write_png_rows(int width, int height, const png_color* palette, int palette_size, png_bytep* rows,
                    png_output& output) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(output.message, sizeof output.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 at first and nonzero when on_png_error jumps back. png and info are not
    // changed after it, so their values still hold for the cleanup.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (!output.message[0]) std::snprintf(output.message, sizeof output.message, "libpng failed");
        return false;
    }
    png_set_write_fn(png, &output, write_png_data, flush_png_data);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, palette_size);
    png_set_pHYs(png, info, png_pixels_per_unit_x, png_pixels_per_unit_y, PNG_RESOLUTION_UNKNOWN);
    png_set_filter(png, 0, PNG_FILTER_NONE);  // filters rarely help palette images
    // libpng keeps these pointers rather than the pixels, so rows and picture must last until
    // png_write_png is done.
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_indexed_png(byte_sink& sink, const picture& p, std::string& error) {
    // Holds just the entries in use, 16 for a text picture, so each index must be below
    // colour_count.
    std::vector<png_color> palette(static_cast<std::size_t>(p.colour_count));
    for (int i = 0; i < p.colour_count; ++i) {
        const colour_rgb8 c = p.colours[static_cast<std::size_t>(i)];
        // The casts keep the low byte: 0x112233 gives 0x11, 0x22, 0x33.
        palette[static_cast<std::size_t>(i)] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                                static_cast<png_byte>(c)};
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(&p.indices[static_cast<std::size_t>(y * p.width)]);
    png_output output;
    output.sink = &sink;
    if (write_png_rows(p.width, p.height, palette.data(), p.colour_count, rows.data(), output)) return true;
    error = output.write_failed ? sink.write_failure() : "cannot write \"" + sink.name() + "\": PNG: " + output.message;
    return false;
}

}  // namespace loader::encoders
