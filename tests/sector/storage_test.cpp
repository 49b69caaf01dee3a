// The storage layer on its own, no keyboard and no screen: a target handle, its whole-sector
// writes and its journal, with host faults from the fault hook. A failed write leaves the sector
// as it was or keeps the journal entry that restores it; a target open for reading only never
// reaches the journal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <set>
#include <string>

#include "harness/devices.h"
#include "harness/editor.h"
#include "harness/scenario.h"
#include "platform/platform.h"
#include "sector/sector.h"
#include "sector/storage_fixture.h"

namespace {

using platform::DosError;
using platform::FaultOp;
using sector::PutBack;
using sector::WriteStatus;
using storagetest::Disk;
using storagetest::Filled;
using storagetest::Numbered;

// A write that the host cuts short after 100 bytes, with a put-back that fails or works: the
// entry goes only with a sector read back as it was, and the one kept puts the sector back.
TEST(StorageWrite, AnEntryIsWithdrawnOnlyForASectorReadBackAsItWas)
{
    const struct {
        const char* what;
        bool drive;
        bool putBackFails;
        PutBack putBack;
        size_t entries;
    } cases[] = {
        {"file, put-back fails", false, true, PutBack::Failed, 1},
        {"file, put-back works", false, false, PutBack::Verified, 0},
        {"drive, put-back fails", true, true, PutBack::Failed, 1},
        {"drive, put-back works", true, false, PutBack::Verified, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Disk d(Numbered(4), c.drive);
        const std::string where = c.drive ? "A:" : d.path;
        platform::InjectFault(FaultOp::Write, where, 1, EIO, 1, 100);
        if (c.putBackFails) platform::InjectFault(FaultOp::Write, where, 1, EIO, 1, 0);
        const sector::WriteOutcome o = d.Write(1, Filled('N'));
        EXPECT_EQ(o.status, WriteStatus::Failed);
        EXPECT_EQ(o.putBack, c.putBack);
        EXPECT_EQ(d.Entries().size(), c.entries);
        std::string torn = d.original;
        if (c.putBackFails) torn.replace(512, 100, std::string(100, 'N'));
        EXPECT_EQ(harness::Difference(d.Now(), torn), "");
        if (c.putBackFails) {
            // The entry kept is the way back: its undo restores the sector byte for byte.
            EXPECT_EQ(d.UndoNewest(), 1u);
            EXPECT_EQ(harness::Difference(d.Now(), d.original), "");
        }
    }
}

// A target open for reading only is refused before its journal is touched: no journal file is
// made, none grows, and the target is as it was. Files and drives, /R and the host's refusal.
TEST(StorageWrite, AReadOnlyTargetIsRefusedBeforeItsJournalIsTouched)
{
    const struct {
        const char* what;
        bool drive;
        DosError refusal;
    } cases[] = {
        {"file", false, DosError::AccessDenied},
        {"drive", true, DosError::WriteProtected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Disk d(Numbered(4), c.drive, true);
        const sector::WriteOutcome o = d.Write(2, Filled('N'));
        EXPECT_EQ(o.status, WriteStatus::ReadOnly);
        EXPECT_EQ(o.code, platform::Code(c.refusal));
        EXPECT_EQ(d.JournalFiles(), 0u);
        EXPECT_EQ(harness::Difference(d.Now(), d.original), "");
    }
}

// The bound QUIBEX_JOURNAL_MAX sets, at its edges: a figure too large for the byte count is the
// largest bound, never one wrapped round to a small one.
TEST(JournalBound, EveryFigureGivesTheBoundItSaysOrTheNearestThatFits)
{
    const int64_t DEFAULT = int64_t{64} << 20, LARGEST = int64_t{1} << 62;
    const struct {
        const char* text;
        int64_t bound;
    } cases[] = {
        {"", DEFAULT},
        {"4096", 4096},
        {"4095", 4096},
        {"0", 4096},
        {"1K", 4096},
        {"5k", 5120},
        {"8191", 8191},
        {"64M", DEFAULT},
        {"3G", int64_t{3} << 30},
        {"4611686018427387904", LARGEST},
        {"4611686018427387905", LARGEST},
        {"9223372036854775807", LARGEST},
        {"99999999999999999999999", LARGEST},
        {"4294967296G", LARGEST},
        {"4294967295G", int64_t{4294967295} << 30},
        {"10000000000G", LARGEST},
        {"18014398509481984K", LARGEST},
        {"12T", DEFAULT},
        {"-5", DEFAULT},
        {"K", DEFAULT},
        {" 5M", DEFAULT},
    };
    for (const auto& c : cases) EXPECT_EQ(sector::journal::SizeBound(c.text), c.bound) << '"' << c.text << '"';
}

// A journal name that is a second name of another file (here: of the target itself) is refused:
// the sector is not written and neither file grows.
TEST(JournalFile, AHardLinkInTheStateDirectoryIsNeverWrittenThrough)
{
    Disk d(Numbered(4));
    ASSERT_EQ(d.Write(1, Filled('N')).status, WriteStatus::Written);
    const std::string journal = d.JournalPath();
    ASSERT_FALSE(journal.empty());
    d.Close();
    std::filesystem::remove(journal);
    ASSERT_EQ(::link(d.path.c_str(), journal.c_str()), 0);
    d.Open();
    const std::string before = d.Now();
    const sector::WriteOutcome o = d.Write(2, Filled('M'));
    EXPECT_EQ(o.status, WriteStatus::JournalRefused);
    EXPECT_EQ(o.journalError, DosError::AccessDenied);
    EXPECT_EQ(harness::Difference(d.Now(), before), "");
}

// A state directory that others may write into is taken back to 0700 before it is used.
TEST(JournalFile, AStateDirectoryOthersMayUseIsMadePrivate)
{
    for (const mode_t mode : {0777u, 0755u, 0711u}) {
        SCOPED_TRACE(mode);
        Disk d(Numbered(4));
        std::filesystem::create_directories(d.Journals());
        ASSERT_EQ(::chmod(d.Journals().c_str(), mode), 0);
        ASSERT_EQ(d.Write(1, Filled('N')).status, WriteStatus::Written);
        struct stat st {};
        ASSERT_EQ(::stat(d.Journals().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

// The state directory's name moved to another directory after the check: a journal file is made
// in the directory that was checked, never in the one the name leads to now.
TEST(JournalFile, AJournalIsMadeInTheDirectoryThatWasChecked)
{
    Disk d(Numbered(2));
    std::string dir;
    ASSERT_EQ(platform::StateDirectory(dir), DosError::None);
    const std::string moved = d.dir.File("moved"), other = d.dir.File("other");
    std::filesystem::create_directory(other);
    std::filesystem::rename(dir, moved);
    std::filesystem::create_directory_symlink(other, dir);
    platform::StateFile f = platform::NO_STATE_FILE;
    ASSERT_EQ(platform::OpenStateFile(dir + "/j", true, f), DosError::None);
    (void)platform::CloseStateFile(f);
    EXPECT_TRUE(std::filesystem::exists(moved + "/j"));
    EXPECT_FALSE(std::filesystem::exists(other + "/j"));
}

// A new journal's name reaches stable storage (its directory flushed) before the journal is
// written, so before the sector it is for; a flush that fails stops the write.
TEST(JournalFile, TheStateDirectoryIsFlushedBeforeTheFirstEntryIsReliedOn)
{
    Disk d(Numbered(4));
    platform::TraceFaultCalls(true);
    ASSERT_EQ(d.Write(1, Filled('N')).status, WriteStatus::Written);
    const std::string journal = d.JournalPath();
    std::vector<std::string> order;
    for (const platform::FaultCall& c : platform::FaultCallsSeen()) {
        const bool ofJournal = c.path == journal, ofTarget = c.path == d.path;
        if (c.op == FaultOp::Write && ofJournal) order.push_back(c.sector < 0 ? "flush" : "journal");
        if (c.op == FaultOp::Write && ofTarget && c.sector >= 0) order.push_back("target");
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "flush");
    EXPECT_EQ(order[1], "journal");
    EXPECT_EQ(order.back(), "target");
    platform::ClearFaults();

    Disk e(Numbered(4));
    platform::SetFaultRule([](FaultOp op, const std::string& path, int& hostErrno) {
        hostErrno = EIO;
        return op == FaultOp::Write && path.find("/state/quibex/") != std::string::npos;
    });
    const sector::WriteOutcome o = e.Write(1, Filled('N'));
    EXPECT_EQ(o.status, WriteStatus::JournalRefused);
    EXPECT_EQ(harness::Difference(e.Now(), e.original), "");
}

// Entries whole and checksummed but wrong are skipped and counted, never followed: an undo of
// itself, an undo of a later step (the link that would close a loop of undos), an undo of no
// step, a write that undoes, sectors no target has. The steps that are right stay, and the
// write is still undone.
TEST(JournalEntries, EntriesThatCannotBeRightAreSkippedAndCounted)
{
    Disk d(Numbered(4));
    ASSERT_EQ(d.Write(1, Filled('N')).status, WriteStatus::Written);   // step 1
    const platform::FileIdentity id = d.Identity();
    auto record = [&](uint64_t step, uint64_t undoes, uint16_t kind, uint64_t sector) {
        storagetest::Record r;
        r.step = step;
        r.undoes = undoes;
        r.kind = kind;
        r.sector = sector;
        r.device = id.device;
        r.inode = id.inode;
        return r.Bytes();
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"an undo of itself", record(5, 5, 4, 2)},
        {"an undo of a later step", record(6, 7, 4, 2)},
        {"an undo of no step", record(8, 0, 4, 2)},
        {"a write that undoes", record(9, 1, 1, 2)},
        {"sector -1", record(10, 0, 1, ~uint64_t{0})},
        {"a sector past any target", record(11, 0, 1, uint64_t{1} << 60)},
    };
    size_t skipped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        d.AppendToJournal(c.bytes);
        ++skipped;
        d.Close();
        d.Open();
        sector::History h;
        ASSERT_EQ(sector::ReadHistory(d.t, h), DosError::None);
        EXPECT_EQ(h.journal->skipped, skipped);
        EXPECT_FALSE(h.journal->tornTail);
        ASSERT_EQ(h.steps.size(), 1u);
        EXPECT_EQ(h.steps[0].id, 1u);
        EXPECT_TRUE(h.steps[0].inEffect);
    }
    // An undo of the later step that stayed is one of an earlier step: the row ends there.
    d.AppendToJournal(record(7, 6, 4, 3));
    sector::History h;
    d.Close();
    d.Open();
    ASSERT_EQ(sector::ReadHistory(d.t, h), DosError::None);
    EXPECT_EQ(h.journal->skipped, skipped);
    ASSERT_EQ(h.steps.size(), 2u);
    EXPECT_EQ(sector::UndoStep(d.t, h, h.steps[0]).restored, 1u);
    EXPECT_EQ(harness::Difference(d.Now(), d.original), "");
}

// Two programs on one target, their writes interleaved: A writes sector 1, B writes sector 2
// and quits, A writes sector 3. Every entry is kept, each its own step, and undoing them all
// from a fresh reader gives the image back.
TEST(JournalWriters, TwoWritersInterleavedKeepEachOthersEntries)
{
    Disk d(Numbered(6));
    sector::Target b = d.Another();
    ASSERT_EQ(d.Write(1, Filled('A')).status, WriteStatus::Written);
    ASSERT_EQ(Disk::Write(b, 2, Filled('B')).status, WriteStatus::Written);
    Disk::Close(b);
    ASSERT_EQ(d.Write(3, Filled('A')).status, WriteStatus::Written);
    sector::Target c = d.Another();
    ASSERT_EQ(Disk::Write(c, 4, Filled('C')).status, WriteStatus::Written);
    ASSERT_EQ(d.Write(5, Filled('A')).status, WriteStatus::Written);
    Disk::Close(c);

    const auto entries = d.Entries();
    ASSERT_EQ(entries.size(), 5u);
    std::vector<shell::SectorNumber> sectors;
    std::set<uint64_t> steps;
    for (const auto& e : entries) {
        sectors.push_back(e.sector);
        steps.insert(e.step);
    }
    EXPECT_EQ(sectors, (std::vector<shell::SectorNumber>{1, 2, 3, 4, 5}));
    EXPECT_EQ(steps.size(), 5u);
    d.Close();
    d.Open();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d.UndoNewest(), 1u) << i;
    EXPECT_EQ(harness::Difference(d.Now(), d.original), "");
}

// Each run marks the target it has open; another open of it sees the mark, and stops seeing it
// when that run lets the target go.
TEST(JournalWriters, AnotherRunOnTheTargetIsSeen)
{
    Disk d(Numbered(2));
    sector::Target b = d.Another();
    EXPECT_FALSE(sector::InUseElsewhere(b));
    sector::MarkInUse(d.t);
    sector::MarkInUse(b);
    EXPECT_TRUE(sector::InUseElsewhere(b));
    EXPECT_TRUE(sector::InUseElsewhere(d.t));
    d.Close();
    EXPECT_FALSE(sector::InUseElsewhere(b));
    Disk::Close(b);
}

// A journal file removed while a run holds it: the next write says so and goes into a new
// journal, which a fresh reader finds and which undoes that write.
TEST(JournalWriters, AJournalRemovedMeanwhileIsStartedAgainAndSaysSo)
{
    Disk d(Numbered(4));
    ASSERT_EQ(d.Write(1, Filled('A')).status, WriteStatus::Written);
    const std::string journal = d.JournalPath();
    ASSERT_TRUE(std::filesystem::remove(journal));
    const sector::WriteOutcome o = d.Write(2, Filled('B'));
    EXPECT_EQ(o.status, WriteStatus::Written);
    EXPECT_TRUE(o.journalRestarted);
    EXPECT_FALSE(d.Write(3, Filled('C')).journalRestarted);
    const auto entries = d.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].sector, 2);
    EXPECT_EQ(entries[1].sector, 3);
    d.Close();
    d.Open();
    EXPECT_EQ(d.UndoNewest(), 1u);
    EXPECT_EQ(d.UndoNewest(), 1u);
    std::string expected = d.original;
    expected.replace(512, 512, Filled('A'));
    EXPECT_EQ(harness::Difference(d.Now(), expected), "");
}

// The journal's fingerprint at the layer: under one identity (device and inode) each disk has a
// journal of its own. Other contents in sector 0 find no journal and start a second one; the
// first contents back find the first again. A deleted file whose inode the next file takes,
// when the host hands it out again, finds nothing of the old file's.
TEST(JournalFingerprint, EachDiskUnderOneIdentityHasAJournalOfItsOwn)
{
    Disk d(Numbered(4));
    ASSERT_EQ(d.Write(1, Filled('N')).status, WriteStatus::Written);
    const std::string first = d.Now();
    d.Close();
    std::string second = first;
    second.replace(0, 512, Filled('z'));
    harness::WriteAt(d.path, 0, second.substr(0, 512));
    d.Open();
    sector::journal::Loaded j;
    ASSERT_EQ(sector::journal::LoadFor(d.t, false, j), DosError::None);
    EXPECT_TRUE(j.file.empty());
    EXPECT_EQ(j.otherDisks, 1u);
    sector::History h;
    ASSERT_EQ(sector::ReadHistory(d.t, h), DosError::None);
    EXPECT_TRUE(h.steps.empty());
    ASSERT_EQ(d.Write(2, Filled('M')).status, WriteStatus::Written);
    EXPECT_EQ(d.JournalFiles(), 2u);
    ASSERT_EQ(sector::journal::LoadFor(d.t, false, j), DosError::None);
    ASSERT_EQ(j.entries.size(), 1u);
    EXPECT_EQ(j.entries[0].sector, 2);
    d.Close();

    // The first contents back (sector 2 as the second disk left it, whatever): its journal again.
    harness::WriteAt(d.path, 0, first.substr(0, 512));
    d.Open();
    ASSERT_EQ(sector::journal::LoadFor(d.t, false, j), DosError::None);
    ASSERT_EQ(j.entries.size(), 1u);
    EXPECT_EQ(j.entries[0].sector, 1);
    d.Close();

    // A real reuse of the inode, when the host gives it out again within a few tries.
    struct stat was {};
    ASSERT_EQ(::stat(d.path.c_str(), &was), 0);
    bool reused = false;
    for (int i = 0; i < 20 && !reused; ++i) {
        std::filesystem::remove(d.path);
        harness::WriteAt(d.path, 0, Numbered(4).replace(0, 3, "new"));
        struct stat now {};
        reused = ::stat(d.path.c_str(), &now) == 0 && now.st_ino == was.st_ino && now.st_dev == was.st_dev;
    }
    if (!reused) GTEST_SKIP() << "the host gave the inode to no new file";
    d.Open();
    ASSERT_EQ(sector::journal::LoadFor(d.t, false, j), DosError::None);
    EXPECT_TRUE(j.file.empty());
    EXPECT_EQ(j.otherDisks, 2u);
}

// A loop device that now holds another disk under the same device number finds none of the
// previous disk's journal, though both disks begin alike: the host names another backing file.
TEST(JournalFingerprint, ADeviceThatNowHoldsAnotherDiskFindsNoneOfThePrevious)
{
    harness::TempDir dir;
    const std::string a = dir.Write("a.img", Numbered(8)), b = dir.Write("b.img", Numbered(8));
    // Drive A: on the device, its journal in the test's state directory.
    auto open = [&](const std::string& device, sector::Target& t) {
        harness::RunOptions o;
        o.env = {{"XDG_STATE_HOME", dir.File("state")}, {"QUIBEX_DRIVE_A", device}};
        harness::ResetHeadless({}, o);
        t = sector::Target{};
        t.isDrive = true;
        t.driveNumber = 0;
        shell::SectorBuffer boot{};
        (void)sector::AbsoluteDiskIo(boot, 0, 1, 0, false);
        return sector::ComputeLastSector(t, boot);
    };
    std::string first;
    sector::Target t;
    sector::journal::Loaded j;
    {
        harness::LoopDevice loop(a);
        if (!loop.Attached()) GTEST_SKIP() << "no loop device: " << loop.Why();
        first = loop.Path();
        ASSERT_EQ(open(first, t), DosError::None);
        ASSERT_EQ(sector::WriteSector(t, 3, std::span(reinterpret_cast<const uint8_t*>(Filled('N').data()), 512)).status,
                  WriteStatus::Written);
        ASSERT_EQ(sector::journal::LoadFor(t, false, j), DosError::None);
        ASSERT_EQ(j.entries.size(), 1u);
        sector::CloseJournal(t);
        harness::ResetHeadless();       // the drive's device closed before it is detached
    }
    harness::LoopDevice loop(b);
    if (!loop.Attached()) GTEST_SKIP() << "no loop device: " << loop.Why();
    if (loop.Path() != first) GTEST_SKIP() << "the device number was taken meanwhile";
    ASSERT_EQ(open(loop.Path(), t), DosError::None);
    ASSERT_EQ(sector::journal::LoadFor(t, false, j), DosError::None);
    EXPECT_TRUE(j.file.empty());
    EXPECT_EQ(j.otherDisks, 1u);
    sector::CloseJournal(t);
    harness::ResetHeadless();
}

// A journal of the first version (a 32-byte header, no fingerprint), as earlier runs left it, is
// still read by the target's identity: its write is offered and undone, and the next write is
// appended to it.
TEST(JournalFingerprint, AJournalOfTheFirstVersionIsStillUndone)
{
    Disk d(Numbered(4));
    const platform::FileIdentity id = d.Identity();
    std::string header = "QBXJRNL\x1A";
    storagetest::PutLe(header, 1, 4);
    storagetest::PutLe(header, 32, 4);
    storagetest::PutLe(header, id.device, 8);
    storagetest::PutLe(header, id.inode, 8);
    storagetest::Record r;
    r.device = id.device;
    r.inode = id.inode;
    r.sector = 2;
    r.before = d.original.substr(1024, 512);
    r.written = Filled('W');
    harness::WriteAt(d.path, 1024, r.written);
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx-disk.img", static_cast<unsigned long long>(id.device),
                  static_cast<unsigned long long>(id.inode));
    std::filesystem::create_directories(d.Journals());
    std::ofstream(d.Journals() + "/" + name, std::ios::binary) << header + r.Bytes();
    ::chmod((d.Journals() + "/" + name).c_str(), 0600);

    sector::History h;
    ASSERT_EQ(sector::ReadHistory(d.t, h), DosError::None);
    ASSERT_EQ(h.steps.size(), 1u);
    EXPECT_EQ(h.steps[0].sectors.begin()->first, 2);
    EXPECT_EQ(sector::ChangedSince(d.t, h, h.steps[0]), 0);
    EXPECT_EQ(sector::UndoStep(d.t, h, h.steps[0]).restored, 1u);
    EXPECT_EQ(harness::Difference(d.Now(), d.original), "");
    EXPECT_EQ(d.JournalFiles(), 1u);
    EXPECT_EQ(d.Entries().size(), 2u);
}

// A journal cut short at every byte of its last entry: the entries before it are read, the cut
// one is not, the file says it ends torn, and the next write cuts the torn bytes off and appends
// whole. An entry damaged in the middle (one byte of it changed) is skipped and counted; the
// entries after it still count.
TEST(JournalBytes, ATornLastEntryAtEveryByteAndADamagedOneInTheMiddle)
{
    Disk d(Numbered(6));
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(d.Write(n, Filled(static_cast<char>('A' + n))).status, WriteStatus::Written);
    const std::string journal = d.JournalPath();
    d.Close();
    const std::string whole = harness::ReadAt(journal, 0, 1 << 20);
    const auto ends = [&] {
        std::vector<size_t> at;
        size_t p = 64;
        while (p + 4 <= whole.size()) {
            const size_t length = static_cast<unsigned char>(whole[p]) | static_cast<unsigned char>(whole[p + 1]) << 8 |
                                  static_cast<unsigned char>(whole[p + 2]) << 16;
            p += length;
            at.push_back(p);
        }
        return at;
    }();
    ASSERT_EQ(ends.size(), 3u);
    ASSERT_EQ(ends.back(), whole.size());
    for (size_t cut = ends[1]; cut < ends[2]; ++cut) {
        SCOPED_TRACE(cut);
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << whole.substr(0, cut);
        d.Open();
        sector::journal::Loaded j;
        ASSERT_EQ(sector::journal::LoadFor(d.t, false, j), DosError::None);
        ASSERT_EQ(j.entries.size(), 2u);
        EXPECT_EQ(j.tornTail, cut > ends[1]);
        if (cut % 97 == 0 || cut == ends[1] + 1 || cut + 1 == ends[2]) {
            ASSERT_EQ(d.Write(4, Filled('E')).status, WriteStatus::Written);
            ASSERT_EQ(sector::journal::LoadFor(d.t, false, j), DosError::None);
            ASSERT_EQ(j.entries.size(), 3u);
            EXPECT_EQ(j.entries[2].sector, 4);
            EXPECT_FALSE(j.tornTail);
        }
        d.Close();
    }

    std::string damaged = whole;
    damaged[ends[0] + 100] ^= 0x55;     // in the second entry's old bytes
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << damaged;
    d.Open();
    sector::journal::Loaded j;
    ASSERT_EQ(sector::journal::LoadFor(d.t, false, j), DosError::None);
    ASSERT_EQ(j.entries.size(), 2u);
    EXPECT_EQ(j.entries[0].sector, 1);
    EXPECT_EQ(j.entries[1].sector, 3);
    EXPECT_EQ(j.skipped, 1u);
    EXPECT_FALSE(j.tornTail);
    ASSERT_EQ(d.Write(5, Filled('F')).status, WriteStatus::Written);
    ASSERT_EQ(sector::journal::LoadFor(d.t, false, j), DosError::None);
    EXPECT_EQ(j.entries.size(), 3u) << "the entry after the damaged one is kept by the next write";
}

}  // namespace
