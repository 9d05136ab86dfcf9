#include "png_frame_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "output_file.hpp"
#include "png_encoder.hpp"
#include "output_targets.hpp"

namespace loader::capture {

using encoders::cannot_write_message;

namespace {

namespace fs = std::filesystem;

// What an earlier run left, once swapped out: its frames, then the directory if nothing else is in it.
void remove_earlier_frames(const std::string& directory) {
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        if (is_frame_file_name(it->path().filename().string())) ::unlink(it->path().c_str());
    ::rmdir(directory.c_str());
}

}  // namespace

std::string png_frame_name(long long number) {
    char name[40];
    std::snprintf(name, sizeof name, "frame-%06lld.png", number);
    return name;
}

bool png_frame_directory::open(const std::string& shown_path, const std::string& directory, bool exists,
                               std::string& error) {
    shown_path_ = shown_path;
    directory_ = directory;
    exists_ = exists;
    std::vector<std::string> missing;
    for (fs::path p = fs::path(directory).parent_path(); !p.empty() && ::access(p.c_str(), F_OK) != 0;
         p = p.parent_path()) {
        missing.push_back(p.string());
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0) {
            error = cannot_write_message(shown_path, errno);
            abandon();
            return false;
        }
        made_parents_.insert(made_parents_.begin(), *it);
    }
    const std::string temporary = temporary_name_for(directory);
    if (::mkdir(temporary.c_str(), 0777) != 0) {
        error = cannot_write_message(shown_path, errno);
        abandon();
        return false;
    }
    temporary_ = temporary;
    struct stat earlier {};
    // The new directory takes the place of the earlier one, so it takes its permissions too.
    if (exists && ::stat(directory.c_str(), &earlier) == 0) ::chmod(temporary.c_str(), earlier.st_mode & 07777);
    return true;
}

bool png_frame_directory::write_frame(long long number, const picture& p, std::string& error) {
    const std::string name = png_frame_name(number);
    const std::string shown = (fs::path(shown_path_) / name).string();
    // A frame is a few kilobytes: made whole in memory, then written in one go.
    encoded_.bytes.clear();
    if (!write_indexed_png(encoded_, p, error)) return false;
    const std::string path = temporary_ + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = cannot_write_message(shown, errno);
        return false;
    }
    const std::uint8_t* next = encoded_.bytes.data();
    std::size_t left = encoded_.bytes.size();
    while (left > 0) {
        const ssize_t wrote = ::write(fd, next, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error = cannot_write_message(shown, wrote < 0 ? errno : EIO);
            ::close(fd);
            return false;
        }
        next += wrote;
        left -= static_cast<std::size_t>(wrote);
        bytes_written_ += static_cast<std::uint64_t>(wrote);
    }
    if (::close(fd) != 0) {
        error = cannot_write_message(shown, errno);
        return false;
    }
    return true;
}

bool png_frame_directory::commit(std::string& error) {
    if (temporary_.empty()) {
        error = "cannot write \"" + shown_path_ + "\": already closed";
        return false;
    }
    if (!exists_) {
        if (std::rename(temporary_.c_str(), directory_.c_str()) != 0) {
            error = cannot_write_message(shown_path_, errno);
            abandon();
            return false;
        }
        temporary_.clear();
        made_parents_.clear();
        return true;
    }
    // Swapped in one step where the file system can; else the earlier directory steps aside first.
    std::string earlier = temporary_;
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, directory_.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            error = cannot_write_message(shown_path_, errno);
            abandon();
            return false;
        }
        earlier = temporary_name_for(directory_);
        if (std::rename(directory_.c_str(), earlier.c_str()) != 0) {
            error = cannot_write_message(shown_path_, errno);
            abandon();
            return false;
        }
        if (std::rename(temporary_.c_str(), directory_.c_str()) != 0) {
            error = cannot_write_message(shown_path_, errno);
            std::rename(earlier.c_str(), directory_.c_str());
            abandon();
            return false;
        }
    }
    temporary_.clear();
    remove_earlier_frames(earlier);
    return true;
}

void png_frame_directory::abandon() {
    std::error_code ec;
    if (!temporary_.empty()) fs::remove_all(temporary_, ec);  // made by this run, holding only its frames
    temporary_.clear();
    for (const std::string& made : made_parents_) ::rmdir(made.c_str());  // only while empty
    made_parents_.clear();
}

}  // namespace loader::capture
