// Faults at every step: a whole session (the target opened and read, a sector edited and
// written, the recovery file opened and a sector saved into it, a sector printed, the settings
// written to the program file) is run once to list every call the fault hook sees, then once for
// each of those calls with that one call failing. Every fault must show: a run that fails a
// call and still shows every screen the clean run showed is a silent success. And no file may
// be torn: each sector of the target is what it was or what the clean run wrote, the recovery
// file the start of the clean run's, the program file the clean run's or the one before. A call
// of the write journal that fails stops the sector's write: the program says so and the target
// is exactly as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "harness/program.h"
#include "harness/scenario.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

using harness::Outcome;
using harness::Script;
using harness::TempDir;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string SectorBytes(int n)
{
    std::string s(512, '\0');
    for (int k = 0; k < 512; ++k) s[static_cast<size_t>(k)] = static_cast<char>((n * 29 + k * 5 + 3) & 0xFF);
    return s;
}

const char* OpName(platform::FaultOp op)
{
    switch (op) {
    case platform::FaultOp::Open: return "open";
    case platform::FaultOp::Read: return "read";
    case platform::FaultOp::Write: return "write";
    case platform::FaultOp::Rename: return "rename";
    case platform::FaultOp::SetMode: return "set mode";
    }
    return "?";
}

std::string listPath;                   // where the child lists the calls it saw

// At the end of the script: the calls seen, one a line, into the list file.
void ListCalls()
{
    std::ofstream out(listPath);
    for (const platform::FaultCall& c : platform::FaultCallsSeen())
        out << static_cast<int>(c.op) << ' ' << c.sector << ' ' << c.path << '\n';
}

struct Session {
    TempDir dir;
    std::string target, work, programFile, printer;
    std::string originalTarget, originalProgram;

    Session()
    {
        namespace fs = std::filesystem;
        work = dir.File("work");
        fs::create_directories(work);
        target = dir.File("t.bin");
        std::string bytes;
        for (int n = 0; n < 6; ++n) bytes += SectorBytes(n);
        std::ofstream(target, std::ios::binary) << bytes;
        originalTarget = bytes;
        programFile = dir.File("quibex");
        fs::copy_file(QUIBEX_BINARY_DIR "/quibex", programFile);
        originalProgram = ReadAll(programFile);
        printer = dir.File("printer.txt");
    }

    bool OnTheJournal(const std::string& path) const { return path.rfind(dir.File("state/quibex/"), 0) == 0; }

    void Restore() const
    {
        std::filesystem::remove_all(dir.File("state"));
        std::ofstream(target, std::ios::binary | std::ios::trunc) << originalTarget;
        std::ofstream(programFile, std::ios::binary | std::ios::trunc) << originalProgram;
        std::filesystem::remove(work + "/save.bin");
        std::filesystem::remove(printer);
    }

    static Script Steps()
    {
        Script s;
        s.Keys("PgDn").Snap("read").Keys("F3").Type("4142").Keys("F4 y").Snap("written").Advance(3000);
        s.Keys("F1").Type("save.bin").Keys("Enter").Snap("opened").Keys("F2").Snap("saved").Advance(3000);
        s.Keys("Ctrl-P s").Snap("printed").Advance(3000);
        s.Keys("Ctrl-Z Down Down y Esc p").Snap("told").Advance(11000).Snap("main");
        return s;
    }

    // The session with one call failing (none when index is negative).
    Outcome Run(int64_t index, bool list, uint32_t storeFirst = 0) const
    {
        harness::RunOptions o;
        o.workingDirectory = work;
        o.env = {{"QUIBEX", programFile}, {"QUIBEX_PRINTER", printer}, {"XDG_STATE_HOME", dir.File("state")}};
        const std::string path = target;
        return harness::RunScenario(
            Steps(),
            [&]() -> int {
                if (index >= 0) platform::FailCall(static_cast<uint64_t>(index), EIO, storeFirst);
                else platform::TraceFaultCalls(list);
                platform::headless::SetFeeder(ListCalls);
                shell::RunProgram({path});
            },
            o);
    }
};

// The recovery file holds the start of the clean run's. A save cut short leaves the part of its
// record that reached the file: the save says it failed, and that record's number is not used
// again (the next save goes to the record after it).
bool StartOfClean(const std::string& now, const std::string& clean)
{
    return now.size() <= clean.size() && clean.compare(0, now.size(), now) == 0;
}

TEST(FaultSweep, EveryFailedCallShowsAndLeavesNoFileTorn)
{
    Session session;
    listPath = session.dir.File("calls.txt");
    const Outcome clean = session.Run(-1, true);
    ASSERT_EQ(clean.exitCode, platform::headless::SCRIPT_ENDED_CODE);
    ASSERT_NE(ReadAll(session.target), session.originalTarget) << "the clean session wrote nothing";
    const std::string cleanTarget = ReadAll(session.target), cleanProgram = ReadAll(session.programFile);
    const std::string cleanSave = ReadAll(session.work + "/save.bin");
    ASSERT_EQ(cleanSave.size(), 512u);
    ASSERT_NE(cleanProgram, session.originalProgram);

    struct Call {
        int op;
        int64_t sector;
        std::string path;
    };
    std::vector<Call> calls;
    {
        std::ifstream in(listPath);
        Call c;
        while (in >> c.op >> c.sector && std::getline(in, c.path)) {
            c.path.erase(0, 1);
            calls.push_back(c);
        }
    }
    ASSERT_GT(calls.size(), 10u);

    std::printf("%-4s %-8s %-7s %-28s %s\n", "call", "op", "sector", "file", "outcome (\"cut\": half the bytes stored)");
    // Each call failing outright, then each write cut short after half a sector.
    std::vector<std::pair<size_t, uint32_t>> sweep;
    for (size_t i = 0; i < calls.size(); ++i) sweep.emplace_back(i, 0);
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].op == static_cast<int>(platform::FaultOp::Write)) sweep.emplace_back(i, 256);
    for (const auto& [i, storeFirst] : sweep) {
        session.Restore();
        const Outcome out = session.Run(static_cast<int64_t>(i), false, storeFirst);
        const Call& c = calls[i];
        std::string shown;
        for (const harness::Screen& s : clean.snapshots) {
            bool differs = true;
            for (const auto& t : out.snapshots)
                if (t.name == s.name) differs = t.cells != s.cells;
            if (differs) {
                shown = "differs from \"" + s.name + "\"";
                break;
            }
        }
        std::string outcome;
        if (out.signal != 0) outcome = "died of signal " + std::to_string(out.signal);
        else if (out.exitCode != platform::headless::SCRIPT_ENDED_CODE)
            outcome = "ended, exit " + std::to_string(out.exitCode) + ": " + out.errorText.substr(0, 40);
        else if (!shown.empty()) outcome = "shown: screen " + shown;
        else outcome = "SILENT";
        while (!outcome.empty() && outcome.back() == '\n') outcome.pop_back();
        std::string name = c.path.substr(c.path.find_last_of('/') + 1);
        const std::string op = std::string(OpName(static_cast<platform::FaultOp>(c.op))) + (storeFirst ? " cut" : "");
        std::printf("%-4zu %-8s %-7lld %-28s %s\n", i, op.c_str(),
                    static_cast<long long>(c.sector), name.c_str(), outcome.c_str());
        EXPECT_EQ(out.signal, 0) << "call " << i << (storeFirst ? " cut short" : "");
        EXPECT_NE(outcome, "SILENT") << "call " << i << (storeFirst ? " cut short" : "") << ": " << OpName(static_cast<platform::FaultOp>(c.op)) << " of "
                                     << c.path;

        const std::string target = ReadAll(session.target);
        EXPECT_EQ(target.size(), session.originalTarget.size()) << "call " << i << (storeFirst ? " cut short" : "");
        for (size_t s = 0; s * 512 < target.size(); ++s) {
            const std::string now = target.substr(s * 512, 512);
            EXPECT_TRUE(now == session.originalTarget.substr(s * 512, 512) || now == cleanTarget.substr(s * 512, 512))
                << "call " << i << (storeFirst ? " cut short" : "") << ": sector " << s << " of the target is torn";
        }
        if (session.OnTheJournal(c.path)) {
            const harness::Screen& written = out.Snap("written");
            bool told = false;
            for (int row = 1; row <= 25; ++row) told = told || written.Row(row).find("Journal not written") != std::string::npos;
            EXPECT_TRUE(told) << "call " << i << (storeFirst ? " cut short" : "") << ": the journal's fault is not told";
            EXPECT_EQ(target, session.originalTarget) << "call " << i << ": written without its journal";
        }
        const std::string program = ReadAll(session.programFile);
        EXPECT_TRUE(program == session.originalProgram || program == cleanProgram)
            << "call " << i << (storeFirst ? " cut short" : "") << ": the program file is torn";
        EXPECT_TRUE(StartOfClean(ReadAll(session.work + "/save.bin"), cleanSave))
            << "call " << i << (storeFirst ? " cut short" : "") << ": the recovery file is torn";
    }
}

}  // namespace
