#pragma once
// The engine's memory manager. Every allocation goes through g_Allocator: a
// pooled allocator with 49 size classes from 8 to 32,768 bytes in 64 KB pools,
// and whole-page blocks from the operating system above that.
#include <cstddef>
#include <cstdint>
#include <new>

class OSFastLock;

class CQAllocator
{
public:
    CQAllocator();
    virtual ~CQAllocator();
    CQAllocator(const CQAllocator&) = delete;
    CQAllocator& operator=(const CQAllocator&) = delete;

    // The tag and line are accepted and ignored.
    virtual void* Alloc(size_t uSize, const char* pszTag = nullptr, int iLine = 0);
    virtual void Free(void* pBlock);
    virtual void* Realloc(void* pBlock, size_t uSize, const char* pszTag = nullptr, int iLine = 0);
    // Usable size of a block; 0 for null or an address that is not a block.
    virtual uint32_t BlockSize(const void* pBlock);
    virtual void PrintStatistics();
    // Walks the allocator's structures; true when they are consistent.
    virtual bool Validate();
    virtual uint32_t CurrentSystemMemory();

protected:
    OSFastLock& Lock() { return *reinterpret_cast<OSFastLock*>(m_abLock); }

    // Storage for the recursive lock, kept opaque so that this header stays
    // light; it is constructed in place by the constructor.
    alignas(16) unsigned char m_abLock[64];
    // Bytes currently handed out (the pooled allocator keeps it equal to the
    // current memory used; the base implementation never changes it).
    uint64_t m_uBytes = 0;
};

// One 64 KB region of address space in use: a pool or a direct block.
struct alignas(64) CQRegionDesc
{
    size_t uSize;           // requested size of a direct block, byte size of a pool
    size_t uSystemSize;     // uSize rounded up to whole pages
    char* pBase;            // null once the region has been released
    char* pFreeRuns;        // first free run of a pool; null when the pool is full
    struct CQPoolClass* pOwner;
    uint32_t uUsedChunks;
    uint32_t uChunkSize;    // of the owner class, 0 for a direct block
    CQRegionDesc* pNext;
    CQRegionDesc* pPrev;
};

// A size class, or the sentinel that owns the direct blocks.
struct CQPoolClass
{
    CQRegionDesc* pFreePools;   // pools with free chunks (the direct list for the sentinel)
    CQRegionDesc* pFullPools;
    uint32_t uChunkSize;
    uint32_t uChunksPerPool;
};

// Figures of the statistics report.
struct CQAllocatorStats
{
    // uCurMemoryUsed sits apart from the allocation counts that Alloc and
    // Free change with it: as neighbours the compiler merges the updates into
    // slower vector operations.
    uint64_t uMaxSystemMemory;
    uint64_t uCurMemoryUsed;
    uint64_t uMaxMemoryUsed;
    uint64_t uCurSystemMemory;
    uint64_t uTotalAllocations;
    uint64_t uCurAllocations;
};

// Free chunks and allocation counts of one thread for one allocator.
struct CQThreadCache;

class CQPoolAllocator : public CQAllocator
{
public:
    enum : uint32_t
    {
        SIZE_CLASSES = 49,
        MAX_POOL_SIZE = 32768,
        REGION_SHIFT = 16,
        REGION_SIZE = 1u << REGION_SHIFT,
        // Released one-slot regions kept mapped: at most 4 MB.
        REGION_CACHE_SLOTS = 64,
        // Once the process has threads, each thread keeps freed chunks of every
        // class for itself...
        CACHED_CLASSES = SIZE_CLASSES,
        // ...and up to this many freed one-slot regions for its direct blocks
        // (1 MB a thread for each allocator).
        REGION_STOCK = 16,
    };

    CQPoolAllocator();
    ~CQPoolAllocator() override;

    void* Alloc(size_t uSize, const char* pszTag = nullptr, int iLine = 0) override;
    void Free(void* pBlock) override;
    void* Realloc(void* pBlock, size_t uSize, const char* pszTag = nullptr, int iLine = 0) override;
    uint32_t BlockSize(const void* pBlock) override;
    void PrintStatistics() override;
    bool Validate() override;
    uint32_t CurrentSystemMemory() override;

    // The statistics report, handed to the sink a few lines at a time
    // (PrintStatistics sends them to the debugger trace).
    using TextSink = void (*)(void* pContext, const char* pszText);
    void WriteStatistics(TextSink pfnSink, void* pContext);
    CQAllocatorStats GetStats();
    // Chunk size of the class that serves a request of uSize bytes (0 above
    // the largest class).
    uint32_t ClassChunkSize(size_t uSize) const;
    // Released one-slot regions kept mapped for reuse, the threads' stocks
    // included; they are not counted as system memory in the statistics.
    uint32_t CachedRegions();
    // The figures above and Validate first give the calling thread's cached
    // chunks back to their pools and its stocked regions to the region cache,
    // so that a thread reads what it would read without its cache; the
    // counts of other threads' caches are added in.

protected:
    // Source of the regions: uBytes (whole pages) of read/write memory starting
    // on a 64 KB boundary, or null when the system refuses it. Regions of one
    // 64 KB slot or less are always asked for and given back as a whole slot,
    // and pass through the region cache.
    virtual char* ReserveRegion(size_t uBytes);
    virtual void ReleaseRegion(char* pBase, size_t uBytes);

private:
    friend struct CQThreadCacheExit;

    CQRegionDesc* FindDesc(const void* pAddress) const;
    CQRegionDesc* MakeDesc(const void* pAddress);
    void* AllocDirect(size_t uSize);
    static void SetDirect(CQRegionDesc& desc, char* p, size_t uSize, size_t uSystemSize, CQPoolClass& owner);
    // Out-of-line parts of Alloc and Free; the lock is held on entry, except
    // for AllocLarge, and given back on return.
    [[gnu::noinline]] void* AllocLarge(size_t uSize);
    [[gnu::noinline]] void* AllocSlow(CQPoolClass& cls);
    [[gnu::noinline]] void FreeSlow(CQRegionDesc* pDesc, char* p);
    [[gnu::noinline]] void* AllocLocking(size_t uSize);
    [[gnu::noinline]] void FreeLocking(CQRegionDesc* pDesc, char* p);
    [[gnu::noinline]] void* LeaveReturning(void* pBlock);
    // The thread caches' slow paths; they take the lock themselves.
    [[gnu::noinline]] void* AllocCached(uint32_t uClass);
    [[gnu::noinline]] void FreeCached(CQRegionDesc* pDesc, char* p);
    [[gnu::noinline]] void FreeStocked(CQRegionDesc* pDesc, char* p);
    void* AllocStocked(CQThreadCache& cache, size_t uSize);
    bool IsDirect(const CQRegionDesc* pDesc) const
    {
        return pDesc->pOwner == &m_Direct || pDesc->pOwner == &m_ThreadDirect;
    }
    CQThreadCache* AttachCache();
    void FlushOwnCache();
    // With the lock held.
    void DetachCache(CQThreadCache& cache);
    void FlushClass(CQThreadCache& cache, uint32_t uClass, uint32_t uKeep);
    void FlushRegions(CQThreadCache& cache, uint32_t uKeep);
    void CacheRegion(char* pBase);
    CQAllocatorStats SumStats();
    char* TakeChunk(CQPoolClass& cls);
    void PutChunk(CQRegionDesc* pDesc, char* p);
    CQRegionDesc* NewPool(CQPoolClass& cls);
    char* TakeRegion(size_t uBytes);
    void DropRegion(CQRegionDesc* pDesc);
    void AddSystemMemory(uint64_t uBytes);
    void AddMemoryUsed(uint64_t uBytes);
    void SubMemoryUsed(uint64_t uBytes);

    uint32_t m_uPageSize;
    CQPoolClass m_aClasses[SIZE_CLASSES];
    CQPoolClass m_Direct;
    // Owner of the one-slot direct blocks made from a thread's region stock.
    // They are on no list: the threads' caches count them, and the figures
    // below the share of those that were freed or outlived their cache
    // under the lock.
    CQPoolClass m_ThreadDirect;
    int64_t m_iThreadDirectBlocks;
    int64_t m_iThreadDirectBytes;
    int64_t m_iThreadDirectSystem;
    CQAllocatorStats m_Stats;
    // Class index for every request size 0 to 32,768.
    uint8_t m_abSizeClass[MAX_POOL_SIZE + 1];
    // Region directory over the 47-bit user address space: bits 32-46 here,
    // then blocks of 65,536 descriptors over bits 16-31, taken from virtual
    // memory on first use and never given back.
    CQRegionDesc* m_apDirectory[1 << 15];
    // Base of the region released last, tried first for the next one.
    char* m_pReuseHint;
    // Released one-slot regions, oldest first; the newest is reused first and
    // the oldest goes back to the system when the cache is full. Without it a
    // pool that drains and refills maps and unmaps a region each time.
    char* m_apRegionCache[REGION_CACHE_SLOTS];
    uint32_t m_uCachedRegions;
    // The caches of the threads that use this allocator, under the lock.
    CQThreadCache* m_pCaches;
};

// The process-wide allocator; null before the static initializer that
// installs it has run and after its exit-time destructor.
extern CQAllocator* g_Allocator;

// Through g_Allocator, or malloc/free while it is null.
void* QAlloc(size_t uSize);
void QFree(void* p);

// Storage for objects: the size is rounded up to a multiple of the alignment
// (at least 8), so that the block never comes from a class whose chunks are
// only 2- or 4-byte aligned. Alignments up to 64 KB.
void* QAllocObject(size_t uSize, size_t uAlign = 8);
void QFreeObject(void* p);

// Base for engine classes that are not CQObject: their storage comes from
// g_Allocator with the alignment of the type.
class CQHeapObject
{
public:
    static void* operator new(size_t uSize) { return QAllocObject(uSize); }
    static void* operator new[](size_t uSize) { return QAllocObject(uSize); }
    static void* operator new(size_t uSize, std::align_val_t al) { return QAllocObject(uSize, static_cast<size_t>(al)); }
    static void* operator new[](size_t uSize, std::align_val_t al) { return QAllocObject(uSize, static_cast<size_t>(al)); }
    static void* operator new(size_t, void* p) noexcept { return p; }
    static void operator delete(void* p) noexcept { QFreeObject(p); }
    static void operator delete[](void* p) noexcept { QFreeObject(p); }
    static void operator delete(void* p, std::align_val_t) noexcept { QFreeObject(p); }
    static void operator delete[](void* p, std::align_val_t) noexcept { QFreeObject(p); }
    static void operator delete(void*, void*) noexcept {}

protected:
    CQHeapObject() = default;
    ~CQHeapObject() = default;
};

// Storage for the standard containers, tagged "STL Allocator"; malloc/free
// whenever g_Allocator is null.
void* STLAllocBytes(size_t uBytes, size_t uAlign);
void STLFreeBytes(void* p);
[[noreturn]] void STLLengthError();

template <class T>
class CQSTLAllocator
{
public:
    using value_type = T;

    CQSTLAllocator() noexcept = default;
    template <class U>
    CQSTLAllocator(const CQSTLAllocator<U>&) noexcept {}

    T* allocate(size_t n)
    {
        if (n > static_cast<size_t>(-1) / sizeof(T))
            STLLengthError();
        return static_cast<T*>(STLAllocBytes(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, size_t) noexcept { STLFreeBytes(p); }

    template <class U>
    bool operator==(const CQSTLAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const CQSTLAllocator<U>&) const noexcept { return false; }
};
