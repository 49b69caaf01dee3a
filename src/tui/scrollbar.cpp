// The vertical scroll bar: an arrow at each end, a shaded track and a diamond that shows how far
// through a range the current position lies.
#include <algorithm>

#include "tui/tui.h"

namespace tui {

namespace {

constexpr uint8_t ARROW_ATTR = 0x70;
constexpr char UP_ARROW = '\x1E';
constexpr char DOWN_ARROW = '\x1F';
constexpr char TRACK = '\xB0';
constexpr char MARKER_CHAR = '\x04';

}  // namespace

//   top            untouched
//   top + 1        up arrow
//   top + 2 ..     track, the marker on row top + 2 + current * (height - 3) / total
//   top + height   down arrow
void ScrollBar(int top, int column, int height, uint8_t trackAttr, int64_t current, int64_t total)
{
    WriteText(top + 1, column, ARROW_ATTR, std::string_view(&UP_ARROW, 1));
    WriteText(top + height, column, ARROW_ATTR, std::string_view(&DOWN_ARROW, 1));
    FillBox(top + 2, column, height - 2, 1, trackAttr, TRACK);
    if (total <= 0 || height < 3) return;   // no range to show a position in
    const int64_t position = std::clamp<int64_t>(current, 0, total);
    // position * (height - 3) / total, rounded down, with no product that could overflow: the
    // remainder r of position / total is added height - 3 times, carrying whole totals.
    const int64_t rows = height - 3;
    const int64_t r = position % total;
    int64_t step = position / total * rows;
    int64_t carried = 0;                 // always below total
    for (int64_t k = 0; k < rows; ++k) {
        if (carried >= total - r) {
            carried -= total - r;
            ++step;
        } else {
            carried += r;
        }
    }
    WriteText(top + 2 + static_cast<int>(step), column, ARROW_ATTR, std::string_view(&MARKER_CHAR, 1));
}

}  // namespace tui
