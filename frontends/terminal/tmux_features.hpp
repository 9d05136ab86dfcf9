#pragma once
// What tmux says of the terminal it is attached to, asked from inside one of
// its panes: `tmux display-message -p '#{client_termfeatures}'` (tmux 3.2 and
// later; it finds its server through TMUX). Empty when tmux is not there, has
// no client, or does not answer in time.
#include <string>

namespace loader::terminal {

std::string tmux_client_features(int wait_ms);

}  // namespace loader::terminal
