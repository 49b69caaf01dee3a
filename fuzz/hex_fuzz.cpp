// F6's hexadecimal entry: any text is refused exactly when it holds a character that is neither a
// hexadecimal digit nor a blank, and an accepted one gives the bytes of a plain model (the runs
// between blanks cut into pairs, a lone digit at a run's end a one-digit value), never more than
// half its length rounded up. An entry a user could type then goes through the dialog itself:
// refused with one beep and asked again, or its bytes become the search pattern.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "edit/edit.h"

namespace {

// A hexadecimal digit of either case, or -1.
int Digit(char c)
{
    const size_t at = std::string_view("0123456789abcdef0123456789ABCDEF").find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at % 16);
}

// The bytes an accepted entry must give.
std::string ModelBytes(const std::string& entry)
{
    std::string bytes;
    std::string run;
    auto cut = [&] {
        for (size_t i = 0; i < run.size(); i += 2) {
            const int high = Digit(run[i]);
            bytes += static_cast<char>(i + 1 < run.size() ? high * 16 + Digit(run[i + 1]) : high);
        }
        run.clear();
    };
    for (char c : entry) {
        if (c == ' ') {
            cut();
        } else {
            run += c;
        }
    }
    cut();
    return bytes;
}

constexpr uint16_t ENTER = 0x1C0D, ESC = 0x011B;
constexpr size_t FIELD_WIDTH = 55;

// The entry proposed by F6 (the last hexadecimal search's) and taken with Enter; Esc then leaves
// the start field, so that no search runs.
void ThroughTheDialog(const std::string& entry, bool accepted, const std::string& bytes)
{
    platform::headless::Options o;
    platform::headless::ScriptEvent enter, esc;
    enter.key = ENTER;
    esc.key = ESC;
    o.script = {enter, esc};
    platform::headless::Reset(o);
    tui::ResetToolkitState();
    tui::InitVideo();
    tui::InitConsole();
    shell::ResetEditorState();
    edit::ResetEditingState();
    shell::editor.lastSearchKind = shell::SearchKind::Hex;
    const std::string before = "\x01\x02";
    edit::search.searchDisplay = entry;
    edit::search.searchPattern = before;
    edit::FindHexSequence();

    const size_t beeps = platform::headless::Tones().size();
    if (beeps != (accepted ? 0u : 1u)) std::abort();
    std::string upper = entry;
    tui::UpperCase(upper);
    if (accepted && !bytes.empty()) {
        if (edit::search.searchPattern != bytes || edit::search.searchDisplay != upper) std::abort();
    } else {
        // Refused and then left with Esc, or nothing to search for: the last search stays.
        if (edit::search.searchPattern != before || edit::search.searchDisplay != entry) std::abort();
    }
    if (tui::topWindow != nullptr) std::abort();   // the dialog is closed
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > tui::TEXT_MAX) return 0;
    const std::string entry(reinterpret_cast<const char*>(data), size);
    bool hex = true;
    for (char c : entry) hex = hex && (c == ' ' || Digit(c) >= 0);
    if (edit::IsHexEntry(entry) != hex) std::abort();
    const std::string bytes = edit::ParseHexEntry(entry);   // whatever the entry: no fault
    if (bytes.size() > (entry.size() + 1) / 2) std::abort();
    if (hex && bytes != ModelBytes(entry)) std::abort();

    // What a user could type into the field: printable characters, no more than it holds.
    bool typable = entry.size() <= FIELD_WIDTH;
    for (char c : entry) typable = typable && c >= 0x20 && c < 0x7F;
    if (typable) ThroughTheDialog(entry, hex, bytes);
    return 0;
}
