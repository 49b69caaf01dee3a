// FAT directory sectors: sixteen 32-byte entries, each with its name, attributes, dates and
// times, first cluster and size; deleted entries shown as such, long-name pieces joined into
// the name they spell, with their order and checksum checked.
//
//   short entry                              long-name piece (attributes 0Fh)
//   00 name (8) 08 extension (3) 0B attrs    00 sequence (40h: the name's last piece)
//   0D created 10ths 0E time 10 date         01 five characters   0B 0Fh   0D checksum
//   12 accessed date 14 cluster high         0E six characters    1A 0
//   16 modified time 18 date 1A cluster 1C size                   1C two characters
#include <array>
#include <cstdio>

#include "view/structures_internal.h"

namespace view::detail {

namespace {

constexpr size_t ENTRY = 32;
constexpr size_t ENTRIES = shell::SECTOR_SIZE / ENTRY;
// Read-only, hidden, system and label bits all set at once. The whole byte is compared, since an
// ordinary entry may have some of these bits.
constexpr uint8_t ATTR_LONG_NAME = 0x0F;
constexpr uint8_t DELETED = 0xE5;

// The file system a directory sector belongs to, when it can be found.
struct Volume {
    SectorNumber first = -1;
    FatGeometry geometry;
};

// The shown sector is taken from the place itself, so a boot sector there needs no source. If the
// boot sector cannot be read, first goes back to -1; callers thus need that one test before they
// use the geometry.
Volume VolumeOf(const StructurePlace& place)
{
    Volume v;
    v.first = view::FindFatVolume(place);
    if (v.first < 0) return v;
    std::array<uint8_t, shell::SECTOR_SIZE> boot{};
    if (v.first == place.sector) std::copy(place.bytes.begin(), place.bytes.end(), boot.begin());
    else if (!ReadOther(place, v.first, boot)) v.first = -1;
    if (v.first >= 0) v.geometry = ReadFatGeometry(Bytes(boot));
    return v;
}

// FAT32 keeps its root in ordinary clusters and has no fixed area. Otherwise the distance from the
// volume's start is turned into the volume's own sectors: with first 63, Scale 1, root at 19 and
// data at 33, sectors 82 to 95 belong to the root.
bool InFixedRoot(const StructurePlace& place, const Volume& v)
{
    if (v.first < 0 || v.geometry.fatBits == 32) return false;
    const uint64_t own = static_cast<uint64_t>(place.sector - v.first) / v.geometry.Scale();
    return own >= v.geometry.firstRootSector && own < v.geometry.firstDataSector;
}

// Bytes from 80h up are characters of some code page and pass; lower-case letters do not, as short
// names are stored in capitals. The blank passes because it pads the name.
bool ShortNameChar(uint8_t c)
{
    if (c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') return true;
    for (char allowed : std::string_view("!#$%&'()-@^_`{}~"))
        if (c == static_cast<uint8_t>(allowed)) return true;
    return false;
}

// Whether 32 bytes can be a directory entry that is in use or deleted.
bool PlausibleEntry(Bytes b, size_t at)
{
    const uint8_t first = b[at], attr = b[at + 11];
    if (first == 0) return false;
    // This must come before the character tests: a piece holds a sequence number and two-byte
    // characters where a short entry has its name.
    if (attr == ATTR_LONG_NAME) return b[at + 12] == 0 && Le(b, at + 26, 2) == 0;
    if ((attr & 0xC0) != 0 || first == ' ') return false;
    // "." and "..": dots, then blanks.
    size_t k = 0;
    if (first == '.') {
        k = b[at + 1] == '.' ? 2 : 1;
        for (; k < 11; ++k)
            if (b[at + k] != ' ') return false;
        return true;
    }
    // The first byte is skipped when it is a mark, E5h or 05h, and not a character of the name;
    // 05h would fail the test.
    for (k = first == DELETED || first == 0x05 ? 1 : 0; k < 11; ++k)
        if (!ShortNameChar(b[at + k])) return false;
    return true;
}

// Day in bits 0-4, month in 5-8, years since 1980 in 9-15: 5A21h is day 1, month 1, year 45, so
// "2025-01-01". The flag is only ever set here, never cleared, so that a date and a time can share
// it.
std::string DateText(uint64_t value, bool& bad)
{
    const unsigned date = static_cast<unsigned>(value & 0xFFFF);
    if (date == 0) return "none";
    const unsigned day = date & 31u, month = (date >> 5) & 15u, year = 1980 + (date >> 9);
    bad = bad || day == 0 || month == 0 || month > 12;
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
    return text;
}

// The stored seconds count in twos, and the hundredths, 0 to 199, supply the odd second. 63D6h is
// 12:30:44; with 150 hundredths it becomes "12:30:45.50".
std::string TimeText(uint64_t value, unsigned hundredths, bool& bad)
{
    const unsigned time = static_cast<unsigned>(value & 0xFFFF);
    const unsigned hours = time >> 11, minutes = (time >> 5) & 63u;
    const unsigned seconds = 2 * (time & 31u) + hundredths / 100;
    bad = bad || hours > 23 || minutes > 59 || seconds > 59 || hundredths > 199;
    char text[16];
    if (hundredths == 0) std::snprintf(text, sizeof text, "%02u:%02u:%02u", hours, minutes, seconds);
    else std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", hours, minutes, seconds, hundredths % 100);
    return text;
}

// "README  TXT" becomes "README.TXT". The first character of a deleted entry is overwritten on
// disk, hence the "?".
std::string ShortName(Bytes b, size_t at, bool label)
{
    std::string base, ext;
    for (size_t k = 0; k < 8; ++k) base += static_cast<char>(b[at + k]);
    for (size_t k = 8; k < 11; ++k) ext += static_cast<char>(b[at + k]);
    if (b[at] == DELETED) base[0] = '?';
    if (b[at] == 0x05) base[0] = static_cast<char>(DELETED);   // a name that starts with E5h
    // A label uses all eleven bytes as one name, so it gets no dot and keeps its blanks.
    if (label) return base + ext;
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

// Rotates the sum right by one bit and adds the next byte, modulo 256: after "A" (41h) a blank
// gives A0h + 20h = C0h. It runs over the bytes as stored, not over the text of ShortName, which
// has lost its padding.
uint8_t NameChecksum(Bytes b, size_t at)
{
    uint8_t sum = 0;
    for (size_t k = 0; k < 11; ++k) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + b[at + k]);
    return sum;
}

// The thirteen characters of a long-name piece: ASCII as it is, the end (0000h, then FFFFh) left
// out, anything else "?".
std::string PieceText(Bytes b, size_t at)
{
    // The characters lie in three runs, around the attribute, type and checksum bytes at 11 to 13
    // and the cluster word at 26.
    static constexpr size_t UNITS[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::string text;
    for (size_t u : UNITS) {
        const uint64_t unit = Le(b, at + u, 2);
        if (unit == 0 || unit == 0xFFFF) break;
        text += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
    }
    return text;
}

// The long name being gathered from its pieces, last piece first.
struct LongName {
    bool open = false;
    bool continued = false;             // began in the sector before
    bool broken = false;                // a piece out of order or of another name
    unsigned expect = 0;                // the sequence number the next piece must have
    uint8_t checksum = 0;
    size_t start = 0;
    std::string text;
};

// Pieces are stored with the name's end first, so each one goes in front of the text so far and
// the number expected falls by one. First bytes 43h, 02h, 01h leave expect at 2, 1 and then 0,
// which means complete.
void AddPiece(StructureReport& report, Bytes b, size_t at, size_t index, LongName& name)
{
    const std::string prefix = "Entry " + std::to_string(index + 1) + " ";
    // The deletion mark has replaced the sequence number, so the piece can no longer be put in
    // order; any name being gathered is dropped.
    if (b[at] == DELETED) {
        AddText(report, at, ENTRY, prefix + "long-name piece", "deleted \"" + PieceText(b, at) + "\"");
        name = {};
        return;
    }
    const unsigned seq = b[at] & 0x1Fu;
    const bool last = (b[at] & 0x40) != 0;
    StructureField& f = AddText(report, at, ENTRY, prefix + "long-name piece",
                                "#" + std::to_string(seq) + (last ? " (end)" : "") + " \"" + PieceText(b, at) + "\"");
    if (last) {
        name = {};
        name.open = true;
        name.start = at;
        name.checksum = b[at + 13];
    } else if (!name.open && index == 0) {
        // Without an end mark the sector's first entry may continue a name from the sector before.
        // Its number and checksum are taken as given, and the pieces after it are checked against
        // them.
        name = {};
        name.open = name.continued = true;
        name.checksum = b[at + 13];
        name.expect = seq;
    } else if (!name.open || seq != name.expect || b[at + 13] != name.checksum) {
        Mark(&f, name.open && seq != name.expect ? "out of order: #" + std::to_string(name.expect) + " expected"
                                                 : name.open ? "checksum of another name" : "no piece marked as the end");
        name.open = true;
        name.broken = true;
    }
    if (seq == 0) Mark(&f, "sequence 0");
    name.text = PieceText(b, at) + name.text;
    // Counting on from the piece just read, even a wrong one, keeps one gap from marking every
    // later piece. Sequence 0 stays at 0, as the unsigned count would wrap.
    name.expect = seq > 0 ? seq - 1 : 0;
}

// Called with the short entry that follows the pieces. The checksum ties the two together, and is
// compared only when the pieces are in order and complete, so the first fault found is the one
// reported.
void AddLongName(StructureReport& report, Bytes b, size_t at, const std::string& prefix, const LongName& name)
{
    if (!name.open) return;
    StructureField& f = AddText(report, name.start, at - name.start, prefix + "long name",
                                (name.continued ? "..." : "") + ("\"" + name.text + "\""));
    if (name.broken) Mark(&f, "pieces out of order");
    else if (name.expect != 0) Mark(&f, "pieces missing");
    else if (name.checksum != NameChecksum(b, at))
        Mark(&f, "checksum " + HexDigits(name.checksum, 2) + "h, the name's is " + HexDigits(NameChecksum(b, at), 2) + "h");
}

void AddClusterField(const StructurePlace& place, StructureReport& report, const Volume& v, size_t at,
                     const std::string& prefix, bool directory)
{
    const bool fat32 = v.first < 0 || v.geometry.fatBits == 32;
    // Only FAT32 uses the high word: 0001h over 0005h is cluster 65541. With no volume found it is
    // taken in as well, since the type is then unknown.
    const uint64_t cluster = Le(place.bytes, at + 26, 2) | (fat32 ? Le(place.bytes, at + 20, 2) << 16 : 0);
    if (fat32) AddNumber(report, at + 20, 2, prefix + "cluster (high word)", Le(place.bytes, at + 20, 2));
    StructureField& f = AddNumber(report, at + 26, 2, prefix + "first cluster", cluster);
    if (v.first < 0) return;
    const FatGeometry& g = v.geometry;
    if (cluster == 0) {
        // ".." of a directory in the root names cluster 0: the root directory.
        f.text = directory ? "the root directory" : "none";
        // A file with cluster 0 has no data, so there is nothing to jump to.
        if (!directory) return;
        // The FAT32 root is found through its cluster number, the older one by its place before
        // the data area, scaled to the target's sectors.
        f.jump = g.fatBits == 32 ? g.ClusterSector(v.first, g.rootCluster)
                                 : v.first + static_cast<SectorNumber>(g.firstRootSector * g.Scale());
    } else {
        f.jump = g.ClusterSector(v.first, cluster);
        if (f.jump < 0) {
            Mark(&f, "past the volume's " + std::to_string(g.clusterCount + 1) + " clusters");
            return;
        }
    }
    // The volume may claim more sectors than the target has; the jump is withdrawn so that it
    // cannot lead outside.
    if (f.jump >= place.targetSectors) {
        f.jump = -1;
        Mark(&f, "past the target's end");
    }
}

void AddShortEntry(const StructurePlace& place, StructureReport& report, const Volume& v, size_t at, size_t index,
                   const LongName& name)
{
    const Bytes b = place.bytes;
    const std::string prefix = "Entry " + std::to_string(index + 1) + " ";
    const uint8_t attr = b[at + 11];
    const bool label = (attr & 0x08) != 0, directory = (attr & 0x10) != 0, deleted = b[at] == DELETED;
    StructureField& n = AddText(report, at, 11, prefix + (label ? "volume label" : "name"), ShortName(b, at, label));
    if (deleted) n.text += "  (deleted)";
    // A deleted entry has lost its first name byte, so the checksum of a long name could not be
    // compared with it.
    if (!deleted) AddLongName(report, b, at, prefix, name);

    static constexpr char LETTERS[] = "RHSVDA";
    std::string attrs;
    // Bit k belongs to letter k: 21h has bits 0 and 5 set and gives "RA".
    for (int k = 0; k < 6; ++k)
        if ((attr >> k) & 1) attrs += LETTERS[k];
    StructureField& a = AddCode(report, at + 11, 1, prefix + "attributes", attr, 2);
    a.text = attrs;
    if ((attr & 0xC0) != 0) Mark(&a, "reserved bits set");

    bool bad = false;
    StructureField& c = AddText(report, at + 13, 5, prefix + "created",
                                DateText(Le(b, at + 16, 2), bad) + " " + TimeText(Le(b, at + 14, 2), b[at + 13], bad));
    // A date of 0 means the creation time was not recorded, so the time is left out too.
    if (Le(b, at + 16, 2) == 0) c.text = "none";
    if (bad) Mark(&c, "not a date and time");
    // Cleared before each date, or one bad value would mark the lines after it as well.
    bad = false;
    StructureField& r = AddText(report, at + 18, 2, prefix + "accessed", DateText(Le(b, at + 18, 2), bad));
    if (bad) Mark(&r, "not a date");
    bad = false;
    StructureField& m = AddText(report, at + 22, 4, prefix + "modified",
                                DateText(Le(b, at + 24, 2), bad) + " " + TimeText(Le(b, at + 22, 2), 0, bad));
    if (bad) Mark(&m, "not a date and time");

    AddClusterField(place, report, v, at, prefix, directory);
    StructureField& s = AddNumber(report, at + 28, 4, prefix + "size", Le(b, at + 28, 4));
    if ((directory || label) && s.number != 0) Mark(&s, "should be 0");
}

}  // namespace

bool LooksLikeFatDirectory(const StructurePlace& place)
{
    const Volume v = VolumeOf(place);
    // In the fixed root area the position alone decides, so an empty or damaged sector there still
    // counts as a directory.
    if (InFixedRoot(place, v)) return true;
    // Elsewhere: entries in use from the first on, each one plausible, zeros after the last.
    size_t used = 0;
    while (used < ENTRIES && PlausibleEntry(place.bytes, used * ENTRY)) ++used;
    // Outside that area a sector of zeros could be anything and is refused.
    if (used == 0) return false;
    // With three entries in use, bytes 96 to 511 must be zero; with sixteen nothing is left to
    // check.
    for (size_t k = used * ENTRY; k < shell::SECTOR_SIZE; ++k)
        if (place.bytes[k] != 0) return false;
    return true;
}

void ReadFatDirectory(const StructurePlace& place, StructureReport& report)
{
    const Volume v = VolumeOf(place);
    if (v.first < 0) AddText(report, 0, 0, "File system", "not found: clusters cannot be followed");
    else {
        AddNumber(report, 0, 0, "File system at sector", static_cast<uint64_t>(v.first)).jump = v.first;
        if (InFixedRoot(place, v)) report.title = "FAT root directory";
    }
    LongName name;
    for (size_t i = 0; i < ENTRIES; ++i) {
        const size_t at = i * ENTRY;
        // A first byte of 0 ends the directory, so the rest is reported as one line and not
        // decoded. At i = 4 that is "Entries 5-16", 384 bytes from offset 128.
        if (place.bytes[at] == 0) {
            AddText(report, at, shell::SECTOR_SIZE - at,
                    i + 1 < ENTRIES ? "Entries " + std::to_string(i + 1) + "-16" : "Entry 16", "free (the end)");
            return;
        }
        if (place.bytes[at + 11] == ATTR_LONG_NAME) {
            AddPiece(report, place.bytes, at, i, name);
            continue;
        }
        AddShortEntry(place, report, v, at, i, name);
        // A long name belongs only to the short entry right after its pieces, so it must not live
        // on to the next one.
        name = {};
    }
    // The pieces ran up to the sector's end before their short entry came. That is normal at a
    // sector boundary, so nothing is marked bad.
    if (name.open) AddText(report, name.start, shell::SECTOR_SIZE - name.start, "Long name", "\"" + name.text + "\" goes on in the next sector");
}

}  // namespace view::detail
