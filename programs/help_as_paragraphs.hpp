#pragma once
// --help's text for a window that wraps lines itself in a proportional font
// (Windows' message box): every wrapped paragraph and every option's row
// becomes one line, "--name VALUE - what it does", with no columns of spaces.
#include <string>

namespace loader::programs {

std::string help_as_paragraphs(const std::string& help);

}  // namespace loader::programs
