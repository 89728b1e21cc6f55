// The pool allocator shared by threads: blocks that cross to another thread
// before they are freed, thread caches that go away with their threads, and
// statistics that count exactly what is live whenever they are read.
#include "library/foundation/CQAllocator.h"

#include "platform/os/OSMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Block
{
    unsigned char* p;
    uint32_t uSize;
    unsigned char bMark;
};

// Blocks handed from one thread to the other.
class Handoff
{
public:
    void Put(const Block& b)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Blocks.push_back(b);
    }
    bool Take(Block& b)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Blocks.empty())
            return false;
        b = m_Blocks.front();
        m_Blocks.pop_front();
        return true;
    }

private:
    std::mutex m_Mutex;
    std::deque<Block> m_Blocks;
};

// Sizes over the cached classes, the larger classes and a few direct blocks.
uint32_t PickSmallSize(std::mt19937& rng)
{
    const uint32_t uPick = rng() % 100;
    if (uPick == 0)
        return 40000 + rng() % 1000;
    if (uPick < 10)
        return 1025 + rng() % 8000;
    return rng() % 1025;
}

// Sizes over the classes above 1,024 bytes, one-slot direct blocks and a few
// larger ones.
uint32_t PickLargeSize(std::mt19937& rng)
{
    if (rng() % 50 == 0)
        return 65537 + rng() % 70000;
    return 1024 + rng() % 64513;
}

size_t PageRound(size_t uSize)
{
    const size_t uPage = OSPageSize();
    return (uSize + uPage - 1) / uPage * uPage;
}

// The "Current direct system allocations" figure of the report.
int64_t ReportedDirectBlocks(CQPoolAllocator& pool)
{
    std::string text;
    pool.WriteStatistics([](void* pContext, const char* psz) { static_cast<std::string*>(pContext)->append(psz); },
                         &text);
    const char* pszKey = "Current direct system allocations:";
    const size_t uAt = text.find(pszKey);
    if (uAt == std::string::npos)
        return -1;
    return std::stoll(text.substr(uAt + strlen(pszKey)));
}

bool Intact(const Block& b)
{
    for (uint32_t i = 0; i < b.uSize; i += 97)
        if (b.p[i] != b.bMark)
            return false;
    return b.uSize == 0 || b.p[b.uSize - 1] == b.bMark;
}

// Bytes a block counts in the statistics: its chunk, or its own size.
uint64_t Counted(CQPoolAllocator& pool, uint32_t uSize)
{
    const uint32_t uChunk = pool.ClassChunkSize(uSize);
    return uChunk ? uChunk : uSize;
}

// Two workers hand most of their blocks to each other to free; between rounds
// the statistics and the report count exactly what is live.
void RunHandoff(uint32_t (*pfnPickSize)(std::mt19937&))
{
    CQPoolAllocator pool;
    constexpr int ROUNDS = 4;
    constexpr int STEPS = 2500;
    Handoff toOther[2];
    std::atomic<int> iCorrupt{0};
    std::atomic<uint64_t> uAllocated{0};
    // Each round both workers stop twice: once for the reader, once after it.
    std::barrier<> stop(3);
    // Live blocks of each worker between rounds, and those in the queues.
    std::vector<Block> own[2];

    auto Work = [&](int iSelf) {
        std::mt19937 rng(99 + iSelf);
        const int iOther = 1 - iSelf;
        for (int r = 0; r < ROUNDS; ++r) {
            for (int i = 0; i < STEPS; ++i) {
                Block b;
                // Free what the other thread made, then make one for it and
                // sometimes one to keep or to free at once.
                if (rng() % 2 && toOther[iSelf].Take(b)) {
                    if (!Intact(b))
                        ++iCorrupt;
                    pool.Free(b.p);
                }
                b.uSize = pfnPickSize(rng);
                b.bMark = static_cast<unsigned char>(rng() | 1);
                b.p = static_cast<unsigned char*>(pool.Alloc(b.uSize));
                uAllocated.fetch_add(1, std::memory_order_relaxed);
                memset(b.p, b.bMark, b.uSize);
                const uint32_t uWhere = rng() % 8;
                if (uWhere < 5) {
                    toOther[iOther].Put(b);
                } else if (uWhere < 7 || own[iSelf].empty()) {
                    own[iSelf].push_back(b);
                } else {
                    const size_t k = rng() % own[iSelf].size();
                    if (!Intact(own[iSelf][k]))
                        ++iCorrupt;
                    pool.Free(own[iSelf][k].p);
                    own[iSelf][k] = b;
                }
            }
            stop.arrive_and_wait();
            stop.arrive_and_wait();
        }
        // Whatever is still queued for this thread and all it kept.
        stop.arrive_and_wait();
        Block b;
        while (toOther[iSelf].Take(b)) {
            if (!Intact(b))
                ++iCorrupt;
            pool.Free(b.p);
        }
        for (const Block& k : own[iSelf]) {
            if (!Intact(k))
                ++iCorrupt;
            pool.Free(k.p);
        }
    };

    std::thread a(Work, 0);
    std::thread b(Work, 1);
    uint64_t uPeakSeen = 0;
    for (int r = 0; r < ROUNDS; ++r) {
        stop.arrive_and_wait();
        // Both workers wait: the statistics count exactly the blocks they hold
        // and those queued between them, whatever their caches hold.
        uint64_t uLive = 0;
        uint64_t uBytes = 0;
        int64_t iDirect = 0;
        auto Count = [&](const Block& blk) {
            ++uLive;
            uBytes += Counted(pool, blk.uSize);
            iDirect += blk.uSize > CQPoolAllocator::MAX_POOL_SIZE;
        };
        for (int t = 0; t < 2; ++t) {
            for (const Block& blk : own[t])
                Count(blk);
            Block q;
            std::vector<Block> queued;
            while (toOther[t].Take(q))
                queued.push_back(q);
            for (const Block& blk : queued) {
                Count(blk);
                toOther[t].Put(blk);
            }
        }
        const CQAllocatorStats stats = pool.GetStats();
        EXPECT_EQ(stats.uCurAllocations, uLive) << "round " << r;
        EXPECT_EQ(stats.uCurMemoryUsed, uBytes) << "round " << r;
        EXPECT_EQ(stats.uTotalAllocations, uAllocated.load()) << "round " << r;
        EXPECT_GE(stats.uMaxMemoryUsed, uBytes) << "round " << r;
        EXPECT_GE(stats.uMaxMemoryUsed, uPeakSeen) << "round " << r;
        uPeakSeen = stats.uMaxMemoryUsed;
        EXPECT_GE(stats.uMaxSystemMemory, stats.uCurSystemMemory) << "round " << r;
        EXPECT_TRUE(pool.Validate()) << "round " << r;
        EXPECT_EQ(ReportedDirectBlocks(pool), iDirect) << "round " << r;
        stop.arrive_and_wait();
    }
    stop.arrive_and_wait();
    a.join();
    b.join();

    // The threads' caches went back with them: every pool is released.
    EXPECT_EQ(iCorrupt.load(), 0);
    EXPECT_TRUE(pool.Validate());
    const CQAllocatorStats stats = pool.GetStats();
    EXPECT_EQ(stats.uCurAllocations, 0u);
    EXPECT_EQ(stats.uCurMemoryUsed, 0u);
    EXPECT_EQ(stats.uCurSystemMemory, 0u);
    EXPECT_EQ(stats.uTotalAllocations, uAllocated.load());
    EXPECT_EQ(ReportedDirectBlocks(pool), 0);
    EXPECT_LE(pool.CachedRegions(), uint32_t(CQPoolAllocator::REGION_CACHE_SLOTS));
}
}  // namespace

TEST(PoolAllocatorThreadsTest, BlocksFreedOnTheOtherThreadLeaveNothingBehind)
{
    RunHandoff(&PickSmallSize);
}

TEST(PoolAllocatorThreadsTest, LargeAndDirectBlocksFreedOnTheOtherThreadLeaveNothingBehind)
{
    RunHandoff(&PickLargeSize);
}

// Requests at each class edge and around the direct sizes, made through a
// thread's cache and freed on another thread: each reads as a block of its
// class or of its own size, and nothing is left once both threads end.
TEST(PoolAllocatorThreadsTest, EdgeSizesThroughTheCachesAndBack)
{
    struct Case
    {
        size_t uSize;
        uint32_t uBlockSize;
        size_t uSystemSize;
        uint32_t uCachedAfter;  // regions kept once the block is gone; ~0 when not checked
    };
    std::vector<Case> cases;
    // Chunk sizes p, 5p/4, 3p/2 and 7p/4 for every power of two p from 8.
    std::vector<uint32_t> chunks;
    for (uint32_t p = 8; p <= 32768; p *= 2)
        for (uint32_t q : {4u, 5u, 6u, 7u})
            if (p * q / 4 <= 32768)
                chunks.push_back(p * q / 4);
    ASSERT_EQ(chunks.size(), size_t(CQPoolAllocator::SIZE_CLASSES));
    auto Pool = [](uint32_t uChunk) { return PageRound(size_t(65536 / uChunk) * uChunk); };
    for (size_t k = 0; k < chunks.size(); ++k) {
        cases.push_back({chunks[k], chunks[k], Pool(chunks[k]), ~0u});
        if (k + 1 < chunks.size())
            cases.push_back({chunks[k] + 1, chunks[k + 1], Pool(chunks[k + 1]), ~0u});
    }
    cases.push_back({32769, 32769, PageRound(32769), 1});
    cases.push_back({65535, 65535, 65536, 1});
    cases.push_back({65536, 65536, 65536, 1});
    cases.push_back({65537, 65537, PageRound(65537), 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.uSize);
        CQPoolAllocator pool;
        unsigned char* p = nullptr;
        std::thread([&] {
            p = static_cast<unsigned char*>(pool.Alloc(c.uSize));
            EXPECT_EQ(pool.BlockSize(p), c.uBlockSize);
            memset(p, 0xA5, c.uBlockSize);
            const CQAllocatorStats stats = pool.GetStats();
            EXPECT_EQ(stats.uCurAllocations, 1u);
            EXPECT_EQ(stats.uCurMemoryUsed, c.uBlockSize);
            EXPECT_EQ(stats.uCurSystemMemory, c.uSystemSize);
            EXPECT_EQ(pool.CurrentSystemMemory(), c.uSystemSize);
            EXPECT_TRUE(pool.Validate());
        }).join();
        std::barrier<> sync(2);
        std::thread freeing([&] {
            EXPECT_TRUE(Intact({p, c.uBlockSize, 0xA5}));
            EXPECT_EQ(pool.BlockSize(p), c.uBlockSize);
            pool.Free(p);
            sync.arrive_and_wait();
            sync.arrive_and_wait();
            EXPECT_EQ(pool.GetStats().uCurAllocations, 0u);
            EXPECT_EQ(pool.CurrentSystemMemory(), 0u);
        });
        // Read while the freeing thread still holds what it cached.
        sync.arrive_and_wait();
        EXPECT_EQ(pool.GetStats().uCurMemoryUsed, 0u);
        EXPECT_EQ(pool.GetStats().uCurAllocations, 0u);
        if (c.uCachedAfter != ~0u) {
            EXPECT_EQ(pool.CachedRegions(), c.uCachedAfter);
            EXPECT_EQ(pool.CurrentSystemMemory(), 0u);
        }
        sync.arrive_and_wait();
        freeing.join();
        const CQAllocatorStats stats = pool.GetStats();
        EXPECT_EQ(stats.uCurAllocations, 0u);
        EXPECT_EQ(stats.uCurMemoryUsed, 0u);
        EXPECT_EQ(stats.uCurSystemMemory, 0u);
        EXPECT_EQ(stats.uMaxSystemMemory, c.uSystemSize);
        EXPECT_EQ(stats.uTotalAllocations, 1u);
        EXPECT_EQ(pool.BlockSize(p), 0u);
        if (c.uCachedAfter != ~0u) {
            EXPECT_EQ(pool.CachedRegions(), c.uCachedAfter);
        }
        EXPECT_TRUE(pool.Validate());
    }
}

// A thread that ends with blocks still live and freed chunks in its cache:
// the blocks stay valid, the cached chunks go back to their pools.
TEST(PoolAllocatorThreadsTest, EndedThreadsGiveBackTheirCachesAndKeepTheirBlocks)
{
    CQPoolAllocator pool;
    std::vector<Block> kept;
    std::thread([&] {
        for (uint32_t i = 0; i < 3000; ++i) {
            const uint32_t uSize = 1 + i % 700;
            Block b = {static_cast<unsigned char*>(pool.Alloc(uSize)), uSize, static_cast<unsigned char>(i | 1)};
            memset(b.p, b.bMark, b.uSize);
            if (i % 3)
                pool.Free(b.p);
            else
                kept.push_back(b);
        }
    }).join();

    uint64_t uBytes = 0;
    for (const Block& b : kept)
        uBytes += Counted(pool, b.uSize);
    CQAllocatorStats stats = pool.GetStats();
    EXPECT_EQ(stats.uCurAllocations, kept.size());
    EXPECT_EQ(stats.uCurMemoryUsed, uBytes);
    EXPECT_EQ(stats.uTotalAllocations, 3000u);
    EXPECT_TRUE(pool.Validate());

    // Freed on this thread after their own thread has gone.
    for (const Block& b : kept) {
        EXPECT_TRUE(Intact(b));
        pool.Free(b.p);
    }
    stats = pool.GetStats();
    EXPECT_EQ(stats.uCurAllocations, 0u);
    EXPECT_EQ(stats.uCurMemoryUsed, 0u);
    EXPECT_EQ(stats.uCurSystemMemory, 0u);
    EXPECT_TRUE(pool.Validate());
}

// The reading thread's own cache goes back before it reads, so a thread that
// freed a pool's last chunk sees the pool released, as without caches.
TEST(PoolAllocatorThreadsTest, ReadsSeeTheirOwnFreedPoolsReleased)
{
    CQPoolAllocator pool;
    std::thread([&] {
        // The process has threads now: this thread allocates through its cache.
        void* a = pool.Alloc(24);
        void* b = pool.Alloc(24);
        EXPECT_EQ(pool.BlockSize(a), 24u);
        pool.Free(a);
        EXPECT_EQ(pool.BlockSize(b), 24u);
        EXPECT_EQ(pool.CurrentSystemMemory(), 65536u);
        pool.Free(b);
        EXPECT_EQ(pool.BlockSize(b), 0u);
        EXPECT_EQ(pool.CurrentSystemMemory(), 0u);
        EXPECT_EQ(pool.GetStats().uCurAllocations, 0u);
    }).join();
}
