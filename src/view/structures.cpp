// The structure readers' common part: the table of readers in the order a sector is tried
// against them, the decoding of field tables into report lines, and the CRC-32 of GPT.
#include <array>
#include <cstdio>
#include <ctime>

#include "view/structures_internal.h"

namespace view {

namespace detail {

// Goes from the top byte down, so the byte at the offset ends up lowest: 55h AAh gives AA55h.
// Positions past the end of the span count as 0. The result holds at most eight bytes, so a longer
// length would shift the upper ones out.
uint64_t Le(Bytes bytes, size_t offset, size_t length)
{
    uint64_t value = 0;
    for (size_t i = length; i-- > 0;)
        value = (value << 8) | (offset + i < bytes.size() ? bytes[offset + i] : 0u);
    return value;
}

// Fills digits in from the right over a text of zeros. The width is fixed: 1Ah in four digits
// gives "001A", but 1A2h in two gives "A2", so the caller must ask for enough digits.
std::string HexDigits(uint64_t value, int digits)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string text(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4) text[static_cast<size_t>(i)] = HEX[value & 15];
    return text;
}

// The first three groups are stored low byte first and the rest in plain order: bytes 28 73 2A C1
// start the text with C12A7328. The last eight bytes are indexed directly, so all sixteen must lie
// inside the span.
std::string GuidText(Bytes bytes, size_t offset)
{
    return HexDigits(Le(bytes, offset, 4), 8) + '-' + HexDigits(Le(bytes, offset + 4, 2), 4) + '-' +
           HexDigits(Le(bytes, offset + 6, 2), 4) + '-' + HexDigits(bytes[offset + 8], 2) +
           HexDigits(bytes[offset + 9], 2) + '-' + [&] {
               std::string tail;
               for (size_t i = 10; i < 16; ++i) tail += HexDigits(bytes[offset + i], 2);
               return tail;
           }();
}

// Unlike GuidText no group is turned round: bytes 28 73 2A C1 start the text with 28732AC1.
std::string UuidText(Bytes bytes, size_t offset)
{
    std::string text;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += HexDigits(bytes[offset + i], 2);
    }
    return text;
}

// Printable ASCII as it is, anything else as "?"; trailing blanks and zeros dropped.
std::string AsciiText(Bytes bytes, size_t offset, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length && offset + i < bytes.size(); ++i) {
        const uint8_t c = bytes[offset + i];
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : c == 0 ? ' ' : '?';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Zero counts as "not set" and not as the start of 1970; 86400 gives "1970-01-02 00:00:00 UTC".
// gmtime_r returns null when the year does not fit its type, which is shown as "?".
std::string UnixTimeText(uint64_t seconds)
{
    if (seconds == 0) return "none";
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (gmtime_r(&t, &parts) == nullptr) return "?";
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

namespace {

// The sector byte lends its two top bits to the cylinder as bits 8 and 9. FEh FFh FFh is head 254,
// sector 63 and cylinder 300h + FFh = 1023, shown as "1023/254/63".
std::string ChsText(Bytes bytes, size_t offset)
{
    const unsigned head = bytes[offset];
    const unsigned sector = bytes[offset + 1] & 0x3Fu;
    const unsigned cylinder = ((bytes[offset + 1] & 0xC0u) << 2) | bytes[offset + 2];
    return std::to_string(cylinder) + "/" + std::to_string(head) + "/" + std::to_string(sector);
}

std::string RawText(Bytes bytes, size_t offset, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i) text += (i == 0 ? "" : " ") + HexDigits(bytes[offset + i], 2);
    return text;
}

// The reference points into the report's vector, and the next line added may move the vector's
// contents. Callers must finish with one field (mark it, set its jump or text) before they add
// another. The same holds for AddNumber, AddCode and AddText.
StructureField& AddLine(StructureReport& report, size_t offset, size_t length, std::string name)
{
    StructureField& f = report.fields.emplace_back();
    f.offset = static_cast<uint16_t>(offset);
    f.length = static_cast<uint16_t>(length);
    f.name = std::move(name);
    return f;
}

}  // namespace

StructureField& AddNumber(StructureReport& report, size_t offset, size_t length, std::string name, uint64_t value)
{
    StructureField& f = AddLine(report, offset, length, std::move(name));
    f.form = ValueForm::Number;
    f.number = value;
    return f;
}

StructureField& AddCode(StructureReport& report, size_t offset, size_t length, std::string name, uint64_t value, int digits)
{
    StructureField& f = AddLine(report, offset, length, std::move(name));
    f.form = ValueForm::Code;
    f.number = value;
    f.digits = static_cast<uint8_t>(digits);
    return f;
}

StructureField& AddText(StructureReport& report, size_t offset, size_t length, std::string name, std::string text)
{
    StructureField& f = AddLine(report, offset, length, std::move(name));
    f.form = ValueForm::Text;
    f.text = std::move(text);
    return f;
}

// Row offsets count from the base, so one table can serve several records in a sector; the prefix
// tells their lines apart. Guid and Uuid rows must be 16 bytes long and Chs rows 3, because their
// decoders read that many whatever the row says, and only the row's length is checked here.
void AddFields(StructureReport& report, Bytes bytes, std::span<const FieldSpec> table, size_t base, std::string_view prefix)
{
    for (const FieldSpec& row : table) {
        const size_t at = base + row.offset;
        if (at + row.length > bytes.size()) continue;   // a table never reaches past the sector
        std::string name = std::string(prefix) + row.name;
        // Longer fields have no numeric value and count as 0, so an expected value is of use only
        // in rows of up to 8 bytes.
        const uint64_t value = row.length <= 8 ? Le(bytes, at, row.length) : 0;
        StructureField* f = nullptr;
        switch (row.decode) {
        case Decode::Unsigned: f = &AddNumber(report, at, row.length, std::move(name), value); break;
        case Decode::Code: f = &AddCode(report, at, row.length, std::move(name), value, 2 * row.length); break;
        case Decode::Ascii: f = &AddText(report, at, row.length, std::move(name), "\"" + AsciiText(bytes, at, row.length) + "\""); break;
        case Decode::Guid: f = &AddText(report, at, row.length, std::move(name), GuidText(bytes, at)); break;
        case Decode::Uuid: f = &AddText(report, at, row.length, std::move(name), UuidText(bytes, at)); break;
        case Decode::Raw: f = &AddText(report, at, row.length, std::move(name), RawText(bytes, at, row.length)); break;
        case Decode::Chs: f = &AddText(report, at, row.length, std::move(name), ChsText(bytes, at)); break;
        case Decode::UnixTime: f = &AddText(report, at, row.length, std::move(name), UnixTimeText(value)); break;
        }
        if (row.expect != NO_CHECK && value != static_cast<uint64_t>(row.expect))
            Mark(f, "should be " + HexDigits(static_cast<uint64_t>(row.expect), 2 * row.length) + "h");
    }
}

// Lines of length 0 are derived values that may carry offset 0 as well; skipping them keeps them
// from hiding the real field there. The pointer holds only until the next line is added.
StructureField* FieldAt(StructureReport& report, size_t offset)
{
    for (StructureField& f : report.fields)
        if (f.offset == offset && f.length > 0) return &f;
    return nullptr;
}

// Null is accepted so that the result of FieldAt can be passed on unchecked. The first problem
// noted stays, so the more telling check should run first.
void Mark(StructureField* field, std::string problem)
{
    if (field == nullptr) return;
    field->bad = true;
    if (field->problem.empty()) field->problem = std::move(problem);
}

void JumpOrMark(StructureField* field, SectorNumber base, uint64_t value, uint64_t scale, SectorNumber targetSectors)
{
    if (field == nullptr) return;
    // base + value x scale without wrapping: anything that cannot be a sector of the target is
    // past its end.
    const uint64_t room = targetSectors > base ? static_cast<uint64_t>(targetSectors - base) : 0;
    // Dividing the room avoids a product that could wrap, and the tests for 0 must come first.
    // With base 63, scale 8 and 1000 sectors the room is 937 and 936 / 8 = 117: value 117 jumps to
    // sector 999, 118 is marked.
    if (scale == 0 || room == 0 || value > (room - 1) / scale) {
        Mark(field, "past the target's end");
        return;
    }
    field->jump = base + static_cast<SectorNumber>(value * scale);
}

// Range and source are checked before the call, so a sector number taken from the data can be
// passed in as it is. On false the contents of the buffer must not be used.
bool ReadOther(const StructurePlace& place, SectorNumber sector, std::span<uint8_t, shell::SECTOR_SIZE> out)
{
    if (place.source == nullptr || !*place.source || sector < 0 || sector >= place.targetSectors) return false;
    return (*place.source)(sector, out);
}

}  // namespace detail

namespace {

using namespace detail;

struct Reader {
    Structure kind;
    const char* name;
    bool (*looks)(const StructurePlace&);
    void (*read)(const StructurePlace&, StructureReport&);
};

// In the order a sector is tried: the strong signatures first, the partition tables (whose only
// signature, 55AAh, every boot sector shares) and the directories (which have none) last.
constexpr Reader READERS[] = {
    {Structure::GptHeader, "GPT header", LooksLikeGptHeader, ReadGptHeader},
    {Structure::FatFsInfo, "FAT32 FSInfo sector", LooksLikeFsInfo, ReadFsInfo},
    {Structure::ExfatBoot, "exFAT boot sector", LooksLikeExfatBoot, ReadExfatBoot},
    {Structure::NtfsBoot, "NTFS boot sector", LooksLikeNtfsBoot, ReadNtfsBoot},
    {Structure::FatBoot, "FAT boot sector", LooksLikeFatBoot, ReadFatBoot},
    {Structure::ExtSuperblock, "ext2/3/4 superblock", LooksLikeExtSuperblock, ReadExtSuperblock},
    {Structure::GptEntries, "GPT entries", LooksLikeGptEntries, ReadGptEntries},
    {Structure::Mbr, "Master boot record", LooksLikeMbr, ReadMbr},
    {Structure::Ebr, "Extended boot record", LooksLikeEbr, ReadEbr},
    {Structure::FatDirectory, "FAT directory", LooksLikeFatDirectory, ReadFatDirectory},
};

// Structure::None has no row and gives null, which both callers handle.
const Reader* ReaderOf(Structure kind)
{
    for (const Reader& r : READERS)
        if (r.kind == kind) return &r;
    return nullptr;
}

// Each entry is its index after eight shifts through the polynomial, worked out at compile time.
// Index 80h becomes 1 after seven shifts, and the eighth makes it EDB88320h.
constexpr std::array<uint32_t, 256> CRC_TABLE = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

}  // namespace

// The inversion on entry undoes the one on the previous return, which is what lets calls be
// chained; an empty span gives back the crc passed in. The nine characters "123456789" give
// CBF43926h.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc)
{
    crc = ~crc;
    for (uint8_t b : bytes) crc = CRC_TABLE[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

const char* StructureName(Structure kind)
{
    const Reader* r = ReaderOf(kind);
    return r != nullptr ? r->name : "No known structure";
}

Structure GuessStructure(const StructurePlace& place)
{
    for (const Reader& r : READERS)
        if (r.looks(place)) return r.kind;
    return Structure::None;
}

// The looks test is not run here, so readers must cope with a sector of any content. The title is
// set before the reader runs because a reader may replace it, as ReadFatDirectory does for a root
// directory.
StructureReport ReadStructure(Structure kind, const StructurePlace& place)
{
    StructureReport report;
    report.kind = kind;
    report.title = StructureName(kind);
    if (const Reader* r = ReaderOf(kind)) r->read(place, report);
    else AddText(report, 0, 0, "This sector", "no known structure");
    return report;
}

}  // namespace view
