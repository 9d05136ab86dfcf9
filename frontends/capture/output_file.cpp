#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace loader::capture {

std::string temporary_name_for(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

void take_owner_and_mode_of(const struct stat& earlier, int fd) {
    mode_t mode = earlier.st_mode & 07777;
    if (::fchown(fd, earlier.st_uid, earlier.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    ::fchmod(fd, mode);
}

namespace {

std::FILE* stream_on(int fd, const std::string& shown_path, std::string& error) {
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        error = cannot_write_message(shown_path, errno);
        ::close(fd);
    }
    return stream;
}

}  // namespace

std::optional<output_file> output_file::create(const std::string& shown_path, const std::string& write_path,
                                               std::string& error) {
    const std::string temporary = temporary_name_for(write_path);
    // 0666 less the umask, as an ordinary new file gets.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = cannot_write_message(shown_path, errno);
        return std::nullopt;
    }
    std::FILE* stream = stream_on(fd, shown_path, error);
    if (!stream) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    return output_file(shown_path, temporary, write_path, stream);
}

std::optional<output_file> output_file::open_stream(const std::string& path, std::string& error) {
    // No O_CREAT: if the device went away since it was checked, nothing takes its place.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = cannot_write_message(path, errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        error = "cannot write \"" + path + "\": no longer a FIFO or a character device";
        ::close(fd);
        return std::nullopt;
    }
    std::FILE* stream = stream_on(fd, path, error);
    if (!stream) return std::nullopt;
    return output_file(path, "", path, stream);
}

std::optional<output_file> output_file::standard_output(std::string& error) {
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        error = cannot_write_message("-", errno);
        return std::nullopt;
    }
    std::FILE* stream = stream_on(fd, "-", error);
    if (!stream) return std::nullopt;
    return output_file("-", "", "-", stream);
}

output_file::output_file(std::string path, std::string temporary_path, std::string final_path, std::FILE* stream)
    : path_(std::move(path)),
      temporary_path_(std::move(temporary_path)),
      final_path_(std::move(final_path)),
      stream_(stream) {}

output_file::output_file(output_file&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_path_(std::exchange(other.temporary_path_, {})),
      final_path_(std::move(other.final_path_)),
      stream_(std::exchange(other.stream_, nullptr)),
      bytes_written_(other.bytes_written_),
      closed_(std::exchange(other.closed_, false)),
      write_failed_(other.write_failed_),
      first_errno_(other.first_errno_) {}

output_file& output_file::operator=(output_file&& other) noexcept {
    if (this != &other) {
        abandon();
        path_ = std::move(other.path_);
        temporary_path_ = std::exchange(other.temporary_path_, {});
        final_path_ = std::move(other.final_path_);
        stream_ = std::exchange(other.stream_, nullptr);
        bytes_written_ = other.bytes_written_;
        closed_ = std::exchange(other.closed_, false);
        write_failed_ = other.write_failed_;
        first_errno_ = other.first_errno_;
    }
    return *this;
}

output_file::~output_file() { abandon(); }

bool output_file::is_terminal() const { return stream_ && ::isatty(::fileno(stream_)) == 1; }

bool output_file::write(const void* data, std::size_t size) {
    if (!stream_ || write_failed_) return false;
    if (size > 0 && std::fwrite(data, 1, size, stream_) != size) {
        write_failed_ = true;
        first_errno_ = errno ? errno : EIO;
    }
    if (!write_failed_) bytes_written_ += size;
    return !write_failed_;
}

std::string output_file::write_failure() const { return cannot_write_message(path_, first_errno_ ? first_errno_ : EIO); }

bool output_file::can_seek() const {
    struct stat st {};
    return stream_ && ::fstat(::fileno(stream_), &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t output_file::seek(std::int64_t offset, int whence) {
    if (!stream_ || ::fseeko(stream_, offset, whence) != 0) return -(errno ? errno : EBADF);
    return ::ftello(stream_);
}

std::int64_t output_file::size() {
    struct stat st {};
    if (!stream_ || std::fflush(stream_) != 0 || ::fstat(::fileno(stream_), &st) != 0) return -(errno ? errno : EBADF);
    return st.st_size;
}

bool output_file::close(std::string& error) {
    if (!stream_) {
        error = "cannot write \"" + path_ + "\": already closed";
        return false;
    }
    // The file it replaces, as it is now: its other names (hard links) keep what it held.
    struct stat earlier {};
    if (!temporary_path_.empty() && ::stat(final_path_.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode))
        take_owner_and_mode_of(earlier, ::fileno(stream_));
    errno = 0;
    if (!write_failed_ && (std::fflush(stream_) != 0 || std::ferror(stream_))) first_errno_ = errno ? errno : EIO;
    if (std::fclose(std::exchange(stream_, nullptr)) != 0 && first_errno_ == 0) first_errno_ = errno ? errno : EIO;
    if (first_errno_ != 0) {
        error = cannot_write_message(path_, first_errno_);
        remove_temporary();
        return false;
    }
    closed_ = true;
    return true;
}

bool output_file::put_in_place(std::string& error) {
    if (!closed_) {
        error = "cannot write \"" + path_ + "\": not complete";
        return false;
    }
    closed_ = false;
    if (temporary_path_.empty()) return true;  // a stream: nothing to rename
    if (std::rename(temporary_path_.c_str(), final_path_.c_str()) != 0) {
        error = cannot_write_message(path_, errno);
        remove_temporary();
        return false;
    }
    temporary_path_.clear();
    return true;
}

void output_file::remove_temporary() {
    if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
}

void output_file::abandon() {
    if (stream_) std::fclose(std::exchange(stream_, nullptr));
    closed_ = false;
    remove_temporary();
}

}  // namespace loader::capture
