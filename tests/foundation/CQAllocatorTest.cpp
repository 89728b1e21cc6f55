/*
 * Exercises the pool allocator through its public calls and compares block sizes, addresses and
 * counters with exact expected values. Requests up to 32768 bytes come from 64 KiB regions split
 * into chunks of one size class, and larger ones become direct blocks with their own pages. Small
 * subclasses count, place or refuse the regions taken from the system, or expose the lock. Later
 * tests route g_Allocator to a local pool to check heap objects and containers, so whatever is
 * allocated under a route must be freed before that route ends.
 */
#include "library/foundation/CQAllocator.h"

#include "platform/os/OSAllocatorMemory.h"
#include "platform/os/OSFastLock.h"
#include "platform/os/OSMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Dynamic initialisation of this file runs with the program's own objects.
const bool s_bInstalledBeforeStatics = g_Allocator != nullptr;

// Rounds up to whole pages, the unit in which direct blocks count as system memory. With 4096-byte
// pages 40000 becomes 40960, and an exact multiple such as 65536 stays as it is.
size_t PageRound(size_t uSize)
{
    const size_t uPage = OSPageSize();
    return (uSize + uPage - 1) / uPage * uPage;
}

// Dropping the low 16 bits numbers the 64 KiB regions, so two addresses with equal results lie in
// the same region.
uintptr_t Region(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) >> 16;
}

// Each test gets a fresh allocator, so counters start at zero and exact totals can be expected.
class PoolAllocatorTest : public ::testing::Test
{
protected:
    std::unique_ptr<CQPoolAllocator> m_pPool = std::make_unique<CQPoolAllocator>();
};

TEST_F(PoolAllocatorTest, SizeClassesServeTheirRequests)
{
    struct Case
    {
        size_t uRequest;
        uint32_t uChunk;
    };
    // A request takes the smallest class that holds it: 17 lies above 16 and gets 20, 129 lies
    // above 128 and gets 160. Zero bytes still yield a real 8-byte chunk.
    const Case aCases[] = {{0, 8},     {1, 8},     {8, 8},     {9, 10},      {10, 10},     {11, 12},
                           {13, 14},   {15, 16},   {17, 20},   {33, 40},     {100, 112},   {129, 160},
                           {4097, 5120}, {24577, 28672}, {32767, 32768}, {32768, 32768}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.uRequest);
        void* p = m_pPool->Alloc(c.uRequest);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(m_pPool->BlockSize(p), c.uChunk);
        // Fills the chunk beyond the requested size, since all bytes that BlockSize reports must
        // be usable.
        memset(p, 0xA5, c.uChunk);
        m_pPool->Free(p);
    }

    // Four classes per power of two, without gaps.
    const uint32_t aFirst[] = {8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112};
    // A class size maps to itself and one byte more to the next class, for example 16 to 16 and 17
    // to 20.
    for (size_t i = 0; i + 1 < std::size(aFirst); ++i) {
        EXPECT_EQ(m_pPool->ClassChunkSize(aFirst[i]), aFirst[i]);
        EXPECT_EQ(m_pPool->ClassChunkSize(aFirst[i] + 1), aFirst[i + 1]);
    }
    EXPECT_EQ(m_pPool->ClassChunkSize(20481), 24576u);
    EXPECT_EQ(m_pPool->ClassChunkSize(24577), 28672u);
    EXPECT_EQ(m_pPool->ClassChunkSize(28673), 32768u);
    // Zero means that no class fits; such requests become direct blocks.
    EXPECT_EQ(m_pPool->ClassChunkSize(32769), 0u);

    // 9 and 10 bytes come from the same pool, packed without gaps.
    void* p9 = m_pPool->Alloc(9);
    void* p10 = m_pPool->Alloc(10);
    EXPECT_EQ(Region(p9), Region(p10));
    // The second chunk lies 10 bytes below the first, as a fresh pool is handed out from its end.
    // Chunks of this class are therefore not 8-byte aligned in general.
    EXPECT_EQ(static_cast<char*>(p9) - static_cast<char*>(p10), 10);
    m_pPool->Free(p9);
    m_pPool->Free(p10);
    EXPECT_TRUE(m_pPool->Validate());
    EXPECT_EQ(m_pPool->CurrentSystemMemory(), 0u);
}

TEST_F(PoolAllocatorTest, LargestClassAndDirectBlocks)
{
    // Pools of the largest class hold two chunks.
    void* a = m_pPool->Alloc(32768);
    void* b = m_pPool->Alloc(32768);
    EXPECT_EQ(Region(a), Region(b));
    EXPECT_EQ(m_pPool->CurrentSystemMemory(), 65536u);
    // 65536 / 32768 = 2, so the third chunk needs a second region.
    void* c = m_pPool->Alloc(32768);
    EXPECT_NE(Region(c), Region(a));
    EXPECT_EQ(m_pPool->CurrentSystemMemory(), 131072u);

    // One byte above the largest class makes a direct block: it starts on a region boundary,
    // reports the exact requested size and counts as whole pages, 36864 bytes with 4096-byte
    // pages.
    void* d = m_pPool->Alloc(32769);
    EXPECT_EQ(m_pPool->BlockSize(d), 32769u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 65536, 0u);
    EXPECT_EQ(m_pPool->CurrentSystemMemory(), 131072u + PageRound(32769));
    memset(d, 1, 32769);
    EXPECT_TRUE(m_pPool->Validate());

    for (void* p : {a, b, c, d})
        m_pPool->Free(p);
    // BlockSize is asked by address alone and answers 0 once no block is known there, which makes
    // it usable as a test for release.
    EXPECT_EQ(m_pPool->BlockSize(d), 0u);
    EXPECT_EQ(m_pPool->BlockSize(a), 0u);
    EXPECT_EQ(m_pPool->CurrentSystemMemory(), 0u);
}

TEST_F(PoolAllocatorTest, PoolIsReleasedWithItsLastChunk)
{
    void* a = m_pPool->Alloc(24);
    void* b = m_pPool->Alloc(24);
    EXPECT_EQ(m_pPool->CurrentSystemMemory(), 65536u);
    m_pPool->Free(a);
    // One chunk in use keeps the whole region counted; only the second Free brings the system
    // memory to zero.
    EXPECT_EQ(m_pPool->BlockSize(b), 24u);
    EXPECT_EQ(m_pPool->CurrentSystemMemory(), 65536u);
    m_pPool->Free(b);
    EXPECT_EQ(m_pPool->BlockSize(b), 0u);
    EXPECT_EQ(m_pPool->CurrentSystemMemory(), 0u);

    // Filling a pool moves it to the full list; freeing in any order brings it
    // back and finally releases it.
    const uint32_t uPerPool = 65536 / 32;
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < uPerPool + 1; ++i)
        blocks.push_back(m_pPool->Alloc(32));
    EXPECT_EQ(m_pPool->CurrentSystemMemory(), 2u * 65536u);
    EXPECT_NE(Region(blocks[0]), Region(blocks[uPerPool]));
    ASSERT_TRUE(m_pPool->Validate());
    // The fixed seed repeats the same freeing order on each run of a build, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    std::shuffle(blocks.begin(), blocks.end(), rng);
    for (size_t i = 0; i < blocks.size(); ++i) {
        m_pPool->Free(blocks[i]);
        // Validates at 0, 257, 514 and so on up to 1799, eight checks spread over 2049 frees, to
        // catch a broken list near the step that broke it.
        if (i % 257 == 0) {
            ASSERT_TRUE(m_pPool->Validate()) << i;
        }
    }
    EXPECT_TRUE(m_pPool->Validate());
    EXPECT_EQ(m_pPool->CurrentSystemMemory(), 0u);
}

// Counts the regions taken from and given back to the system.
class CountingPoolAllocator : public CQPoolAllocator
{
public:
    int m_iReserved = 0;
    int m_iReleased = 0;

protected:
    // Counts the call and leaves the work to the base class, so the counters show real system
    // traffic and not regions served from the cache.
    char* ReserveRegion(size_t uBytes) override
    {
        ++m_iReserved;
        return CQPoolAllocator::ReserveRegion(uBytes);
    }
    void ReleaseRegion(char* pBase, size_t uBytes) override
    {
        ++m_iReleased;
        CQPoolAllocator::ReleaseRegion(pBase, uBytes);
    }
};

TEST(PoolAllocatorRegionCacheTest, ReleasedRegionsServeTheNextPoolOrBlock)
{
    CountingPoolAllocator pool;
    char* p = static_cast<char*>(pool.Alloc(24));
    // Taken while the pool is in use, to show below that releasing it leaves the recorded peak
    // unchanged.
    const CQAllocatorStats held = pool.GetStats();
    pool.Free(p);
    // The pool is released as far as anyone can see...
    EXPECT_EQ(pool.BlockSize(p), 0u);
    EXPECT_EQ(pool.CurrentSystemMemory(), 0u);
    EXPECT_EQ(pool.GetStats().uMaxSystemMemory, held.uMaxSystemMemory);
    EXPECT_EQ(pool.GetStats().uCurMemoryUsed, 0u);
    EXPECT_EQ(pool.CachedRegions(), 1u);
    EXPECT_TRUE(pool.Validate());
    // A second Free of the same address finds no block and must not take the allocation count
    // below zero.
    pool.Free(p);
    EXPECT_EQ(pool.GetStats().uCurAllocations, 0u);

    // ...and its region serves pools of any class and one-region direct blocks
    // without a system call.
    struct Case
    {
        size_t uSize;
        uint32_t uBlockSize;
        size_t uSystemSize;
    };
    // A pool counts only the pages its chunks cover: two chunks of 24576 make 49152 bytes, while
    // 585 chunks of 112 make 65520, which rounds up to 65536.
    const Case aCases[] = {{100, 112, 65536}, {24000, 24576, PageRound(49152)}, {40000, 40000, PageRound(40000)},
                           {65536, 65536, 65536}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.uSize);
        char* q = static_cast<char*>(pool.Alloc(c.uSize));
        // The cached region must come back for each case, whatever class or direct size it served
        // before.
        EXPECT_EQ(Region(q), Region(p));
        EXPECT_EQ(pool.BlockSize(q), c.uBlockSize);
        EXPECT_EQ(pool.CurrentSystemMemory(), c.uSystemSize);
        memset(q, 0x5A, c.uBlockSize);
        EXPECT_TRUE(pool.Validate());
        pool.Free(q);
        EXPECT_EQ(pool.BlockSize(q), 0u);
        EXPECT_EQ(pool.CurrentSystemMemory(), 0u);
    }
    // The first Alloc made the only reservation; the four cases reused that region and nothing
    // went back to the system.
    EXPECT_EQ(pool.m_iReserved, 1);
    EXPECT_EQ(pool.m_iReleased, 0);

    // Larger direct blocks go straight back to the system.
    void* pBig = pool.Alloc(70000);
    EXPECT_EQ(pool.m_iReserved, 2);
    pool.Free(pBig);
    EXPECT_EQ(pool.m_iReleased, 1);
    EXPECT_EQ(pool.CachedRegions(), 1u);
}

TEST(PoolAllocatorRegionCacheTest, FullCacheGivesBackTheOldestRegion)
{
    CountingPoolAllocator pool;
    const uint32_t uSlots = CQPoolAllocator::REGION_CACHE_SLOTS;
    std::vector<void*> blocks;
    // All blocks are alive together, so the cache cannot help and each one needs its own
    // reservation.
    for (uint32_t i = 0; i < uSlots + 2; ++i)
        blocks.push_back(pool.Alloc(40000));
    EXPECT_EQ(pool.m_iReserved, int(uSlots + 2));
    for (void* b : blocks)
        pool.Free(b);
    // The first uSlots frees fill the cache; each of the two further frees pushes out the oldest
    // region, which gives two releases.
    EXPECT_EQ(pool.CachedRegions(), uSlots);
    EXPECT_EQ(pool.m_iReleased, 2);
    EXPECT_EQ(pool.CurrentSystemMemory(), 0u);

    // The newest comes back first; the two oldest are gone.
    std::vector<void*> again;
    again.push_back(pool.Alloc(8));
    // A new pool's first chunk is the last one of its region, so this address proves that the most
    // recently freed region was taken.
    EXPECT_EQ(again.back(), static_cast<char*>(blocks.back()) + 65536 - 8);
    for (uint32_t i = 1; i < uSlots; ++i) {
        again.push_back(pool.Alloc(40000));
        // Walks back from blocks[uSlots] to blocks[2]; blocks 0 and 1 were the ones given back.
        EXPECT_EQ(again.back(), blocks[uSlots + 1 - i]) << i;
    }
    EXPECT_EQ(pool.m_iReserved, int(uSlots + 2));
    EXPECT_EQ(pool.CachedRegions(), 0u);
    EXPECT_TRUE(pool.Validate());
    for (void* b : again)
        pool.Free(b);
}

TEST_F(PoolAllocatorTest, MostRecentlyFreedChunkIsReusedFirst)
{
    char* p0 = static_cast<char*>(m_pPool->Alloc(48));
    char* p1 = static_cast<char*>(m_pPool->Alloc(48));
    char* p2 = static_cast<char*>(m_pPool->Alloc(48));
    // A fresh pool is handed out from its end backwards.
    EXPECT_EQ(p1, p0 - 48);
    EXPECT_EQ(p2, p1 - 48);
    // Freeing p1 and then p0 makes p0 the newest, so it is served first, then p1, and only then a
    // chunk that was never used, just below p2.
    m_pPool->Free(p1);
    m_pPool->Free(p0);
    EXPECT_EQ(m_pPool->Alloc(48), p0);
    EXPECT_EQ(m_pPool->Alloc(48), p1);
    EXPECT_EQ(m_pPool->Alloc(48), p2 - 48);
    EXPECT_TRUE(m_pPool->Validate());
}

TEST_F(PoolAllocatorTest, ReallocMovesChunksAndResizesDirectBlocksInPlace)
{
    // The pattern repeats only every 256 bytes, because 7 is odd, so a copy shifted by a smaller
    // distance is noticed by Holds.
    auto Fill = [](void* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(i * 7 + 3);
    };
    auto Holds = [](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (static_cast<const unsigned char*>(p)[i] != static_cast<unsigned char>(i * 7 + 3))
                return false;
        return true;
    };

    // A pool chunk always moves, even when it shrinks.
    void* p = m_pPool->Alloc(100);
    Fill(p, 100);
    void* q = m_pPool->Realloc(p, 50);
    EXPECT_NE(q, p);
    EXPECT_EQ(m_pPool->BlockSize(q), 56u);
    EXPECT_TRUE(Holds(q, 50));
    // Growing copies the whole old chunk (20 bytes for a 17-byte request).
    p = m_pPool->Alloc(17);
    Fill(p, 20);
    void* r = m_pPool->Realloc(p, 5000);
    EXPECT_EQ(m_pPool->BlockSize(r), 5120u);
    EXPECT_TRUE(Holds(r, 20));
    r = m_pPool->Realloc(r, 40000);
    EXPECT_EQ(m_pPool->BlockSize(r), 40000u);
    EXPECT_TRUE(Holds(r, 20));
    m_pPool->Free(r);
    m_pPool->Free(q);

    // A direct block stays in place while the new size fits its pages.
    void* d = m_pPool->Alloc(40000);
    Fill(d, 40000);
    const CQAllocatorStats before = m_pPool->GetStats();
    // With 4096-byte pages this is 40960, the largest size the block can take without moving;
    // memory used then grows by 960.
    const size_t uPages = PageRound(40000);
    EXPECT_EQ(m_pPool->Realloc(d, uPages), d);
    EXPECT_EQ(m_pPool->BlockSize(d), uPages);
    EXPECT_EQ(m_pPool->GetStats().uCurMemoryUsed, before.uCurMemoryUsed + (uPages - 40000));
    EXPECT_GE(m_pPool->GetStats().uMaxMemoryUsed, m_pPool->GetStats().uCurMemoryUsed);
    // A direct block stays direct even at a size that a pool class could serve, and it keeps its
    // pages, so growing back to 40000 works in place.
    EXPECT_EQ(m_pPool->Realloc(d, 100), d);
    EXPECT_EQ(m_pPool->BlockSize(d), 100u);
    EXPECT_EQ(m_pPool->Realloc(d, 40000), d);
    // One byte past its pages and it moves, with its whole content.
    void* e = m_pPool->Realloc(d, uPages + 1);
    EXPECT_NE(e, d);
    EXPECT_EQ(m_pPool->BlockSize(d), 0u);
    EXPECT_TRUE(Holds(e, 40000));
    // The move allocates a new block and frees the old one, so the count of live blocks stays at
    // one.
    EXPECT_EQ(m_pPool->GetStats().uCurAllocations, 1u);

    // Size zero acts as Free and returns null; a null block acts as Alloc, so 30 bytes give a
    // 32-byte chunk.
    EXPECT_EQ(m_pPool->Realloc(e, 0), nullptr);
    void* f = m_pPool->Realloc(nullptr, 30);
    EXPECT_EQ(m_pPool->BlockSize(f), 32u);
    m_pPool->Free(f);
    EXPECT_TRUE(m_pPool->Validate());
    EXPECT_EQ(m_pPool->GetStats().uCurAllocations, 0u);
    EXPECT_EQ(m_pPool->GetStats().uCurMemoryUsed, 0u);
    EXPECT_EQ(m_pPool->CurrentSystemMemory(), 0u);
}

TEST_F(PoolAllocatorTest, StatisticsReturnToTheirEarlierValues)
{
    // Stays allocated through the test, so the base values are not zero and its pool outlives the
    // other blocks.
    void* pKeep = m_pPool->Alloc(64);
    const CQAllocatorStats base = m_pPool->GetStats();
    EXPECT_EQ(base.uCurMemoryUsed, 64u);

    // Memory used counts chunk sizes for pool blocks, requested sizes for
    // direct ones.
    void* a = m_pPool->Alloc(9);
    void* b = m_pPool->Alloc(40000);
    const CQAllocatorStats mid = m_pPool->GetStats();
    EXPECT_EQ(mid.uCurMemoryUsed, 64u + 10u + 40000u);
    // One region each for the 64-byte and the 10-byte class, plus the pages of the direct block.
    EXPECT_EQ(mid.uCurSystemMemory, 2u * 65536u + PageRound(40000));
    EXPECT_EQ(mid.uCurAllocations, 3u);
    EXPECT_EQ(m_pPool->CurrentSystemMemory(), mid.uCurSystemMemory);

    std::vector<void*> blocks;
    for (size_t uSize : {1u, 15u, 200u, 3000u, 32768u, 70000u, 64u, 64u})
        blocks.push_back(m_pPool->Alloc(uSize));
    for (void* p : blocks)
        m_pPool->Free(p);
    m_pPool->Free(b);
    m_pPool->Free(a);

    const CQAllocatorStats after = m_pPool->GetStats();
    EXPECT_EQ(after.uCurAllocations, base.uCurAllocations);
    EXPECT_EQ(after.uCurMemoryUsed, base.uCurMemoryUsed);
    EXPECT_EQ(after.uCurSystemMemory, base.uCurSystemMemory);
    // Ten blocks since base: a, b and the eight in the list. Frees do not lower this total.
    EXPECT_EQ(after.uTotalAllocations, base.uTotalAllocations + 10);
    // A lower bound: when the 70000-byte block is taken, pKeep, a and b are alive too, along with
    // the smaller blocks allocated before it.
    EXPECT_GE(after.uMaxMemoryUsed, 64u + 10u + 40000u + 70000u);
    EXPECT_GE(after.uMaxSystemMemory, mid.uCurSystemMemory + PageRound(70000));
    EXPECT_TRUE(m_pPool->Validate());

    // Addresses that are not blocks of this allocator are left alone.
    int iLocal = 0;
    std::unique_ptr<char[]> pHeap(new char[64]);
    m_pPool->Free(&iLocal);
    m_pPool->Free(pHeap.get());
    // Lies one region past a real block, so only the region number tells it apart from a valid
    // address.
    m_pPool->Free(static_cast<char*>(pKeep) + 65536);
    EXPECT_EQ(m_pPool->GetStats().uCurAllocations, base.uCurAllocations);
    m_pPool->Free(pKeep);
}

// Right-aligns a number as the report does. A value wider than the column is kept whole, and the
// size test stops the unsigned subtraction from wrapping.
std::string Pad(uint64_t uValue, size_t uWidth)
{
    std::string s = std::to_string(uValue);
    return std::string(s.size() < uWidth ? uWidth - s.size() : 0, ' ') + s;
}

TEST_F(PoolAllocatorTest, ReportListsEveryCounterAndClass)
{
    void* p8 = m_pPool->Alloc(8);
    void* pDirect = m_pPool->Alloc(40000);
    // Freed at once, this block shows only in the peaks and in the total of three allocations, not
    // in the current values.
    m_pPool->Free(m_pPool->Alloc(50000));

    std::string text;
    // The report may arrive in several pieces, so the sink appends each one to the string passed
    // as context.
    m_pPool->WriteStatistics([](void* pContext, const char* psz) { static_cast<std::string*>(pContext)->append(psz); },
                             &text);

    const uint64_t uSys = 65536 + PageRound(40000);
    std::string expected = "\r\n\nWindows memory allocator statistics\r\n"
                           "----------------------------------------------\r\n\n";
    expected += "Max system memory allocated:     " + Pad(uSys + PageRound(50000), 12) + "\r\n";
    expected += "Max memory used:                 " + Pad(8 + 40000 + 50000, 12) + "\r\n";
    expected += "Current system memory allocated: " + Pad(uSys, 12) + "\r\n";
    expected += "Current memory used:             " + Pad(40008, 12) + "\r\n\n";
    expected += "Total allocations:     " + Pad(3, 12) + "\r\nCurrent allocations:   " + Pad(2, 12) + "\r\n\n";
    expected += "ChunkSize PoolsCount UsedChunks TotalChunks   UsedMem   TotalMem\r\n"
                "----------------------------------------------------------------\r\n";
    // Builds the classes from 4 << 1 = 8 up to 7 << 12 = 28672, 48 rows in all. Only the 8-byte
    // row is in use, with 65536 / 8 = 8192 chunks.
    for (uint32_t uShift = 1; uShift <= 12; ++uShift) {
        for (uint32_t m = 4; m < 8; ++m) {
            const uint32_t uChunk = m << uShift;
            const bool bUsed = uChunk == 8;
            expected += Pad(uChunk, 9) + " " + Pad(bUsed, 10) + " " + Pad(bUsed, 10) + " " + Pad(bUsed ? 8192 : 0, 11) + " "
                + Pad(bUsed ? 8 : 0, 9) + " " + Pad(bUsed ? 65536 : 0, 10) + "\r\n";
        }
    }
    // 32768 would be 4 << 13; it is the only class of that step and so stands outside the loops.
    expected += Pad(32768, 9) + " " + Pad(0, 10) + " " + Pad(0, 10) + " " + Pad(0, 11) + " " + Pad(0, 9) + " "
        + Pad(0, 10) + "\r\n";
    expected += "\nCurrent direct system allocations:     " + Pad(1, 12) + "\r\n";
    expected += "Current pools count:                   " + Pad(1, 12) + "\r\n";
    expected += "Current used chunks count:             " + Pad(1, 12) + "\r\n";
    expected += "Current free chunks count:             " + Pad(8191, 12) + "\r\n";
    expected += "------------------------------------------------------\r\n\n";
    EXPECT_EQ(text, expected);

    m_pPool->Free(p8);
    m_pPool->Free(pDirect);
}

// Exposes the state of the allocator's lock.
class LockProbePool : public CQPoolAllocator
{
public:
    bool LockHeld() { return Lock().IsHeld(); }
};

TEST(PoolAllocatorLockTest, CallsWhileTheLockIsHeldNestAndGiveItBack)
{
    LockProbePool pool;
    void* pKept = pool.Alloc(24);
    struct Context
    {
        LockProbePool* pPool;
        int iLines;
        bool bHeld;
    } ctx = {&pool, 0, true};
    // The report holds the lock while the sink runs: chunks of a pool in use,
    // a new pool that is released again and a direct block, all nested.
    pool.WriteStatistics(
        [](void* pContext, const char*) {
            Context& c = *static_cast<Context*>(pContext);
            // Accumulates with &&, so one call that finds the lock free leaves bHeld false. The
            // second test, after the frees, catches an inner call that gives up the outer hold.
            c.bHeld = c.bHeld && c.pPool->LockHeld();
            void* pChunk = c.pPool->Alloc(24);
            void* pPool = c.pPool->Alloc(1000);
            void* pDirect = c.pPool->Alloc(40000);
            c.pPool->Free(pChunk);
            c.pPool->Free(pPool);
            c.pPool->Free(pDirect);
            c.bHeld = c.bHeld && c.pPool->LockHeld();
            ++c.iLines;
        },
        &ctx);
    ASSERT_GT(ctx.iLines, 0);
    EXPECT_TRUE(ctx.bHeld);
    EXPECT_FALSE(pool.LockHeld());
    EXPECT_TRUE(pool.Validate());
    EXPECT_EQ(pool.GetStats().uCurAllocations, 1u);
    // The kept chunk plus three allocations for each piece of text the sink received.
    EXPECT_EQ(pool.GetStats().uTotalAllocations, 1u + 3u * uint64_t(ctx.iLines));
    EXPECT_EQ(pool.GetStats().uCurMemoryUsed, 24u);

    // The hot paths take and give back the lock themselves.
    void* p = pool.Alloc(24);
    EXPECT_FALSE(pool.LockHeld());
    pool.Free(p);
    pool.Free(pKept);
    EXPECT_FALSE(pool.LockHeld());
    EXPECT_EQ(pool.GetStats().uCurAllocations, 0u);
    EXPECT_EQ(pool.CurrentSystemMemory(), 0u);
}

TEST_F(PoolAllocatorTest, ThreadsAllocateConcurrently)
{
    constexpr int THREADS = 4;
    constexpr int STEPS = 20000;
    constexpr int SLOTS = 64;
    std::atomic<int> iCorrupt{0};
    // Each thread owns its slots and mark and shares only the pool, so a foreign mark in a block
    // means that two threads were given overlapping memory.
    auto Work = [&](int iThread) {
        std::mt19937 rng(1234 + iThread);
        struct Slot
        {
            unsigned char* p = nullptr;
            size_t n = 0;
        };
        Slot aSlots[SLOTS];
        const unsigned char bMark = static_cast<unsigned char>(0x40 + iThread);
        auto Check = [&](const Slot& s) {
            // Looks at the first, middle and last byte; for a block of one byte all three are the
            // same.
            if (s.p && (s.p[0] != bMark || s.p[s.n - 1] != bMark || s.p[s.n / 2] != bMark))
                ++iCorrupt;
        };
        for (int i = 0; i < STEPS; ++i) {
            Slot& s = aSlots[rng() % SLOTS];
            Check(s);
            const uint32_t uPick = rng() % 200;
            // One pick in 200 gives a direct block, picks 1 to 19 up to 4000 bytes, the rest up to
            // 300, so small classes see the most contention.
            const size_t n = uPick == 0 ? 40000 : 1 + rng() % (uPick < 20 ? 4000 : 300);
            if (uPick % 7 == 1 && s.p) {
                s.p = static_cast<unsigned char*>(m_pPool->Realloc(s.p, n));
                // Only the bytes common to the old and new size must survive. Both sizes are at
                // least 1 here, so uKept - 1 cannot wrap.
                const size_t uKept = std::min(s.n, n);
                if (s.p[0] != bMark || s.p[uKept - 1] != bMark)
                    ++iCorrupt;
            } else {
                m_pPool->Free(s.p);
                s.p = static_cast<unsigned char*>(m_pPool->Alloc(n));
            }
            s.n = n;
            memset(s.p, bMark, n);
        }
        for (Slot& s : aSlots) {
            Check(s);
            m_pPool->Free(s.p);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(Work, t);
    // All threads must end before the counters are read, or blocks still held in slots would show
    // up as allocations.
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(iCorrupt.load(), 0);
    EXPECT_TRUE(m_pPool->Validate());
    const CQAllocatorStats stats = m_pPool->GetStats();
    EXPECT_EQ(stats.uCurAllocations, 0u);
    EXPECT_EQ(stats.uCurMemoryUsed, 0u);
    EXPECT_EQ(stats.uCurSystemMemory, 0u);
}

// Routes g_Allocator to a given allocator for the scope.
class ScopedGlobalAllocator
{
public:
    explicit ScopedGlobalAllocator(CQAllocator* p) : m_pSaved(g_Allocator) { g_Allocator = p; }
    ~ScopedGlobalAllocator() { g_Allocator = m_pSaved; }

private:
    CQAllocator* m_pSaved;
};

// These types vary in size and alignment: 10 and 14 bytes are sizes whose own classes are not
// multiples of 8, while the alignas types ask for 16, 32 and 64.
struct Heap10 : CQHeapObject
{
    char a[10];
};
struct Heap14 : CQHeapObject
{
    char a[14];
};
struct alignas(16) Heap16 : CQHeapObject
{
    char a[20];
};
struct alignas(64) Heap64 : CQHeapObject
{
    char a[72];
};
struct alignas(32) Wide
{
    char a[40];
};

TEST_F(PoolAllocatorTest, ObjectsAndContainersGetTheirAlignment)
{
    // Sizes that are multiples of any power of two map to classes whose chunks
    // are multiples of it.
    for (uint32_t uAlign = 8; uAlign <= 32768; uAlign *= 2)
        for (uint32_t n = uAlign; n <= 32768; n += uAlign)
            ASSERT_EQ(m_pPool->ClassChunkSize(n) % uAlign, 0u) << n << " " << uAlign;

    ScopedGlobalAllocator route(m_pPool.get());
    auto Aligned = [](const void* p, size_t a) { return reinterpret_cast<uintptr_t>(p) % a == 0; };
    std::vector<Heap10*> v10;
    std::vector<Heap14*> v14;
    std::vector<Heap16*> v16;
    std::vector<Heap64*> v64;
    for (int i = 0; i < 8; ++i) {
        v10.push_back(new Heap10);
        v14.push_back(new Heap14);
        v16.push_back(new Heap16);
        v64.push_back(new Heap64);
        EXPECT_NE(m_pPool->BlockSize(v10.back()), 0u);
        EXPECT_TRUE(Aligned(v10.back(), 8));
        EXPECT_TRUE(Aligned(v14.back(), 8));
        EXPECT_TRUE(Aligned(v16.back(), 16));
        EXPECT_TRUE(Aligned(v64.back(), 64));
    }
    Heap10* pArray = new Heap10[3];
    EXPECT_TRUE(Aligned(pArray, 8));
    // Three objects of 10 bytes need 30, which the 32-byte class serves.
    EXPECT_EQ(m_pPool->BlockSize(pArray), 32u);
    delete[] pArray;
    for (int i = 0; i < 8; ++i) {
        delete v10[i];
        delete v14[i];
        delete v16[i];
        delete v64[i];
    }

    {
        std::vector<char, CQSTLAllocator<char>> chars;
        chars.reserve(10);
        // The 10-byte class would not keep 8-byte alignment, so the container gets a 16-byte chunk
        // instead.
        EXPECT_EQ(m_pPool->BlockSize(chars.data()), 16u);
        std::vector<short, CQSTLAllocator<short>> shorts(7);
        EXPECT_TRUE(Aligned(shorts.data(), 8));
        std::vector<Wide, CQSTLAllocator<Wide>> wides(3);
        EXPECT_TRUE(Aligned(wides.data(), 32));
        std::list<int, CQSTLAllocator<int>> ints(5, 1);
        // The address of the value lies inside its list node, so BlockSize must also find a chunk
        // from an interior pointer.
        for (const int& i : ints)
            EXPECT_NE(m_pPool->BlockSize(&i), 0u);
    }
    EXPECT_TRUE(m_pPool->Validate());
    EXPECT_EQ(m_pPool->GetStats().uCurAllocations, 0u);

    // The runtime heap serves with the plain allocator, and before and after
    // the allocator's lifetime.
    CQAllocator heap;
    for (CQAllocator* pAllocator : {&heap, static_cast<CQAllocator*>(nullptr)}) {
        // Declared before the container, so it is destroyed after it and the memory goes back
        // while the same allocator is still routed.
        ScopedGlobalAllocator other(pAllocator);
        std::vector<Wide, CQSTLAllocator<Wide>> wides(5);
        EXPECT_TRUE(Aligned(wides.data(), 32));
        Heap64* pObject = new Heap64;
        EXPECT_TRUE(Aligned(pObject, 64));
        delete pObject;
        void* p = QAlloc(100);
        memset(p, 0, 100);
        QFree(p);
    }
    EXPECT_EQ(m_pPool->GetStats().uCurAllocations, 0u);
}

// Places each new region at the next free address of a list.
class PlacedPoolAllocator : public CQPoolAllocator
{
public:
    std::vector<uintptr_t> m_Places;
    size_t m_uNext = 0;

protected:
    char* ReserveRegion(size_t uBytes) override
    {
        while (m_uNext < m_Places.size()) {
            void* p = OSReserveCommitAt(reinterpret_cast<void*>(m_Places[m_uNext++]), uBytes);
            if (p)
                return static_cast<char*>(p);
        }
        return CQPoolAllocator::ReserveRegion(uBytes);
    }
};

TEST(PoolAllocatorDirectoryTest, FarApartAddressesMapToTheirOwnDescriptors)
{
    PlacedPoolAllocator pool;
    // Neighbours differ only in bits 40-46 (twice), 32-39, 28-31, 24-27 or
    // 16-23; then one low and one mixed address.
    pool.m_Places = {0x300000000000, 0x310000000000, 0x700000000000, 0x300100000000,
                     0x300010000000, 0x300001000000, 0x300000010000, 0x000040000000,
                     0x5a5a5a5a0000};
    struct Block
    {
        void* p;
        uint32_t uSize;
    };
    std::vector<Block> blocks;
    size_t uPlaced = 0;
    for (size_t i = 0; i < pool.m_Places.size(); ++i) {
        // Direct blocks and pools of different classes each take a region.
        const uint32_t uSize = i % 2 ? 40000u + uint32_t(i) : 8u << i;
        void* p = pool.Alloc(uSize);
        memset(p, int(i), uSize);
        blocks.push_back({p, uSize});
        for (uintptr_t a : pool.m_Places)
            uPlaced += Region(p) == a >> 16;
    }
    // With fewer than four regions at chosen addresses the run would say little about lookups far
    // apart, so it is skipped.
    if (uPlaced < 4)
        GTEST_SKIP() << "the system did not map regions at chosen addresses";

    for (const Block& b : blocks)
        EXPECT_EQ(pool.BlockSize(b.p), b.uSize) << b.p;
    ASSERT_TRUE(pool.Validate());
    // Releasing one region leaves every other one described.
    for (size_t i = 0; i < blocks.size(); ++i) {
        pool.Free(blocks[i].p);
        EXPECT_EQ(pool.BlockSize(blocks[i].p), 0u);
        // Blocks not yet freed must keep their sizes, which shows that a release clears only its
        // own entry.
        for (size_t j = i + 1; j < blocks.size(); ++j)
            EXPECT_EQ(pool.BlockSize(blocks[j].p), blocks[j].uSize) << blocks[j].p;
        EXPECT_TRUE(pool.Validate());
    }

    int iLocal = 0;
    // Covers a region next to a listed one, both sides of bit 47, the highest address and the
    // stack. 1 << 47 has zeros in all lower bits, so a lookup that ignored the top bits would take
    // it for address 0.
    for (uintptr_t a : {uintptr_t(0x300000020000), uintptr_t(0x7fffffffffff), uintptr_t(1) << 47, ~uintptr_t(0),
                        reinterpret_cast<uintptr_t>(&iLocal)})
        EXPECT_EQ(pool.BlockSize(reinterpret_cast<void*>(a)), 0u);
    EXPECT_EQ(pool.CurrentSystemMemory(), 0u);
}

// Fails each reservation, which brings out the out-of-memory path without using up real memory.
class RefusingPoolAllocator : public CQPoolAllocator
{
protected:
    char* ReserveRegion(size_t) override { return nullptr; }
};

TEST(PoolAllocatorDeathTest, RefusedMemoryBreaks)
{
    // This style starts the test program anew for each death test, which suits a process that may
    // have run threads before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* pszText = "\\[BREAK\\] !\"VirtualAlloc\\(\\) failed!\"";
    EXPECT_EXIT(RefusingPoolAllocator().Alloc(8), ::testing::ExitedWithCode(255), pszText);
    EXPECT_EXIT(RefusingPoolAllocator().Alloc(40000), ::testing::ExitedWithCode(255), pszText);
    // Rounding this size up to pages would wrap: with 4096-byte pages PageRound gives 0. The
    // request must break like refused memory and not return a tiny block.
    EXPECT_EXIT(CQPoolAllocator().Alloc(~size_t(0) - 100), ::testing::ExitedWithCode(255), pszText);
}

TEST(GlobalAllocatorTest, InstalledBeforeProgramObjectsAndClearedByItsDestructor)
{
    EXPECT_TRUE(s_bInstalledBeforeStatics);
    ASSERT_NE(g_Allocator, nullptr);
#if defined(QUANDOR_SYSTEM_ALLOCATOR)
    // A null result of dynamic_cast shows that the installed allocator is not a pool allocator in
    // this build; the other branch expects the opposite.
    EXPECT_EQ(dynamic_cast<CQPoolAllocator*>(g_Allocator), nullptr);
#else
    EXPECT_NE(dynamic_cast<CQPoolAllocator*>(g_Allocator), nullptr);
#endif
    CQAllocator* pGlobal = g_Allocator;
    // Another instance leaves the installed one alone when it goes.
    delete new CQPoolAllocator;
    EXPECT_EQ(g_Allocator, pGlobal);
    {
        // Deleting the installed instance leaves the global null, so this scope puts the program's
        // allocator back for whatever runs afterwards.
        ScopedGlobalAllocator restore(pGlobal);
        g_Allocator = new CQPoolAllocator;
        delete g_Allocator;
        EXPECT_EQ(g_Allocator, nullptr);
    }
    EXPECT_EQ(g_Allocator, pGlobal);
}
}
