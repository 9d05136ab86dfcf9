/*
 * Drives the capture program through capture_main inside the test process and reads back what it
 * left on disk. A test builds paths with a scratch_directory, passes them to run_tool, then checks
 * the files with file_bytes or decode_gif. The decoded canvases and scaled_colours both hold one
 * packed RGB value per output pixel, so a test can compare them with ==. Nothing here asserts: a
 * GIF that fails to decode comes back without size or images, for the caller to notice.
 */
#pragma once
// Shared pieces of the capture tests: running the tool in-process, scratch
// directories, reading files back and decoding GIFs with giflib.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "capture_run.hpp"
#include "golden_frames.hpp"
#include "picture.hpp"

namespace loader::capture::testing {

using namespace loader::encoders;

struct tool_run {
    int exit_status = -1;
    std::string out, err;
};

inline tool_run run_tool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    tool_run run;
    capture_environment environment;
#ifdef LOADER_VIDEO_MODULE
    environment.video_module_path = LOADER_VIDEO_MODULE;  // the tests are not beside it
#endif
    run.exit_status = capture_main(args, out, err, environment);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// A fresh empty directory for one test, removed again at the end of it.
class scratch_directory {
public:
    explicit scratch_directory(const std::string& name) {
        // The process id keeps test processes running at the same time apart. Within one process
        // the name must differ between live objects, or the second would wipe the first one's
        // files.
        path_ = std::filesystem::path(::testing::TempDir()) /
                ("loader-capture-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~scratch_directory() {
        std::error_code ec;
        // The overload with an error code, because an exception leaving a destructor would end the
        // whole test process.
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(path_))
            names.push_back(e.path().lexically_relative(path_).string());  // a link by its own name
        // Directory iteration has no fixed order; sorting lets tests compare against a written-out
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    read_whole_file(path, bytes, error);
    return bytes;
}

// A GIF as a browser shows it: each image composed onto the canvas left by the ones before.
struct decoded_gif {
    std::string version;  // "GIF89a"
    int width = 0, height = 0;
    bool loops_forever = false;
    // This and the next two vectors get one entry per image, so index k means the same image in
    // each.
    std::vector<int> delays_cs;
    std::vector<rectangle> areas;
    std::vector<bool> has_local_table;
    std::vector<std::vector<colour_rgb8>> canvases;  // after each image, when asked for
};

inline decoded_gif decode_gif(const std::string& path, bool keep_canvases) {
    decoded_gif result;
    const auto bytes = file_bytes(path);
    // Taken from the raw bytes before giflib opens the file, so it is set even if decoding then
    // fails.
    if (bytes.size() >= 6) result.version.assign(bytes.begin(), bytes.begin() + 6);
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return result;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return result;
    }
    result.width = gif->SWidth;
    result.height = gif->SHeight;
    std::vector<colour_rgb8> canvas(static_cast<std::size_t>(gif->SWidth * gif->SHeight), 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // The loop count takes two blocks in a row: the application name, then 1 and a 16-bit
        // count, low byte first. Bytes 1, 0, 0 mean forever; 1, 5, 0 would leave the flag false.
        for (int b = 0; b + 1 < image.ExtensionBlockCount; ++b) {
            const ExtensionBlock& block = image.ExtensionBlocks[b];
            const ExtensionBlock& next = image.ExtensionBlocks[b + 1];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::string(reinterpret_cast<const char*>(block.Bytes), 11) == "NETSCAPE2.0" &&
                next.Function == CONTINUE_EXT_FUNC_CODE && next.ByteCount == 3 && next.Bytes[0] == 1 &&
                next.Bytes[1] == 0 && next.Bytes[2] == 0)
                result.loops_forever = true;
        }
        GraphicsControlBlock control{};
        // An image without a graphics control block leaves control untouched, and a zeroed field
        // would then make index 0 transparent.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        result.delays_cs.push_back(control.DelayTime);
        const GifImageDesc& desc = image.ImageDesc;
        result.areas.push_back({desc.Left, desc.Top, desc.Width, desc.Height});
        result.has_local_table.push_back(desc.ColorMap != nullptr);
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        for (int y = 0; y < desc.Height; ++y)
            for (int x = 0; x < desc.Width; ++x) {
                const int index = image.RasterBits[y * desc.Width + x];
                // A transparent pixel keeps the colour that earlier images left there.
                if (index == control.TransparentColor) continue;
                const GifColorType c = map->Colors[index];
                // The raster is as wide as the image, the canvas as wide as the screen: with an
                // image 4 wide at left 200, top 120 on a 640-wide screen, x 1, y 2 reads raster
                // entry 9 and writes canvas entry 122 * 640 + 201 = 78281.
                canvas[static_cast<std::size_t>((desc.Top + y) * gif->SWidth + desc.Left + x)] =
                    (colour_rgb8{c.Red} << 16) | (colour_rgb8{c.Green} << 8) | c.Blue;
            }
        if (keep_canvases) result.canvases.push_back(canvas);
    }
    DGifCloseFile(gif, &error);
    return result;
}

// The colours a picture shows at the GIF's size.
inline std::vector<colour_rgb8> scaled_colours(const picture& p, output_size size) {
    // Uses the program's own scaling, so a comparison with a canvas tests what the GIF carries,
    // not the scaling itself.
    const scale_maps maps = maps_for(p.width, p.height, size);
    std::vector<colour_rgb8> out;
    for (const std::uint8_t index : scale_indices(p, maps)) out.push_back(p.colours[index]);
    return out;
}

}  // namespace loader::capture::testing
