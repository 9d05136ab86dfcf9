#include "gif_image_queue.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

namespace loader::encoders {

namespace {

constexpr int max_encoder_threads = 4;

// giflib writes through this unbuffered, a few bytes at a time.
int append_to_memory(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        return 0;  // giflib reports a failed write
    }
    return length;
}

}  // namespace

ColorMapObject* colour_map_of(const std::array<colour_rgb8, 256>& colours) {
    GifColorType entries[256];
    for (int i = 0; i < 256; ++i) {
        const colour_rgb8 c = colours[static_cast<std::size_t>(i)];
        entries[i] = {static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                      static_cast<GifByteType>(c)};
    }
    return GifMakeMapObject(256, entries);
}

int default_gif_encoder_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores <= 1) return 0;  // a worker would only take turns with the capture itself
    return std::min(static_cast<int>(cores), max_encoder_threads);
}

gif_image_queue::memory_encoder::~memory_encoder() { close(); }

void gif_image_queue::memory_encoder::close() {
    if (!gif_) return;
    std::vector<std::uint8_t> trailer;
    gif_->UserData = &trailer;
    int ignored = 0;
    EGifCloseFile(gif_, &ignored);
    gif_ = nullptr;
}

int gif_image_queue::memory_encoder::open(std::vector<std::uint8_t>& out) {
    int error_code = 0;
    gif_ = EGifOpen(&out, append_to_memory, &error_code);
    if (!gif_) return error_code ? error_code : E_GIF_ERR_NOT_ENOUGH_MEM;
    // A 256-entry global table like the real file's, so the LZW code size is the same 8 bits.
    ColorMapObject* map = colour_map_of({});
    const int status = map ? EGifPutScreenDesc(gif_, size_.width, size_.height, 8, 0, map) : GIF_ERROR;
    const int screen_error = map ? gif_->Error : E_GIF_ERR_NOT_ENOUGH_MEM;
    if (map) GifFreeMapObject(map);
    if (status == GIF_ERROR) {
        close();
        return screen_error;
    }
    return 0;
}

int gif_image_queue::memory_encoder::encode(gif_image& image, std::vector<std::uint8_t>& out) {
    out.clear();
    if (!gif_) {
        if (const int error_code = open(out)) return error_code;
        out.clear();  // the header and screen descriptor: the real file has its own
    }
    gif_->UserData = &out;
    const auto failed = [this] {
        const int error_code = gif_->Error ? gif_->Error : E_GIF_ERR_WRITE_FAILED;
        close();  // a fresh stream for the next image
        return error_code;
    };

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = image.delay_cs;
    control.TransparentColor = image.transparent < 0 ? NO_TRANSPARENT_COLOR : image.transparent;
    GifByteType control_bytes[4];
    const std::size_t control_length = EGifGCBToExtension(&control, control_bytes);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(control_length), control_bytes) == GIF_ERROR)
        return failed();

    ColorMapObject* local = image.local_colours ? colour_map_of(*image.local_colours) : nullptr;
    if (image.local_colours && !local) {
        close();
        return E_GIF_ERR_NOT_ENOUGH_MEM;
    }
    if (!local && gif_->Image.ColorMap) {
        // giflib 5.2 forgets the last image's local table without freeing it when this one has none.
        GifFreeMapObject(gif_->Image.ColorMap);
        gif_->Image.ColorMap = nullptr;
    }
    const rectangle& area = image.area;
    const int status = EGifPutImageDesc(gif_, area.left, area.top, area.width, area.height, false, local);
    if (local) GifFreeMapObject(local);
    if (status == GIF_ERROR) return failed();

    const auto width = static_cast<std::size_t>(area.width);
    for (const std::uint32_t row : image.row_of_line)
        if (EGifPutLine(gif_, image.rows.data() + row * width, area.width) == GIF_ERROR) return failed();
    return 0;
}

gif_image_queue::gif_image_queue(byte_sink& file, output_size size, int worker_threads)
    : file_(file), size_(size), in_place_(size) {
    try {
        for (int i = 0; i < worker_threads; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No more threads to be had: those started do the work, or none and it is done in place.
    }
    // Images differ in size many times over (a whole flash against one glyph), so the writer needs room to
    // run ahead of a slow one: at two a worker it waited, and a minute of EFHC took 1.6 times as long.
    max_in_flight_ = 6 * workers_.size();
}

gif_image_queue::~gif_image_queue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        to_encode_.clear();
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void gif_image_queue::work() {
    memory_encoder encoder(size_);
    for (;;) {
        pending_image* pending = nullptr;
        {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [this] { return stopping_ || !to_encode_.empty(); });
            if (stopping_) return;
            pending = to_encode_.front();
            to_encode_.pop_front();
        }
        // The writing thread leaves the image alone until it is done.
        const int error_code = encoder.encode(pending->image, pending->bytes);
        {
            std::lock_guard lock(mutex_);
            pending->error_code = error_code;
            pending->done = true;
        }
        image_done_.notify_one();  // only the writing thread waits
    }
}

bool gif_image_queue::write_bytes(const std::vector<std::uint8_t>& bytes, int error_code, std::string& error) {
    if (error_code) {
        const char* text = GifErrorString(error_code);
        error = "cannot write \"" + file_.name() + "\": giflib: " + (text ? text : "unknown error");
        return false;
    }
    errno = 0;
    if (!file_.write(bytes.data(), bytes.size())) {
        error = file_.write_failure();
        return false;
    }
    return true;
}

bool gif_image_queue::write_oldest(std::string& error) {
    pending_image& oldest = *in_order_.front();
    {
        std::unique_lock lock(mutex_);
        image_done_.wait(lock, [&oldest] { return oldest.done; });
    }
    const bool written = write_bytes(oldest.bytes, oldest.error_code, error);
    spare_rows_.push_back(std::move(oldest.image.rows));
    spare_bytes_.push_back(std::move(oldest.bytes));
    in_order_.pop_front();
    return written;
}

std::vector<std::uint8_t> gif_image_queue::spare_rows() {
    if (spare_rows_.empty()) return {};
    std::vector<std::uint8_t> rows = std::move(spare_rows_.back());
    spare_rows_.pop_back();
    rows.clear();
    return rows;
}

bool gif_image_queue::add(gif_image image, std::string& error) {
    if (workers_.empty()) {
        const bool written = write_bytes(in_place_bytes_, in_place_.encode(image, in_place_bytes_), error);
        spare_rows_.assign(1, std::move(image.rows));
        return written;
    }
    auto pending = std::make_unique<pending_image>();
    pending->image = std::move(image);
    if (!spare_bytes_.empty()) {
        pending->bytes = std::move(spare_bytes_.back());
        spare_bytes_.pop_back();
    }
    {
        std::lock_guard lock(mutex_);
        to_encode_.push_back(pending.get());
    }
    work_ready_.notify_one();
    in_order_.push_back(std::move(pending));
    while (in_order_.size() > max_in_flight_)
        if (!write_oldest(error)) return false;
    return true;
}

bool gif_image_queue::flush(std::string& error) {
    while (!in_order_.empty())
        if (!write_oldest(error)) return false;
    return true;
}

}  // namespace loader::encoders
