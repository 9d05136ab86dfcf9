#pragma once
// The loader programs every front end, bench and test takes its programs from.
#include <span>
#include <string>
#include <string_view>

#include "loader_run.hpp"

namespace loader {

std::span<const loader_program> all_programs();

// The program of that name ("EFHC", "EFHC2"), or nullptr.
const loader_program* program_named(std::string_view name);

// The names joined: "EFHC|EFHC2" with "|", "EFHC or EFHC2" with " or ".
std::string program_names(std::string_view separator);

}  // namespace loader
