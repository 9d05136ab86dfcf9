#include "drop_file.hpp"

#include <algorithm>
#include <vector>

#include "option_table.hpp"

namespace loader::door {

namespace {

// The lines as the board wrote them, without their LF or CR LF.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

drop_file_read bad(std::string what) { return {std::nullopt, "DOOR32.SYS: " + what}; }

std::string line_error(int line, std::string_view what, std::string_view text) {
    return "line " + std::to_string(line) + " (" + std::string(what) + ") is " + options::quoted(text);
}

}  // namespace

drop_file_read read_door32_sys(std::string_view text) {
    if (text.size() > longest_drop_file_bytes) return bad("too long for a drop file");
    const std::vector<std::string_view> lines = lines_of(text);
    if (lines.size() < 9) return bad("has " + std::to_string(lines.size()) + " lines, not at least 9");

    drop_file drop;
    const std::string_view comm = trimmed(lines[0]);
    const auto comm_number = options::parse_whole(comm, 0, 9);
    if (!comm_number || (*comm_number != 0 && *comm_number != 2))
        return bad(line_error(1, "the comm type", comm) + ", not 0 (standard I/O) or 2 (socket)");
    drop.comm = *comm_number == 2 ? comm_type::socket : comm_type::stdio;

    // Comm type 0 names no handle of use (Synchronet writes -1, others 0): the caller is on
    // standard input and output.
    if (drop.comm == comm_type::socket) {
        const std::string_view handle = trimmed(lines[1]);
        const auto handle_number = options::parse_whole(handle, 0, 2'147'483'647);
        if (!handle_number) return bad(line_error(2, "the socket", handle) + ", not a number");
        if (*handle_number <= 2) return bad(line_error(2, "the socket", handle) + ", a standard stream");
        drop.socket_handle = static_cast<int>(*handle_number);
    }

    const std::string_view bps = trimmed(lines[2]);
    const auto bps_number = options::parse_whole(bps, 0, 100'000'000);
    if (!bps_number) return bad(line_error(3, "the bits a second", bps) + ", not a number");
    drop.line_bps = *bps_number;

    drop.board_name = std::string(trimmed(lines[3]));

    const std::string_view minutes = trimmed(lines[8]);
    const auto minutes_number = options::parse_whole(minutes, 0, 1'000'000'000);
    if (!minutes_number) return bad(line_error(9, "the minutes left", minutes) + ", not a number");
    if (*minutes_number == 0) return bad("line 9: no minutes left");
    drop.minutes_left = std::min(*minutes_number, most_minutes_left);
    return {drop, {}};
}

}  // namespace loader::door
