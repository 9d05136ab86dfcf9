#include "scripts.hpp"

#ifndef LOADER_SYSPW
#define LOADER_SYSPW "Vanta38"
#endif

namespace loader {

// Fictional dial-in numbers from the range reserved for fiction, so no real line is advertised.
const char* const board_node_1_number = "212-555-0142";   // 12 characters
const char* const board_node_2_number = "(212)555-0173";  // 13 characters

// The board's password is a build setting (LOADER_SYSPW), shown as the board advertised it.
const std::string& board_password_line() {
    static const std::string line = std::string("             SysPW: ") + LOADER_SYSPW;
    return line;
}

std::string next_script_line(script_reader& reader) {
    const auto& lines = reader.text->lines;
    // The sentinel restarts the script before this can run off the end; wrap anyway.
    if (reader.read_position >= lines.size()) reader.read_position = 0;
    return lines[reader.read_position++];
}

void restart_script(script_reader& reader) { reader.read_position = 0; }

bool is_sentinel(const script& s, std::string_view line) { return line == s.sentinel; }

}  // namespace loader
