#pragma once
// The drop file a board writes for a door: DOOR32.SYS, one value a line (the
// board's own documentation): 1 the comm type (0 the caller on standard
// input and output, 1 serial, 2 a telnet socket), 2 the handle, 3 the line
// speed in bits a second, 4 the board, 5 the user record, 6 the real name,
// 7 the alias, 8 the security level, 9 the minutes left, 10 the emulation,
// 11 the node. Lines end in LF or CR LF. Pure: the text in, what it says out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace loader::door {

enum class comm_type { stdio, socket };

struct drop_file {
    comm_type comm = comm_type::stdio;
    int socket_handle = -1;           // comm type 2: the open socket the board left us
    std::int64_t line_bps = 0;        // 0: local, no line to keep within
    std::int64_t minutes_left = 0;
    std::string board_name;           // line 4, as the board wrote it
};

struct drop_file_read {
    std::optional<drop_file> read;
    std::string error;  // when not read: what is wrong, for one line on stderr
};

// Longer than this is no drop file.
inline constexpr std::size_t longest_drop_file_bytes = 64 * 1024;
// A board's minutes left are at most a day or so; more (or seconds written
// in their place) is still a bound, kept to a week.
inline constexpr std::int64_t most_minutes_left = 7 * 24 * 60;

drop_file_read read_door32_sys(std::string_view text);

}  // namespace loader::door
