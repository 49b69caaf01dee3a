// The one editor state: the open target, the sector on screen and its buffer, the display
// modes, the working colours and preferences, and the flags that tie the shell together.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace shell {

constexpr int SECTOR_SIZE = 512;
using SectorBuffer = std::array<uint8_t, SECTOR_SIZE>;
using SectorNumber = int64_t;   // signed, compared signed: every sector of a target up to 2^63 bytes
using ByteOffset = int64_t;     // a byte's offset from the start of the target

// ---- colour roles

enum class ColorRole : uint8_t {
    FilenameDisplay = 1,
    SectorDialog = 2,
    HeadingOddBytes = 3,
    EvenBytesMainWindow = 4,
    WaitMessage = 5,
    ChangedBytes = 6,
    BorderCga = 7,
    FoundBytes = 8,
    HelpBorderNormal = 9,
    HelpBrightText = 10,
    EditCursor = 11,
};
constexpr int COLOR_ROLE_COUNT = 11;

// Indexed by role number; entry 0 is unused.
using ColorSet = std::array<uint8_t, COLOR_ROLE_COUNT + 1>;

constexpr ColorSet FACTORY_COLORS = {0x00, 0x4F, 0x4E, 0x1F, 0x1E, 0x2F, 0x1D,
                                     0x01, 0x9A, 0x1B, 0x1E, 0x4F};
constexpr ColorSet MONOCHROME_COLORS = {0x00, 0x0F, 0x07, 0x07, 0x0F, 0x07, 0x70,
                                        0x00, 0x8F, 0x07, 0x0F, 0x70};

// The item texts of the customisation screen: the four preferences, then the eleven colours.
constexpr std::array<const char*, 4> PREFERENCE_ITEM_TEXTS = {
    "Confirm Disk/File Writes?", "Exit without Confirmation?", "Display Values in Hex?",
    "International Characters?"};
constexpr std::array<const char*, COLOR_ROLE_COUNT + 1> COLOR_ITEM_TEXTS = {
    "",
    "Filename Display",
    "Sector # / Dialog Boxes",
    "Heading / Odd Bytes",
    "Even Bytes / Main Window",
    "Mode \"Wait\" Message",
    "Bytes Changed in Edit mode",
    "Border Color (CGA)",
    "Bytes Found by Search",
    "Help Windows Border/Normal",
    "Help Windows Bright Text",
    "Cursor in Edit mode (**)",
};

// ---- the configuration block: preferences and the saved colour set, loaded with the program

struct ConfigBlock {
    uint8_t confirmWrites = 0x01;       // 01h Yes, 00h No; any non-zero byte counts as Yes
    uint8_t exitWithoutConfirm = 0x00;
    uint8_t hexValues = 0x00;
    uint8_t internationalChars = 0x00;
    uint8_t reserved = 0x00;
    ColorSet colors = FACTORY_COLORS;   // roles 1..11
};

extern ConfigBlock configBlock;

// The shipped settings. At start the program file's own are read over them
// (config::LoadProgramSettings).
void LoadConfigBlock();

// ---- the editor state

constexpr int HELP_LINE_COUNT = 39;

enum class SearchKind : uint8_t { Text = 0, Hex = 1, None = 2 };

struct EditorState {
    // The target as the user named it (the open target itself is the storage layer's handle).
    std::string targetName;             // as chosen, in code page 437: a path as spelled, or "A:"; shown
    bool readOnlyRequested = false;     // /R: every target is opened for reading only
    std::string shownName;              // the name on the status row

    // The sector position and buffer.
    SectorNumber currentSector = 0;
    SectorBuffer sectorBuffer{};        // zero beyond bytesInSector
    int16_t bytesInSector = 0;
    bool lastReadOk = false;
    bool sectorWritten = false;
    SectorNumber shownSector = 0;       // copies taken when the status line is drawn
    SectorNumber shownLastSector = 0;
    int16_t shownStatusColumn = 27;     // where the sector status was drawn last, from ...
    int16_t shownStatusEnd = 54;        // ... to

    // Display modes and colours.
    bool hexValues = false;
    bool internationalChars = false;
    bool showNonAscii = false;
    bool recordHighlight = false;
    int16_t recordLength = 0;
    bool recordParity = false;
    bool highlightPending = false;
    std::array<uint16_t, COLOR_ROLE_COUNT + 1> colorTable{};   // low byte: the attribute
    std::array<std::string, COLOR_ROLE_COUNT + 1> colorMarker{}; // FFh and the attribute

    // Preferences.
    bool confirmWrites = true;
    bool exitWithoutConfirm = false;

    // The shell.
    bool quitRequested = false;
    bool firstSelection = true;
    uint8_t savedColorSelect = 0;
    uint8_t savedTextAttr = 0x07;
    std::string firstParam, secondParam;
    std::string firstParamAsGiven;      // the first parameter before upper-casing: the name to open
    std::string secondParamAsGiven;     // ... the second, the name to open after a switch
    std::array<std::string, HELP_LINE_COUNT + 1> helpLines{};   // the last one stays empty
    bool recoveryFileOpen = false;
    SearchKind lastSearchKind = SearchKind::None;
};

extern EditorState editor;

// Every field and the configuration block back to their values at start (tests start clean
// with it).
void ResetEditorState();

// The working attribute of a role, and its colour marker for marked texts.
inline uint8_t Color(ColorRole role) { return static_cast<uint8_t>(editor.colorTable[static_cast<size_t>(role)] & 0xFF); }
inline const std::string& Marker(ColorRole role) { return editor.colorMarker[static_cast<size_t>(role)]; }

}  // namespace shell
