#pragma once
// An output written under a temporary name beside its final one and renamed
// into place only when complete, so a failed run leaves no half-written file.
#include <cstdio>
#include <optional>
#include <string>

namespace loader::capture {

class output_file {
public:
    // Creates the temporary file; on failure returns nothing and sets error.
    static std::optional<output_file> create(const std::string& path, std::string& error);

    output_file(output_file&& other) noexcept;
    output_file& operator=(output_file&& other) noexcept;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();

    std::FILE* stream() const { return stream_; }
    const std::string& path() const { return path_; }
    bool write(const void* data, std::size_t size);
    // Flushes, closes and renames into place; false (and the temporary removed) on failure.
    bool commit(std::string& error);
    // Closes and removes the temporary.
    void abandon();

private:
    output_file(std::string path, std::string temporary_path, std::FILE* stream);
    std::string path_;
    std::string temporary_path_;
    std::FILE* stream_ = nullptr;
    bool write_failed_ = false;
    int first_errno_ = 0;  // what went wrong first, for the message
};

// "cannot write PATH: reason" with the errno text.
std::string cannot_write_message(const std::string& path, int error_number);

}  // namespace loader::capture
