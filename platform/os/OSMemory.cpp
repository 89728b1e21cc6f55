/*
 * Hands out and returns page mappings straight from the kernel. The caller must keep the size, as
 * nothing here records it.
 */
#include "platform/os/OSMemory.h"

#include <sys/mman.h>
#include <unistd.h>

void* OSReserveCommit(size_t size)
{
    // Anonymous pages read as zero and get physical memory when first touched.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void OSRelease(void* base, size_t size)
{
    if (base)
        munmap(base, size);
}

void OSAdviseHugePages(void* base, size_t size)
{
#ifdef MADV_HUGEPAGE
    madvise(base, size, MADV_HUGEPAGE);
#else
    (void)base;
    (void)size;
#endif
}

uint32_t OSPageSize()
{
    static const uint32_t s_uPage = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    return s_uPage;
}
