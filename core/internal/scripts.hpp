#pragma once
// The message scripts: fixed lists of lines, read one at a time, starting
// again from the top after the sentinel line.
#include <string>
#include <string_view>
#include <vector>

namespace loader {

struct script {
    std::vector<std::string> lines;
    std::string sentinel;  // the text of the last line
};

struct script_reader {
    const script* text = nullptr;
    std::size_t read_position = 0;
};

// What every loader advertises of the board: its dial-in numbers and its password line.
extern const char* const board_node_1_number;
extern const char* const board_node_2_number;
const std::string& board_password_line();

std::string next_script_line(script_reader& reader);
void restart_script(script_reader& reader);
bool is_sentinel(const script& s, std::string_view line);

}  // namespace loader
