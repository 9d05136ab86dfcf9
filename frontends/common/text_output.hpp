#pragma once
// The text screen as the terminal shows it: the rows the program wrote, in
// ANSI colours when the output is a terminal, as plain text otherwise; as
// coloured HTML for the web page.
#include <string>

#include "display.hpp"

namespace loader {

// Rows above the cursor and any row with text, trailing blanks dropped, each ending in a newline.
std::string text_screen_plain(const display& screen);

// The same rows after clearing the terminal, each run of cells in its colour.
std::string text_screen_ansi(const display& screen);

// The same rows as HTML for a <pre>: each run of cells a <span> in its VGA colour.
std::string text_screen_html(const display& screen);

// A text colour 0..15 as CSS: "#AA00AA" for 5, "#AAAAAA" for 7, "#555555" for 8, "#FFFFFF" for 15.
std::string text_colour_css(int text_colour);

// The SGR colour code of a text colour 0..15 (5 magenta, 7 light grey, 8 dark grey, 15 bright white).
int ansi_colour_code(int text_colour);

}  // namespace loader
