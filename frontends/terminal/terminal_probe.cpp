#include "terminal_probe.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace loader::terminal {

namespace {

bool starts_with(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// DA1's answer: "\e[?" attributes separated by ';', then 'c'. npos when not there.
std::size_t da1_start(std::string_view replies) {
    for (std::size_t at = replies.find("\x1b[?"); at != std::string_view::npos; at = replies.find("\x1b[?", at + 1)) {
        std::size_t i = at + 3;
        while (i < replies.size() && ((replies[i] >= '0' && replies[i] <= '9') || replies[i] == ';')) ++i;
        if (i < replies.size() && replies[i] == 'c') return at;
    }
    return std::string_view::npos;
}

// The bodies of the device control strings (ESC P ... ESC \\) in the replies
// that start with prefix, each without the prefix; one cut short is left out.
std::vector<std::string_view> strings_starting(std::string_view replies, std::string_view prefix) {
    std::vector<std::string_view> bodies;
    const std::string opening = "\x1bP" + std::string(prefix);
    for (std::size_t at = replies.find(opening); at != std::string_view::npos; at = replies.find(opening, at + 1)) {
        const std::size_t from = at + opening.size();
        const std::size_t end = replies.find("\x1b\\", from);
        if (end == std::string_view::npos) break;
        bodies.push_back(replies.substr(from, end - from));
    }
    return bodies;
}

// DECRQSS's answer for SGR ("0;48:2::1:2:3m", "48;2;1;2;3m"): the background
// as set, its parameters split at ';' or ':', a colour space id allowed.
bool background_as_set(std::string_view sgr) {
    if (sgr.empty() || sgr.back() != 'm') return false;
    sgr.remove_suffix(1);
    std::vector<std::string_view> p;
    for (std::size_t from = 0;;) {
        const std::size_t end = sgr.find_first_of(";:", from);
        p.push_back(sgr.substr(from, end == std::string_view::npos ? end : end - from));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    for (std::size_t i = 0; i + 4 < p.size(); ++i) {
        if (p[i] != "48" || p[i + 1] != "2") continue;
        const std::size_t rgb = p[i + 2] == "1" && p[i + 3] == "2" && p[i + 4] == "3" ? i + 2 : i + 3;
        if (rgb + 2 < p.size() && p[rgb] == "1" && p[rgb + 1] == "2" && p[rgb + 2] == "3") return true;
    }
    return false;
}

bool same_hex_name(std::string_view answer, std::string_view name) {
    const std::size_t end = std::min(answer.find('='), answer.size());
    if (end != name.size()) return false;
    for (std::size_t i = 0; i < end; ++i)
        if (std::toupper(static_cast<unsigned char>(answer[i])) != name[i]) return false;
    return true;
}

}  // namespace

std::optional<terminal_mode> mode_from_environment(const terminal_environment& env) {
    if ((env.tmux && *env.tmux) || (env.screen_session && *env.screen_session)) return terminal_mode::blocks;
    if (starts_with(env.term, "screen") || starts_with(env.term, "tmux")) return terminal_mode::blocks;
    // The Linux console has no graphics and answers DA1 without them.
    if (env.term && std::strcmp(env.term, "linux") == 0) return terminal_mode::blocks;
    return std::nullopt;
}

std::string probe_query(probe_questions questions) {
    std::string query;
    // A 1x1 RGB image query (a=q: only answer, keep nothing).
    if (questions.graphics) query += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    // The background set and read back; XTGETTCAP for "RGB" and "Tc" in hex, one
    // name a question (xterm stops at the first name it does not know).
    if (questions.colours) query += "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1bP+q524742\x1b\\\x1bP+q5463\x1b\\";
    return query + "\x1b[c";
}

bool probe_answered(std::string_view replies) { return da1_start(replies) != std::string_view::npos; }

terminal_mode mode_from_replies(std::string_view replies) {
    if (replies.find("\x1b_Gi=31;") != std::string_view::npos) return terminal_mode::kitty;
    const std::size_t at = da1_start(replies);
    if (at == std::string_view::npos) return terminal_mode::blocks;
    std::size_t i = at + 3;
    while (replies[i] != 'c') {
        std::size_t end = i;
        while (replies[end] != ';' && replies[end] != 'c') ++end;
        if (replies.substr(i, end - i) == "4") return terminal_mode::sixel;
        i = replies[end] == ';' ? end + 1 : end;
    }
    return terminal_mode::blocks;
}

bool truecolor_from_replies(std::string_view replies) {
    for (const std::string_view sgr : strings_starting(replies, "1$r"))
        if (background_as_set(sgr)) return true;
    for (const std::string_view answer : strings_starting(replies, "1+r"))
        if (same_hex_name(answer, "524742") || same_hex_name(answer, "5463")) return true;
    return false;
}

bool truecolor_from_tmux_features(std::string_view features) {
    for (std::size_t from = 0; from <= features.size();) {
        const std::size_t end = std::min(features.find(',', from), features.size());
        std::string_view feature = features.substr(from, end - from);
        while (!feature.empty() && std::isspace(static_cast<unsigned char>(feature.back()))) feature.remove_suffix(1);
        if (feature == "RGB") return true;
        from = end + 1;
    }
    return false;
}

}  // namespace loader::terminal
