#include "platform/os/OSAllocatorMemory.h"

#include <sys/mman.h>

void* OSReserveCommitAt(void* pAddress, size_t size)
{
    int iFlags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_FIXED_NOREPLACE
    iFlags |= MAP_FIXED_NOREPLACE;
#endif
    void* p = mmap(pAddress, size, PROT_READ | PROT_WRITE, iFlags, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    // Kernels without the no-replace flag take the address as a hint only.
    if (p != pAddress) {
        munmap(p, size);
        return nullptr;
    }
    return p;
}
