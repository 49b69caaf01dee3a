// Where the 80 x 25 screen lies on terminals of every size, and terminal cells (mouse reports)
// back to the cells of video memory.
#include "platform/screenfit.h"

#include <gtest/gtest.h>

namespace {

using platform::screenfit::Fit;
using platform::screenfit::FitFor;
using platform::screenfit::ToVideo;

TEST(ScreenFit, TheScreenSitsInTheMiddleAndDropsItsTopRowOnTwentyFourRows)
{
    const struct {
        int rows, cols;
        bool fits;
        int firstRow, top, left;
    } cases[] = {
        {25, 80, true, 0, 0, 0},
        {24, 80, true, 1, 0, 0},      // the usual default: row 1 is not shown
        {24, 81, true, 1, 0, 0},
        {24, 100, true, 1, 0, 10},    // centred across the width on 24 rows too
        {26, 80, true, 0, 0, 0},      // one spare row stays below
        {27, 80, true, 0, 1, 0},
        {40, 120, true, 0, 7, 20},
        {41, 121, true, 0, 8, 20},
        {23, 80, false, 0, 0, 0},
        {24, 79, false, 0, 0, 0},
        {25, 79, false, 0, 0, 0},
        {0, 0, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Fit fit = FitFor(c.rows, c.cols);
        SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
        EXPECT_EQ(fit.fits, c.fits);
        if (!c.fits) continue;
        EXPECT_EQ(fit.firstRow, c.firstRow);
        EXPECT_EQ(fit.top, c.top);
        EXPECT_EQ(fit.left, c.left);
    }
}

TEST(ScreenFit, TerminalCellsBecomeVideoCellsAndTheMarginIsNoCell)
{
    const struct {
        int rows, cols, y, x;
        bool inside;
        int row, col;
    } cases[] = {
        {25, 80, 0, 0, true, 0, 0},
        {25, 80, 24, 79, true, 24, 79},
        {24, 80, 0, 0, true, 1, 0},       // the first terminal row is video row 2 (1-based)
        {24, 80, 23, 79, true, 24, 79},
        {40, 120, 7, 20, true, 0, 0},
        {40, 120, 31, 99, true, 24, 79},
        {40, 120, 6, 20, false, -1, 0},   // above the screen
        {40, 120, 7, 19, false, 0, -1},   // left of it
        {40, 120, 32, 100, false, 25, 80},
        {40, 120, 20, 110, false, 13, 90},
    };
    for (const auto& c : cases) {
        int row = 99, col = 99;
        const bool inside = ToVideo(FitFor(c.rows, c.cols), c.y, c.x, row, col);
        SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows) + " at " + std::to_string(c.y) + ", " +
                     std::to_string(c.x));
        EXPECT_EQ(inside, c.inside);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(col, c.col);
    }
    int row = 0, col = 0;
    EXPECT_FALSE(ToVideo(FitFor(23, 80), 0, 0, row, col)) << "a terminal too small shows no cell";
}

}  // namespace
