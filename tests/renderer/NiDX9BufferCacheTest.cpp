/*
 * Exercises a cache that hands out a shadow copy for writing and moves the bytes to the device
 * buffer on unlock, all under a critical section. The fixture provides a 64-byte buffer filled
 * with 0x5A, so bytes that were read back, written or left alone can be told apart. A successful
 * LockBuffer must be paired with UnlockBuffer on the same thread, whereas a failed one leaves
 * nothing to undo. Other tests cover locking the second stream of a geometry record through its
 * chunk, and when the cache gives up its references to device buffers.
 */
#include "engine/renderer/NiDX9BufferCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "tests/renderer/VertexTestHost.h"

namespace
{
class NiDX9BufferCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_kHost.Device().CreateVertexBuffer(64, GpuUsage::WRITEONLY, 0, GpuPool::MANAGED, &m_pkBuffer),
                  GpuErr::OK);
        void* pvData = nullptr;
        m_pkBuffer->Lock(0, 64, &pvData, 0);
        memset(pvData, 0x5A, 64);
        m_pkBuffer->Unlock();
    }
    void TearDown() override { m_pkBuffer->Release(); }

    VertexTestHost m_kHost;
    GpuBuffer* m_pkBuffer = nullptr;
};

struct ReadBack
{
    uint32_t uiFlags;
    bool bReadsBack;
};

TEST_F(NiDX9BufferCacheTest, TheShadowHoldsTheOldBytesOnlyWhenTheLockNeitherDiscardsNorAppends)
{
    const ReadBack akCases[] = {{0, true},
                                {GpuLock::DISCARD, false},
                                {GpuLock::NOOVERWRITE, false},
                                {GpuLock::DISCARD | GpuLock::NOOVERWRITE, false}};
    NiDX9BufferCache& kCache = m_kHost.Cache();
    for (const ReadBack& kCase : akCases)
    {
        // The shadow memory is reused between locks, so the zeros written here are still there at
        // the next lock unless the buffer is read back. The buffer is then refilled with 0x5A,
        // which makes the first shadow byte show which of the two happened.
        uint8_t* pucShadow = static_cast<uint8_t*>(kCache.LockBuffer(m_pkBuffer, 8, 16, 0x10));
        memset(pucShadow, 0, 16);   // a stale shadow from the previous lock
        ASSERT_TRUE(kCache.UnlockBuffer(m_pkBuffer));
        void* pvData = nullptr;
        m_pkBuffer->Lock(0, 64, &pvData, 0);
        memset(pvData, 0x5A, 64);
        m_pkBuffer->Unlock();

        pucShadow = static_cast<uint8_t*>(kCache.LockBuffer(m_pkBuffer, 8, 16, kCase.uiFlags));
        ASSERT_NE(pucShadow, nullptr);
        EXPECT_EQ(pucShadow[0], kCase.bReadsBack ? 0x5A : 0x00) << kCase.uiFlags;
        // Marks both ends of the locked range, which covers bytes 8 to 23 of the buffer. Bytes 7
        // and 24 must keep 0x5A, which shows that the copy on unlock stays inside the range.
        pucShadow[0] = 0x11;
        pucShadow[15] = 0x22;
        ASSERT_TRUE(kCache.UnlockBuffer(m_pkBuffer));
        const std::vector<uint8_t> kBytes = BufferBytes(m_pkBuffer, 0, 64);
        EXPECT_EQ(kBytes[7], 0x5A);
        EXPECT_EQ(kBytes[8], 0x11);
        EXPECT_EQ(kBytes[23], 0x22);
        EXPECT_EQ(kBytes[24], 0x5A);
    }
}

TEST_F(NiDX9BufferCacheTest, TheShadowOnlyGrowsAndAFailedLockHoldsNothing)
{
    NiDX9BufferCache& kCache = m_kHost.Cache();
    ASSERT_NE(kCache.LockBuffer(m_pkBuffer, 0, 48, GpuLock::DISCARD), nullptr);
    EXPECT_EQ(kCache.GetLockDepth(), 1u);
    kCache.UnlockBuffer(m_pkBuffer);
    ASSERT_NE(kCache.LockBuffer(m_pkBuffer, 0, 8, GpuLock::DISCARD), nullptr);
    kCache.UnlockBuffer(m_pkBuffer);
    // The 8-byte lock does not shrink the shadow: the capacity stays at the largest size locked so
    // far.
    EXPECT_EQ(kCache.GetShadowCapacity(), 48u);
    EXPECT_EQ(kCache.GetLockDepth(), 0u);

    EXPECT_EQ(kCache.LockBuffer(m_pkBuffer, 60, 8, 0), nullptr);   // beyond the buffer
    // This range is valid, so the null result can come only from the scripted device failure. The
    // failure applies to one call, as the lock in the other thread has to succeed.
    m_kHost.Log().FailCall("Lock", GpuErr::INVALIDCALL);
    EXPECT_EQ(kCache.LockBuffer(m_pkBuffer, 0, 8, 0), nullptr);
    EXPECT_EQ(kCache.GetLockDepth(), 0u);
    // Another thread can lock at once: nothing was left held.
    std::atomic<bool> bLocked{false};
    // A critical section admits its owning thread again, so a further lock on this thread would
    // prove nothing. Had a failed lock kept it, the new thread would block and the join would not
    // return. The thread also unlocks by itself, since ownership belongs to the thread that
    // locked.
    std::thread kOther([&] {
        bLocked = kCache.LockBuffer(m_pkBuffer, 0, 8, GpuLock::DISCARD) != nullptr;
        kCache.UnlockBuffer(m_pkBuffer);
    });
    kOther.join();
    EXPECT_TRUE(bLocked);
}

TEST_F(NiDX9BufferCacheTest, AFailedUnlockIsReportedAndStillLeavesTheCriticalSection)
{
    NiDX9BufferCache& kCache = m_kHost.Cache();
    ASSERT_NE(kCache.LockBuffer(m_pkBuffer, 0, 8, 0), nullptr);
    // Set after the lock has succeeded, so that only the unlock fails. The caller gets false, yet
    // the depth returns to 0 and no second unlock is due.
    m_kHost.Log().FailCall("Unlock", GpuErr::INVALIDCALL);
    EXPECT_FALSE(kCache.UnlockBuffer(m_pkBuffer));
    EXPECT_EQ(kCache.GetLockDepth(), 0u);
}

TEST_F(NiDX9BufferCacheTest, TheSecondStreamIsLockedOverItsChunk)
{
    NiDX9GeometryBufferData kRecord;
    kRecord.ResizeStreams(2);
    NiDX9BufferChunk kChunk;
    kChunk.m_pkBuffer = m_pkBuffer;
    kChunk.m_uiOffset = 16;
    kChunk.m_uiSize = 32;
    kChunk.m_uiLockFlags = GpuLock::DISCARD;
    kRecord.m_ppkChunks[1] = &kChunk;
    uint32_t uiSize = 8;
    NiDX9BufferCache& kCache = m_kHost.Cache();
    EXPECT_EQ(kCache.LockSecondStream(&kRecord, &uiSize), nullptr);   // no declaration
    // Any non-null pointer will do here, since it just has to pass the check for a declaration. It
    // does not point to a real declaration and must never be used as one.
    kRecord.m_pkVertexDeclaration = reinterpret_cast<GpuVertexDeclaration*>(&kChunk);
    // Drops the fixture's own lock lines so that index 0 below is the first lock of the stream.
    m_kHost.Log().Clear();
    ASSERT_NE(kCache.LockSecondStream(&kRecord, &uiSize), nullptr);
    // The size asked for was 8, but the call writes back the full chunk size of 32.
    EXPECT_EQ(uiSize, 32u);
    kCache.UnlockBuffer(m_pkBuffer);
    // The previous call left 32 here. With 0 the call itself has to choose the size, and it takes
    // the whole chunk.
    uiSize = 0;
    ASSERT_NE(kCache.LockSecondStream(&kRecord, &uiSize), nullptr);
    kCache.UnlockBuffer(m_pkBuffer);
    const auto kLocks = m_kHost.Log().LinesStartingWith("vb");
    ASSERT_GE(kLocks.size(), 3u);
    // Index 1 is skipped because the first unlock comes between the two locks. Both start at the
    // chunk's offset of 16 with the chunk's discard flag; the lengths are the requested 8 and then
    // the full 32.
    EXPECT_NE(kLocks[0].find("Lock(16, 8, 0x2000)"), std::string::npos) << kLocks[0];
    EXPECT_NE(kLocks[2].find("Lock(16, 32, 0x2000)"), std::string::npos) << kLocks[2];
    // kChunk is declared after the record and destroyed before it, so both pointers to it are
    // cleared while it still exists.
    kRecord.m_ppkChunks[1] = nullptr;
    kRecord.m_pkVertexDeclaration = nullptr;
}

TEST_F(NiDX9BufferCacheTest, AFlushReleasesTheDeviceBuffersOfTheFirstMapAndTheDestructorTheRest)
{
    GpuBuffer* apkBuffers[3] = {};
    for (GpuBuffer*& pkBuffer : apkBuffers)
        ASSERT_EQ(m_kHost.Device().CreateVertexBuffer(16, 0, 0, GpuPool::DEFAULT, &pkBuffer), GpuErr::OK);
    {
        // A cache of its own, separate from the host's, lets the test watch the destructor run at
        // the end of this scope.
        NiDX9BufferCache kCache(&m_kHost.Device());
        // BUFFER_MAPS is one past the last map, so the lookup returns null. A valid map creates
        // the set on first use and returns the same one after that.
        EXPECT_EQ(kCache.GetBufferSet(NiDX9BufferCache::BUFFER_MAPS, 1), nullptr);
        // Map 0: two slots (one with both resources); map 2: one slot.
        NiDX9BufferCache::BufferSet* pkSet = kCache.GetBufferSet(0, 7);
        ASSERT_NE(pkSet, nullptr);
        EXPECT_EQ(kCache.GetBufferSet(0, 7), pkSet);
        pkSet->apkSlots[0] = new NiDX9BufferCache::BufferSlot;
        pkSet->apkSlots[0]->apkResources[0] = apkBuffers[0];
        pkSet->apkSlots[0]->apkResources[1] = apkBuffers[1];
        pkSet->apkSlots[4] = new NiDX9BufferCache::BufferSlot;
        pkSet->apkSlots[4]->apkResources[1] = apkBuffers[1];
        kCache.GetBufferSet(2, 7)->apkSlots[2] = new NiDX9BufferCache::BufferSlot;
        kCache.GetBufferSet(2, 7)->apkSlots[2]->apkResources[0] = apkBuffers[2];
        // Each slot entry stands for one reference held by the cache. Buffer 1 sits in two slots
        // and needs the extra AddRef, giving counts of 2, 3 and 2 including the test's own.
        for (GpuBuffer* pkBuffer : apkBuffers)
            pkBuffer->AddRef();
        apkBuffers[1]->AddRef();

        // Buffer 0 drops from 2 to 1 and buffer 1 from 3 to 1, while buffer 2 in map 2 keeps its 2
        // until the destructor runs. The sets of map 0 are removed as well, so pkSet must not be
        // used after this call.
        kCache.FlushDeviceBuffers();
        EXPECT_EQ(apkBuffers[0]->GetRefCount(), 1u);
        EXPECT_EQ(apkBuffers[1]->GetRefCount(), 1u);
        EXPECT_EQ(apkBuffers[2]->GetRefCount(), 2u);
        EXPECT_EQ(kCache.GetBufferSetCount(0), 0u);
        EXPECT_EQ(kCache.GetBufferSetCount(2), 1u);
    }
    EXPECT_EQ(apkBuffers[2]->GetRefCount(), 1u);
    for (GpuBuffer* pkBuffer : apkBuffers)
        pkBuffer->Release();
}
}
