// A fresh DOS for each test: a temporary directory, no drive or printer mappings, the working
// directory put back afterwards, and a critical-error routine that records what DOS passed and
// answers from a list.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness/scenario.h"
#include "platform/platform.h"

namespace dostest {

using platform::CriticalAnswer;
using platform::CriticalErrorCall;
using platform::DosError;
using platform::FileHandle;

// One call of the critical-error routine, as the routine saw it.
struct CriticalSeen {
    uint8_t ah = 0, al = 0;
    uint16_t di = 0;
    uint16_t deviceAttribute = 0;
    std::string deviceName;
    platform::ExtendedError extended;   // what function 59h said during the call
};

inline std::vector<CriticalSeen> criticalCalls;
inline std::vector<CriticalAnswer> criticalAnswers;   // the last one repeats

inline CriticalAnswer RecordingRoutine(const CriticalErrorCall& call)
{
    CriticalSeen seen;
    seen.ah = call.ah;
    seen.al = call.al;
    seen.di = call.di;
    if (call.device) {
        seen.deviceAttribute = call.device->attribute;
        seen.deviceName.assign(call.device->name, 8);
    }
    seen.extended = platform::GetExtendedError();
    criticalCalls.push_back(seen);
    if (criticalAnswers.empty()) return CriticalAnswer::Fail;
    const size_t i = std::min(criticalCalls.size(), criticalAnswers.size()) - 1;
    return criticalAnswers[i];
}

inline void AnswerCriticalErrors(std::vector<CriticalAnswer> answers)
{
    criticalCalls.clear();
    criticalAnswers = std::move(answers);
    platform::SetCriticalVector(RecordingRoutine);
}

inline void ClearMappings()
{
    for (char c = 'A'; c <= 'Z'; ++c) unsetenv((std::string("QUIBEX_DRIVE_") + c).c_str());
    unsetenv("QUIBEX_PRINTER");
    unsetenv("QUIBEX");
}

inline void MapDrive(char letter, const std::string& path)
{
    setenv((std::string("QUIBEX_DRIVE_") + letter).c_str(), path.c_str(), 1);
}

class DosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer)) savedCwd = buffer;
        ClearMappings();
        harness::ResetHeadless();
        criticalCalls.clear();
        criticalAnswers.clear();
    }
    void TearDown() override
    {
        harness::ResetHeadless();   // closes every handle and drive before the files go
        ClearMappings();
        if (!savedCwd.empty() && ::chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cwd";
    }

    // Writes a file of the given bytes; returns its path.
    std::string Make(const std::string& name, const std::string& bytes = "")
    {
        return dir.Write(name, bytes);
    }
    std::string MakeDir(const std::string& name)
    {
        const std::string path = dir.File(name);
        ::mkdir(path.c_str(), 0755);
        return path;
    }

    harness::TempDir dir;
    std::string savedCwd;
};

// Reads a whole file through DOS handles; empty when it does not open.
inline std::string ReadThroughDos(const std::string& name)
{
    FileHandle h = platform::NO_HANDLE;
    if (platform::OpenFile(name, platform::OpenMode::Read, h) != DosError::None) return "";
    std::string all;
    char buffer[4096];
    uint32_t done = 0;
    while (platform::ReadFile(h, buffer, sizeof buffer, done) == DosError::None && done > 0) all.append(buffer, done);
    platform::CloseFile(h);
    return all;
}

// In a child process as root: become an ordinary user, so that file permissions apply.
inline void DropRootInChild()
{
    if (::geteuid() != 0) return;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(97);
}

}  // namespace dostest
