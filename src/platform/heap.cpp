// The heap for saved screen rows and directory lists, with its "largest free block" and an
// optional limit for tests.
#include <unistd.h>

#include <cstdlib>
#include <limits>

#include "platform/internal.h"

namespace platform {

namespace {

size_t limit = 0;   // 0: the host's memory
size_t used = 0;

}  // namespace

namespace detail {

void ResetHeap()
{
    limit = 0;
    used = 0;
}

}  // namespace detail

void SetHeapLimit(size_t bytes) { limit = bytes; }

size_t LargestFreeBlock()
{
    if (limit != 0) return used >= limit ? 0 : limit - used;
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::numeric_limits<uint32_t>::max();
    return static_cast<size_t>(pages) * static_cast<size_t>(pageSize);
}

void* HeapAlloc(size_t bytes)
{
    if (limit != 0 && (used > limit || bytes > limit - used)) return nullptr;
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block) used += bytes;
    return block;
}

void HeapFree(void* block, size_t bytes)
{
    if (!block) return;
    std::free(block);
    used = bytes > used ? 0 : used - bytes;
}

}  // namespace platform
