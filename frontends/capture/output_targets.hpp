#pragma once
// Where each output of a capture goes, worked out and checked before the first
// frame, so a capture that cannot finish does no work and leaves nothing.
//
// A regular file (new or existing) is written beside itself and renamed into
// place when complete. A FIFO or a character device (a terminal, a null
// device) is written directly: renaming over it would replace the device.
// "-" is standard output. The frame folder is written as a fresh folder
// beside it and swapped in when complete.
#include <string>
#include <vector>

#include "capture_options.hpp"
#include "capture_output.hpp"

namespace loader::capture {

enum class target_kind {
    replaced_file,    // written beside write_path, renamed over it
    stream,           // opened and written as it is
    standard_output,  // "-"
    frame_folder,     // --png-dir
};

struct output_target {
    const output_format* format = nullptr;
    std::string option;      // "--gif"
    std::string path;        // as given, for messages
    std::string write_path;  // through symbolic links, so a link stays a link
    target_kind kind = target_kind::replaced_file;
    bool exists = false;     // frame_folder: an earlier folder, to be swapped out
    bool binary = false;     // never sent to a terminal
};

enum class target_problem { none, clash, cannot_write };

struct output_plan {
    std::vector<output_target> targets;
    bool uses_standard_output = false;
};

// Fills plan, or returns the problem and one line naming the output at fault.
// A clash (two outputs naming one file, or a file inside the frame folder) is
// a mistake in the arguments; the rest is about the file system.
target_problem check_output_targets(const capture_options& options, output_plan& plan, std::string& error);

// "frame-000042.png" and longer numbers: the only names a frame folder may
// hold before it is swapped out.
bool is_frame_file_name(const std::string& name);

}  // namespace loader::capture
