// Where the 80 x 25 screen lies on a terminal of any size: one pure step from the terminal's size
// to the video rows shown and the terminal cell they start at, and from a terminal cell (a mouse
// report) back to a video cell.
#pragma once

namespace platform::screenfit {

//   terminal of 25 rows or more          terminal of exactly 24 rows
//   +----------------------------+       +----------------------------+
//   |        (blank)             |       | video rows 2-25 on 1-24    |
//   |   +--80 x 25 video--+      |       |   (row 1, the top frame    |
//   |   |  rows 1-25      |      |       |    line, is not shown)     |
//   |   +-----------------+      |       +----------------------------+
//   |        (blank)             |       both centred across the width
//   +----------------------------+
struct Fit {
    bool fits = false;                  // at least 80 x 24; otherwise the notice shows
    int firstRow = 0;                   // the first video row shown, 0-based: 1 on 24 rows
    int top = 0, left = 0;              // the terminal cell (0-based) of video cell (firstRow, 0)
    bool operator==(const Fit&) const = default;
};

constexpr int MIN_ROWS = 24;
constexpr int MIN_COLS = 80;

Fit FitFor(int rows, int cols);

// The video cell (0-based) of a terminal cell; true when the cell lies on the screen shown. A
// cell beside the screen still gets the video cell it would be, off the 80 x 25 screen.
bool ToVideo(const Fit& fit, int y, int x, int& row, int& col);

}  // namespace platform::screenfit
