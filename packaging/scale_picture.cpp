// scale_picture: cuts a rectangle out of a PNG and writes it at another size,
// each output pixel the exact area-weighted mean of the source pixels it
// covers, optionally centred on a larger black picture (a letterbox). The
// build uses it to turn loader-capture frames into icons, screenshots and the
// web page's link card without any image tool outside the project. An output
// named *.rgb gets the bare RGB bytes row by row (the window's built-in icon).
#include <png.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int channels = 3;  // RGB
constexpr int max_side = 8192;

struct rgb_picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // RGB, row by row
};

bool read_png(const char* path, rgb_picture& into, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        error = image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    into.width = static_cast<int>(image.width);
    into.height = static_cast<int>(image.height);
    into.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, into.pixels.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool write_png(const char* path, const rgb_picture& p, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.width);
    image.height = static_cast<png_uint_32>(p.height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path, 0, p.pixels.data(), 0, nullptr)) {
        error = image.message;
        std::remove(path);
        return false;
    }
    return true;
}

// How much of each source position (in 1/target_length of a source pixel)
// target position t covers: source_length units in all.
struct coverage {
    int first = 0;
    std::vector<std::int64_t> weights;
};

std::vector<coverage> coverage_along(int source_length, int target_length) {
    std::vector<coverage> out(static_cast<std::size_t>(target_length));
    for (int t = 0; t < target_length; ++t) {
        const std::int64_t begin = std::int64_t{t} * source_length;  // in units of 1/target_length
        const std::int64_t end = begin + source_length;
        coverage& c = out[static_cast<std::size_t>(t)];
        c.first = static_cast<int>(begin / target_length);
        for (std::int64_t s = c.first; s * target_length < end; ++s) {
            const std::int64_t from = std::max(begin, s * target_length);
            const std::int64_t to = std::min(end, (s + 1) * target_length);
            c.weights.push_back(to - from);
        }
    }
    return out;
}

rgb_picture scale_area(const rgb_picture& source, int left, int top, int width, int height, int out_width,
                       int out_height) {
    const std::vector<coverage> across = coverage_along(width, out_width);
    const std::vector<coverage> down = coverage_along(height, out_height);
    const std::int64_t total = std::int64_t{width} * height;  // the weights of one output pixel add up to this
    rgb_picture out;
    out.width = out_width;
    out.height = out_height;
    out.pixels.resize(static_cast<std::size_t>(out_width) * out_height * channels);
    for (int y = 0; y < out_height; ++y) {
        const coverage& cy = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < out_width; ++x) {
            const coverage& cx = across[static_cast<std::size_t>(x)];
            std::int64_t sum[channels] = {};
            for (std::size_t j = 0; j < cy.weights.size(); ++j) {
                const int sy = top + cy.first + static_cast<int>(j);
                for (std::size_t i = 0; i < cx.weights.size(); ++i) {
                    const int sx = left + cx.first + static_cast<int>(i);
                    const std::uint8_t* pixel =
                        &source.pixels[(static_cast<std::size_t>(sy) * source.width + sx) * channels];
                    const std::int64_t weight = cy.weights[j] * cx.weights[i];
                    for (int c = 0; c < channels; ++c) sum[c] += pixel[c] * weight;
                }
            }
            std::uint8_t* target = &out.pixels[(static_cast<std::size_t>(y) * out_width + x) * channels];
            for (int c = 0; c < channels; ++c) target[c] = static_cast<std::uint8_t>((sum[c] + total / 2) / total);
        }
    }
    return out;
}

// The picture in the middle of a black one of width x height (rounded to the left and top).
rgb_picture on_black(const rgb_picture& p, int width, int height) {
    rgb_picture out;
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<std::size_t>(width) * height * channels, 0);
    const int left = (width - p.width) / 2, top = (height - p.height) / 2;
    const std::size_t row_bytes = static_cast<std::size_t>(p.width) * channels;
    for (int y = 0; y < p.height; ++y)
        std::copy_n(&p.pixels[static_cast<std::size_t>(y) * row_bytes], row_bytes,
                    &out.pixels[(static_cast<std::size_t>(top + y) * width + left) * channels]);
    return out;
}

bool write_rgb(const char* path, const rgb_picture& p, std::string& error) {
    std::FILE* file = std::fopen(path, "wb");
    bool written = file && std::fwrite(p.pixels.data(), 1, p.pixels.size(), file) == p.pixels.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
        error = "write failed";
        std::remove(path);
    }
    return written;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool parse_int(std::string_view text, int low, int high, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9 && argc != 11) {
        std::fprintf(stderr, "usage: scale_picture IN.png LEFT TOP WIDTH HEIGHT OUT_WIDTH OUT_HEIGHT OUT.png|OUT.rgb"
                             " [ON_WIDTH ON_HEIGHT]\n");
        return 2;
    }
    // LEFT TOP WIDTH HEIGHT OUT_WIDTH OUT_HEIGHT, then ON_WIDTH ON_HEIGHT: the black picture it is centred on.
    int numbers[8];
    const int count = argc == 11 ? 8 : 6;
    for (int i = 0; i < count; ++i) {
        const char* text = argv[i < 6 ? 2 + i : 3 + i];
        if (!parse_int(text, i < 2 ? 0 : 1, max_side, numbers[i])) {
            std::fprintf(stderr, "scale_picture: \"%s\" is not a whole number from %d to %d\n", text, i < 2 ? 0 : 1,
                         max_side);
            return 2;
        }
    }
    const auto [left, top, width, height, out_width, out_height, on_width, on_height] = numbers;
    const char* out_path = argv[8];
    if (count == 8 && (on_width < out_width || on_height < out_height)) {
        std::fprintf(stderr, "scale_picture: a %dx%d picture does not fit on %dx%d\n", out_width, out_height, on_width,
                     on_height);
        return 2;
    }
    rgb_picture source;
    std::string error;
    if (!read_png(argv[1], source, error)) {
        std::fprintf(stderr, "scale_picture: cannot read %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (left + width > source.width || top + height > source.height) {
        std::fprintf(stderr, "scale_picture: %dx%d at %d,%d is outside the %dx%d picture %s\n", width, height, left,
                     top, source.width, source.height, argv[1]);
        return 2;
    }
    rgb_picture out = scale_area(source, left, top, width, height, out_width, out_height);
    if (count == 8) out = on_black(out, on_width, on_height);
    const bool written = ends_with(out_path, ".rgb") ? write_rgb(out_path, out, error) : write_png(out_path, out, error);
    if (!written) {
        std::fprintf(stderr, "scale_picture: cannot write %s: %s\n", out_path, error.c_str());
        return 1;
    }
    return 0;
}
