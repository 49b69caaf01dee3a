// A target opened through the storage layer alone, for tests that reach the journal without a
// keyboard: a disk image in a directory of the test's own (its journals in the state directory
// below it), opened as a file or as drive A:, with its handle and journal.
//
//   storagetest::Disk d(storagetest::Numbered(4));
//   d.Write(1, storagetest::Filled('N'));
//   EXPECT_EQ(d.Entries().size(), 1u);
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/scenario.h"
#include "platform/platform.h"
#include "sector/sector.h"

namespace storagetest {

// count sectors, each 512 bytes of its own letter ('a' + n) with its number at its start.
inline std::string Numbered(int count)
{
    std::string image;
    for (int n = 0; n < count; ++n) {
        std::string s(512, static_cast<char>('a' + n % 26));
        const std::string number = "S" + std::to_string(n);
        s.replace(0, number.size(), number);
        image += s;
    }
    return image;
}

inline std::string Filled(char c, size_t count = 512) { return std::string(count, c); }

// FNV-1a, 64 bits, as the journal's format names it for its checksums and hashes.
inline uint64_t Fnv1a(const std::string& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

inline void PutLe(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// One journal entry made by hand from the format's picture (journal.h), checksum and all.
struct Record {
    uint64_t step = 1, undoes = 0;
    int64_t time = 1700000000;
    uint64_t device = 0, inode = 0;
    uint64_t sector = 0;
    std::string written = std::string(512, 'w');   // what the write put in (its hash is kept)
    uint16_t kind = 1;
    std::string before = std::string(512, 'b');
    std::string path = "disk.img";

    std::string Bytes() const
    {
        std::string r;
        PutLe(r, 80 + before.size() + path.size(), 4);
        r += "JEN1";
        PutLe(r, step, 8);
        PutLe(r, undoes, 8);
        PutLe(r, static_cast<uint64_t>(time), 8);
        PutLe(r, device, 8);
        PutLe(r, inode, 8);
        PutLe(r, sector, 8);
        PutLe(r, Fnv1a(written), 8);
        PutLe(r, kind, 2);
        PutLe(r, before.size(), 2);
        PutLe(r, path.size(), 2);
        PutLe(r, 0, 2);
        r += before;
        r += path;
        PutLe(r, Fnv1a(r), 8);
        return r;
    }
};

struct Disk {
    harness::TempDir dir;
    std::string path, original;
    bool drive = false;
    sector::Target t;

    explicit Disk(const std::string& image, bool asDrive = false, bool readOnly = false,
                  std::vector<std::pair<std::string, std::string>> env = {})
        : drive(asDrive)
    {
        path = dir.Write("disk.img", image);
        original = image;
        harness::RunOptions o;
        o.env = std::move(env);
        o.env.emplace_back("XDG_STATE_HOME", dir.File("state"));
        if (drive) o.env.emplace_back("QUIBEX_DRIVE_A", path);
        harness::ResetHeadless({}, o);
        if (readOnly) platform::ProtectDrives(true);
        Open(readOnly);
    }
    ~Disk() { Close(); }
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    void Open(bool readOnly = false)
    {
        t.path = drive ? "A:" : path;
        t.isDrive = drive;
        t.readOnly = readOnly;
        shell::SectorBuffer boot{};
        if (drive) {
            t.driveNumber = 0;
            (void)sector::AbsoluteDiskIo(boot, 0, 1, 0, false);
        } else {
            (void)platform::OpenFile(path, readOnly ? platform::OpenMode::Read : platform::OpenMode::ReadWrite, t.file);
        }
        (void)sector::ComputeLastSector(t, boot);
        // Sector 0 read, as the editor shows it first.
        shell::SectorBuffer first{};
        (void)sector::ReadSector(t, 0, first);
    }
    void Close()
    {
        sector::CloseJournal(t);
        if (t.file != platform::NO_HANDLE) (void)platform::CloseFile(t.file);
        t = sector::Target{};
    }

    sector::WriteOutcome Write(shell::SectorNumber n, const std::string& bytes, sector::WriteOptions options = {})
    {
        return sector::WriteSector(t, n, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                                   options);
    }
    std::string Now() const { return dir.Read("disk.img"); }
    std::string Journals() const { return dir.File("state") + "/quibex"; }
    size_t JournalFiles() const
    {
        std::error_code ec;
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(Journals(), ec)) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    // The same image opened once more, as a second program would open it: a handle of its own
    // (another open file description), the same journal.
    sector::Target Another() const
    {
        sector::Target b;
        b.path = path;
        shell::SectorBuffer boot{};
        (void)platform::OpenFile(path, platform::OpenMode::ReadWrite, b.file);
        (void)sector::ComputeLastSector(b, boot);
        return b;
    }
    static void Close(sector::Target& b)
    {
        sector::CloseJournal(b);
        if (b.file != platform::NO_HANDLE) (void)platform::CloseFile(b.file);
        b = sector::Target{};
    }
    static sector::WriteOutcome Write(sector::Target& b, shell::SectorNumber n, const std::string& bytes)
    {
        return sector::WriteSector(b, n, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    // The host path of the target's journal ("" when it has none).
    std::string JournalPath()
    {
        sector::journal::Loaded j;
        if (sector::journal::LoadFor(t, false, j) != platform::DosError::None) return {};
        return j.file;
    }
    // The entries of this target's journal as a fresh reader sees them.
    std::vector<sector::journal::Entry> Entries()
    {
        sector::journal::Loaded j;
        if (sector::journal::LoadFor(t, false, j) != platform::DosError::None) return {};
        return j.entries;
    }
    // Bytes added at the end of the target's journal file, as another program would.
    void AppendToJournal(const std::string& bytes)
    {
        std::ofstream out(JournalPath(), std::ios::binary | std::ios::app);
        out << bytes;
    }
    platform::FileIdentity Identity() const
    {
        platform::FileIdentity id;
        (void)sector::journal::TargetIdentity(t, id);
        return id;
    }
    // The newest write in effect undone (an undo itself is never taken back here): the sectors
    // it wrote back.
    size_t UndoNewest()
    {
        sector::History h;
        if (sector::ReadHistory(t, h) != platform::DosError::None) return 0;
        for (auto it = h.steps.rbegin(); it != h.steps.rend(); ++it)
            if (it->inEffect && it->kind != sector::WriteKind::Undo) return sector::UndoStep(t, h, *it).restored;
        return 0;
    }
};

}  // namespace storagetest
