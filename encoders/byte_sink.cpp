#include "byte_sink.hpp"

#include <cerrno>
#include <cstring>

namespace loader::encoders {

std::int64_t byte_sink::seek(std::int64_t, int) { return -ESPIPE; }
std::int64_t byte_sink::size() { return -ESPIPE; }

bool memory_sink::write(const void* data, std::size_t size) {
    const auto* from = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + size);
    return true;
}

std::string memory_sink::write_failure() const { return cannot_write_message(name_, ENOMEM); }

std::string cannot_write_message(const std::string& path, int error_number) {
    return "cannot write \"" + path + "\": " + std::strerror(error_number);
}

}  // namespace loader::encoders
