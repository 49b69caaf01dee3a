// The terminal console: video memory copied to a real terminal through the terminal library,
// and the terminal's keys, mouse reports and size changes turned into BIOS keys and mouse
// events. The library decodes every key and mouse report; this file only translates.
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/internal.h"
#include "platform/keymap.h"
#include "platform/mousemap.h"
#include "platform/screenfit.h"

// The low-level terminfo interface, for checking a terminal before anything is drawn. Its
// header names every capability as a macro; those that collide with names used here go.
#include <term.h>
#undef buttons
#undef columns
#undef lines

namespace platform {

namespace {

// Button-event tracking: presses, releases and motion while a button is held. The terminal
// description's own mouse string asks only for presses and releases.
constexpr const char* BUTTON_MOTION_ON = "\033[?1002h";
constexpr const char* BUTTON_MOTION_OFF = "\033[?1002l";

// The library's mouse switch where the terminal description has none of its own ("XM"); its
// parameter is 1 for on, 0 for off.
constexpr const char* DEFAULT_MOUSE_SWITCH = "\033[?1000%?%p1%{1}%=%th%el%;";

constexpr int ESCAPE_DELAY_MS = 25;

// The largest terminal used: a screen of this many cells the library keeps three times over.
constexpr int MAX_TERMINAL_ROWS = 1000;
constexpr int MAX_TERMINAL_COLS = 1000;

// Wake-ups in a row on a terminal that is readable and reads as nothing (an end of file), after
// which it is taken as gone; a part of a key sequence reads as nothing once, never again and again.
constexpr int READS_OF_NOTHING_LIMIT = 16;

constexpr const char* VT220_F13 = "\033[25~";

// PC colour order (1 blue, 4 red, 6 brown) to the terminal's (1 red, 4 blue, 3 yellow).
constexpr std::array<short, 8> PC_TO_TERMINAL = {0, 4, 2, 6, 1, 5, 3, 7};

enum class Palette : uint8_t {
    Mono,           // attributes only: no colours, or NO_COLOR
    Eight,          // colours 0-7, bright foregrounds in bold
    Sixteen,        // colours 0-15
};

// How one cell looks on the terminal.
struct CellLook {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    bool blank = false;             // shown as a space whatever its character
};

// One read from the library: a function-key code or a character.
struct Input {
    bool functionKey = false;
    wint_t code = 0;
};

bool EnvironmentSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool CapabilityPresent(const char* s) { return s != nullptr && s != reinterpret_cast<char*>(-1) && *s; }

// A terminal mode of its own, after everything the library has written.
void SendNow(const char* sequence)
{
    std::fputs(sequence, stdout);
    std::fflush(stdout);
}

// A capability string as the library would send it (padding and all), into a string instead
// of the terminal.
std::string* collected = nullptr;

int CollectByte(int ch)
{
    collected->push_back(static_cast<char>(ch));
    return ch;
}

void AppendCapability(std::string& out, const char* capability)
{
    if (!CapabilityPresent(capability)) return;
    collected = &out;
    tputs(capability, 1, CollectByte);
    collected = nullptr;
}

bool LocaleIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// The terminal is spoken to in UTF-8 whatever the locale says about its character set.
void UseUtf8Locale()
{
    if (std::setlocale(LC_CTYPE, "") != nullptr && LocaleIsUtf8()) return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name) != nullptr && LocaleIsUtf8()) return;
}

// Monochrome adapter: black on black is invisible, black on white is reverse video, blue is
// underlined; bit 3 is bright and bit 7 blinks.
CellLook MonoLook(uint8_t attr)
{
    CellLook look;
    const unsigned fg = attr & 0x07, bg = (attr >> 4) & 0x07;
    if (bg == 7) {
        look.attrs = A_REVERSE;
        look.blank = fg == 7;
    } else if (fg == 0) {
        look.blank = true;
    } else {
        if (fg == 1) look.attrs |= A_UNDERLINE;
        if (attr & 0x08) look.attrs |= A_BOLD;
    }
    if (attr & 0x80) look.attrs |= A_BLINK;
    return look;
}

class TerminalBackend final : public ConsoleBackend {
public:
    ~TerminalBackend() override { Restore(); }

    bool Open(std::string& whyNot) override;
    bool ColourCapable() override { return palette_ != Palette::Mono; }
    bool MouseCapable() override { return mouseWanted_; }

    void EnterFullScreen() override;
    bool FullScreen() override { return fullScreen_; }
    void Restore() override;
    void Present(const ScreenImage& image) override;
    void StreamText(const std::string& utf8) override;

    bool PollEvent(ConsoleEvent& event) override;
    void WaitEvent(int timeoutMs) override;
    int64_t NowMs() override;
    DosTime WallClock() override;
    void Tone(int hz, int ms) override;
    void Delay(int ms) override;
    int PollInterval() override { return 1024; }
    bool TopRowHidden() override;

private:
    void RawKeyboard();
    void SetUpColours();
    void SetUpKeys();
    void StartMouse();
    std::string FullScreenExit() const;
    void PrepareRescue(const std::string& bytes, const termios* modesBefore);
    void Resume();
    short PairFor(short fg, short bg) const;
    CellLook ColourLook(uint8_t attr) const;
    void DrawCell(int row, int col, uint8_t ch, uint8_t attr, bool mono);
    void ShowCursor(const ScreenImage& image);
    void ShowTooSmall(int rows, int cols);
    screenfit::Fit CurrentFit() const;
    bool TooSmall() const;
    [[noreturn]] void EndOnTheNotice();
    void Hide();
    void Drop(const Input& input);
    bool NextInput(Input& input);
    void Translate(const Input& input);
    void TranslateMouse();
    void PushKey(uint16_t bios);
    void TerminalGone();

    bool opened_ = false;
    termios original_{};            // the terminal's modes before the program changed them
    bool rawKeyboard_ = false;      // original_ holds them and the keyboard is raw
    std::string termName_;
    Palette palette_ = Palette::Mono;
    bool mouseWanted_ = false;      // the terminal reports mouse events and the user allows it
    keymap::FunctionKeyNumbering numbering_ = keymap::FunctionKeyNumbering::FromF13;

    SCREEN* screen_ = nullptr;
    bool startFailed_ = false;      // the library could not start the terminal
    bool fullScreen_ = false;
    bool mouseOn_ = false;
    short spareBlackPair_ = 0;      // the pair for light grey on black when pair 0 is not it
    std::vector<std::pair<int, uint16_t>> namedKeys_;   // library code, BIOS word
    detail::TerminalRescue rescue_;                     // what a crash sends to leave full-screen

    std::array<uint8_t, VIDEO_BYTES> shadow_{};         // what the terminal shows
    bool shadowValid_ = false;
    uint8_t shadowMode_ = 0;
    screenfit::Fit fit_{};              // where the screen was last drawn on the terminal
    int cursorVisibility_ = -1;

    // While the too-small notice covers the screen, and until the screen is drawn again, the
    // user sees nothing to answer: keys and clicks are dropped, never taken as answers.
    bool hidden_ = false;
    bool drawnWhole_ = false;       // the screen has been drawn whole at least once

    uint16_t mouseButtons_ = 0;     // buttons held, driver bits
    int mouseRow_ = 0, mouseCol_ = 0;                   // the last mouse event's cell
    std::deque<ConsoleEvent> pending_;
    std::optional<Input> pushback_; // read while looking for an Alt key, not yet translated
    int readsOfNothing_ = 0;        // wake-ups in a row on input that read as nothing
};

bool TerminalBackend::Open(std::string& whyNot)
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        whyNot = "no terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        whyNot = "the terminal type is not set (TERM)";
        return false;
    }
    termName_ = term;
    if (termName_ == "dumb") {
        whyNot = "the terminal type \"dumb\" cannot show a full screen";
        return false;
    }

    // The terminal's size is what its device says (TIOCGWINSZ), never LINES and COLUMNS, which
    // may say anything: the library would take them over the device's word, so they go from the
    // environment before it starts (the library's own switch for this stops it following resizes
    // too). A size that no terminal has would make the library allocate (and draw) a screen of
    // that size, so it is refused.
    ::unsetenv("LINES");
    ::unsetenv("COLUMNS");
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        (size.ws_row > MAX_TERMINAL_ROWS || size.ws_col > MAX_TERMINAL_COLS)) {
        whyNot = "the terminal says it is " + std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row) +
                 "; a terminal of more than " + std::to_string(MAX_TERMINAL_COLS) + " x " +
                 std::to_string(MAX_TERMINAL_ROWS) + " cannot be used";
        return false;
    }

    // Read the terminal's description into a description of its own, then drop it: nothing is
    // written to the terminal and its modes stay as they are.
    TERMINAL* before = cur_term;
    int status = 0;
    if (setupterm(term, STDOUT_FILENO, &status) != OK) {
        if (cur_term != before) del_curterm(set_curterm(before));
        whyNot = "unknown terminal type \"" + termName_ + "\"";
        return false;
    }
    const bool addressable = CapabilityPresent(tigetstr("cup"));
    const int colours = tigetnum("colors");
    const int pairs = tigetnum("pairs");
    const bool reportsMouse = CapabilityPresent(tigetstr("kmous")) ||
                              termName_.find("xterm") != std::string::npos;
    // The VT220's F13 is the Shift-F3 of the terminals that number their shifted keys from F11.
    const char* f13 = tigetstr("kf13");
    numbering_ = CapabilityPresent(f13) && std::strcmp(f13, VT220_F13) == 0 ? keymap::FunctionKeyNumbering::FromF11
                                                                             : keymap::FunctionKeyNumbering::FromF13;
    del_curterm(set_curterm(before));

    if (!addressable) {
        whyNot = "the terminal type \"" + termName_ + "\" cannot show a full screen";
        return false;
    }
    // A terminal smaller than the screen is no reason to refuse: the notice asks for a resize.

    if (EnvironmentSet("NO_COLOR") || colours < 8 || pairs < 64)
        palette_ = Palette::Mono;
    else
        palette_ = (colours >= 16 && pairs > 128) ? Palette::Sixteen : Palette::Eight;
    const char* mouseSetting = std::getenv("QUIBEX_MOUSE");
    mouseWanted_ = reportsMouse && !(mouseSetting != nullptr && std::strcmp(mouseSetting, "0") == 0);
    RawKeyboard();
    opened_ = true;
    return true;
}

// From the start the keyboard is as in full-screen mode: nothing typed is echoed, and the
// terminal's signal and flow-control keys (Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q) are keys. Output
// stays as it is until the first full screen.
void TerminalBackend::RawKeyboard()
{
    if (tcgetattr(STDIN_FILENO, &original_) != 0) return;
    termios raw = original_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | BRKINT | PARMRK | ICRNL | INLCR | IGNCR));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawKeyboard_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    if (!rawKeyboard_) return;
    // A crash before the first full screen gives back the modes alone.
    PrepareRescue("", &original_);
    detail::ArmTerminalRescue(rescue_);
}

void TerminalBackend::EnterFullScreen()
{
    if (!opened_ || fullScreen_ || startFailed_) return;
    if (screen_ != nullptr) {
        Resume();
        return;
    }
    UseUtf8Locale();
    // The modes to give back are those found at the start, before the keyboard was made raw.
    termios modesBefore = original_;
    const bool haveModes = rawKeyboard_ || tcgetattr(STDOUT_FILENO, &modesBefore) == 0;
    screen_ = newterm(termName_.c_str(), stdout, stdin);
    if (screen_ == nullptr) {
        // Nothing has been drawn and the terminal's modes are as they were: say why and end.
        startFailed_ = true;
        SetExitMessage(std::string(program_invocation_short_name) +
                       ": the terminal library cannot start full-screen mode on the terminal type \"" + termName_ +
                       "\"");
        Exit(1);
    }
    set_term(screen_);
    raw();                          // Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q, Ctrl-\ are keys
    noecho();
    nonl();                         // Enter is CR
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    typeahead(-1);                  // never cut an update short because keys are waiting
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    if (!EnvironmentSet("ESCDELAY")) set_escdelay(ESCAPE_DELAY_MS);
    SetUpColours();
    SetUpKeys();
    if (mouseWanted_) StartMouse();
    PrepareRescue(FullScreenExit(), haveModes ? &modesBefore : nullptr);
    detail::ArmTerminalRescue(rescue_);
    fullScreen_ = true;
    shadowValid_ = false;
    cursorVisibility_ = -1;
}

// What leaves full-screen mode, as the library's own end sends it: mouse reports off, the
// keypad in its normal mode, attributes and colours reset, the cursor shown, the main screen.
std::string TerminalBackend::FullScreenExit() const
{
    std::string bytes;
    if (mouseOn_) {
        bytes += BUTTON_MOTION_OFF;
        const char* own = tigetstr("XM");
        AppendCapability(bytes, tiparm(CapabilityPresent(own) ? own : DEFAULT_MOUSE_SWITCH, 0));
    }
    for (const char* name : {"rmkx", "sgr0", "op", "cnorm", "rmcup"}) AppendCapability(bytes, tigetstr(name));
    return bytes;
}

// What a crash sends to the terminal and the modes it sets there.
void TerminalBackend::PrepareRescue(const std::string& bytes, const termios* modesBefore)
{
    rescue_ = detail::TerminalRescue{};
    rescue_.length = std::min(bytes.size(), rescue_.bytes.size());
    std::memcpy(rescue_.bytes.data(), bytes.data(), rescue_.length);
    rescue_.fd = STDOUT_FILENO;
    rescue_.haveModes = modesBefore != nullptr;
    if (modesBefore != nullptr) rescue_.modes = *modesBefore;
}

// Colour pairs: pair ((fg ^ 7) << 3 | bg), so that light grey on black is pair 0, the
// terminal's own colours; it gets a pair of its own where the terminal has one to spare.
void TerminalBackend::SetUpColours()
{
    if (palette_ == Palette::Mono) return;
    if (start_color() != OK) {
        palette_ = Palette::Mono;
        return;
    }
    const short foregrounds = palette_ == Palette::Sixteen ? 16 : 8;
    const int used = foregrounds * 8;
    if (COLOR_PAIRS > used) {
        spareBlackPair_ = static_cast<short>(used);
        init_pair(spareBlackPair_, COLOR_WHITE, COLOR_BLACK);
    } else {
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    }
    for (short fg = 0; fg < foregrounds; ++fg)
        for (short bg = 0; bg < 8; ++bg) {
            const short pair = static_cast<short>((fg ^ 7) << 3 | bg);
            if (pair != 0) init_pair(pair, fg, bg);
        }
}

void TerminalBackend::SetUpKeys()
{
    namedKeys_.clear();
    for (const keymap::NamedKey& named : keymap::NamedKeys()) {
        const char* sequence = tigetstr(named.capability);
        if (!CapabilityPresent(sequence)) continue;
        const int code = key_defined(sequence);
        if (code > 0) namedKeys_.emplace_back(code, named.bios);
    }
}

// The library decodes the terminal's mouse reports (SGR coordinates where the terminal
// description asks for them); button-event tracking adds motion while a button is held.
void TerminalBackend::StartMouse()
{
    if (mousemask(static_cast<mmask_t>(mousemap::WantedBits()), nullptr) == 0) return;
    mouseinterval(0);               // presses and releases as they come, no clicks
    SendNow(BUTTON_MOTION_ON);
    mouseOn_ = true;
}

// Full-screen mode again after a restore: the library resumes at the next update.
void TerminalBackend::Resume()
{
    reset_prog_mode();
    if (mouseOn_) SendNow(BUTTON_MOTION_ON);
    detail::ArmTerminalRescue(rescue_);
    clearok(curscr, TRUE);
    fullScreen_ = true;
    shadowValid_ = false;
    cursorVisibility_ = -1;
}

void TerminalBackend::Restore()
{
    if (fullScreen_) {
        fullScreen_ = false;
        detail::DisarmTerminalRescue();
        if (mouseOn_) SendNow(BUTTON_MOTION_OFF);
        endwin();                   // mouse off, cursor normal, main screen
        std::fflush(stdout);
    }
    // The library keeps the modes it found, which were already the raw keyboard's.
    if (rawKeyboard_) {
        detail::DisarmTerminalRescue();
        tcsetattr(STDIN_FILENO, TCSANOW, &original_);
    }
}

short TerminalBackend::PairFor(short fg, short bg) const
{
    const short pair = static_cast<short>((fg ^ 7) << 3 | bg);
    return pair == 0 ? spareBlackPair_ : pair;
}

// Foreground 0-15, background 0-7, bit 7 blink, in PC colour order.
CellLook TerminalBackend::ColourLook(uint8_t attr) const
{
    CellLook look;
    const unsigned fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    short terminalFg = PC_TO_TERMINAL[fg & 7];
    if (fg & 8) {
        if (palette_ == Palette::Sixteen)
            terminalFg = static_cast<short>(terminalFg + 8);
        else
            look.attrs |= A_BOLD;
    }
    look.pair = PairFor(terminalFg, PC_TO_TERMINAL[bg]);
    if (attr & 0x80) look.attrs |= A_BLINK;
    return look;
}

void TerminalBackend::DrawCell(int row, int col, uint8_t ch, uint8_t attr, bool mono)
{
    const CellLook look = mono ? MonoLook(attr) : ColourLook(attr);
    const wchar_t text[2] = {look.blank ? L' ' : static_cast<wchar_t>(Cp437ToUnicode(ch)), L'\0'};
    cchar_t cell;
    setcchar(&cell, text, look.attrs, look.pair, nullptr);
    mvwadd_wch(stdscr, row, col, &cell);
}

// Bit 5 of the start line hides the cursor; a shape from line 0 is a block, any other an
// underline.
void TerminalBackend::ShowCursor(const ScreenImage& image)
{
    const unsigned start = image.cursorShape >> 8;
    const int visibility = (start & 0x20) ? 0 : ((start & 0x1F) == 0 ? 2 : 1);
    if (visibility != cursorVisibility_) {
        // The block is the normal cursor made very visible: on some terminals (tmux, screen)
        // "very visible" alone does not show a hidden cursor.
        if (visibility == 2) curs_set(1);
        if (curs_set(visibility) == ERR && visibility == 2) curs_set(1);
        cursorVisibility_ = visibility;
    }
    wmove(stdscr, fit_.top + std::clamp(image.cursorRow, fit_.firstRow, SCREEN_ROWS - 1) - fit_.firstRow,
          fit_.left + std::clamp(image.cursorCol, 0, SCREEN_COLS - 1));
}

// The notice of a terminal smaller than the screen, what it needs first. It takes one line
// where it fits and is broken between words where it does not.
void TerminalBackend::ShowTooSmall(int rows, int cols)
{
    const std::vector<std::string> words = {
        "Quibex", "needs", "at", "least", "80 x 24;", "the", "terminal", "is",
        std::to_string(cols) + " x " + std::to_string(rows) + ".",
    };
    std::vector<std::string> lines(1);
    for (const std::string& word : words) {
        std::string& line = lines.back();
        if (line.empty())
            line = word;
        else if (static_cast<int>(line.size() + 1 + word.size()) <= cols)
            line += " " + word;
        else
            lines.push_back(word);
    }
    werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    for (int row = 0; row < rows && row < static_cast<int>(lines.size()); ++row)
        mvwaddnstr(stdscr, row, 0, lines[static_cast<size_t>(row)].c_str(), cols);
    if (cursorVisibility_ != 0) {
        curs_set(0);
        cursorVisibility_ = 0;
    }
    wnoutrefresh(stdscr);
    doupdate();
    shadowValid_ = false;
    Hide();
}

// Esc on the notice before the screen was ever drawn: the program did not start, and says so
// once the terminal is given back.
void TerminalBackend::EndOnTheNotice()
{
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    SetExitMessage(std::string(program_invocation_short_name) + ": the terminal is " + std::to_string(cols) + " x " +
                   std::to_string(rows) + "; it must be at least 80 x 24");
    Exit(1);
}

screenfit::Fit TerminalBackend::CurrentFit() const
{
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    return screenfit::FitFor(rows, cols);
}

bool TerminalBackend::TooSmall() const { return !CurrentFit().fits; }

// Asked also before the first full screen (the main screen is drawn before it is shown): the
// terminal's own size then, as the library will find it.
bool TerminalBackend::TopRowHidden()
{
    int rows = 0, cols = 0;
    if (screen_ != nullptr) {
        getmaxyx(stdscr, rows, cols);
    } else {
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
        rows = size.ws_row;
        cols = size.ws_col;
    }
    const screenfit::Fit fit = screenfit::FitFor(rows, cols);
    return fit.fits && fit.firstRow > 0;
}

// From now on until the screen is drawn whole again input is dropped. A button held when the
// screen went is let go, so that nothing the program repeats while a button is down (paging
// from the scroll bar) goes on unseen.
void TerminalBackend::Hide()
{
    if (hidden_) return;
    hidden_ = true;
    if (mouseButtons_ == 0) return;
    mouseButtons_ = 0;
    ConsoleEvent event;
    event.kind = ConsoleEvent::Kind::Mouse;
    event.row = mouseRow_;
    event.col = mouseCol_;
    event.buttons = 0;
    pending_.push_back(event);
}

// A key or a click on a screen the user cannot see: a bell for each key and each press.
void TerminalBackend::Drop(const Input& input)
{
    if (!input.functionKey || static_cast<int>(input.code) != KEY_MOUSE) {
        beep();
        return;
    }
    MEVENT report{};
    while (getmouse(&report) == OK)
        if (mousemap::PressesAButton(report.bstate)) beep();
}

//   +-------------------------- terminal --------------------------+
//   |              (the terminal's own background)                 |
//   |        +-------------------------------+                     |
//   |        | 80 x 25 cells of video memory |  in the middle;     |
//   |        +-------------------------------+  on 24 rows without |
//   |                                            video row 1       |
//   +--------------------------------------------------------------+
void TerminalBackend::Present(const ScreenImage& image)
{
    if (!fullScreen_ || image.cells == nullptr) return;
    const screenfit::Fit fit = CurrentFit();
    if (!fit.fits) {
        int rows = 0, cols = 0;
        getmaxyx(stdscr, rows, cols);
        ShowTooSmall(rows, cols);
        return;
    }
    hidden_ = false;
    drawnWhole_ = true;
    const bool mono = palette_ == Palette::Mono || image.mode == 7;
    const bool all = !shadowValid_ || image.mode != shadowMode_ || !(fit == fit_);
    fit_ = fit;
    if (all) {
        werase(stdscr);
        clearok(curscr, TRUE);
    }
    if (all || std::memcmp(shadow_.data(), image.cells, VIDEO_BYTES) != 0) {
        for (int i = fit.firstRow * SCREEN_COLS * 2; i < VIDEO_BYTES; i += 2) {
            const uint8_t ch = image.cells[i], attr = image.cells[i + 1];
            if (!all && shadow_[i] == ch && shadow_[i + 1] == attr) continue;
            const int row = i / 2 / SCREEN_COLS, col = i / 2 % SCREEN_COLS;
            DrawCell(fit.top + row - fit.firstRow, fit.left + col, ch, attr, mono);
        }
        std::memcpy(shadow_.data(), image.cells, VIDEO_BYTES);
    }
    shadowValid_ = true;
    shadowMode_ = image.mode;
    ShowCursor(image);
    wnoutrefresh(stdscr);
    doupdate();
}

void TerminalBackend::StreamText(const std::string& utf8)
{
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

bool TerminalBackend::NextInput(Input& input)
{
    if (pushback_) {
        input = *pushback_;
        pushback_.reset();
        return true;
    }
    wint_t code = 0;
    const int got = wget_wch(stdscr, &code);
    if (got == ERR) return false;
    input.functionKey = got == KEY_CODE_YES;
    input.code = code;
    return true;
}

void TerminalBackend::PushKey(uint16_t bios)
{
    ConsoleEvent event;
    event.kind = ConsoleEvent::Kind::Key;
    event.key = bios;
    pending_.push_back(event);
}

// Every press and release, and motion while a button is held, with the buttons then held.
void TerminalBackend::TranslateMouse()
{
    std::vector<MEVENT> reports;        // the library hands them out newest first
    MEVENT report{};
    while (getmouse(&report) == OK) reports.push_back(report);
    for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
        // In the cells of video memory, as the screen was last drawn. A press beside the screen
        // (the blank margin of a large terminal) is no click; a release or a drag there is
        // taken at the nearest cell, so that a button held is let go.
        int row = 0, col = 0;
        if (!screenfit::ToVideo(fit_, it->y, it->x, row, col) && mousemap::PressesAButton(it->bstate)) continue;
        const auto step = mousemap::FromReport({it->bstate, col, row}, mouseButtons_);
        if (!step) continue;            // a wheel, a bare motion
        ConsoleEvent event;
        event.kind = ConsoleEvent::Kind::Mouse;
        event.row = mouseRow_ = step->row;
        event.col = mouseCol_ = step->col;
        event.buttons = step->buttons;
        pending_.push_back(event);
    }
}

void TerminalBackend::Translate(const Input& input)
{
    if (input.functionKey && static_cast<int>(input.code) == KEY_RESIZE) {
        shadowValid_ = false;
        if (TooSmall()) Hide();
        ConsoleEvent event;
        event.kind = ConsoleEvent::Kind::Resize;
        pending_.push_back(event);
        return;
    }
    if (hidden_ || TooSmall()) {
        // On the notice of a start in a terminal too small, Esc alone ends the program, which has
        // never been seen; Esc with a key after it (Alt and the key) is dropped like any key.
        if (!drawnWhole_ && !input.functionKey && input.code == 0x1B) {
            Input next;
            if (!NextInput(next)) EndOnTheNotice();
            Drop(next);
        }
        return Drop(input);
    }
    if (input.functionKey) {
        const int code = static_cast<int>(input.code);
        if (code == KEY_MOUSE) {
            TranslateMouse();
        } else {
            for (const auto& [named, bios] : namedKeys_)
                if (named == code) return PushKey(bios);
            if (auto bios = keymap::FromFunctionKey(code, numbering_)) PushKey(*bios);
        }
        return;
    }
    const auto ch = static_cast<char32_t>(input.code);
    if (ch == 0x1B) {
        // Esc and a letter or a function key arriving together is that key with Alt.
        Input next;
        if (NextInput(next)) {
            const auto alt = next.functionKey ? keymap::FromAltFunctionKey(static_cast<int>(next.code))
                                              : keymap::FromAltCharacter(static_cast<char32_t>(next.code));
            if (alt) return PushKey(*alt);
            pushback_ = next;
        }
    }
    if (auto bios = keymap::FromCharacter(ch)) PushKey(*bios);
}

bool TerminalBackend::PollEvent(ConsoleEvent& event)
{
    while (pending_.empty()) {
        Input input;
        if (!fullScreen_) return false;
        if (!NextInput(input)) {
            // Asked between the sectors of long work too (a search, a range save): a terminal
            // that has hung up ends the work there, rather than when the program next waits.
            pollfd in{STDIN_FILENO, POLLIN, 0};
            if (poll(&in, 1, 0) > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) TerminalGone();
            return false;
        }
        Translate(input);
    }
    event = pending_.front();
    pending_.pop_front();
    return true;
}

// Returns on input, on the timeout, or when a signal arrives: the caller acts on the signal.
void TerminalBackend::WaitEvent(int timeoutMs)
{
    if (!pending_.empty() || pushback_) return;
    if (!fullScreen_) {
        poll(nullptr, 0, timeoutMs);
        return;
    }
    Input input;
    if (NextInput(input)) {             // keys the library has read ahead
        pushback_ = input;
        return;
    }
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, timeoutMs) <= 0) return;
    // A terminal that has gone away (its window closed while the hang-up signal went elsewhere)
    // is readable for ever with nothing in it: the program ends as by Ctrl-Break instead of
    // waiting on it at full speed.
    if ((in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return TerminalGone();
    if ((in.revents & POLLIN) == 0) return;
    if (NextInput(input)) {
        pushback_ = input;
        readsOfNothing_ = 0;
        return;
    }
    termios modes{};
    if (++readsOfNothing_ >= READS_OF_NOTHING_LIMIT || tcgetattr(STDIN_FILENO, &modes) != 0) TerminalGone();
}

void TerminalBackend::TerminalGone()
{
    if (detail::breakSignal == 0) detail::breakSignal = SIGHUP;
}

int64_t TerminalBackend::NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

DosTime TerminalBackend::WallClock()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return DosTime{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                   static_cast<uint8_t>(std::min(local.tm_sec, 59)),
                   static_cast<uint8_t>(now.tv_nsec / 10000000)};
}

void TerminalBackend::Tone(int hz, int ms)
{
    (void)hz;
    if (fullScreen_) {
        beep();
    } else if (isatty(STDOUT_FILENO)) {
        std::fputc('\a', stdout);
        std::fflush(stdout);
    }
    Delay(ms);
}

// Sleeps the whole time unless Ctrl-Break arrives meanwhile.
void TerminalBackend::Delay(int ms)
{
    if (ms <= 0) return;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
        if (detail::breakSignal != 0) return;
}

}  // namespace

std::unique_ptr<ConsoleBackend> MakeTerminalBackend() { return std::make_unique<TerminalBackend>(); }

}  // namespace platform
