#pragma once
// Where an encoder's bytes go: a file, a stream or memory. The encoders know
// nothing else of where they write, so their messages name the sink alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace loader::encoders {

class byte_sink {
public:
    // False once a write failed; every later one fails too.
    virtual bool write(const void* data, std::size_t size) = 0;
    // The sink as messages name it: a path, or "-" for standard output.
    virtual const std::string& name() const = 0;
    // One line saying why writing failed: "cannot write \"a.gif\": No space left on device".
    virtual std::string write_failure() const = 0;
    // Regular files can go back, so a container can fill in sizes; streams cannot.
    virtual bool can_seek() const { return false; }
    // As fseeko: the new position, or a negative errno.
    virtual std::int64_t seek(std::int64_t offset, int whence);
    // The bytes the sink holds, or a negative errno.
    virtual std::int64_t size();

protected:
    ~byte_sink() = default;
};

// Bytes kept in memory: for a picture written whole elsewhere, and for tests.
class memory_sink final : public byte_sink {
public:
    explicit memory_sink(std::string name = "memory") : name_(std::move(name)) {}
    bool write(const void* data, std::size_t size) override;
    const std::string& name() const override { return name_; }
    std::string write_failure() const override;
    std::vector<std::uint8_t> bytes;

private:
    std::string name_;
};

// "cannot write \"PATH\": reason" with the errno text.
std::string cannot_write_message(const std::string& path, int error_number);

}  // namespace loader::encoders
