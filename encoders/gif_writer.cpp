/*
 * Turns a stream of pictures into the images of one GIF. add_frame holds each new-looking picture
 * in pending_ until timeline_ says how long it stayed; write_image then cuts it down to what
 * differs from written_, the last image queued, and hands it to images_. The GIF is opened late,
 * by the first image or by finish, because its global table needs a palette. Frames have to come
 * in time order, and finish comes last: it writes the pending picture, empties the queue and
 * closes the GIF.
 */
#include "gif_writer.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>

namespace loader::encoders {

namespace {

// giflib takes a count other than length as a failed write, so 0 becomes E_GIF_ERR_WRITE_FAILED,
// which giflib_failed replaces with the sink's own message.
int write_to_output(GifFileType* gif, const GifByteType* data, int length) {
    auto* file = static_cast<byte_sink*>(gif->UserData);
    return file->write(data, static_cast<std::size_t>(length)) ? length : 0;
}

// The highest index no written pixel uses, to stand for "unchanged".
int unused_index(const std::bitset<256>& used) {
    for (int i = 255; i >= 0; --i)
        if (!used[static_cast<std::size_t>(i)]) return i;
    return NO_TRANSPARENT_COLOR;
}

}  // namespace

// Members are set up in the order the class declares them, so size_ has to stay declared above the
// maps and images_, which read it.
gif_writer::gif_writer(byte_sink& file, int scale, std::int64_t end_ns, int encoder_threads)
    : file_(file),
      size_(output_size_at_scale(scale)),
      graphics_maps_(maps_for(screen_width, screen_height, size_)),
      text_maps_(maps_for(text_picture_width, text_picture_height, size_)),
      timeline_(end_ns),
      images_(file, size_, encoder_threads) {}

// finish clears gif_, so this closes a GIF that finish did not get to close. A destructor has no
// way to report the result.
gif_writer::~gif_writer() {
    if (gif_) {
        int ignored = 0;
        EGifCloseFile(gif_, &ignored);
    }
}

// The reference to other_maps_ holds until a call with another unusual size rebuilds it in place.
const scale_maps& gif_writer::maps_of(const picture& p) {
    if (p.width == screen_width && p.height == screen_height) return graphics_maps_;
    if (p.width == text_picture_width && p.height == text_picture_height) return text_maps_;
    if (other_maps_width_ != p.width || other_maps_height_ != p.height) {
        other_maps_ = maps_for(p.width, p.height, size_);
        other_maps_width_ = p.width;
        other_maps_height_ = p.height;
    }
    return other_maps_;
}

// The maps of a are copied because maps_of(b) may overwrite other_maps_ while they are still in
// use.
bool gif_writer::looks_same(const picture& a, const picture& b) {
    if (a.width == b.width && a.height == b.height) return same_colours(a, b);
    // Different sizes (the mode changed): compare what the GIF would show.
    const scale_maps a_maps = maps_of(a);
    return same_colours_scaled(a, a_maps, b, maps_of(b));
}

// Returns false in every case, so a caller can fill error and fail in one return statement.
bool gif_writer::giflib_failed(int error_code, std::string& error) const {
    if (error_code == E_GIF_ERR_WRITE_FAILED) {
        error = file_.write_failure();
    } else {
        const char* text = GifErrorString(error_code);
        error = "cannot write \"" + file_.name() + "\": giflib: " + (text ? text : "unknown error");
    }
    return false;
}

bool gif_writer::open_gif(const std::array<colour_rgb8, 256>& global_colours, std::string& error) {
    int error_code = 0;
    gif_ = EGifOpen(&file_, write_to_output, &error_code);
    // Without a handle the code comes from error_code; once the GIF is open, failures are read
    // from gif_->Error.
    if (!gif_) return giflib_failed(error_code, error);
    EGifSetGifVersion(gif_, true);  // GIF89a: delays, transparency and the loop block need it
    global_colours_ = global_colours;
    ColorMapObject* map = colour_map_of(global_colours_);
    const int status = EGifPutScreenDesc(gif_, size_.width, size_.height, 8, 0, map);
    GifFreeMapObject(map);  // giflib keeps its own copy
    if (status == GIF_ERROR) return giflib_failed(gif_->Error, error);
    // Loop for ever: the NETSCAPE2.0 block right after the global colour table.
    static const GifByteType loop_forever[3] = {1, 0, 0};
    // The 3 data bytes are the sub-block id 1 and a 16-bit repeat count, where 0 means endless.
    // The first failing call stops the chain.
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 3, loop_forever) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR)
        return giflib_failed(gif_->Error, error);
    return true;
}

bool gif_writer::write_image(const picture& p, int delay_cs, std::string& error) {
    const scale_maps& maps = maps_of(p);
    // Which output pixels change, and which source indices they show.
    rectangle area{0, 0, size_.width, size_.height};
    bool use_flags = false;
    std::bitset<256> used;
    if (written_ && written_->width == p.width && written_->height == p.height) {
        const rectangle source_area = changed_rectangle(*written_, p, &changed_flags_);
        // From here area counts output pixels while source_area and changed_flags_ count source
        // pixels.
        area = output_rectangle(source_area, maps);
        use_flags = true;
        // Stores alone, without a branch: which pixels changed is noise to a predictor, and a
        // read-modify-write of one entry would wait on the last. Unchanged pixels mark entry 256.
        std::array<std::uint8_t, 257> shown{};
        for (int y = source_area.top; y < source_area.top + source_area.height; ++y)
            for (int x = source_area.left; x < source_area.left + source_area.width; ++x) {
                const auto i = static_cast<std::size_t>(y * p.width + x);
                // The mask is all ones for a changed pixel and 0 otherwise: a changed pixel of
                // index 7 marks shown[7], an unchanged one shown[256], which the loop below leaves
                // out.
                const unsigned changed_mask = 0u - static_cast<unsigned>(changed_flags_[i] != 0);
                shown[(p.indices[i] & changed_mask) | (256u & ~changed_mask)] = 1;
            }
        for (std::size_t i = 0; i < 256; ++i)
            if (shown[i]) used.set(i);
    } else {
        // The first image, or one after a change of size, covers the whole output, so every index
        // in the picture counts.
        for (std::uint8_t index : p.indices) used.set(index);
    }

    int transparent = NO_TRANSPARENT_COLOR;
    // Also true when the change lies in source pixels the scaling drops: at scale 1 a 640-wide
    // picture shows columns 1, 3, 5 and so on, so a change in column 0 alone alters no output.
    if (area.empty()) {
        // Looks as before (its content was replaced by an equal one): a one-pixel no-op keeps the delay.
        area = {0, 0, 1, 1};
        transparent = 0;
        used.reset();
    } else if (use_flags) {
        transparent = unused_index(used);
        if (transparent == NO_TRANSPARENT_COLOR) {
            use_flags = false;  // every index is in use: write the rectangle as it is
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) used.set(p.indices[static_cast<std::size_t>(y * p.width + x)]);
        }
    }

    // Just the indices in used are compared, so a palette change in entries this image does not
    // show costs no local table. The transparent index is not among them, as its colour is not
    // seen.
    bool needs_local_table = false;
    for (std::size_t i = 0; i < 256; ++i)
        if (used[i] && p.colours[i] != global_colours_[i]) needs_local_table = true;

    gif_image image;
    image.area = area;
    image.delay_cs = delay_cs;
    image.transparent = transparent == NO_TRANSPARENT_COLOR ? -1 : transparent;
    if (needs_local_table) image.local_colours = p.colours;
    image.row_of_line.resize(static_cast<std::size_t>(area.height));
    const auto width = static_cast<std::size_t>(area.width);
    image.rows = images_.spare_rows();
    // There are no more distinct rows than lines in the area or rows in the source, so this
    // reservation spares the resizes below from moving the data.
    image.rows.reserve(width * static_cast<std::size_t>(std::min(area.height, p.height)));
    int built_source_row = -1;
    std::uint32_t rows_built = 0;
    for (int y = area.top; y < area.top + area.height; ++y) {
        const int source_y = maps.source_y[static_cast<std::size_t>(y)];
        if (source_y != built_source_row) {  // rows repeated by the scaling are built once
            built_source_row = source_y;
            image.rows.resize((rows_built + 1) * width);
            // Taken after the resize, which may move the buffer.
            std::uint8_t* row = image.rows.data() + rows_built * width;
            rows_built++;
            const std::uint8_t* source_row = p.indices.data() + static_cast<std::size_t>(source_y * p.width);
            if (use_flags && transparent != NO_TRANSPARENT_COLOR) {
                // Unchanged pixels are transparent: the source row first, in a loop the compiler vectorises.
                const std::uint8_t* changed = changed_flags_.data() + static_cast<std::size_t>(source_y * p.width);
                const auto see_through = static_cast<std::uint8_t>(transparent);
                source_row_.resize(static_cast<std::size_t>(p.width));
                std::uint8_t* shown = source_row_.data();  // locals, or stores would seem to alias the vector
                for (int x = 0; x < p.width; ++x) {
                    // keep is 255 for a changed pixel, which lets its index through, and 0 for an
                    // unchanged one, which gives the transparent index.
                    const auto keep = static_cast<std::uint8_t>(0u - static_cast<unsigned>(changed[x] != 0));
                    shown[x] = static_cast<std::uint8_t>((source_row[x] & keep) | (see_through & ~keep));
                }
                source_row = shown;
            }
            const int* source_x = maps.source_x.data() + area.left;
            for (std::size_t x = 0; x < width; ++x) row[x] = source_row[source_x[x]];
        }
        image.row_of_line[static_cast<std::size_t>(y - area.top)] = rows_built - 1;
    }
    if (!images_.add(std::move(image), error)) return false;
    images_written_++;
    if (needs_local_table) local_tables_written_++;
    // The next image is diffed against this one, so it is recorded once the queue has accepted it.
    written_ = p;
    return true;
}

// With the end far off, differing frames at 0, 10 and 50 ms start at 0, 1 and 5 cs. The second
// comes too soon and takes the first one's place; the third then writes the second's picture with
// a delay of 5 cs, counted from 0.
bool gif_writer::add_frame(const picture& p, std::int64_t time_ns, std::string& error) {
    if (pending_ && looks_same(p, *pending_)) return true;  // unchanged: the pending image lasts longer
    const auto decision = timeline_.next_frame(time_ns);
    if (decision.finished_delay_cs) {
        if (!gif_ && !open_gif(p.colours, error)) return false;
        if (!write_image(*pending_, *decision.finished_delay_cs, error)) return false;
    }
    pending_ = p;  // into the pending picture's memory
    return true;
}

bool gif_writer::finish(bool program_ended, std::string& error) {
    if (!gif_) {
        std::array<colour_rgb8, 256> black{};
        // With no frame at all the GIF still gets its header and loop block, with a black table
        // and no image.
        if (!open_gif(pending_ ? pending_->colours : black, error)) return false;
    }
    if (pending_) {
        const int delay_cs = program_ended ? closing_hold_cs : timeline_.delay_until_end();
        if (!write_image(*pending_, delay_cs, error)) return false;
        pending_.reset();
    }
    // The trailer EGifCloseFile writes has to follow the last image, so the queue is emptied
    // first.
    if (!images_.flush(error)) return false;
    int error_code = 0;
    const int status = EGifCloseFile(gif_, &error_code);
    // Cleared before the status is checked, so the destructor does not close the handle a second
    // time after a failure.
    gif_ = nullptr;
    if (status == GIF_ERROR) return giflib_failed(error_code, error);
    return true;
}

}  // namespace loader::encoders
