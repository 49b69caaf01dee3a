// Where the 80 x 25 screen lies on the terminal, and terminal cells back to video cells.
#include "platform/screenfit.h"

#include "platform/platform.h"

namespace platform::screenfit {

Fit FitFor(int rows, int cols)
{
    Fit fit;
    if (rows < MIN_ROWS || cols < MIN_COLS) return fit;
    fit.fits = true;
    fit.left = (cols - SCREEN_COLS) / 2;
    if (rows < SCREEN_ROWS) {
        fit.firstRow = SCREEN_ROWS - rows;
        fit.top = 0;
    } else {
        fit.top = (rows - SCREEN_ROWS) / 2;
    }
    return fit;
}

bool ToVideo(const Fit& fit, int y, int x, int& row, int& col)
{
    row = y - fit.top + fit.firstRow;
    col = x - fit.left;
    return fit.fits && row >= fit.firstRow && row < SCREEN_ROWS && col >= 0 && col < SCREEN_COLS;
}

}  // namespace platform::screenfit
