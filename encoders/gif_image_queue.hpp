#pragma once
// The GIF's images, encoded by giflib on a few worker threads and written
// strictly in the order they were given.
//
// An image's bytes (its Graphic Control Extension, descriptor, local colour
// table and LZW data) depend on nothing before it, so each is encoded apart
// into memory, by a giflib encoder of the worker's own, with the same calls
// and so the same bytes as one encoder writing the whole file. Six images a
// worker at most are in flight, so memory stays small. With no worker threads each
// image is encoded and written where it is given.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "byte_sink.hpp"
#include "picture.hpp"

struct ColorMapObject;
struct GifFileType;

namespace loader::encoders {

struct gif_image {
    rectangle area;
    int delay_cs = 0;
    int transparent = -1;  // the index that leaves a pixel as it was; -1 for none
    std::optional<std::array<colour_rgb8, 256>> local_colours;
    // Lines repeated by the scaling are stored once: distinct rows of area.width pixels, and
    // for each of the area.height lines the row it shows.
    std::vector<std::uint8_t> rows;
    std::vector<std::uint32_t> row_of_line;
};

// giflib's 256-entry colour map of the colours; the caller frees it with GifFreeMapObject.
ColorMapObject* colour_map_of(const std::array<colour_rgb8, 256>& colours);

// Worker threads for the GIF's images on this machine: up to 4, none on a single core.
int default_gif_encoder_threads();

class gif_image_queue {
public:
    // size: the GIF's screen, as its own encoder declares it.
    gif_image_queue(byte_sink& file, output_size size, int worker_threads);
    // Stops the workers; images not yet written are dropped.
    ~gif_image_queue();
    gif_image_queue(const gif_image_queue&) = delete;
    gif_image_queue& operator=(const gif_image_queue&) = delete;

    // Encodes the image, or hands it to a worker, and writes what is due; false and error set if
    // this or an earlier image could not be encoded or written.
    bool add(gif_image image, std::string& error);
    // Writes every image given so far.
    bool flush(std::string& error);
    // An empty buffer for an image's rows, one written before if there is one: fresh memory for
    // every image costs more than the copy into it.
    std::vector<std::uint8_t> spare_rows();
    int worker_threads() const { return static_cast<int>(workers_.size()); }

    // Encodes into memory through a GIF stream of its own whose opening bytes are dropped.
    class memory_encoder {
    public:
        explicit memory_encoder(output_size size) : size_(size) {}
        ~memory_encoder();
        memory_encoder(const memory_encoder&) = delete;
        memory_encoder& operator=(const memory_encoder&) = delete;
        // The image's bytes into out; 0, or giflib's error code.
        int encode(gif_image& image, std::vector<std::uint8_t>& out);

    private:
        int open(std::vector<std::uint8_t>& out);
        void close();
        output_size size_;
        GifFileType* gif_ = nullptr;
    };

private:
    struct pending_image {
        gif_image image;
        std::vector<std::uint8_t> bytes;
        int error_code = 0;
        bool done = false;
    };

    void work();
    bool write_oldest(std::string& error);
    bool write_bytes(const std::vector<std::uint8_t>& bytes, int error_code, std::string& error);

    byte_sink& file_;
    output_size size_;
    memory_encoder in_place_;
    std::vector<std::uint8_t> in_place_bytes_;
    std::size_t max_in_flight_ = 0;
    std::deque<std::unique_ptr<pending_image>> in_order_;  // the writing thread's own, as are these
    std::vector<std::vector<std::uint8_t>> spare_rows_, spare_bytes_;

    // Guards what follows and each pending image's error_code and done. From being queued until done
    // an image and its bytes are its worker's alone.
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable image_done_;
    std::deque<pending_image*> to_encode_;
    bool stopping_ = false;

    std::vector<std::thread> workers_;
};

}  // namespace loader::encoders
