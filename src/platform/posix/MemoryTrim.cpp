// The trim on Linux, the counterpart of emptying a working set: freed heap
// goes back to the system, and every mapping is offered to the kernel for
// page-out. Page-out keeps every byte by definition: a written page goes to
// swap (or stays, without swap), a clean file page is dropped and read back
// from its file on the next touch.
//
// Nothing is ever dropped with MADV_DONTNEED. The mapping list is read
// before the advice is given, and in between another thread (the web
// engine's, GLib's, the dynamic loader) may unmap a range and map something
// else there; dropping the pages of what was a clean file view would then
// zero new anonymous data or revert written private pages. Page-out on
// whatever the range holds by then loses nothing.
#include "MemoryTrim.h"

#include "../Backend.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif

namespace {

// The kernel answers EINVAL for advice it does not know; a page of our own
// tells whether it knows page-out.
bool ProbePageOut()
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return false;
    void* p = mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    static_cast<char*>(p)[0] = 1;
    const bool known = madvise(p, static_cast<size_t>(page), MADV_PAGEOUT) == 0;
    munmap(p, static_cast<size_t>(page));
    return known;
}

// Probed before main, as the program's own code expects.
const bool pageOutKnown = ProbePageOut();

}  // namespace

bool backend::MemoryTrimSupported()
{
    return pageOutKnown;
}

void (*backend::ReleaseEngineMemory)() = nullptr;

void backend::TrimWorkingSet()
{
    malloc_trim(0);
    // /proc/self/maps, not smaps: only the ranges are needed, and smaps
    // walks every page table to count what is resident.
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3 || end <= start)
            continue;
        // A long line (a very long path) continues in the next read.
        if (!std::strchr(line, '\n')) {
            int c;
            while ((c = std::fgetc(maps)) != EOF && c != '\n') {
            }
        }
        const char* path = line + pathAt;
        // Inaccessible ranges (guard pages, reservations) hold nothing;
        // [vvar], [vdso], [vsyscall] are the kernel's, /dev/... device memory.
        if (std::strcmp(perms, "---p") == 0 || std::strncmp(path, "[v", 2) == 0 || std::strncmp(path, "/dev/", 5) == 0)
            continue;
        madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
    }
    std::fclose(maps);
    if (ReleaseEngineMemory)
        ReleaseEngineMemory();
}
