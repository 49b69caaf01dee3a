// The write journal's records, shared by the journal file (journal.cpp), the writes that append
// to it (write.cpp) and the undo that reads it back (undo.cpp). Nothing outside this folder
// includes it.
//
//   file:   header (32 bytes)  entry  entry  ...        little-endian throughout
//   header: "QBXJRNL" 1Ah | version (4) | header size (4) | device (8) | inode (8)
//           version 1: header size 32, nothing more
//           version 2: header size 64, then the fingerprint: +32 target size (8)
//             +40 hash of sector 0 before the last journaled write of it (8)  +48 after it (8)
//             +56 hash of the disk's name from the host, 0 none (8)
//   entry:  +0  length of the whole entry (4)    +4  "JEN1" (4)
//           +8  step (8)   +16 the step it undoes, 0 none (8)   +24 time, s since 1970 (8)
//           +32 device (8) +40 inode (8)   +48 sector (8)   +56 hash of the bytes written (8)
//           +64 kind (2)   +66 byte count n, 1..512 (2)   +68 path length p (2)   +70 0 (2)
//           +72 the n bytes the sector held before   +72+n the target's path as given (p)
//           +72+n+p checksum of everything before it (8)
// A last entry cut short (power lost while it was appended) fails its length or its checksum:
// it and anything after it is ignored, never applied, and cut off before the next append.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sector/sector.h"

namespace sector::journal {

constexpr int64_t HEADER_SIZE_1 = 32;
constexpr int64_t HEADER_SIZE = 64;     // of the journals this version makes
constexpr int64_t ENTRY_FIXED = 80;     // an entry without its bytes and its path
constexpr size_t PATH_MAX_BYTES = 4096;
constexpr int64_t DEFAULT_MAX_BYTES = int64_t{64} << 20;
constexpr int64_t MIN_MAX_BYTES = 4096;
constexpr int64_t MAX_MAX_BYTES = int64_t{1} << 62;

// The journal of the target as this run knows it (loaded at its first use).
platform::DosError Current(Target& t, const Loaded*& out);

// The n bytes an entry of the target's journal says the sector held before.
platform::DosError EntryBytes(const Target& t, const Entry& e, shell::SectorBuffer& bytes);

// Before a sector of the target is overwritten with next: its count bytes now (previous)
// appended and on stable storage. An error: the journal could not take them, and the sector must
// then not be written. Nothing is done with the journal off.
platform::DosError BeforeWrite(Target& t, shell::SectorNumber sector, const uint8_t* previous, const uint8_t* next,
                               uint16_t count);
// The entry BeforeWrite made last is taken back: its write did not happen.
platform::DosError Withdraw(Target& t);

}  // namespace sector::journal
