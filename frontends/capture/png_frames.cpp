#include "png_frames.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <filesystem>

#include "output_file.hpp"
#include "output_targets.hpp"

namespace loader::capture {

namespace {

namespace fs = std::filesystem;

// libpng's longjmp may skip destructors, so only plain data lives here.
struct png_output {
    std::FILE* file = nullptr;
    std::uint64_t bytes = 0;
    int write_errno = 0;  // set when a write failed: the reason to report
    char message[200] = "";
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* output = static_cast<png_output*>(png_get_error_ptr(png));
    std::snprintf(output->message, sizeof output->message, "%s", message);
    // Jumping back ourselves: were this to return, libpng would print the message on stderr first.
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void write_png_data(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<png_output*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, output->file) != length) {
        output->write_errno = errno ? errno : EIO;
        png_error(png, "write failed");
    }
    output->bytes += length;
}

void flush_png_data(png_structp png) {
    auto* output = static_cast<png_output*>(png_get_io_ptr(png));
    if (std::fflush(output->file) != 0) {
        output->write_errno = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

bool write_png_rows(int width, int height, const png_color* palette, int palette_size, png_bytep* rows,
                    png_output& output) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(output.message, sizeof output.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (!output.message[0]) std::snprintf(output.message, sizeof output.message, "libpng failed");
        return false;
    }
    png_set_write_fn(png, &output, write_png_data, flush_png_data);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, palette_size);
    png_set_pHYs(png, info, png_pixels_per_unit_x, png_pixels_per_unit_y, PNG_RESOLUTION_UNKNOWN);
    png_set_filter(png, 0, PNG_FILTER_NONE);  // filters rarely help palette images
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// What an earlier run left, once swapped out: its frames, then the directory if nothing else is in it.
void remove_earlier_frames(const std::string& directory) {
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        if (is_frame_file_name(it->path().filename().string())) ::unlink(it->path().c_str());
    ::rmdir(directory.c_str());
}

}  // namespace

bool write_indexed_png(std::FILE* file, const picture& p, std::string& error, std::uint64_t* bytes) {
    std::vector<png_color> palette(static_cast<std::size_t>(p.colour_count));
    for (int i = 0; i < p.colour_count; ++i) {
        const colour_rgb8 c = p.colours[static_cast<std::size_t>(i)];
        palette[static_cast<std::size_t>(i)] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                                static_cast<png_byte>(c)};
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(&p.indices[static_cast<std::size_t>(y * p.width)]);
    png_output output;
    output.file = file;
    const bool written = write_png_rows(p.width, p.height, palette.data(), p.colour_count, rows.data(), output);
    if (bytes) *bytes += output.bytes;
    if (written) return true;
    error = output.write_errno ? std::strerror(output.write_errno) : std::string("PNG: ") + output.message;
    return false;
}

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
    const std::string path = temporary_ + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!file) {
        error = cannot_write_message(shown, errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    std::string reason;
    bool written = write_indexed_png(file, p, reason, &bytes_written_);
    errno = 0;
    if (std::fclose(file) != 0 && written) {
        written = false;
        reason = std::strerror(errno ? errno : EIO);
    }
    if (!written) error = "cannot write \"" + shown + "\": " + reason;
    return written;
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
