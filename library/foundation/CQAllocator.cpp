#include "library/foundation/CQAllocator.h"

#include "platform/os/OSFastLock.h"

#include <cstdlib>
#include <typeinfo>

static_assert(sizeof(OSFastLock) <= 64 && alignof(OSFastLock) <= 16,
              "the allocator's lock storage is too small");

CQAllocator* g_Allocator = nullptr;

CQAllocator::CQAllocator()
{
    new (m_abLock) OSFastLock();
}

CQAllocator::~CQAllocator()
{
    Lock().~OSFastLock();
}

void* CQAllocator::Alloc(size_t uSize, const char*, int)
{
    return malloc(uSize);
}

void CQAllocator::Free(void* pBlock)
{
    free(pBlock);
}

void* CQAllocator::Realloc(void* pBlock, size_t uSize, const char*, int)
{
    return realloc(pBlock, uSize);
}

uint32_t CQAllocator::BlockSize(const void*)
{
    return 0;
}

void CQAllocator::PrintStatistics()
{
}

bool CQAllocator::Validate()
{
    return true;
}

uint32_t CQAllocator::CurrentSystemMemory()
{
    return m_uBytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(m_uBytes);
}

void* QAlloc(size_t uSize)
{
    CQAllocator* pAllocator = g_Allocator;
    return pAllocator ? pAllocator->Alloc(uSize) : malloc(uSize);
}

void QFree(void* p)
{
    CQAllocator* pAllocator = g_Allocator;
    if (pAllocator)
        pAllocator->Free(p);
    else
        free(p);
}

namespace
{
void* AllocAligned(size_t uSize, size_t uAlign, const char* pszTag)
{
    if (uAlign < 8)
        uAlign = 8;
    // A size that is a multiple of a power of two A always maps to a class whose
    // chunk size is a multiple of A, and pools start on 64 KB boundaries.
    size_t uRounded = (uSize + uAlign - 1) & ~(uAlign - 1);
    if (uRounded < uSize)
        throw std::bad_alloc();
    if (uRounded == 0)
        uRounded = uAlign;
    CQAllocator* pAllocator = g_Allocator;
    // The runtime heap (no allocator yet, or the plain base allocator) aligns
    // to 16 bytes only; free() releases what aligned_alloc gives.
    if (pAllocator && (uAlign <= 16 || typeid(*pAllocator) != typeid(CQAllocator)))
        return pAllocator->Alloc(uRounded, pszTag, 0);
    void* p = aligned_alloc(uAlign, uRounded);
    if (!p)
        throw std::bad_alloc();
    return p;
}
}

void* QAllocObject(size_t uSize, size_t uAlign)
{
    return AllocAligned(uSize, uAlign, nullptr);
}

void QFreeObject(void* p)
{
    QFree(p);
}

void* STLAllocBytes(size_t uBytes, size_t uAlign)
{
    return AllocAligned(uBytes, uAlign, "STL Allocator");
}

void STLFreeBytes(void* p)
{
    QFree(p);
}

void STLLengthError()
{
    throw std::bad_array_new_length();
}

// The single process-wide instance. It is constructed before every other
// static object of the program (priority 101 is the earliest a program may
// ask for) and so destroyed after all of them.
namespace
{
#if defined(QUANDOR_SYSTEM_ALLOCATOR)
// The runtime heap, so that AddressSanitizer and Valgrind see every block.
struct CQGlobalAllocator
{
    CQAllocator m_Allocator;
    CQGlobalAllocator() { g_Allocator = &m_Allocator; }
    ~CQGlobalAllocator() { g_Allocator = nullptr; }
};
#else
struct CQGlobalAllocator
{
    CQPoolAllocator m_Allocator;
    CQGlobalAllocator() { g_Allocator = &m_Allocator; }
    // The member's destructor prints the statistics and clears g_Allocator.
};
#endif

__attribute__((init_priority(101))) CQGlobalAllocator s_GlobalAllocator;
}
