// The storage layer on its own, no keyboard and no screen: a target handle, its whole-sector
// writes and its journal, with host faults from the fault hook. A failed write leaves the sector
// as it was or keeps the journal entry that restores it; a target open for reading only never
// reaches the journal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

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

}  // namespace
