// A target opened through the storage layer alone, for tests that reach the journal without a
// keyboard: a disk image in a directory of the test's own (its journals in the state directory
// below it), opened as a file or as drive A:, with its handle and journal.
//
//   storagetest::Disk d(storagetest::Numbered(4));
//   d.Write(1, storagetest::Filled('N'));
//   EXPECT_EQ(d.Entries().size(), 1u);
#pragma once

#include <filesystem>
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
    // The host path of the target's journal ("" when it has none).
    std::string JournalPath() const
    {
        platform::FileIdentity id;
        sector::journal::Loaded j;
        if (sector::journal::TargetIdentity(t, id) != platform::DosError::None) return {};
        if (sector::journal::Load(id, false, j) != platform::DosError::None) return {};
        return j.file;
    }
    // The entries of this target's journal as a fresh reader sees them.
    std::vector<sector::journal::Entry> Entries() const
    {
        platform::FileIdentity id;
        sector::journal::Loaded j;
        if (sector::journal::TargetIdentity(t, id) != platform::DosError::None) return {};
        if (sector::journal::Load(id, false, j) != platform::DosError::None) return {};
        return j.entries;
    }
    // The newest step in effect undone: the sectors it wrote back.
    size_t UndoNewest()
    {
        sector::History h;
        if (sector::ReadHistory(t, h) != platform::DosError::None) return 0;
        for (auto it = h.steps.rbegin(); it != h.steps.rend(); ++it)
            if (it->inEffect) return sector::UndoStep(t, h, *it).restored;
        return 0;
    }
};

}  // namespace storagetest
