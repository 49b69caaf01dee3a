// What the structure readers' tests share: images made by the real tools, read back as a target
// the readers see sector by sector, the lines of a report looked up by name, and the numbers the
// tools print about the same image.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <regex>
#include <string>

#include "harness/require.h"
#include "harness/scenario.h"
#include "harness/tmux.h"
#include "view/structures.h"

namespace structtest {

using view::Structure;
using view::StructureField;
using view::StructureReport;

// A shell command with the system directories on PATH (mkfs and sfdisk live there); its
// standard output, and its exit status in *status.
inline std::string Sh(const std::string& command, int* status = nullptr)
{
    return harness::Shell("PATH=\"$PATH:/sbin:/usr/sbin\" LC_ALL=C TZ=UTC " + command, status);
}

inline bool Have(const std::string& tool)
{
    int status = 0;
    Sh("command -v " + tool + " >/dev/null 2>&1", &status);
    return status == 0;
}

#define REQUIRE_TOOL(tool) QUIBEX_REQUIRE_OR_SKIP(::structtest::Have(tool), std::string(tool) + " is not installed (scripts/setup)")

// An image held in memory as the readers' target.
struct Image {
    std::string bytes;
    int64_t readsOutside = 0;           // reads the source was asked for past the target's end
    int64_t reads = 0;

    explicit Image(std::string content) : bytes(std::move(content)) {}
    int64_t Sectors() const { return static_cast<int64_t>((bytes.size() + 511) / 512); }

    view::SectorSource Source()
    {
        return [this](shell::SectorNumber n, std::span<uint8_t, shell::SECTOR_SIZE> out) {
            ++reads;
            if (n < 0 || n >= Sectors()) {
                ++readsOutside;
                return false;
            }
            std::fill(out.begin(), out.end(), uint8_t{0});
            const size_t at = static_cast<size_t>(n) * 512;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), std::min<size_t>(512, bytes.size() - at), out.begin());
            return true;
        };
    }

    std::array<uint8_t, 512> Sector(int64_t n) const
    {
        std::array<uint8_t, 512> s{};
        const size_t at = static_cast<size_t>(n) * 512;
        if (at < bytes.size()) std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), std::min<size_t>(512, bytes.size() - at), s.begin());
        return s;
    }

    void Poke(size_t offset, std::initializer_list<uint8_t> values)
    {
        for (uint8_t v : values) bytes[offset++] = static_cast<char>(v);
    }
    void PokeLe(size_t offset, uint64_t value, int length)
    {
        for (int i = 0; i < length; ++i, value >>= 8) bytes[offset + static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
    }
};

// The sector read as a structure (the guessed one unless told), with the image as its target.
struct Read {
    std::array<uint8_t, 512> sector{};
    view::SectorSource source;
    view::StructurePlace place;
    Structure guessed = Structure::None;
    StructureReport report;

    Read(Image& image, int64_t n, Structure as = Structure::None, int64_t hint = -1)
        : sector(image.Sector(n)), source(image.Source())
    {
        place.bytes = std::span<const uint8_t, 512>(sector);
        place.sector = n;
        place.targetSectors = image.Sectors();
        place.source = &source;
        place.volumeHint = hint;
        guessed = view::GuessStructure(place);
        report = view::ReadStructure(as == Structure::None ? guessed : as, place);
    }
};

// Every line of a report, for a failure's message.
inline std::string Dump(const StructureReport& r)
{
    std::string text = r.title + "\n";
    for (const StructureField& f : r.fields)
        text += "  " + std::to_string(f.offset) + "+" + std::to_string(f.length) + " " + f.name + " = " +
                (f.form == view::ValueForm::Text ? "" : std::to_string(f.number) + " ") + f.text +
                (f.bad ? " [BAD: " + f.problem + "]" : "") + (f.jump >= 0 ? " -> " + std::to_string(f.jump) : "") + "\n";
    return text;
}

// The line of that name; a failure (and an empty line) when there is none.
inline const StructureField& Field(const StructureReport& r, const std::string& name)
{
    for (const StructureField& f : r.fields)
        if (f.name == name) return f;
    ADD_FAILURE() << "no line \"" << name << "\" in\n" << Dump(r);
    static const StructureField none;
    return none;
}

inline bool Has(const StructureReport& r, const std::string& name)
{
    for (const StructureField& f : r.fields)
        if (f.name == name) return true;
    return false;
}

inline bool AnyBad(const StructureReport& r)
{
    for (const StructureField& f : r.fields)
        if (f.bad) return true;
    return false;
}

// The first number after a pattern's match in a tool's report ("sectors per fat: 9"): the
// pattern's group 1, read in the base given.
inline uint64_t ToolNumber(const std::string& report, const std::string& pattern, int base = 10)
{
    std::smatch m;
    if (!std::regex_search(report, m, std::regex(pattern))) {
        ADD_FAILURE() << "\"" << pattern << "\" not in\n" << report;
        return ~0ull;
    }
    return std::stoull(m[1].str(), nullptr, base);
}

inline std::string ToolText(const std::string& report, const std::string& pattern)
{
    std::smatch m;
    if (!std::regex_search(report, m, std::regex(pattern))) {
        ADD_FAILURE() << "\"" << pattern << "\" not in\n" << report;
        return "";
    }
    return m[1].str();
}

}  // namespace structtest
