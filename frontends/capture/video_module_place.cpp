#include "video_module_place.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "video_writer.hpp"

namespace loader::capture {

namespace {

// Built piece by piece: GCC 12 at -O3 takes "\"" + text for an overlapping copy (-Wrestrict).
std::string in_quotes(const std::filesystem::path& path) {
    std::string quoted = "\"";
    quoted += path.native();
    quoted += '"';
    return quoted;
}

// What the walk met on the way: a folder it went through or a link it followed.
struct met_on_the_way {
    std::string shown;     // its path, as walked
    struct stat st {};
    bool holds_last = false;  // a folder the module (or a link naming it) was taken from
};

// An O_PATH descriptor closed when it goes.
struct path_descriptor {
    int fd = -1;
    path_descriptor() = default;
    explicit path_descriptor(int opened) : fd(opened) {}
    path_descriptor(const path_descriptor&) = delete;
    path_descriptor& operator=(path_descriptor&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~path_descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// The names of path, "." and empty ones left out.
void push_names_in_front(const std::string& path, std::deque<std::string>& names) {
    std::vector<std::string> found;
    for (const std::filesystem::path& part : std::filesystem::path(path).relative_path())
        if (!part.empty() && part != ".") found.push_back(part.string());
    names.insert(names.begin(), found.begin(), found.end());
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string owner_problem(const met_on_the_way& met, uid_t owner) {
    if (met.st.st_uid != 0 && met.st.st_uid != owner)
        return in_quotes(met.shown) + " belongs to user " + std::to_string(met.st.st_uid);
    if (S_ISLNK(met.st.st_mode)) return {};  // a link's own mode means nothing; the folder holding it counts
    const bool shared = (met.st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (shared && !(S_ISDIR(met.st.st_mode) && (met.st.st_mode & S_ISVTX) && !met.holds_last))
        return in_quotes(met.shown) + " can be written by others";
    return {};
}

checked_video_module refused(std::string why_not) {
    checked_video_module checked;
    checked.why_not = std::move(why_not);
    return checked;
}

// As the kernel's own limit on links followed in one lookup.
constexpr int most_links_followed = 40;

}  // namespace

video_module_places installed_video_module_places() { return {{}, {}, LOADER_VIDEO_MODULE_INSTALLED}; }

std::optional<std::filesystem::path> video_module_for(const std::filesystem::path& program,
                                                      const video_module_places& places) {
    if (program.empty() || !program.is_absolute()) return std::nullopt;
    if (!places.built_program.empty()) {
        std::error_code ec;
        const std::filesystem::path built = std::filesystem::weakly_canonical(places.built_program, ec);
        if (program.lexically_normal() == places.built_program.lexically_normal() || (!ec && program == built))
            return (places.built_folder / encoders::video_module_file_name).lexically_normal();
    }
    return (program.parent_path() / places.installed_from_bin / encoders::video_module_file_name).lexically_normal();
}

checked_video_module open_video_module(const std::filesystem::path& module, uid_t us) {
    if (!module.is_absolute()) return refused(in_quotes(module) + " is not an absolute path");
    std::vector<met_on_the_way> met(1);
    std::string at = "/";
    met[0].shown = at;
    path_descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0 || ::fstat(folder.fd, &met[0].st) != 0) return refused("\"/\": " + std::string(std::strerror(errno)));
    std::size_t folder_met = 0;  // where the folder we are in was met
    std::deque<std::string> names;
    push_names_in_front(module.string(), names);
    int links_followed = 0;
    path_descriptor file;
    struct stat file_st {};
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        const bool last = names.empty();
        const std::string shown = name == ".." ? std::filesystem::path(at).parent_path().string() : joined(at, name);
        path_descriptor next(::openat(folder.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) {
            if (errno == ENOENT) return {module_check::missing, -1, {}};
            return refused(in_quotes(shown) + ": " + std::strerror(errno));
        }
        struct stat st {};
        if (::fstat(next.fd, &st) != 0) return refused(in_quotes(shown) + ": " + std::strerror(errno));
        if (last && name != "..") met[folder_met].holds_last = true;
        if (S_ISLNK(st.st_mode)) {
            met.push_back({shown, st, false});
            if (++links_followed > most_links_followed) return refused(in_quotes(module) + ": " + std::strerror(ELOOP));
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(next.fd, "", target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size())
                return refused(in_quotes(shown) + ": " + std::strerror(length < 0 ? errno : ENAMETOOLONG));
            target.resize(static_cast<std::size_t>(length));
            push_names_in_front(target, names);
            if (target.starts_with('/')) {
                // From the root again, which was looked at first.
                folder = path_descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folder.fd < 0) return refused("\"/\": " + std::string(std::strerror(errno)));
                at = "/";
                folder_met = 0;
            }
            continue;
        }
        if (S_ISDIR(st.st_mode) && !last) {
            met.push_back({shown, st, false});
            folder = std::move(next);
            folder_met = met.size() - 1;
            at = shown;
            continue;
        }
        if (!last) return refused(in_quotes(shown) + ": " + std::strerror(ENOTDIR));
        file = std::move(next);
        file_st = st;
    }
    if (file.fd < 0 || !S_ISREG(file_st.st_mode)) return refused(in_quotes(module) + " is not a file");
    const met_on_the_way itself{module.string(), file_st, true};
    if (file_st.st_uid != 0 && file_st.st_uid != us) return refused(owner_problem(itself, us));
    if (std::string why_not = owner_problem(itself, file_st.st_uid); !why_not.empty()) return refused(why_not);
    for (const met_on_the_way& on_the_way : met)
        if (std::string why_not = owner_problem(on_the_way, file_st.st_uid); !why_not.empty()) return refused(why_not);
    return {module_check::trusted, file.release(), {}};
}

std::string path_of_descriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Packaged, the module and FFmpeg come in a package of their own that few install (debian/control).
std::string missing_video_module_text(const std::filesystem::path& module) {
    return "no video module at " + module.string() + ": install the package efhc-loaders-video";
}

}  // namespace loader::capture
