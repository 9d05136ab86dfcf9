#pragma once
// Where loader-capture loads its video module from, and whether it may: the
// one folder fixed for this binary (its build folder, or its install's), and
// only a module that nobody but root or its owner could have put there.
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace loader::capture {

struct video_module_places {
    std::filesystem::path built_program;       // the build tree's loader-capture, absolute; empty when installed
    std::filesystem::path built_folder;        // the module's folder in that build tree, absolute
    std::filesystem::path installed_from_bin;  // the installed module's folder from the installed program's
};

// An installed program's places: no build tree, so nothing of the folder it was built in.
video_module_places installed_video_module_places();

// The module file for the program at program (its real path; empty when it cannot be read):
// the build tree's for the build tree's program, the install's beside any other; none when
// the program's place is unknown (never the current folder).
std::optional<std::filesystem::path> video_module_for(const std::filesystem::path& program,
                                                      const video_module_places& places);

// The module opened for loading, when it may be: the path is walked from / one name at a
// time without following links by name, so every folder and link met (as named and where the
// links lead) is looked at, and the file opened at the end is the one checked, to be loaded
// through /proc/self/fd. It and everything met must belong to root or the module's owner, who
// is root or us; no folder may be writable by others, but a sticky one such as /tmp that holds
// a folder or link on the way (not the module or a link naming it) may be shared.
enum class module_check { trusted, missing, refused };
struct checked_video_module {
    module_check result = module_check::refused;
    int fd = -1;          // O_PATH, on the module itself when trusted: the caller's to close
    std::string why_not;  // when refused
};
checked_video_module open_video_module(const std::filesystem::path& module, uid_t us);

// /proc/self/fd/N: the checked file itself, for dlopen.
std::string path_of_descriptor(int fd);

// The one line's text when there is no module where it belongs.
std::string missing_video_module_text(const std::filesystem::path& module);

}  // namespace loader::capture
