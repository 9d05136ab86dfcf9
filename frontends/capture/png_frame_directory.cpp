#include "png_frame_directory.hpp"

#include <dirent.h>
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

// The names in a directory, read through a descriptor of its own.
std::vector<std::string> names_in(int directory_fd) {
    std::vector<std::string> names;
    const int fd = ::openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

// Moves name from one directory into the other, never over anything there; 0 or the errno.
int move_without_replacing(int from_fd, int to_fd, const std::string& name) {
    if (::renameat2(from_fd, name.c_str(), to_fd, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st {};
    if (::fstatat(to_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(from_fd, name.c_str(), to_fd, name.c_str()) == 0 ? 0 : errno;
}

struct descriptor {
    int fd;
    explicit descriptor(const std::string& directory) : fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    descriptor(const descriptor&) = delete;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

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
    earlier_frames_.clear();
    std::error_code ec;
    if (exists)
        for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
            struct stat st {};
            const std::string name = it->path().filename().string();
            if (is_frame_file_name(name) && ::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                earlier_frames_[name] = identity_of(st);
        }
    return true;
}

png_frame_directory::file_identity png_frame_directory::identity_of(const struct stat& st) {
    return {st.st_dev, st.st_ino, std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec};
}

bool png_frame_directory::is_earlier_frame(const std::string& name, const struct stat& st) const {
    const auto found = earlier_frames_.find(name);
    return found != earlier_frames_.end() && S_ISREG(st.st_mode) && found->second == identity_of(st);
}

// What is in the earlier directory but the earlier run's frames goes into the new one; false at the
// first that cannot, put_back naming what went.
bool png_frame_directory::put_back_what_was_added(int earlier_fd, int directory_fd, std::vector<std::string>& put_back,
                                                  std::string& error) const {
    for (const std::string& name : names_in(earlier_fd)) {
        struct stat st {};
        if (::fstatat(earlier_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || is_earlier_frame(name, st)) continue;
        const int failed = move_without_replacing(earlier_fd, directory_fd, name);
        if (failed == ENOENT) continue;  // gone again meanwhile
        if (failed == EEXIST) {
            error = "cannot replace \"" + shown_path_ + "\": \"" + name +
                    "\" was put in it during the run, and this run wrote one of that name";
            return false;
        }
        if (failed != 0) {
            error = cannot_write_message((fs::path(shown_path_) / name).string(), failed);
            return false;
        }
        put_back.push_back(name);
    }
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
    // The new directory takes the earlier one's place, so it takes its owner and permissions too.
    struct stat earlier_st {};
    if (::stat(directory_.c_str(), &earlier_st) == 0) {
        const descriptor made(temporary_);
        if (made.fd >= 0) take_owner_and_mode_of(earlier_st, made.fd);
    }
    // Swapped in one step where the file system can; else the earlier directory steps aside first.
    std::string earlier = temporary_;
    const bool exchanged =
        ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, directory_.c_str(), RENAME_EXCHANGE) == 0;
    if (!exchanged) {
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
    // What came into the earlier directory during the run goes back, or the earlier one does.
    const descriptor earlier_fd(earlier), directory_fd(directory_);
    std::vector<std::string> put_back;
    if (earlier_fd.fd < 0 || directory_fd.fd < 0 ||
        !put_back_what_was_added(earlier_fd.fd, directory_fd.fd, put_back, error)) {
        if (error.empty()) error = cannot_write_message(shown_path_, errno);
        for (const std::string& name : put_back) ::renameat(directory_fd.fd, name.c_str(), earlier_fd.fd, name.c_str());
        if (exchanged) {
            if (::renameat2(AT_FDCWD, earlier.c_str(), AT_FDCWD, directory_.c_str(), RENAME_EXCHANGE) == 0)
                temporary_ = earlier;
        } else if (std::rename(directory_.c_str(), temporary_.c_str()) == 0) {
            std::rename(earlier.c_str(), directory_.c_str());
        }
        abandon();
        return false;
    }
    temporary_.clear();
    // Then the earlier frames go, and the directory, unless something came in just now.
    for (int pass = 0;; ++pass) {
        for (const std::string& name : names_in(earlier_fd.fd)) {
            struct stat st {};
            if (::fstatat(earlier_fd.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && is_earlier_frame(name, st))
                ::unlinkat(earlier_fd.fd, name.c_str(), 0);
        }
        if (::rmdir(earlier.c_str()) == 0 || (errno != ENOTEMPTY && errno != EEXIST)) return true;
        if (pass == 2 || !put_back_what_was_added(earlier_fd.fd, directory_fd.fd, put_back, error)) {
            error = "cannot replace \"" + shown_path_ + "\" cleanly: what was put in it at the end of the run is in \"" +
                    earlier + "\"";
            return false;
        }
    }
}

void png_frame_directory::abandon() {
    std::error_code ec;
    if (!temporary_.empty()) fs::remove_all(temporary_, ec);  // made by this run, holding only its frames
    temporary_.clear();
    for (const std::string& made : made_parents_) ::rmdir(made.c_str());  // only while empty
    made_parents_.clear();
}

}  // namespace loader::capture
