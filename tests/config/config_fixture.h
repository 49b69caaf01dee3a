// Program files for the tests of the settings record: a few kilobytes of program, then the tail
// built here from its literal bytes, so that the code under test never supplies the expectation.
//
//   ... program bytes ...  26h  "Do NOT change the following data area!"  record (20)  91 bytes
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "harness/program.h"

namespace configtest {

using harness::RunOptions;
using harness::Script;
using harness::TempDir;

inline std::string ByteString(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

constexpr const char* MARKER = "Do NOT change the following data area!";

// The preferences Yes, No, No, No; a reserved byte that is not zero, so that a test sees it kept;
// the factory colours; then four bytes of the data after the block.
inline std::string FactoryRecord()
{
    return ByteString({0x01, 0x00, 0x00, 0x00, 0x5A, 0x4F, 0x4E, 0x1F, 0x1E, 0x2F, 0x1D, 0x01, 0x9A, 0x1B, 0x1E,
                       0x4F, 0xC1, 0xC2, 0xC3, 0xC4});
}

// The monochrome colours of roles 1 to 11, as they sit in bytes 5 to 15.
inline std::string MonochromeColours()
{
    return ByteString({0x0F, 0x07, 0x07, 0x0F, 0x07, 0x70, 0x00, 0x8F, 0x07, 0x0F, 0x70});
}

inline std::string FactoryColours()
{
    return ByteString({0x4F, 0x4E, 0x1F, 0x1E, 0x2F, 0x1D, 0x01, 0x9A, 0x1B, 0x1E, 0x4F});
}

inline std::string Tail(const std::string& record)
{
    std::string rest;
    for (int i = 0; i < 91; ++i) rest += static_cast<char>(0xD0 + i % 16);
    return "\x26" + std::string(MARKER) + record + rest;
}

constexpr size_t PROGRAM_BYTES = 3000;

// A program file: 3,000 bytes of program and the tail; 3,150 bytes, the record at 3,039.
inline std::string ProgramBytes(const std::string& record = FactoryRecord())
{
    return harness::Pattern(PROGRAM_BYTES) + Tail(record);
}
constexpr size_t RECORD_OFFSET = PROGRAM_BYTES + 39;

inline std::string WithRecord(std::string bytes, const std::string& record)
{
    bytes.replace(bytes.size() - 111, record.size(), record);
    return bytes;
}

// The whole program with "/I" (or other parameters) and QUIBEX naming the file.
inline harness::Outcome Customize(const std::string& programFile, const Script& script,
                                  RunOptions options = {}, const std::vector<std::string>& args = {"/I"})
{
    options.env.emplace_back("QUIBEX", programFile);
    return harness::RunQuibex(args, script, options);
}

// cmp(1) of a file with the bytes it should hold.
inline bool SameAs(const TempDir& dir, const std::string& path, const std::string& expected)
{
    const std::string want = dir.Write("expected.bin", expected);
    const std::string command = "cmp -s '" + path + "' '" + want + "'";
    return std::system(command.c_str()) == 0;
}

inline uint32_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mode & 07777) : 0;
}

inline ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The attributes of the eleven colour items (rows 8 to 18, column 5) on a screen.
inline std::string ItemColours(const harness::Screen& s)
{
    std::string colours;
    for (int row = 8; row <= 18; ++row) colours += static_cast<char>(s.Attr(row, 5));
    return colours;
}

}  // namespace configtest
