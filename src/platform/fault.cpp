// Fault injection for tests: the next opens, reads or writes of a file (named by its host path)
// or of a drive's sectors (named "A:" .. "Z:") fail with a chosen host error, before the host
// is asked; a write may first store some of its bytes (a write cut short).
#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/dos_internal.h"

namespace platform {

namespace {

struct Fault {
    FaultOp op = FaultOp::Open;
    std::string path;                   // as given
    std::string canonical;              // the same file with links and dots resolved
    int64_t sector = -1;                // -1: any
    int hostErrno = 0;
    int times = 0;                      // operations still to fail
    uint32_t storeFirst = 0;            // a write: bytes that reach the host before it fails
};

std::vector<Fault> faults;

bool tracing = false;
bool listing = false;
uint64_t callsSeen = 0;
std::array<uint64_t, 5> callsByOp{};
std::vector<FaultCall> callList;
FaultRule rule = nullptr;
bool failArmed = false;
uint64_t failIndex = 0;
int failErrno = 0;
uint32_t failStoreFirst = 0;
bool secondArmed = false;               // FailCallToo's
uint64_t secondIndex = 0;
int secondErrno = 0;
uint32_t secondStoreFirst = 0;

bool IsDrivePath(const std::string& path)
{
    if (path.size() != 2 || path[1] != ':') return false;
    const char c = path[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Realpath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return std::string(buffer);
    return std::string();
}

// The file a host path names, also when it does not exist yet: its directory resolved, its name
// kept.
std::string Canonical(const std::string& path)
{
    if (path.empty()) return path;
    std::string full = Realpath(path);
    if (!full.empty()) return full;
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    full = Realpath(dir);
    if (full.empty()) return path;
    return full == "/" ? "/" + name : full + "/" + name;
}

bool SamePlace(const Fault& f, const std::string& path, const std::string& canonical)
{
    if (IsDrivePath(f.path) || IsDrivePath(path)) {
        return IsDrivePath(f.path) && IsDrivePath(path) && (f.path[0] & ~0x20) == (path[0] & ~0x20);
    }
    return f.path == path || f.canonical == canonical;
}

}  // namespace

void InjectFault(FaultOp op, const std::string& path, int64_t sector, int hostErrno, int times, uint32_t storeFirst)
{
    if (times <= 0 || hostErrno == 0) return;
    Fault f;
    f.op = op;
    f.path = path;
    f.canonical = IsDrivePath(path) ? path : Canonical(path);
    f.sector = sector;
    f.hostErrno = hostErrno;
    f.times = times;
    f.storeFirst = op == FaultOp::Write ? storeFirst : 0;
    faults.push_back(f);
}

void ClearFaults()
{
    faults.clear();
    tracing = listing = failArmed = secondArmed = false;
    rule = nullptr;
    callsSeen = 0;
    callsByOp = {};
    callList.clear();
}

void TraceFaultCalls(bool listCalls)
{
    tracing = true;
    listing = listCalls;
}

void FailCall(uint64_t index, int hostErrno, uint32_t storeFirst)
{
    failStoreFirst = storeFirst;
    tracing = true;
    failArmed = hostErrno != 0;
    failIndex = index;
    failErrno = hostErrno;
    secondArmed = false;
}

void FailCallToo(uint64_t index, int hostErrno, uint32_t storeFirst)
{
    tracing = true;
    secondArmed = hostErrno != 0;
    secondIndex = index;
    secondErrno = hostErrno;
    secondStoreFirst = storeFirst;
}

void SetFaultRule(FaultRule r) { rule = r; }

uint64_t FaultCallCount(FaultOp op) { return callsByOp[static_cast<size_t>(op)]; }
const std::vector<FaultCall>& FaultCallsSeen() { return callList; }

namespace detail {

bool AnyFaults() { return tracing || rule || !faults.empty(); }

std::string DriveFaultPath(uint8_t drive)
{
    return std::string(1, static_cast<char>('A' + drive)) + ":";
}

// Opens match whatever sector the fault names; reads and writes match the sector they touch
// first (for a file: its byte position div 512).
bool TakeFault(FaultOp op, const std::string& hostPath, int64_t sector, int& hostErrno)
{
    uint32_t storeFirst = 0;
    return TakeFault(op, hostPath, sector, hostErrno, storeFirst);
}

bool TakeFault(FaultOp op, const std::string& hostPath, int64_t sector, int& hostErrno, uint32_t& storeFirst)
{
    storeFirst = 0;
    if (tracing) {
        const uint64_t index = callsSeen++;
        ++callsByOp[static_cast<size_t>(op)];
        if (listing) callList.push_back({op, hostPath, sector});
        if (failArmed && index == failIndex) {
            failArmed = false;
            hostErrno = failErrno;
            storeFirst = op == FaultOp::Write ? failStoreFirst : 0;
            return true;
        }
        if (secondArmed && index == secondIndex) {
            secondArmed = false;
            hostErrno = secondErrno;
            storeFirst = op == FaultOp::Write ? secondStoreFirst : 0;
            return true;
        }
    }
    if (faults.empty() && !rule) return false;
    const std::string canonical = IsDrivePath(hostPath) ? hostPath : Canonical(hostPath);
    if (rule && rule(op, canonical, hostErrno)) return true;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->op != op || !SamePlace(*it, hostPath, canonical)) continue;
        if (op != FaultOp::Open && it->sector >= 0 && it->sector != sector) continue;
        hostErrno = it->hostErrno;
        storeFirst = it->storeFirst;
        if (--it->times <= 0) faults.erase(it);
        return true;
    }
    return false;
}

}  // namespace detail

}  // namespace platform
