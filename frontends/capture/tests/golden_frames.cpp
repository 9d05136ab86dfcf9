/*
 * Packs a run's raw records into one zlib stream and unpacks them again, and lists the golden runs
 * with their file names. Encoder and decoder both keep the last payload of each mode and must see
 * the records in the same order from the first, since a record is rebuilt from the one before it
 * of its mode. Encoding calls add_record for each record and then finish once; decoding calls open
 * and then next_record until it returns false.
 */
#include "golden_frames.hpp"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "frame_records.hpp"

namespace loader::capture {

using namespace loader::encoders;

namespace {

// Zero stands for an unknown mode. next_record rejects it before it reaches previous_payloads::of,
// which takes every mode but graphics as text.
std::size_t payload_bytes_for_mode(std::uint8_t mode) {
    if (mode == static_cast<std::uint8_t>(video_mode::graphics)) return raw_graphics_payload_bytes;
    if (mode == static_cast<std::uint8_t>(video_mode::text)) return raw_text_payload_bytes;
    return 0;
}

// The payload before, for each of the two modes.
struct previous_payloads {
    std::vector<std::uint8_t> graphics = std::vector<std::uint8_t>(raw_graphics_payload_bytes, 0);
    std::vector<std::uint8_t> text = std::vector<std::uint8_t>(raw_text_payload_bytes, 0);
    std::vector<std::uint8_t>& of(std::uint8_t mode) {
        return mode == static_cast<std::uint8_t>(video_mode::graphics) ? graphics : text;
    }
};

}  // namespace

struct golden_frames_encoder::state {
    // zlib's internal state points back at this z_stream, so it must keep its address between
    // calls; the heap-held state sees to that.
    z_stream zs{};
    previous_payloads previous;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> delta;

    void deflate_bytes(const std::uint8_t* data, std::size_t size, int flush) {
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = static_cast<uInt>(size);
        std::uint8_t chunk[1 << 16];
        // A chunk filled to its last byte may leave output waiting inside zlib, so the loop calls
        // again until a chunk has room left.
        do {
            zs.next_out = chunk;
            zs.avail_out = sizeof chunk;
            deflate(&zs, flush);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
        } while (zs.avail_out == 0);
    }
};

golden_frames_encoder::golden_frames_encoder() : state_(std::make_unique<state>()) {
    deflateInit(&state_->zs, Z_BEST_COMPRESSION);
    state_->out.assign(std::begin(golden_frames_magic), std::end(golden_frames_magic));
}

golden_frames_encoder::~golden_frames_encoder() { deflateEnd(&state_->zs); }

void golden_frames_encoder::add_record(const std::vector<std::uint8_t>& raw_record) {
    const std::uint8_t mode = raw_record[8];
    std::vector<std::uint8_t>& previous = state_->previous.of(mode);
    state_->delta.assign(raw_record.begin(), raw_record.end());
    for (std::size_t i = 0; i < previous.size(); ++i) {
        state_->delta[raw_header_bytes + i] ^= previous[i];
        // The raw byte is kept, not the delta: a 7 after a 5 is stored as 7 ^ 5 = 2, and the
        // decoder gets back 2 ^ 5 = 7.
        previous[i] = raw_record[raw_header_bytes + i];
    }
    state_->deflate_bytes(state_->delta.data(), state_->delta.size(), Z_NO_FLUSH);
}

std::vector<std::uint8_t> golden_frames_encoder::finish() {
    // Z_FINISH writes out what zlib still holds and closes the stream. The buffer is then moved
    // away, so no record may be added afterwards.
    state_->deflate_bytes(nullptr, 0, Z_FINISH);
    return std::move(state_->out);
}

struct golden_frames_decoder::state {
    z_stream zs{};
    bool open = false;
    bool ended = false;
    std::vector<std::uint8_t> file;
    previous_payloads previous;

    // Exactly size bytes more of the stream; false when it ends first.
    bool inflate_bytes(std::uint8_t* into, std::size_t size, std::string& error) {
        zs.next_out = into;
        zs.avail_out = static_cast<uInt>(size);
        while (zs.avail_out > 0) {
            // The end may be reported together with the last bytes wanted, which still counts as
            // success; only a request left short fails here, with error untouched.
            if (ended) return false;
            const int status = inflate(&zs, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                ended = true;
            } else if (status != Z_OK) {
                error = "damaged golden frames stream";
                return false;
            }
        }
        return true;
    }
};

golden_frames_decoder::golden_frames_decoder() : state_(std::make_unique<state>()) {}

golden_frames_decoder::~golden_frames_decoder() {
    if (state_->open) inflateEnd(&state_->zs);
}

bool golden_frames_decoder::open(const std::vector<std::uint8_t>& file, std::string& error) {
    if (file.size() < sizeof golden_frames_magic ||
        std::memcmp(file.data(), golden_frames_magic, sizeof golden_frames_magic) != 0) {
        error = "not a golden frames file";
        return false;
    }
    // next_in points into this copy during every later next_record call, so it must stay unchanged
    // while decoding goes on.
    state_->file = file;
    state_->zs.next_in = state_->file.data() + sizeof golden_frames_magic;
    state_->zs.avail_in = static_cast<uInt>(state_->file.size() - sizeof golden_frames_magic);
    state_->open = inflateInit(&state_->zs) == Z_OK;
    if (!state_->open) error = "zlib failed to start";
    return state_->open;
}

// error is not cleared here, so callers pass it in empty; false with error still empty then means
// the ordinary end of the stream.
bool golden_frames_decoder::next_record(std::vector<std::uint8_t>& record, std::string& error) {
    record.assign(raw_header_bytes, 0);
    if (!state_->inflate_bytes(record.data(), raw_header_bytes, error)) return false;
    const std::uint8_t mode = record[8];
    const std::size_t payload = payload_bytes_for_mode(mode);
    if (payload == 0) {
        error = "golden frames record with unknown mode";
        return false;
    }
    record.resize(raw_header_bytes + payload);
    if (!state_->inflate_bytes(record.data() + raw_header_bytes, payload, error)) {
        if (error.empty()) error = "golden frames stream ends inside a record";
        return false;
    }
    std::vector<std::uint8_t>& previous = state_->previous.of(mode);
    for (std::size_t i = 0; i < payload; ++i) {
        record[raw_header_bytes + i] ^= previous[i];
        previous[i] = record[raw_header_bytes + i];
    }
    return true;
}

const std::vector<golden_case>& golden_cases() {
    static const std::vector<golden_case> cases = {
        {"efhc-seed1-space8", {"EFHC", "--seed", "1", "--keys", "space@8"}},
        {"efhc2-seed7-space6", {"EFHC2", "--seed", "7", "--keys", "space@6"}},
        {"efhc-seed1-modifiers-in-pause", {"EFHC", "--seed", "1", "--keys", "shift@3.7,ctrl-break@4.0,space@6"}},
    };
    return cases;
}

std::string golden_hash_log_name(const golden_case& c) { return std::string(c.name) + ".hashlog"; }
std::string golden_frames_name(const golden_case& c) { return std::string(c.name) + ".frames"; }

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    // Binary mode keeps the bytes as they are on platforms that translate line endings.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace loader::capture
