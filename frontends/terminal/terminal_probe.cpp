#include "terminal_probe.hpp"

#include <cstring>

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

}  // namespace

std::optional<terminal_mode> mode_from_environment(const terminal_environment& env) {
    if ((env.tmux && *env.tmux) || (env.screen_session && *env.screen_session)) return terminal_mode::blocks;
    if (starts_with(env.term, "screen") || starts_with(env.term, "tmux")) return terminal_mode::blocks;
    // The Linux console has no graphics and answers DA1 without them.
    if (env.term && std::strcmp(env.term, "linux") == 0) return terminal_mode::blocks;
    return std::nullopt;
}

std::string probe_query() {
    // A 1x1 RGB image query (a=q: only answer, keep nothing), then DA1.
    return "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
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

}  // namespace loader::terminal
