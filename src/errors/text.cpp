// The error texts: DOS function-call errors, the extended codes, the run-time library's file
// errors and the two codes of absolute disk access on a network drive; and the I/O-error box.
#include <algorithm>
#include <array>
#include <string_view>

#include "errors/errors.h"
#include "tui/tui.h"

namespace errors {

namespace {

// Pairs one code with its text. The view points into a string literal, which lives as long as the
// program, so an entry owns no memory and can be a compile-time constant.
struct ErrorEntry {
    // Unique within the table. Entries need no numeric order (50 follows 513), because the lookup
    // compares them one by one.
    int code;
    // ErrorText passes on at most ERROR_TEXT_LEN characters; the longest text, for 513, has 38 and
    // so stays whole.
    std::string_view text;
};

// The table is constant data of the program; it needs no memory at start-up and cannot fail.
constexpr std::array<ErrorEntry, 78> ERROR_TEXTS = {{
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "No handle available"},
    {5, "Access denied"},
    {6, "Invalid handle"},
    {7, "Memory control blocks destroyed"},
    {8, "Insufficient memory"},
    {9, "Invalid memory block address"},
    {10, "Invalid SET command string"},
    {11, "Invalid format"},
    {12, "Invalid access code"},
    {13, "Invalid data"},
    {14, "Reserved"},
    {15, "Invalid drive specification"},
    {16, "Attempt to remove current directory"},
    {17, "Not same device"},
    {18, "No more files to be found"},
    {19, "Disk write protected"},
    {20, "Unknown unit ID"},
    {21, "Disk drive not ready"},
    {22, "Command not defined"},
    {23, "Disk data error"},
    {24, "Bad request structure length"},
    {25, "Disk seek error"},
    {26, "Unknown disk media type"},
    {27, "Disk sector not found"},
    {28, "Printer out of paper"},
    {29, "Write error - Printer Error?"},
    {30, "Read error"},
    {31, "General failure"},
    {32, "File sharing violation"},
    {33, "File locking violation"},
    {34, "Improper disk change"},
    {35, "No FCB available"},
    {36, "Sharing buffer overflow"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {256, "Invalid on Networked Drive"},
    {513, "Absolute Read/Write Invalid on Network"},
    {50, "Network request not supported"},
    {51, "Remote computer not listening"},
    {52, "Duplicate name on network"},
    {53, "Network name not found"},
    {54, "Network busy"},
    {55, "Network device no longer exists"},
    {56, "NetBIOS command limit exceeded"},
    {57, "Network adapter hardware error"},
    {58, "Incorrect response from network"},
    {59, "Unexpected network error"},
    {60, "Incompatible remote adapter"},
    {61, "Print queue full"},
    {62, "Not enough space for print file"},
    {63, "Print file was deleted"},
    {64, "Network name was deleted"},
    {65, "Access denied"},
    {66, "Network device type incorrect"},
    {67, "Network name not found"},
    {68, "Network name limit exceeded"},
    {69, "NetBIOS session limit exceeded"},
    {70, "Temporarily paused"},
    {71, "Network request not accepted"},
    {72, "Print or disk re-direction is paused"},
    {80, "File already exists"},
    {81, "Reserved"},
    {82, "Cannot make"},
    {83, "Critical-error interrupt failure"},
    {84, "Too many redirections"},
    {85, "Duplicate redirection"},
    {86, "Duplicate password"},
    {87, "Invalid parameter"},
    {88, "Network data fault"},
    {89, "Undefined Error"},
}};

}  // namespace

// Does nothing, because the table is filled at compile time; ErrorText answers the same with or
// without this call.
void BuildErrorTexts() {}

// Scans from the front and returns a copy of the matching text. Code 0 and negative codes match no
// entry; CriticalErrorHandler can pass a negative one, since it reads the extended code as signed
// 16 bits.
std::string ErrorText(int code)
{
    for (const ErrorEntry& e : ERROR_TEXTS)
        if (e.code == code) return std::string(e.text.substr(0, ERROR_TEXT_LEN));
    return "Unknown";
}

void ShowIOError(int code, uint8_t colour)
{
    // Success has to leave before the lookup, which would turn 0 into "Unknown" and open a box for
    // it.
    if (code == 0) return;
    const std::string text = ErrorText(code);
    const int len = static_cast<int>(text.size());
    // The box grows with the text and stays centred near column 40. "File not found" has 14
    // characters: the left edge is 38 - 7 = 31, the width 18, and the text starts at column 33,
    // two to the right of the edge.
    tui::OpenDialog(10, 38 - len / 2, 4, len + 4, colour, 3, "I/O Error", 0x70, true, true);
    tui::WriteText(12, 40 - len / 2, colour, text);
    tui::HideCursor();
    tui::PauseForKey(5);
    // The cursor is turned on whatever its state before the call, so a caller that had it hidden
    // must hide it again.
    tui::ShowCursor();
    tui::CloseWindow();
}

}  // namespace errors
