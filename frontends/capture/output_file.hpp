#pragma once
// An output file. A regular file is written under a temporary name beside its
// final one and renamed into place only when complete, so a failed run leaves
// no half-written file. A stream (a FIFO, a character device, standard
// output) is written as it is: there is nothing to rename, and renaming over
// a device would replace it.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "byte_sink.hpp"

namespace loader::capture {

class output_file final : public encoders::byte_sink {
public:
    // Creates the temporary file beside write_path; on failure returns nothing and sets error.
    // Messages name shown_path.
    static std::optional<output_file> create(const std::string& shown_path, const std::string& write_path,
                                             std::string& error);
    static std::optional<output_file> create(const std::string& path, std::string& error) {
        return create(path, path, error);
    }
    // Opens an existing FIFO or character device for writing, without creating or truncating anything.
    static std::optional<output_file> open_stream(const std::string& path, std::string& error);
    // Standard output, through a descriptor of its own.
    static std::optional<output_file> standard_output(std::string& error);

    output_file(output_file&& other) noexcept;
    output_file& operator=(output_file&& other) noexcept;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();

    std::FILE* stream() const { return stream_; }
    const std::string& path() const { return path_; }
    bool is_terminal() const;
    std::uint64_t bytes_written() const { return bytes_written_; }
    bool write(const void* data, std::size_t size) override;
    const std::string& name() const override { return path_; }
    std::string write_failure() const override;
    bool can_seek() const override;
    std::int64_t seek(std::int64_t offset, int whence) override;
    std::int64_t size() override;
    // Flushes and closes, then (for a regular file) renames into place; false (and the temporary
    // removed) on failure. The two steps apart let several outputs finish writing before any is put in place.
    bool commit(std::string& error) { return close(error) && put_in_place(error); }
    bool close(std::string& error);
    bool put_in_place(std::string& error);
    // Closes and removes the temporary.
    void abandon();

private:
    output_file(std::string path, std::string temporary_path, std::string final_path, std::FILE* stream);
    void remove_temporary();
    std::string path_;            // for messages
    std::string temporary_path_;  // empty for a stream
    std::string final_path_;
    std::FILE* stream_ = nullptr;
    std::uint64_t bytes_written_ = 0;
    bool closed_ = false;
    bool write_failed_ = false;
    int first_errno_ = 0;  // what went wrong first, for the message
};

// A name beside path no other run or output uses: PATH.tmp.PID.N.
std::string temporary_name_for(const std::string& path);

// What takes an earlier file's place takes its owner where it can (root can), then its mode; the
// set-user and set-group bits only with the owner, as cp -p has it.
void take_owner_and_mode_of(const struct stat& earlier, int fd);

using encoders::cannot_write_message;

}  // namespace loader::capture
