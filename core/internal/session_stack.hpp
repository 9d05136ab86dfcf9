#pragma once
// The session on a stack of a given size: for the tests, which show a session
// that cannot make its stack failing cleanly. Hosts call start_session.
#include <cstddef>

#include "loader_run.hpp"

namespace loader {

session_handle start_session_on_stack(const loader_program& program, session_settings settings,
                                      std::size_t stack_bytes);

}  // namespace loader
