#include "output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace loader::capture {

namespace {

// Unique per process and per call, so parallel runs and several outputs never share a name.
std::string temporary_name_for(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

}  // namespace

std::string cannot_write_message(const std::string& path, int error_number) {
    return "cannot write \"" + path + "\": " + std::strerror(error_number);
}

std::optional<output_file> output_file::create(const std::string& path, std::string& error) {
    const std::string temporary = temporary_name_for(path);
    // 0666 less the umask, as an ordinary new file gets.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = cannot_write_message(path, errno);
        return std::nullopt;
    }
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        error = cannot_write_message(path, errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    return output_file(path, temporary, stream);
}

output_file::output_file(std::string path, std::string temporary_path, std::FILE* stream)
    : path_(std::move(path)), temporary_path_(std::move(temporary_path)), stream_(stream) {}

output_file::output_file(output_file&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_path_(std::move(other.temporary_path_)),
      stream_(std::exchange(other.stream_, nullptr)),
      write_failed_(other.write_failed_),
      first_errno_(other.first_errno_) {}

output_file& output_file::operator=(output_file&& other) noexcept {
    if (this != &other) {
        abandon();
        path_ = std::move(other.path_);
        temporary_path_ = std::move(other.temporary_path_);
        stream_ = std::exchange(other.stream_, nullptr);
        write_failed_ = other.write_failed_;
        first_errno_ = other.first_errno_;
    }
    return *this;
}

output_file::~output_file() { abandon(); }

bool output_file::write(const void* data, std::size_t size) {
    if (!stream_ || write_failed_) return false;
    if (size > 0 && std::fwrite(data, 1, size, stream_) != size) {
        write_failed_ = true;
        first_errno_ = errno ? errno : EIO;
    }
    return !write_failed_;
}

bool output_file::commit(std::string& error) {
    if (!stream_) {
        error = "cannot write \"" + path_ + "\": already closed";
        return false;
    }
    errno = 0;
    if (!write_failed_ && (std::fflush(stream_) != 0 || std::ferror(stream_))) first_errno_ = errno ? errno : EIO;
    if (std::fclose(std::exchange(stream_, nullptr)) != 0 && first_errno_ == 0) first_errno_ = errno ? errno : EIO;
    if (first_errno_ != 0) {
        error = cannot_write_message(path_, first_errno_);
        ::unlink(temporary_path_.c_str());
        return false;
    }
    if (std::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
        error = cannot_write_message(path_, errno);
        ::unlink(temporary_path_.c_str());
        return false;
    }
    return true;
}

void output_file::abandon() {
    if (!stream_) return;
    std::fclose(std::exchange(stream_, nullptr));
    ::unlink(temporary_path_.c_str());
}

}  // namespace loader::capture
