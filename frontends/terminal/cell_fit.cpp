#include "cell_fit.hpp"

#include "letterbox.hpp"

namespace loader::terminal {

cell_fit fit_in_cells(int terminal_columns, int terminal_rows) {
    if (terminal_columns <= 0 || terminal_rows <= 0) return {};
    const live::screen_rect halves = live::letterbox_in(terminal_columns, terminal_rows * 2);
    cell_fit fit;
    fit.columns = halves.width;
    fit.rows = halves.height / 2;
    if (fit.rows == 0 || fit.columns == 0) return {};
    fit.column = (terminal_columns - fit.columns) / 2;
    fit.row = (terminal_rows - fit.rows) / 2;
    return fit;
}

}  // namespace loader::terminal
