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
    std::filesystem::path built_program;       // the build tree's loader-capture, absolute
    std::filesystem::path built_folder;        // the module's folder in that build tree, absolute
    std::filesystem::path installed_from_bin;  // the installed module's folder from the installed program's
};

// This build's places, compiled in.
video_module_places this_builds_video_module_places();

// The module file for the program at program (its real path; empty when it cannot be read):
// the build tree's for the build tree's program, the install's beside any other; none when
// the program's place is unknown (never the current folder).
std::optional<std::filesystem::path> video_module_for(const std::filesystem::path& program,
                                                      const video_module_places& places);

// Whether the module may be loaded: it and every folder above it (as named and as the links
// resolve) are owned by root or by the module's owner, who is root or us, and nobody else
// can write them (a sticky folder such as /tmp above the module's own folder may be shared).
// False with the reason when not.
bool video_module_trusted(const std::filesystem::path& module, uid_t us, std::string& why_not);

// The one line's text when there is no module where it belongs.
std::string missing_video_module_text(const std::filesystem::path& module);

}  // namespace loader::capture
