#include "output_targets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "output_file.hpp"

namespace loader::capture {

namespace {

namespace fs = std::filesystem;

struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_identity&) const = default;
};

struct checked_target {
    output_target target;
    std::string resolved;                          // absolute, through links; empty for standard output
    std::optional<file_identity> identity;         // of the file itself, when it exists
    std::optional<file_identity> folder_identity;  // of the directory it is written in
};

file_identity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

std::string resolved_path(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return path;
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal().string() : resolved.string();
}

std::string folder_of(const std::string& resolved) {
    const fs::path parent = fs::path(resolved).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// New files and renames happen in the directory a target is in. A frame directory's missing
// parents are made, so there the nearest one that exists counts.
bool folder_takes_new_files(const checked_target& c, std::optional<file_identity>& identity, std::string& error) {
    std::string folder = folder_of(c.resolved);
    struct stat st {};
    while (::stat(folder.c_str(), &st) != 0) {
        const int stat_errno = errno;
        const std::string parent = folder_of(folder);
        if (stat_errno != ENOENT || c.target.kind != target_kind::frame_folder || parent == folder) {
            error = cannot_write_message(c.target.path, stat_errno);
            return false;
        }
        folder = parent;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = cannot_write_message(c.target.path, ENOTDIR);
        return false;
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        error = "cannot write \"" + c.target.path + "\": cannot create files in \"" + folder + "\" (" +
                std::strerror(errno) + ")";
        return false;
    }
    identity = identity_of(st);
    return true;
}

// The swap replaces the whole directory, so only one that holds nothing but frames may be replaced.
bool holds_only_frames(const checked_target& c, std::string& error) {
    std::error_code ec;
    for (fs::directory_iterator it(c.resolved, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_frame_file_name(name) || !it->is_regular_file(ec) || it->is_symlink(ec)) {
            error = c.target.option + ": \"" + c.target.path + "\" holds \"" + name +
                    "\", which is not a frame; give a new or empty directory, or one a capture wrote";
            return false;
        }
    }
    if (ec) {
        error = cannot_write_message(c.target.path, ec.value());
        return false;
    }
    return true;
}

std::optional<checked_target> check_standard_output(const std::string& option, bool folder, std::string& error) {
    checked_target c;
    c.target = {nullptr, option, "-", "-", target_kind::standard_output, false, false};
    if (folder) {
        error = option + ": needs a directory; \"-\" (standard output) is for files";
        return std::nullopt;
    }
    struct stat st {};
    // A closed standard output is held open on a directory by main, so that no output lands on it.
    if (::fstat(STDOUT_FILENO, &st) != 0 || S_ISDIR(st.st_mode)) {
        error = option + ": standard output is closed";
        return std::nullopt;
    }
    c.identity = identity_of(st);
    return c;
}

std::optional<checked_target> check_target(const std::string& option, const std::string& path, bool folder,
                                           std::string& error) {
    if (path == "-") return check_standard_output(option, folder, error);
    checked_target c;
    c.target.option = option;
    c.target.path = path;
    c.resolved = resolved_path(path);
    c.target.write_path = c.resolved;
    c.target.kind = folder ? target_kind::frame_folder : target_kind::replaced_file;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = cannot_write_message(path, errno);
            return std::nullopt;
        }
        if (!folder_takes_new_files(c, c.folder_identity, error)) return std::nullopt;
        return c;
    }
    c.identity = identity_of(st);
    c.target.exists = true;
    if (folder) {
        if (!S_ISDIR(st.st_mode)) {
            error = cannot_write_message(path, ENOTDIR);
            return std::nullopt;
        }
        if (!holds_only_frames(c, error) || !folder_takes_new_files(c, c.folder_identity, error)) return std::nullopt;
        return c;
    }
    if (S_ISDIR(st.st_mode)) {
        error = cannot_write_message(path, EISDIR);
        return std::nullopt;
    }
    if (S_ISREG(st.st_mode)) {
        if (!folder_takes_new_files(c, c.folder_identity, error)) return std::nullopt;
        return c;
    }
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        c.target.kind = target_kind::stream;
        c.target.write_path = path;
        return c;
    }
    error = "cannot write \"" + path + "\": not a regular file, a FIFO or a character device";
    return std::nullopt;
}

bool inside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string describe(const checked_target& c) {
    return c.target.option + (c.target.kind == target_kind::standard_output ? " -" : " \"" + c.target.path + "\"");
}

// One line for two outputs that would write over each other, or empty.
std::string clash_between(const checked_target& a, const checked_target& b) {
    const bool both_standard = a.target.kind == target_kind::standard_output &&
                               b.target.kind == target_kind::standard_output;
    const bool same_path = !a.resolved.empty() && a.resolved == b.resolved;
    const bool same_file = a.identity && b.identity && *a.identity == *b.identity;
    if (both_standard || (a.target.path == b.target.path && (same_path || same_file)))
        return a.target.option + " and " + b.target.option + " both write " +
               (both_standard ? std::string("standard output") : "\"" + a.target.path + "\"");
    if (same_path || same_file) return describe(a) + " and " + describe(b) + " are the same file";
    for (const auto& [folder, file] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        if (folder->target.kind != target_kind::frame_folder) continue;
        const bool in_folder = (!file->resolved.empty() && inside(file->resolved, folder->resolved)) ||
                               (folder->identity && file->folder_identity && *folder->identity == *file->folder_identity);
        if (in_folder)
            return describe(*file) + " is inside " + describe(*folder) +
                   ", which ends up holding the frames and nothing else";
    }
    return {};
}

}  // namespace

bool is_frame_file_name(const std::string& name) {
    const std::string prefix = "frame-", suffix = ".png";
    if (name.size() < prefix.size() + 6 + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

target_problem check_output_targets(const capture_options& options, output_plan& plan, std::string& error) {
    std::vector<checked_target> checked;
    for (const output_format& format : output_formats()) {
        const std::string& path = options.*format.path;
        if (path.empty()) continue;
        auto c = check_target(std::string(format.text.name), path, format.folder, error);
        if (!c) return target_problem::cannot_write;
        c->target.format = &format;
        c->target.binary = format.binary;
        checked.push_back(std::move(*c));
    }
    for (std::size_t i = 0; i < checked.size(); ++i)
        for (std::size_t j = i + 1; j < checked.size(); ++j) {
            error = clash_between(checked[i], checked[j]);
            if (!error.empty()) return target_problem::clash;
        }
    plan = {};
    for (checked_target& c : checked) {
        if (c.target.kind == target_kind::standard_output) plan.uses_standard_output = true;
        plan.targets.push_back(std::move(c.target));
    }
    return target_problem::none;
}

}  // namespace loader::capture
