// Random keys, characters, clicks and time on whole sessions: no crash, no hang, and the
// targets changed only where a write was confirmed, to what the buffer held at that moment (a
// global replacement: each sector with its hits replaced), the program file's copy only by a
// Permanent, to the settings the screen held then.
// QUIBEX_MONKEY_KEYS sets the events of each run (the bench's long runs), QUIBEX_MONKEY_SEED
// replays a seed that failed, QUIBEX_MONKEY_SHOW prints each session's last screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "harness/editor.h"
#include "harness/monkey.h"
#include "harness/scenario.h"

namespace {

using harness::ConfirmedWrite;
using harness::MonkeyAnswer;
using harness::MonkeyFigures;
using harness::MonkeyRun;
using harness::TempDir;

// Sector n of a test target: no two sectors alike.
std::string SectorBytes(int n)
{
    std::string s(512, '\0');
    for (int k = 0; k < 512; ++k) s[static_cast<size_t>(k)] = static_cast<char>((n * 41 + k * 3 + 7) & 0xFF);
    return s;
}

struct Target {
    std::string name;                   // in the targets' directory
    std::vector<std::string> args;      // the command line that opens it
    bool drive = false;
};

// The targets' directory, the session's working directory (the recovery file lands there), a
// copy of the program file for the customisation screen and the printer's file.
struct MonkeyBench {
    TempDir dir;
    std::string targets, work, programFile, printer, log, settingsLog;
    std::map<std::string, std::string> before;

    MonkeyBench()
    {
        namespace fs = std::filesystem;
        targets = dir.File("targets");
        work = dir.File("work");
        fs::create_directories(targets);
        fs::create_directories(work);
        fs::create_directories(dir.File("prog"));
        programFile = dir.File("prog/quibex");
        fs::copy_file(QUIBEX_BINARY_DIR "/quibex", programFile);
        printer = dir.File("printer.txt");
        log = dir.File("confirmed.log");
        settingsLog = dir.File("settings.log");
        std::string file, image;
        for (int n = 0; n < 40; ++n) file += SectorBytes(n);
        file += SectorBytes(40).substr(0, 100);     // a last sector of 100 bytes
        image = harness::BootSector(160, 0);
        image.resize(512, '\0');
        for (int n = 1; n < 160; ++n) image += SectorBytes(n);
        Put("t.bin", file);
        Put("disk.img", image);
        Put("empty.bin", "");
    }

    void Put(const std::string& name, const std::string& bytes)
    {
        std::ofstream(targets + "/" + name, std::ios::binary) << bytes;
        before[targets + "/" + name] = bytes;
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    harness::RunOptions Options() const
    {
        harness::RunOptions o;
        o.workingDirectory = work;
        // The write journal inside the run's directory too: the monkey opens nothing outside it.
        o.env = {{"QUIBEX_DRIVE_A", targets + "/disk.img"},
                 {"QUIBEX", programFile},
                 {"QUIBEX_PRINTER", printer},
                 {"XDG_STATE_HOME", dir.File("state")}};
        return o;
    }

    std::vector<Target> Targets() const
    {
        return {{"t.bin", {targets + "/t.bin"}, false},
                {"disk.img", {"A:"}, true},
                {"empty.bin", {targets + "/empty.bin"}, false}};
    }
};

bool EndsWithName(const std::string& shown, const std::string& name)
{
    auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string s = upper(shown), n = upper(name);
    return s.size() >= n.size() && s.compare(s.size() - n.size(), n.size(), n) == 0;
}

// What a target must hold after the run: its first bytes with every confirmed write of it
// applied in order (a write never lengthens a file).
std::string Expected(const std::string& original, const std::string& name, bool drive,
                     const std::vector<ConfirmedWrite>& writes)
{
    std::string expected = original;
    for (const ConfirmedWrite& w : writes) {
        if (!(drive ? w.isDrive : (!w.isDrive && EndsWithName(w.shownName, name)))) continue;
        const auto at = static_cast<size_t>(w.sector) * 512;
        if (at >= expected.size()) continue;
        expected.replace(at, std::min(w.bytes.size(), expected.size() - at), w.bytes.substr(0, expected.size() - at));
    }
    return expected;
}

uint64_t EnvNumber(const char* name, uint64_t fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The program file after a run: as before it, or, after a Permanent, with its settings record
// holding the preferences and colours the screen held at the last one (the record's other bytes
// as they were).
std::string ExpectedProgram(const std::string& before, const std::string& settingsLog)
{
    harness::PermanentSettings last;
    if (!harness::ReadLastPermanent(settingsLog, last) || before.size() < 111) return before;
    std::string expected = before;
    const size_t record = before.size() - 111;
    for (size_t i = 0; i < last.preferences.size(); ++i) expected[record + i] = static_cast<char>(last.preferences[i]);
    for (size_t k = 0; k < last.colors.size(); ++k) expected[record + 5 + k] = static_cast<char>(last.colors[k]);
    return expected;
}

void Report(const char* what, const Target& t, const MonkeyFigures& f, double seconds)
{
    std::printf("monkey %s %-9s events %llu sessions %llu questions %llu globals %llu permanents %llu opens %llu "
                "reads %llu writes %llu virtual %lld s real %.2f s (%.0f events/s)\n",
                what, t.name.c_str(), static_cast<unsigned long long>(f.events),
                static_cast<unsigned long long>(f.sessions), static_cast<unsigned long long>(f.questions),
                static_cast<unsigned long long>(f.globals), static_cast<unsigned long long>(f.permanents),
                static_cast<unsigned long long>(f.opens), static_cast<unsigned long long>(f.reads),
                static_cast<unsigned long long>(f.writes), static_cast<long long>(f.virtualMs / 1000), seconds,
                seconds > 0 ? static_cast<double>(f.events) / seconds : 0.0);
}

// One run of the monkey on each target with this seed; every target and the program file
// checked after each.
void MonkeyOnEveryTarget(uint64_t seed, MonkeyAnswer answer, uint64_t keys)
{
    MonkeyBench bench;
    std::string program = MonkeyBench::Read(bench.programFile);
    for (const Target& t : bench.Targets()) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " on " + t.name + " (QUIBEX_MONKEY_SEED=" +
                     std::to_string(seed) + " replays it)");
        MonkeyRun run;
        run.seed = seed;
        run.keys = keys;
        run.answer = answer;
        run.logPath = bench.log;
        run.settingsLogPath = bench.settingsLog;
        for (const Target& target : bench.Targets())
            run.targets.push_back({target.name, bench.targets + "/" + target.name, target.drive});
        run.confineTo = bench.dir.Path();
        run.showScreens = std::getenv("QUIBEX_MONKEY_SHOW") != nullptr;
        std::filesystem::remove(bench.log);
        std::filesystem::remove(bench.settingsLog);
        const auto start = std::chrono::steady_clock::now();
        const MonkeyFigures f = harness::RunMonkey(run, t.args, bench.Options());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Report(answer == MonkeyAnswer::No ? "No " : "Yes", t, f, seconds);
        EXPECT_EQ(f.failure, "");
        const std::vector<ConfirmedWrite> writes = harness::ReadConfirmedWrites(bench.log);
        for (const Target& other : bench.Targets()) {
            const std::string path = bench.targets + "/" + other.name;
            const std::string expected = Expected(bench.before.at(path), other.name, other.drive, writes);
            const std::string now = MonkeyBench::Read(path);
            EXPECT_EQ(now.size(), expected.size()) << other.name;
            for (size_t s = 0; s * 512 < std::max(now.size(), expected.size()); ++s) {
                if (now.substr(s * 512, 512) != expected.substr(s * 512, 512)) {
                    const std::string a = now.substr(s * 512, 512), b = expected.substr(s * 512, 512);
                    size_t at = 0;
                    while (at < std::min(a.size(), b.size()) && a[at] == b[at]) ++at;
                    int logged = 0;
                    for (const ConfirmedWrite& w : writes) logged += w.sector == static_cast<int64_t>(s) ? 1 : 0;
                    ADD_FAILURE() << other.name << " sector " << s << " is not what the confirmed writes left: byte "
                                  << at << " of " << a.size() << " against " << b.size() << " expected, " << logged
                                  << " writes of the sector logged";
                    break;
                }
            }
            bench.before[path] = now;
        }
        const std::string expectedProgram = ExpectedProgram(program, bench.settingsLog);
        EXPECT_TRUE(MonkeyBench::Read(bench.programFile) == expectedProgram)
            << "the program file is not what the last Permanent confirmed (" << f.permanents << " of them)";
        program = MonkeyBench::Read(bench.programFile);
    }
}

uint64_t ClockSeed()
{
    return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007;
}

// About 20,000 events in all: a fixed seed and one from the clock, each answered No and Yes.
TEST(Monkey, WriteQuestionsAnsweredNoLeaveEveryTargetAsItWas)
{
    const uint64_t keys = EnvNumber("QUIBEX_MONKEY_KEYS", 1700);
    MonkeyOnEveryTarget(EnvNumber("QUIBEX_MONKEY_SEED", 20261223), MonkeyAnswer::No, keys);
    if (!std::getenv("QUIBEX_MONKEY_SEED")) MonkeyOnEveryTarget(ClockSeed(), MonkeyAnswer::No, keys);
}

TEST(Monkey, ConfirmedWritesAloneChangeTheTargets)
{
    const uint64_t keys = EnvNumber("QUIBEX_MONKEY_KEYS", 1700);
    MonkeyOnEveryTarget(EnvNumber("QUIBEX_MONKEY_SEED", 19880501), MonkeyAnswer::Yes, keys);
    if (!std::getenv("QUIBEX_MONKEY_SEED")) MonkeyOnEveryTarget(ClockSeed(), MonkeyAnswer::Yes, keys);
}

}  // namespace
