// The pool allocator shared by threads: blocks that cross to another thread
// before they are freed, thread caches that go away with their threads, and
// statistics that count exactly what is live whenever they are read.
#include "library/foundation/CQAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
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
uint32_t PickSize(std::mt19937& rng)
{
    const uint32_t uPick = rng() % 100;
    if (uPick == 0)
        return 40000 + rng() % 1000;
    if (uPick < 10)
        return 1025 + rng() % 8000;
    return rng() % 1025;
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
}  // namespace

TEST(PoolAllocatorThreadsTest, BlocksFreedOnTheOtherThreadLeaveNothingBehind)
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
                b.uSize = PickSize(rng);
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
        auto Count = [&](const Block& blk) {
            ++uLive;
            uBytes += Counted(pool, blk.uSize);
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
        EXPECT_TRUE(pool.Validate()) << "round " << r;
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
