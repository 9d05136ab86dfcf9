#include "png_frames.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <filesystem>

#include "output_file.hpp"

namespace loader::capture {

namespace {

struct png_failure {
    char message[200] = "";
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<png_failure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    // Returning makes libpng jump back to the setjmp below.
}

void on_png_warning(png_structp, png_const_charp) {}

// Only plain data lives here, so libpng's longjmp skips no destructor.
bool write_png_rows(std::FILE* file, int width, int height, const png_color* palette, int palette_size,
                    png_bytep* rows, png_failure& failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (!failure.message[0]) std::snprintf(failure.message, sizeof failure.message, "libpng failed");
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, palette_size);
    png_set_pHYs(png, info, png_pixels_per_unit_x, png_pixels_per_unit_y, PNG_RESOLUTION_UNKNOWN);
    png_set_filter(png, 0, PNG_FILTER_NONE);  // filters rarely help palette images
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_indexed_png(std::FILE* file, const picture& p, std::string& error) {
    std::vector<png_color> palette(static_cast<std::size_t>(p.colour_count));
    for (int i = 0; i < p.colour_count; ++i) {
        const colour_rgb8 c = p.colours[static_cast<std::size_t>(i)];
        palette[static_cast<std::size_t>(i)] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                                static_cast<png_byte>(c)};
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(&p.indices[static_cast<std::size_t>(y * p.width)]);
    png_failure failure;
    if (!write_png_rows(file, p.width, p.height, palette.data(), p.colour_count, rows.data(), failure)) {
        error = std::string("PNG: ") + failure.message;
        return false;
    }
    return true;
}

std::string png_frame_name(long long number) {
    char name[40];
    std::snprintf(name, sizeof name, "frame-%06lld.png", number);
    return name;
}

bool png_frame_directory::open(const std::string& directory, std::string& error) {
    namespace fs = std::filesystem;
    directory_ = directory;
    std::error_code ec;
    if (fs::is_directory(directory, ec)) return true;
    // Only directories this run makes are this run's to remove again: note them, deepest first.
    std::vector<std::string> missing;
    for (fs::path p = fs::path(directory).lexically_normal(); !p.empty() && !fs::exists(p, ec);
         p = p.parent_path()) {
        missing.push_back(p.string());
        if (p == p.parent_path()) break;
    }
    if (!fs::create_directories(directory, ec) || ec) {
        error = cannot_write_message(directory, ec ? ec.value() : ENOTDIR);
        for (const std::string& made : missing) fs::remove(made, ec);
        return false;
    }
    created_directories_ = std::move(missing);
    return true;
}

bool png_frame_directory::write_frame(long long number, const picture& p, std::string& error) {
    const std::string path = (std::filesystem::path(directory_) / png_frame_name(number)).string();
    auto file = output_file::create(path, error);
    if (!file) return false;
    if (!write_indexed_png(file->stream(), p, error)) {
        error = "cannot write \"" + path + "\": " + error;
        return false;
    }
    if (!file->commit(error)) return false;
    written_.push_back(path);
    return true;
}

void png_frame_directory::abandon() {
    for (const std::string& path : written_) std::remove(path.c_str());
    written_.clear();
    std::error_code ec;
    for (const std::string& made : created_directories_) std::filesystem::remove(made, ec);  // only while empty
    created_directories_.clear();
}

}  // namespace loader::capture
