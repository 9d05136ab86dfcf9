#include "video_module_place.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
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

// Each folder from the root down to path, then path itself.
std::vector<std::filesystem::path> prefixes_of(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> prefixes;
    std::filesystem::path at;
    for (const std::filesystem::path& part : path) {
        at /= part;
        prefixes.push_back(at);
    }
    return prefixes;
}

std::string owner_problem(const std::filesystem::path& path, const struct stat& st, uid_t owner, bool may_be_sticky) {
    if (st.st_uid != 0 && st.st_uid != owner)
        return in_quotes(path) + " belongs to user " + std::to_string(st.st_uid);
    if (S_ISLNK(st.st_mode)) return {};  // a link's own mode means nothing; what holds it is checked
    const bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (shared && !(may_be_sticky && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
        return in_quotes(path) + " can be written by others";
    return {};
}

// Every prefix of path, with lstat (as named) or stat (resolved).
bool chain_trusted(const std::filesystem::path& path, uid_t owner, bool follow_links, std::string& why_not) {
    const std::vector<std::filesystem::path> prefixes = prefixes_of(path);
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        struct stat st {};
        const int got = follow_links ? ::stat(prefixes[i].c_str(), &st) : ::lstat(prefixes[i].c_str(), &st);
        if (got != 0) {
            why_not = in_quotes(prefixes[i]) + ": " + std::strerror(errno);
            return false;
        }
        // Only folders above the module's own folder may be shared sticky ones.
        const bool may_be_sticky = i + 2 < prefixes.size();
        why_not = owner_problem(prefixes[i], st, owner, may_be_sticky);
        if (!why_not.empty()) return false;
    }
    return true;
}

}  // namespace

video_module_places this_builds_video_module_places() {
    return {LOADER_BUILT_CAPTURE_PROGRAM, LOADER_VIDEO_MODULE_BUILT, LOADER_VIDEO_MODULE_INSTALLED};
}

std::optional<std::filesystem::path> video_module_for(const std::filesystem::path& program,
                                                      const video_module_places& places) {
    if (program.empty() || !program.is_absolute()) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path built = std::filesystem::weakly_canonical(places.built_program, ec);
    if (program.lexically_normal() == places.built_program.lexically_normal() || (!ec && program == built))
        return (places.built_folder / encoders::video_module_file_name).lexically_normal();
    return (program.parent_path() / places.installed_from_bin / encoders::video_module_file_name).lexically_normal();
}

bool video_module_trusted(const std::filesystem::path& module, uid_t us, std::string& why_not) {
    struct stat st {};
    if (::stat(module.c_str(), &st) != 0) {
        why_not = in_quotes(module) + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why_not = in_quotes(module) + " is not a file";
        return false;
    }
    if (st.st_uid != 0 && st.st_uid != us) {
        why_not = in_quotes(module) + " belongs to user " + std::to_string(st.st_uid);
        return false;
    }
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(module, ec);
    if (ec) {
        why_not = in_quotes(module) + ": " + ec.message();
        return false;
    }
    return chain_trusted(module.lexically_normal(), st.st_uid, false, why_not) &&
           chain_trusted(resolved, st.st_uid, true, why_not);
}

// Packaged, the module and FFmpeg come in a package of their own that few install (debian/control).
std::string missing_video_module_text(const std::filesystem::path& module) {
    return "no video module at " + module.string() + ": install the package efhc-loaders-video";
}

}  // namespace loader::capture
