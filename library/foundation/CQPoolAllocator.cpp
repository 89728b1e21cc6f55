#include "library/foundation/CQAllocator.h"

#include "library/foundation/CQFormat.h"
#include "library/foundation/CQLog.h"
#include "platform/os/OSAllocatorMemory.h"
#include "platform/os/OSDebug.h"
#include "platform/os/OSFastLock.h"
#include "platform/os/OSMemory.h"

#include <atomic>
#include <cstring>

namespace
{
// User addresses of an x86-64 process have 47 bits.
constexpr uintptr_t USER_ADDRESS_LIMIT = uintptr_t(1) << 47;
// Descriptors of the 64 KB regions of one 4 GB stretch of address space.
constexpr uintptr_t DESCS_PER_BLOCK = uintptr_t(1) << 16;

// A free run sits in its first chunk: the byte offset of the next run in the
// pool and the number of chunks in this run. Four bytes, so that it fits the
// 8-byte chunks and needs only the 2-byte alignment of the 10- and 14-byte
// ones; pools of at most 64 KB keep both in 16 bits.
constexpr uint16_t NO_RUN = 0xFFFF;

static_assert(sizeof(CQRegionDesc) == 64, "a region descriptor fills one cache line");

struct FreeRun
{
    uint16_t uNext;
    uint16_t uCount;
};

inline FreeRun ReadRun(const char* p)
{
    FreeRun run;
    memcpy(&run, p, sizeof(run));
    return run;
}

inline void WriteRun(char* p, uint16_t uNext, uint16_t uCount)
{
    const FreeRun run = {uNext, uCount};
    memcpy(p, &run, sizeof(run));
}

inline void WriteRunCount(char* p, uint16_t uCount)
{
    memcpy(p + offsetof(FreeRun, uCount), &uCount, sizeof(uCount));
}

[[noreturn]] void OutOfSystemMemory()
{
    DebugBreakMessage("!\"VirtualAlloc() failed!\"");
    // Only reached when a debugger took the break: never go on without memory.
    OSTerminateProcess(-1);
}

// Whole pages starting on a 64 KB boundary, so that every region owns the
// descriptor of its first 64 KB. uBytes is a multiple of the page size.
char* ReserveAligned(size_t uBytes, uint32_t uPageSize)
{
    if (uBytes == 0 || uBytes >= USER_ADDRESS_LIMIT)
        return nullptr;
    // New mappings usually fill the hole a released region left, so the exact
    // size is tried first; otherwise over-reserve and trim to the boundary.
    char* pExact = static_cast<char*>(OSReserveCommit(uBytes));
    if (pExact && (reinterpret_cast<uintptr_t>(pExact) & (CQPoolAllocator::REGION_SIZE - 1)) == 0)
        return pExact;
    OSRelease(pExact, uBytes);
    const size_t uOver = uBytes + CQPoolAllocator::REGION_SIZE - uPageSize;
    char* p = static_cast<char*>(OSReserveCommit(uOver));
    if (!p)
        return nullptr;
    const uintptr_t uStart = reinterpret_cast<uintptr_t>(p);
    const uintptr_t uAligned = (uStart + CQPoolAllocator::REGION_SIZE - 1) & ~uintptr_t(CQPoolAllocator::REGION_SIZE - 1);
    const size_t uHead = uAligned - uStart;
    const size_t uTail = uOver - uHead - uBytes;
    if (uHead)
        OSRelease(p, uHead);
    if (uTail)
        OSRelease(p + uHead + uBytes, uTail);
    if (uAligned + uBytes > USER_ADDRESS_LIMIT) {
        OSRelease(p + uHead, uBytes);
        return nullptr;
    }
    return p + uHead;
}

// A free chunk in a thread cache holds the next one's address, copied in and
// out because the 10- and 14-byte chunks are only 2-byte aligned.
inline char* ReadLink(const char* p)
{
    char* pNext;
    memcpy(&pNext, p, sizeof(pNext));
    return pNext;
}

inline void WriteLink(char* p, char* pNext)
{
    memcpy(p, &pNext, sizeof(pNext));
}

// A counter only its own thread changes: a plain load and store, read by
// others without tearing.
template <class T, class D>
inline void Bump(std::atomic<T>& a, D delta)
{
    a.store(static_cast<T>(a.load(std::memory_order_relaxed) + delta), std::memory_order_relaxed);
}

constexpr uint32_t ClassChunk(uint32_t k)
{
    return ((k % 4) + 4) << (k / 4 + 1);
}

constexpr uint32_t MAX_CACHED_CHUNK = ClassChunk(CQPoolAllocator::CACHED_CLASSES - 1);
static_assert(MAX_CACHED_CHUNK == CQPoolAllocator::MAX_POOL_SIZE, "the thread caches serve every class");

// Free chunks a thread keeps of a class: 64 KB of them, at most 256 and at
// least 16 (under 4.25 MB a thread for each allocator, besides its region
// stock). Fewer than 16 of the largest chunks send a thread to the pools
// every few calls, where it takes the lock and writes descriptors the other
// threads read. A cache that runs dry takes half as many from the pools at
// once (at most a pool's worth); one that overflows gives back all but half.
// Fewer trips to the shared pools also keep the chunks of one
// thread together, away from the cache lines of another.
constexpr uint16_t CacheLimit(uint32_t k)
{
    const uint32_t uLimit = 65536 / ClassChunk(k);
    return static_cast<uint16_t>(uLimit > 256 ? 256 : uLimit < 16 ? 16 : uLimit);
}

struct CacheLimits
{
    uint16_t a[CQPoolAllocator::CACHED_CLASSES];
    constexpr CacheLimits() : a()
    {
        for (uint32_t k = 0; k < CQPoolAllocator::CACHED_CLASSES; ++k)
            a[k] = CacheLimit(k);
    }
};
constexpr CacheLimits s_CacheLimits;

void* NewNode(size_t uBytes)
{
    void* p = OSReserveCommit(uBytes);
    if (!p)
        OutOfSystemMemory();
    return p;
}

void Unlink(CQRegionDesc*& pHead, CQRegionDesc* pDesc)
{
    if (pDesc->pPrev)
        pDesc->pPrev->pNext = pDesc->pNext;
    else
        pHead = pDesc->pNext;
    if (pDesc->pNext)
        pDesc->pNext->pPrev = pDesc->pPrev;
    pDesc->pNext = pDesc->pPrev = nullptr;
}

void PushFront(CQRegionDesc*& pHead, CQRegionDesc* pDesc)
{
    pDesc->pPrev = nullptr;
    pDesc->pNext = pHead;
    if (pHead)
        pHead->pPrev = pDesc;
    pHead = pDesc;
}
}

// A thread's cache for one allocator. The owning thread alone moves chunks in
// and out and changes the counts; the allocator's lock guards the links and
// iHeldBytes.
struct CQThreadCache
{
    std::atomic<CQPoolAllocator*> pOwner;  // null for a free slot
    CQThreadCache* pNext = nullptr;
    CQThreadCache* pPrev = nullptr;
    // Allocations and frees that went through the cache, and the bytes they
    // moved; the statistics add them to the allocator's own counts.
    std::atomic<uint64_t> uAllocs;
    std::atomic<uint64_t> uFrees;
    std::atomic<int64_t> iBytes;
    // Bytes of chunks taken from the pools less those given back: the cached
    // free chunks plus iBytes.
    int64_t iHeldBytes = 0;
    // Direct blocks made or freed through the region stock, with their
    // requested and system bytes (iBytes includes the former).
    std::atomic<int64_t> iDirect;
    std::atomic<int64_t> iDirectBytes;
    std::atomic<int64_t> iSystem;
    char* apFree[CQPoolAllocator::CACHED_CLASSES] = {};
    std::atomic<uint16_t> auCount[CQPoolAllocator::CACHED_CLASSES];
    // Freed one-slot regions, oldest first.
    char* apRegions[CQPoolAllocator::REGION_STOCK] = {};
    std::atomic<uint32_t> uRegions;
};

namespace
{
// A thread serves up to four allocators from caches; further ones take the
// lock for every call.
constexpr int CACHE_SLOTS = 4;

struct TThreadCaches
{
    CQThreadCache aSlots[CACHE_SLOTS];
    bool bClosed = false;  // the thread is ending: no cache is attached again
};

constinit thread_local TThreadCaches t_Caches;
// The slot that served the last call, tried first.
constinit thread_local CQThreadCache* t_pLastCache = nullptr;
}

// Gives a thread's cached chunks and counts back to their allocators when the
// thread ends. An allocator must outlive the threads that use it.
struct CQThreadCacheExit
{
    bool bArmed = false;

    ~CQThreadCacheExit()
    {
        t_Caches.bClosed = true;
        t_pLastCache = nullptr;
        for (CQThreadCache& cache : t_Caches.aSlots) {
            CQPoolAllocator* pOwner = cache.pOwner.load(std::memory_order_relaxed);
            if (!pOwner)
                continue;
            OSFastLockScope lock(pOwner->Lock());
            if (cache.pOwner.load(std::memory_order_relaxed) == pOwner)
                pOwner->DetachCache(cache);
        }
    }
};

namespace
{
// Constructed, and its destructor registered, by the first cache a thread attaches.
thread_local CQThreadCacheExit t_CacheExit;
}

CQPoolAllocator::CQPoolAllocator()
    : m_uPageSize(OSPageSize()), m_Direct(), m_ThreadDirect(), m_iThreadDirectBlocks(0), m_iThreadDirectBytes(0),
      m_iThreadDirectSystem(0), m_Stats(), m_apDirectory(), m_pReuseHint(nullptr), m_apRegionCache(),
      m_uCachedRegions(0), m_pCaches(nullptr)
{
    for (uint32_t k = 0; k < SIZE_CLASSES; ++k) {
        CQPoolClass& cls = m_aClasses[k];
        cls.pFreePools = cls.pFullPools = nullptr;
        cls.uChunkSize = ((k % 4) + 4) << (k / 4 + 1);
        cls.uChunksPerPool = REGION_SIZE / cls.uChunkSize;
    }
    uint32_t k = 0;
    for (uint32_t n = 0; n <= MAX_POOL_SIZE; ++n) {
        while (m_aClasses[k].uChunkSize < n)
            ++k;
        m_abSizeClass[n] = static_cast<uint8_t>(k);
    }
}

CQPoolAllocator::~CQPoolAllocator()
{
    {
        OSFastLockScope lock(Lock());
        while (m_pCaches)
            DetachCache(*m_pCaches);
    }
    // The report of what is still allocated at exit; no pool is released.
    PrintStatistics();
    if (g_Allocator == this)
        g_Allocator = nullptr;
    // Cached regions hold no blocks.
    while (m_uCachedRegions)
        ReleaseRegion(m_apRegionCache[--m_uCachedRegions], REGION_SIZE);
}

uint32_t CQPoolAllocator::ClassChunkSize(size_t uSize) const
{
    if (uSize > MAX_POOL_SIZE)
        return 0;
    return m_aClasses[m_abSizeClass[uSize ? uSize : 1]].uChunkSize;
}

CQRegionDesc* CQPoolAllocator::FindDesc(const void* pAddress) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(pAddress);
    if (a >= USER_ADDRESS_LIMIT)
        return nullptr;
    CQRegionDesc* pBlock = m_apDirectory[a >> 32];
    if (!pBlock)
        return nullptr;
    return &pBlock[(a >> REGION_SHIFT) & (DESCS_PER_BLOCK - 1)];
}

CQRegionDesc* CQPoolAllocator::MakeDesc(const void* pAddress)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(pAddress);
    CQRegionDesc*& rBlock = m_apDirectory[a >> 32];
    // Fresh virtual memory is zero: every descriptor starts released. The
    // system commits only the pages of the block that are touched.
    if (!rBlock)
        rBlock = static_cast<CQRegionDesc*>(NewNode(DESCS_PER_BLOCK * sizeof(CQRegionDesc)));
    return &rBlock[(a >> REGION_SHIFT) & (DESCS_PER_BLOCK - 1)];
}

void CQPoolAllocator::AddSystemMemory(uint64_t uBytes)
{
    m_Stats.uCurSystemMemory += uBytes;
    if (m_Stats.uCurSystemMemory > m_Stats.uMaxSystemMemory)
        m_Stats.uMaxSystemMemory = m_Stats.uCurSystemMemory;
}

void CQPoolAllocator::AddMemoryUsed(uint64_t uBytes)
{
    m_Stats.uCurMemoryUsed += uBytes;
    m_uBytes += uBytes;
    if (m_Stats.uCurMemoryUsed > m_Stats.uMaxMemoryUsed)
        m_Stats.uMaxMemoryUsed = m_Stats.uCurMemoryUsed;
}

void CQPoolAllocator::SubMemoryUsed(uint64_t uBytes)
{
    m_Stats.uCurMemoryUsed -= uBytes;
    m_uBytes -= uBytes;
}

// A descriptor of a direct block: one block at the region's base.
void CQPoolAllocator::SetDirect(CQRegionDesc& desc, char* p, size_t uSize, size_t uSystemSize, CQPoolClass& owner)
{
    desc.uSize = uSize;
    desc.uSystemSize = uSystemSize;
    desc.pBase = p;
    desc.pFreeRuns = nullptr;
    desc.pOwner = &owner;
    desc.uUsedChunks = 0;
    desc.uChunkSize = 0;
}

void* CQPoolAllocator::AllocDirect(size_t uSize)
{
    if (uSize >= USER_ADDRESS_LIMIT)
        OutOfSystemMemory();
    const size_t uSystemSize = (uSize + m_uPageSize - 1) & ~size_t(m_uPageSize - 1);
    char* p = TakeRegion(uSystemSize);
    CQRegionDesc* pDesc = MakeDesc(p);
    SetDirect(*pDesc, p, uSize, uSystemSize, m_Direct);
    PushFront(m_Direct.pFreePools, pDesc);
    AddSystemMemory(uSystemSize);
    AddMemoryUsed(uSize);
    return p;
}

CQRegionDesc* CQPoolAllocator::NewPool(CQPoolClass& cls)
{
    const size_t uBytes = size_t(cls.uChunksPerPool) * cls.uChunkSize;
    const size_t uSystemSize = (uBytes + m_uPageSize - 1) & ~size_t(m_uPageSize - 1);
    char* p = TakeRegion(uSystemSize);
    CQRegionDesc* pDesc = MakeDesc(p);
    pDesc->uSize = uBytes;
    pDesc->uSystemSize = uSystemSize;
    pDesc->pBase = p;
    pDesc->pFreeRuns = p;
    pDesc->pOwner = &cls;
    pDesc->uUsedChunks = 0;
    pDesc->uChunkSize = cls.uChunkSize;
    WriteRun(p, NO_RUN, static_cast<uint16_t>(cls.uChunksPerPool));
    PushFront(cls.pFreePools, pDesc);
    AddSystemMemory(uSystemSize);
    return pDesc;
}

char* CQPoolAllocator::TakeRegion(size_t uBytes)
{
    // Every region owns its whole 64 KB slot anyway, so smaller ones are
    // mapped as the full slot and any cached slot serves any of them.
    if (uBytes <= REGION_SIZE) {
        if (m_uCachedRegions)
            return m_apRegionCache[--m_uCachedRegions];
        uBytes = REGION_SIZE;
    }
    char* p = ReserveRegion(uBytes);
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    // The region directory only describes 64 KB-aligned user addresses.
    if (!p || (a & (REGION_SIZE - 1)) || a >= USER_ADDRESS_LIMIT || uBytes > USER_ADDRESS_LIMIT - a)
        OutOfSystemMemory();
    return p;
}

char* CQPoolAllocator::ReserveRegion(size_t uBytes)
{
    // The last released region's address is usually free again and is on a
    // 64 KB boundary: one system call instead of a reserve and two trims.
    if (m_pReuseHint) {
        char* p = static_cast<char*>(OSReserveCommitAt(m_pReuseHint, uBytes));
        m_pReuseHint = nullptr;
        if (p)
            return p;
    }
    return ReserveAligned(uBytes, m_uPageSize);
}

void CQPoolAllocator::ReleaseRegion(char* pBase, size_t uBytes)
{
    OSRelease(pBase, uBytes);
    m_pReuseHint = pBase;
}

void CQPoolAllocator::DropRegion(CQRegionDesc* pDesc)
{
    m_Stats.uCurSystemMemory -= pDesc->uSystemSize;
    if (pDesc->uSystemSize > REGION_SIZE)
        ReleaseRegion(pDesc->pBase, pDesc->uSystemSize);
    else
        CacheRegion(pDesc->pBase);
    pDesc->pBase = nullptr;
    pDesc->pFreeRuns = nullptr;
}

void CQPoolAllocator::CacheRegion(char* pBase)
{
    if (m_uCachedRegions == REGION_CACHE_SLOTS) {
        ReleaseRegion(m_apRegionCache[0], REGION_SIZE);
        memmove(m_apRegionCache, m_apRegionCache + 1, sizeof(m_apRegionCache) - sizeof(m_apRegionCache[0]));
        --m_uCachedRegions;
    }
    m_apRegionCache[m_uCachedRegions++] = pBase;
}

// The hot paths below only take a chunk from, or put one back at the front of,
// a pool that stays on its list; every other case goes through the out-of-line
// paths, which also give back the lock.
void* CQPoolAllocator::Alloc(size_t uSize, const char*, int)
{
    if (uSize > MAX_POOL_SIZE) [[unlikely]]
        return AllocLarge(uSize);
    // Size 0 has the class of size 1.
    const uint32_t uClass = m_abSizeClass[uSize];
    CQPoolClass& cls = m_aClasses[uClass];
    if (!OSIsSingleThreaded() && uClass < CACHED_CLASSES) {
        CQThreadCache* pCache = t_pLastCache;
        if (pCache && pCache->pOwner.load(std::memory_order_relaxed) == this) [[likely]] {
            char* p = pCache->apFree[uClass];
            if (p) [[likely]] {
                pCache->apFree[uClass] = ReadLink(p);
                Bump(pCache->auCount[uClass], -1);
                Bump(pCache->uAllocs, 1);
                Bump(pCache->iBytes, cls.uChunkSize);
                return p;
            }
        }
        return AllocCached(uClass);
    }
    OSFastLock& lock = Lock();
    if (!lock.TryEnterFree()) [[unlikely]]
        return AllocLocking(uSize);
    CQRegionDesc* pDesc = cls.pFreePools;
    if (!pDesc) [[unlikely]]
        return AllocSlow(cls);
    char* pRun = pDesc->pFreeRuns;
    const FreeRun run = ReadRun(pRun);
    const uint32_t uChunkSize = cls.uChunkSize;
    char* pBlock;
    if (run.uCount > 1) {
        const uint32_t uLeft = run.uCount - 1u;
        WriteRunCount(pRun, static_cast<uint16_t>(uLeft));
        pBlock = pRun + size_t(uLeft) * uChunkSize;
    } else if (run.uNext != NO_RUN) [[likely]] {
        pDesc->pFreeRuns = pDesc->pBase + run.uNext;
        pBlock = pRun;
    } else {
        // The pool's last free chunk: it moves from the head of the free
        // list to the full one.
        pDesc->pFreeRuns = nullptr;
        CQRegionDesc* pNext = pDesc->pNext;
        cls.pFreePools = pNext;
        if (pNext)
            pNext->pPrev = nullptr;
        PushFront(cls.pFullPools, pDesc);
        pBlock = pRun;
    }
    ++pDesc->uUsedChunks;
    ++m_Stats.uCurAllocations;
    ++m_Stats.uTotalAllocations;
    AddMemoryUsed(uChunkSize);
    if (!lock.TryLeaveQuiet()) [[unlikely]]
        return LeaveReturning(pBlock);
    return pBlock;
}

void* CQPoolAllocator::AllocLocking(size_t uSize)
{
    Lock().Enter();
    return AllocSlow(m_aClasses[m_abSizeClass[uSize]]);
}

void* CQPoolAllocator::LeaveReturning(void* pBlock)
{
    Lock().Leave();
    return pBlock;
}

void* CQPoolAllocator::AllocLarge(size_t uSize)
{
    if (!OSIsSingleThreaded() && uSize <= REGION_SIZE) {
        CQThreadCache* pCache = t_pLastCache;
        if (!pCache || pCache->pOwner.load(std::memory_order_relaxed) != this)
            pCache = AttachCache();
        if (pCache)
            return AllocStocked(*pCache, uSize);
    }
    OSFastLockScope lock(Lock());
    ++m_Stats.uCurAllocations;
    ++m_Stats.uTotalAllocations;
    return AllocDirect(uSize);
}

void* CQPoolAllocator::AllocSlow(CQPoolClass& cls)
{
    ++m_Stats.uCurAllocations;
    ++m_Stats.uTotalAllocations;
    char* pBlock = TakeChunk(cls);
    AddMemoryUsed(cls.uChunkSize);
    Lock().Leave();
    return pBlock;
}

char* CQPoolAllocator::TakeChunk(CQPoolClass& cls)
{
    CQRegionDesc* pDesc = cls.pFreePools;
    if (!pDesc)
        pDesc = NewPool(cls);

    char* pRun = pDesc->pFreeRuns;
    const FreeRun run = ReadRun(pRun);
    const uint32_t uLeft = run.uCount - 1u;
    ++pDesc->uUsedChunks;
    char* pBlock;
    if (uLeft) {
        WriteRunCount(pRun, static_cast<uint16_t>(uLeft));
        pBlock = pRun + size_t(uLeft) * cls.uChunkSize;
    } else {
        pBlock = pRun;
        if (run.uNext != NO_RUN) {
            pDesc->pFreeRuns = pDesc->pBase + run.uNext;
        } else {
            pDesc->pFreeRuns = nullptr;
            Unlink(cls.pFreePools, pDesc);
            PushFront(cls.pFullPools, pDesc);
        }
    }
    return pBlock;
}

void CQPoolAllocator::Free(void* pBlock)
{
    if (!pBlock) [[unlikely]]
        return;
    // The directory entries of a live block were made before it was handed
    // out and never change, so they are read before taking the lock.
    CQRegionDesc* pDesc = FindDesc(pBlock);
    if (!pDesc) [[unlikely]]
        return;
    char* p = static_cast<char*>(pBlock);
    if (!OSIsSingleThreaded()) {
        // The size, base and extent of a live block's pool stay as they are
        // while the block lives; direct blocks have chunk size 0.
        const uint32_t uChunk = pDesc->uChunkSize;
        if (uChunk - 1u < MAX_CACHED_CHUNK && pDesc->pBase && p < pDesc->pBase + pDesc->uSize) [[likely]] {
            CQThreadCache* pCache = t_pLastCache;
            const uint32_t uClass = m_abSizeClass[uChunk];
            if (pCache && pCache->pOwner.load(std::memory_order_relaxed) == this
                && pCache->auCount[uClass].load(std::memory_order_relaxed) < s_CacheLimits.a[uClass]) [[likely]] {
                WriteLink(p, pCache->apFree[uClass]);
                pCache->apFree[uClass] = p;
                Bump(pCache->auCount[uClass], 1);
                Bump(pCache->uFrees, 1);
                Bump(pCache->iBytes, -int64_t(uChunk));
                return;
            }
            return FreeCached(pDesc, p);
        }
        if (pDesc->pOwner == &m_ThreadDirect && p == pDesc->pBase)
            return FreeStocked(pDesc, p);
    }
    OSFastLock& lock = Lock();
    if (!lock.TryEnterFree()) [[unlikely]]
        return FreeLocking(pDesc, p);
    // Only pools in use have free runs, so a set pFreeRuns also says that
    // the region is live and is not a direct block.
    char* pFreeRuns = pDesc->pFreeRuns;
    const uint32_t uUsed = pDesc->uUsedChunks;
    if (!pFreeRuns || uUsed <= 1 || p >= pDesc->pBase + pDesc->uSize) [[unlikely]]
        return FreeSlow(pDesc, p);
    // Freed chunks are never merged with their neighbours.
    WriteRun(p, static_cast<uint16_t>(pFreeRuns - pDesc->pBase), 1);
    pDesc->pFreeRuns = p;
    pDesc->uUsedChunks = uUsed - 1;
    --m_Stats.uCurAllocations;
    SubMemoryUsed(pDesc->uChunkSize);
    if (!lock.TryLeaveQuiet()) [[unlikely]]
        lock.Leave();
}

void CQPoolAllocator::FreeLocking(CQRegionDesc* pDesc, char* p)
{
    Lock().Enter();
    FreeSlow(pDesc, p);
}

void CQPoolAllocator::FreeSlow(CQRegionDesc* pDesc, char* p)
{
    OSFastLock& lock = Lock();
    // Addresses that are not blocks of this allocator are left alone.
    if (!pDesc->pBase) {
        lock.Leave();
        return;
    }

    if (IsDirect(pDesc)) {
        if (p == pDesc->pBase) {
            --m_Stats.uCurAllocations;
            if (pDesc->pOwner == &m_Direct) {
                Unlink(m_Direct.pFreePools, pDesc);
            } else {
                --m_iThreadDirectBlocks;
                m_iThreadDirectBytes -= int64_t(pDesc->uSize);
                m_iThreadDirectSystem -= int64_t(pDesc->uSystemSize);
            }
            SubMemoryUsed(pDesc->uSize);
            DropRegion(pDesc);
        }
        lock.Leave();
        return;
    }

    if (p >= pDesc->pBase + pDesc->uSize) {
        lock.Leave();
        return;
    }
    --m_Stats.uCurAllocations;
    SubMemoryUsed(pDesc->uChunkSize);
    PutChunk(pDesc, p);
    lock.Leave();
}

void CQPoolAllocator::PutChunk(CQRegionDesc* pDesc, char* p)
{
    CQPoolClass& cls = *pDesc->pOwner;
    uint16_t uNext = NO_RUN;
    if (pDesc->pFreeRuns) {
        uNext = static_cast<uint16_t>(pDesc->pFreeRuns - pDesc->pBase);
    } else {
        Unlink(cls.pFullPools, pDesc);
        PushFront(cls.pFreePools, pDesc);
    }
    WriteRun(p, uNext, 1);
    pDesc->pFreeRuns = p;
    --pDesc->uUsedChunks;
    if (pDesc->uUsedChunks == 0) {
        Unlink(cls.pFreePools, pDesc);
        DropRegion(pDesc);
    }
}

CQThreadCache* CQPoolAllocator::AttachCache()
{
    TThreadCaches& caches = t_Caches;
    if (caches.bClosed)
        return nullptr;
    CQThreadCache* pFree = nullptr;
    for (CQThreadCache& cache : caches.aSlots) {
        CQPoolAllocator* pOwner = cache.pOwner.load(std::memory_order_relaxed);
        if (pOwner == this)
            return t_pLastCache = &cache;
        if (!pOwner && !pFree)
            pFree = &cache;
    }
    if (!pFree)
        return nullptr;
    t_CacheExit.bArmed = true;
    OSFastLockScope lock(Lock());
    pFree->pPrev = nullptr;
    pFree->pNext = m_pCaches;
    if (m_pCaches)
        m_pCaches->pPrev = pFree;
    m_pCaches = pFree;
    pFree->pOwner.store(this, std::memory_order_relaxed);
    return t_pLastCache = pFree;
}

void* CQPoolAllocator::AllocCached(uint32_t uClass)
{
    CQPoolClass& cls = m_aClasses[uClass];
    CQThreadCache* pCache = AttachCache();
    if (!pCache) {
        Lock().Enter();
        return AllocSlow(cls);
    }
    char* pBlock = pCache->apFree[uClass];
    if (pBlock) {
        pCache->apFree[uClass] = ReadLink(pBlock);
        Bump(pCache->auCount[uClass], -1);
    } else {
        // A batch from the pools, at most one pool's worth; the first chunk
        // serves this call.
        const uint32_t uHalf = s_CacheLimits.a[uClass] / 2u;
        const uint32_t uBatch = uHalf < cls.uChunksPerPool ? uHalf : cls.uChunksPerPool;
        OSFastLockScope lock(Lock());
        pBlock = TakeChunk(cls);
        char* pHead = nullptr;
        for (uint32_t i = 1; i < uBatch; ++i) {
            char* p = TakeChunk(cls);
            WriteLink(p, pHead);
            pHead = p;
        }
        pCache->apFree[uClass] = pHead;
        pCache->auCount[uClass].store(static_cast<uint16_t>(uBatch - 1), std::memory_order_relaxed);
        pCache->iHeldBytes += int64_t(uBatch) * cls.uChunkSize;
        Bump(pCache->uAllocs, 1);
        Bump(pCache->iBytes, cls.uChunkSize);
        // Samples the peak while the lock is held.
        SumStats();
        return pBlock;
    }
    Bump(pCache->uAllocs, 1);
    Bump(pCache->iBytes, cls.uChunkSize);
    return pBlock;
}

void CQPoolAllocator::FreeCached(CQRegionDesc* pDesc, char* p)
{
    CQThreadCache* pCache = AttachCache();
    if (!pCache)
        return FreeLocking(pDesc, p);
    const uint32_t uChunk = pDesc->uChunkSize;
    const uint32_t uClass = m_abSizeClass[uChunk];
    WriteLink(p, pCache->apFree[uClass]);
    pCache->apFree[uClass] = p;
    Bump(pCache->auCount[uClass], 1);
    Bump(pCache->uFrees, 1);
    Bump(pCache->iBytes, -int64_t(uChunk));
    const uint32_t uLimit = s_CacheLimits.a[uClass];
    if (pCache->auCount[uClass].load(std::memory_order_relaxed) > uLimit) {
        OSFastLockScope lock(Lock());
        SumStats();
        FlushClass(*pCache, uClass, uLimit / 2);
    }
}

void CQPoolAllocator::FlushClass(CQThreadCache& cache, uint32_t uClass, uint32_t uKeep)
{
    // The most recently freed chunks stay.
    char* p = cache.apFree[uClass];
    char* pLastKept = nullptr;
    for (uint32_t i = 0; i < uKeep && p; ++i) {
        pLastKept = p;
        p = ReadLink(p);
    }
    if (pLastKept)
        WriteLink(pLastKept, nullptr);
    else
        cache.apFree[uClass] = nullptr;
    uint32_t uGiven = 0;
    while (p) {
        char* pNext = ReadLink(p);
        PutChunk(FindDesc(p), p);
        p = pNext;
        ++uGiven;
    }
    Bump(cache.auCount[uClass], -int32_t(uGiven));
    cache.iHeldBytes -= int64_t(uGiven) * m_aClasses[uClass].uChunkSize;
}

void CQPoolAllocator::FlushRegions(CQThreadCache& cache, uint32_t uKeep)
{
    // The oldest go, in their order, as if each had been dropped when freed.
    const uint32_t uCount = cache.uRegions.load(std::memory_order_relaxed);
    if (uCount <= uKeep)
        return;
    const uint32_t uGiven = uCount - uKeep;
    for (uint32_t i = 0; i < uGiven; ++i)
        CacheRegion(cache.apRegions[i]);
    memmove(cache.apRegions, cache.apRegions + uGiven, uKeep * sizeof(cache.apRegions[0]));
    cache.uRegions.store(uKeep, std::memory_order_relaxed);
}

void* CQPoolAllocator::AllocStocked(CQThreadCache& cache, size_t uSize)
{
    const size_t uSystemSize = (uSize + m_uPageSize - 1) & ~size_t(m_uPageSize - 1);
    uint32_t uCount = cache.uRegions.load(std::memory_order_relaxed);
    char* p;
    CQRegionDesc* pDesc;
    const bool bRefill = uCount == 0;
    if (!bRefill) {
        // A stocked region was a block of this allocator: its descriptor exists.
        p = cache.apRegions[--uCount];
        cache.uRegions.store(uCount, std::memory_order_relaxed);
        pDesc = FindDesc(p);
    } else {
        Lock().Enter();
        p = TakeRegion(REGION_SIZE);
        pDesc = MakeDesc(p);
        // Half a stock of the newest cached regions comes along, oldest first.
        uint32_t uTake = m_uCachedRegions < REGION_STOCK / 2 ? m_uCachedRegions : REGION_STOCK / 2;
        m_uCachedRegions -= uTake;
        memcpy(cache.apRegions, m_apRegionCache + m_uCachedRegions, uTake * sizeof(cache.apRegions[0]));
        cache.uRegions.store(uTake, std::memory_order_relaxed);
    }
    SetDirect(*pDesc, p, uSize, uSystemSize, m_ThreadDirect);
    pDesc->pNext = pDesc->pPrev = nullptr;
    Bump(cache.uAllocs, 1);
    Bump(cache.iBytes, uSize);
    Bump(cache.iDirect, 1);
    Bump(cache.iDirectBytes, uSize);
    Bump(cache.iSystem, uSystemSize);
    if (bRefill) {
        SumStats();
        Lock().Leave();
    }
    return p;
}

void CQPoolAllocator::FreeStocked(CQRegionDesc* pDesc, char* p)
{
    CQThreadCache* pCache = t_pLastCache;
    if (!pCache || pCache->pOwner.load(std::memory_order_relaxed) != this)
        pCache = AttachCache();
    if (!pCache)
        return FreeLocking(pDesc, p);
    CQThreadCache& cache = *pCache;
    Bump(cache.uFrees, 1);
    Bump(cache.iBytes, -int64_t(pDesc->uSize));
    Bump(cache.iDirect, -1);
    Bump(cache.iDirectBytes, -int64_t(pDesc->uSize));
    Bump(cache.iSystem, -int64_t(pDesc->uSystemSize));
    pDesc->pBase = nullptr;
    if (cache.uRegions.load(std::memory_order_relaxed) == REGION_STOCK) {
        OSFastLockScope lock(Lock());
        SumStats();
        FlushRegions(cache, REGION_STOCK / 2);
    }
    const uint32_t uCount = cache.uRegions.load(std::memory_order_relaxed);
    cache.apRegions[uCount] = p;
    cache.uRegions.store(uCount + 1, std::memory_order_relaxed);
}

void CQPoolAllocator::DetachCache(CQThreadCache& cache)
{
    for (uint32_t k = 0; k < CACHED_CLASSES; ++k)
        FlushClass(cache, k, 0);
    FlushRegions(cache, 0);
    // Direct blocks still live join the share counted under the lock.
    const int64_t iSystem = cache.iSystem.load(std::memory_order_relaxed);
    m_Stats.uCurSystemMemory += static_cast<uint64_t>(iSystem);
    m_iThreadDirectSystem += iSystem;
    m_iThreadDirectBytes += cache.iDirectBytes.load(std::memory_order_relaxed);
    m_iThreadDirectBlocks += cache.iDirect.load(std::memory_order_relaxed);
    cache.iSystem.store(0, std::memory_order_relaxed);
    cache.iDirectBytes.store(0, std::memory_order_relaxed);
    cache.iDirect.store(0, std::memory_order_relaxed);
    // What is left held is what the cache handed out net: it joins the
    // allocator's own counts.
    const uint64_t uAllocs = cache.uAllocs.load(std::memory_order_relaxed);
    const uint64_t uFrees = cache.uFrees.load(std::memory_order_relaxed);
    const uint64_t uBytes = static_cast<uint64_t>(cache.iBytes.load(std::memory_order_relaxed));
    m_Stats.uCurAllocations += uAllocs - uFrees;
    m_Stats.uTotalAllocations += uAllocs;
    m_Stats.uCurMemoryUsed += uBytes;
    m_uBytes += uBytes;
    cache.uAllocs.store(0, std::memory_order_relaxed);
    cache.uFrees.store(0, std::memory_order_relaxed);
    cache.iBytes.store(0, std::memory_order_relaxed);
    cache.iHeldBytes = 0;
    if (cache.pPrev)
        cache.pPrev->pNext = cache.pNext;
    else
        m_pCaches = cache.pNext;
    if (cache.pNext)
        cache.pNext->pPrev = cache.pPrev;
    cache.pNext = cache.pPrev = nullptr;
    cache.pOwner.store(nullptr, std::memory_order_relaxed);
    if (t_pLastCache == &cache)
        t_pLastCache = nullptr;
}

void CQPoolAllocator::FlushOwnCache()
{
    for (CQThreadCache& cache : t_Caches.aSlots) {
        if (cache.pOwner.load(std::memory_order_relaxed) != this)
            continue;
        if (cache.uRegions.load(std::memory_order_relaxed)) {
            OSFastLockScope lock(Lock());
            FlushRegions(cache, 0);
        }
        for (uint32_t k = 0; k < CACHED_CLASSES; ++k) {
            if (cache.apFree[k]) {
                OSFastLockScope lock(Lock());
                for (; k < CACHED_CLASSES; ++k)
                    FlushClass(cache, k, 0);
                return;
            }
        }
        return;
    }
}

CQAllocatorStats CQPoolAllocator::SumStats()
{
    CQAllocatorStats stats = m_Stats;
    for (const CQThreadCache* c = m_pCaches; c; c = c->pNext) {
        const uint64_t uAllocs = c->uAllocs.load(std::memory_order_relaxed);
        stats.uCurAllocations += uAllocs - c->uFrees.load(std::memory_order_relaxed);
        stats.uTotalAllocations += uAllocs;
        stats.uCurMemoryUsed += static_cast<uint64_t>(c->iBytes.load(std::memory_order_relaxed));
        stats.uCurSystemMemory += static_cast<uint64_t>(c->iSystem.load(std::memory_order_relaxed));
    }
    // While threads allocate from their caches the peaks are sampled here, at
    // every exchange between a cache and the pools and at every read.
    if (stats.uCurMemoryUsed > m_Stats.uMaxMemoryUsed)
        m_Stats.uMaxMemoryUsed = stats.uCurMemoryUsed;
    stats.uMaxMemoryUsed = m_Stats.uMaxMemoryUsed;
    if (stats.uCurSystemMemory > m_Stats.uMaxSystemMemory)
        m_Stats.uMaxSystemMemory = stats.uCurSystemMemory;
    stats.uMaxSystemMemory = m_Stats.uMaxSystemMemory;
    return stats;
}

void* CQPoolAllocator::Realloc(void* pBlock, size_t uSize, const char* pszTag, int iLine)
{
    if (uSize == 0) {
        Free(pBlock);
        return nullptr;
    }
    if (!pBlock)
        return Alloc(uSize, pszTag, iLine);

    size_t uCopy = 0;
    {
        OSFastLockScope lock(Lock());
        CQRegionDesc* pDesc = FindDesc(pBlock);
        if (pDesc && pDesc->pBase) {
            if (IsDirect(pDesc)) {
                if (pBlock == pDesc->pBase) {
                    if (uSize <= pDesc->uSystemSize) {
                        if (uSize > pDesc->uSize)
                            AddMemoryUsed(uSize - pDesc->uSize);
                        else
                            SubMemoryUsed(pDesc->uSize - uSize);
                        if (pDesc->pOwner == &m_ThreadDirect)
                            m_iThreadDirectBytes += int64_t(uSize) - int64_t(pDesc->uSize);
                        pDesc->uSize = uSize;
                        return pBlock;
                    }
                    uCopy = pDesc->uSize;
                }
            } else if (static_cast<char*>(pBlock) < pDesc->pBase + pDesc->uSize) {
                // A pool chunk always moves, even when it shrinks.
                uCopy = pDesc->pOwner->uChunkSize < uSize ? pDesc->pOwner->uChunkSize : uSize;
            }
        }
    }
    void* pNew = Alloc(uSize, pszTag, iLine);
    if (uCopy) {
        memcpy(pNew, pBlock, uCopy);
        Free(pBlock);
    }
    return pNew;
}

uint32_t CQPoolAllocator::BlockSize(const void* pBlock)
{
    if (!pBlock)
        return 0;
    // A pool whose last chunk this thread freed is then released, as without the cache.
    FlushOwnCache();
    const CQRegionDesc* pDesc = FindDesc(pBlock);
    if (!pDesc || !pDesc->pBase)
        return 0;
    const char* p = static_cast<const char*>(pBlock);
    if (IsDirect(pDesc)) {
        if (p != pDesc->pBase)
            return 0;
        return pDesc->uSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(pDesc->uSize);
    }
    return p < pDesc->pBase + pDesc->uSize ? pDesc->pOwner->uChunkSize : 0;
}

bool CQPoolAllocator::Validate()
{
    FlushOwnCache();
    OSFastLockScope lock(Lock());
    uint64_t uSystem = 0;
    uint64_t uUsed = 0;
    for (CQPoolClass& cls : m_aClasses) {
        const size_t uPoolBytes = size_t(cls.uChunksPerPool) * cls.uChunkSize;
        for (int iList = 0; iList < 2; ++iList) {
            const bool bFull = iList == 1;
            const CQRegionDesc* pPrev = nullptr;
            for (const CQRegionDesc* d = bFull ? cls.pFullPools : cls.pFreePools; d; pPrev = d, d = d->pNext) {
                if (d->pPrev != pPrev || d->pOwner != &cls || !d->pBase || d->uSize != uPoolBytes
                    || FindDesc(d->pBase) != d || (d->pFreeRuns == nullptr) != bFull)
                    return false;
                if (bFull ? d->uUsedChunks != cls.uChunksPerPool : d->uUsedChunks >= cls.uChunksPerPool)
                    return false;
                // The runs must cover exactly the chunks not handed out.
                uint32_t uFree = 0;
                const char* pRun = d->pFreeRuns;
                while (pRun) {
                    const size_t uOffset = size_t(pRun - d->pBase);
                    if (pRun < d->pBase || uOffset >= uPoolBytes || uOffset % cls.uChunkSize)
                        return false;
                    const FreeRun run = ReadRun(pRun);
                    if (run.uCount == 0 || uOffset + size_t(run.uCount) * cls.uChunkSize > uPoolBytes)
                        return false;
                    uFree += run.uCount;
                    if (uFree > cls.uChunksPerPool)
                        return false;
                    pRun = run.uNext == NO_RUN ? nullptr : d->pBase + run.uNext;
                }
                if (uFree + d->uUsedChunks != cls.uChunksPerPool)
                    return false;
                uSystem += d->uSystemSize;
                uUsed += uint64_t(d->uUsedChunks) * cls.uChunkSize;
            }
        }
    }
    const CQRegionDesc* pPrev = nullptr;
    for (const CQRegionDesc* d = m_Direct.pFreePools; d; pPrev = d, d = d->pNext) {
        if (d->pPrev != pPrev || d->pOwner != &m_Direct || !d->pBase || FindDesc(d->pBase) != d
            || d->uSize > d->uSystemSize)
            return false;
        uSystem += d->uSystemSize;
        uUsed += d->uSize;
    }
    uSystem += static_cast<uint64_t>(m_iThreadDirectSystem);
    uUsed += static_cast<uint64_t>(m_iThreadDirectBytes);
    // Chunks the thread caches hold are used as far as the pools know.
    for (const CQThreadCache* c = m_pCaches; c; c = c->pNext)
        uUsed -= static_cast<uint64_t>(c->iHeldBytes);
    return uSystem == m_Stats.uCurSystemMemory && uUsed == m_Stats.uCurMemoryUsed && uUsed == m_uBytes;
}

uint32_t CQPoolAllocator::CachedRegions()
{
    FlushOwnCache();
    OSFastLockScope lock(Lock());
    uint32_t uRegions = m_uCachedRegions;
    for (const CQThreadCache* c = m_pCaches; c; c = c->pNext)
        uRegions += c->uRegions.load(std::memory_order_relaxed);
    return uRegions;
}

uint32_t CQPoolAllocator::CurrentSystemMemory()
{
    FlushOwnCache();
    OSFastLockScope lock(Lock());
    const uint64_t uSystem = SumStats().uCurSystemMemory;
    return uSystem > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(uSystem);
}

CQAllocatorStats CQPoolAllocator::GetStats()
{
    FlushOwnCache();
    OSFastLockScope lock(Lock());
    return SumStats();
}

void CQPoolAllocator::WriteStatistics(TextSink pfnSink, void* pContext)
{
    struct ClassFigures
    {
        int64_t iPools, iUsedChunks, iTotalChunks, iTotalMem;
    };
    FlushOwnCache();
    OSFastLockScope lock(Lock());
    Validate();

    // Figures first: the sink may allocate from this allocator.
    const CQAllocatorStats stats = SumStats();
    ClassFigures aFigures[SIZE_CLASSES] = {};
    int64_t iDirect = m_iThreadDirectBlocks;
    for (const CQRegionDesc* d = m_Direct.pFreePools; d; d = d->pNext)
        ++iDirect;
    for (const CQThreadCache* c = m_pCaches; c; c = c->pNext)
        iDirect += c->iDirect.load(std::memory_order_relaxed);
    for (uint32_t k = 0; k < SIZE_CLASSES; ++k) {
        const CQPoolClass& cls = m_aClasses[k];
        ClassFigures& f = aFigures[k];
        for (const CQRegionDesc* d = cls.pFreePools; d; d = d->pNext) {
            ++f.iPools;
            f.iUsedChunks += d->uUsedChunks;
            f.iTotalChunks += cls.uChunksPerPool - d->uUsedChunks;
            f.iTotalMem += int64_t(d->uSystemSize);
        }
        for (const CQRegionDesc* d = cls.pFullPools; d; d = d->pNext) {
            ++f.iPools;
            f.iUsedChunks += d->uUsedChunks;
            f.iTotalMem += int64_t(d->uSystemSize);
        }
        f.iTotalChunks += f.iUsedChunks;
    }
    // Chunks in other threads' caches are free ones.
    for (const CQThreadCache* c = m_pCaches; c; c = c->pNext)
        for (uint32_t k = 0; k < CACHED_CLASSES; ++k)
            aFigures[k].iUsedChunks -= c->auCount[k].load(std::memory_order_relaxed);

    char szLine[512];
    pfnSink(pContext, "\r\n\nWindows memory allocator statistics\r\n----------------------------------------------\r\n\n");
    FormatText(szLine, sizeof(szLine),
               "Max system memory allocated:     %12I64d\r\nMax memory used:                 %12I64d\r\n"
               "Current system memory allocated: %12I64d\r\nCurrent memory used:             %12I64d\r\n\n",
               int64_t(stats.uMaxSystemMemory), int64_t(stats.uMaxMemoryUsed), int64_t(stats.uCurSystemMemory),
               int64_t(stats.uCurMemoryUsed));
    pfnSink(pContext, szLine);
    FormatText(szLine, sizeof(szLine), "Total allocations:     %12I64d\r\nCurrent allocations:   %12I64d\r\n\n",
               int64_t(stats.uTotalAllocations), int64_t(stats.uCurAllocations));
    pfnSink(pContext, szLine);
    pfnSink(pContext, "ChunkSize PoolsCount UsedChunks TotalChunks   UsedMem   TotalMem\r\n"
                      "----------------------------------------------------------------\r\n");
    int64_t iPools = 0, iUsed = 0, iFree = 0;
    for (uint32_t k = 0; k < SIZE_CLASSES; ++k) {
        const ClassFigures& f = aFigures[k];
        const int64_t iChunk = m_aClasses[k].uChunkSize;
        FormatText(szLine, sizeof(szLine), "%9I64d %10I64d %10I64d %11I64d %9I64d %10I64d\r\n", iChunk, f.iPools,
                   f.iUsedChunks, f.iTotalChunks, f.iUsedChunks * iChunk, f.iTotalMem);
        pfnSink(pContext, szLine);
        iPools += f.iPools;
        iUsed += f.iUsedChunks;
        iFree += f.iTotalChunks - f.iUsedChunks;
    }
    FormatText(szLine, sizeof(szLine),
               "\nCurrent direct system allocations:     %12I64d\r\nCurrent pools count:                   %12I64d\r\n"
               "Current used chunks count:             %12I64d\r\nCurrent free chunks count:             %12I64d\r\n",
               iDirect, iPools, iUsed, iFree);
    pfnSink(pContext, szLine);
    pfnSink(pContext, "------------------------------------------------------\r\n\n");
}

void CQPoolAllocator::PrintStatistics()
{
    WriteStatistics([](void*, const char* pszText) { DebugPrintf("%s", pszText); }, nullptr);
}
