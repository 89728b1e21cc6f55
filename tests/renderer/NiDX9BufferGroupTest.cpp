/*
 * Exercises vertex buffer allocation against a recording test device and checks where a range
 * lands, which lock flag it gets and when buffers are created or given back. The tests climb from
 * the growing dynamic buffer, through the block list that carves chunks out of larger blocks, to
 * the groups that serve geometry records from them and the manager that attaches geometry to
 * groups. A record needs its format, vertex count and strides before AllocateStreamChunk, which
 * works out key and size from them. Creation failures are injected through the host's log just
 * before the call that must meet them.
 */
#include "engine/renderer/NiDX9BufferGroup.h"

#include <gtest/gtest.h>

#include "engine/renderer/NiDX9BufferBlock.h"
#include "engine/renderer/NiDX9BufferBlockList.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9DynamicBuffer.h"
#include "engine/renderer/NiDX9DynamicBufferGroup.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9ObjectBufferGroup.h"
#include "engine/renderer/NiDX9SharedBufferGroup.h"
#include "engine/scene/NiTriStripsData.h"
#include "tests/renderer/VertexTestHost.h"

namespace
{
// One Reserve call with the result it must give. The rows run in order on a single buffer, so a
// row's offset and flags depend on the rows before it.
struct Reservation
{
    uint32_t uiSize;
    bool bForceDiscard;
    uint32_t uiOffset;
    uint32_t uiFlags;
    // Capacity after the call. It changes when a request exceeds the whole buffer, not when merely
    // the remaining part is too small.
    uint32_t uiCapacity;
};

TEST(NiDX9DynamicBuffer, AppendsWithNoOverwriteAndRestartsWithDiscard)
{
    VertexTestHost kHost;
    // Two 100-byte rows put the write position at 200, so 1900 bytes restart at offset 0 instead
    // of growing the buffer. The 148 bytes then end exactly at 2048, which leaves nothing for the
    // next 10. Later 3000 is rounded down to 2992 and raised by 32 to 3024, so the following 24
    // bytes fit to the last byte.
    const Reservation akCases[] = {
        {100, false, 0, GpuLock::DISCARD, 2048},
        {100, false, 100, GpuLock::NOOVERWRITE, 2048},
        {1900, false, 0, GpuLock::DISCARD, 2048},       // 1848 bytes left: no room
        {148, false, 1900, GpuLock::NOOVERWRITE, 2048}, // exactly the rest
        {10, false, 0, GpuLock::DISCARD, 2048},
        {10, true, 0, GpuLock::DISCARD, 2048},          // forced
        {3000, false, 0, GpuLock::DISCARD, 3024},       // grows to 2992 + 32
        {24, false, 3000, GpuLock::NOOVERWRITE, 3024},
        {4096, false, 0, GpuLock::DISCARD, 4096},       // a multiple of 16 is kept
    };
    NiDX9DynamicBuffer kBuffer(&kHost.Device(), GpuFVF::XYZ, false);
    for (const Reservation& kCase : akCases)
    {
        // Both outputs start at a value no row expects, so a Reserve that returned true without
        // writing them would fail the comparisons.
        uint32_t uiOffset = ~0u, uiFlags = ~0u;
        ASSERT_TRUE(kBuffer.Reserve(kCase.uiSize, kCase.bForceDiscard, uiOffset, uiFlags));
        EXPECT_EQ(uiOffset, kCase.uiOffset) << kCase.uiSize;
        EXPECT_EQ(uiFlags, kCase.uiFlags) << kCase.uiSize;
        EXPECT_EQ(kBuffer.GetCapacity(), kCase.uiCapacity) << kCase.uiSize;
        // The descriptor is read again after each reservation, so a capacity that grew without a
        // larger device buffer behind it would be noticed.
        GpuBufferDesc kDesc;
        kBuffer.GetBuffer()->GetDesc(&kDesc);
        EXPECT_EQ(kDesc.Size, kCase.uiCapacity);
        EXPECT_EQ(kDesc.Usage, uint32_t(GpuUsage::DYNAMIC | GpuUsage::WRITEONLY));
        EXPECT_EQ(kDesc.Pool, uint32_t(GpuPool::DEFAULT));
    }
}

TEST(NiDX9DynamicBuffer, AFailedCreationGivesNoRangeAndTheNextTryCreatesAgain)
{
    VertexTestHost kHost;
    NiDX9DynamicBuffer kBuffer(&kHost.Device(), 0, true);
    // The injected failure applies to one creation; the second Reserve below succeeds without
    // anything being cleared.
    kHost.Log().FailCall("CreateVertexBuffer", GpuErr::OUTOFVIDEOMEMORY);
    uint32_t uiOffset = 0, uiFlags = 0;
    EXPECT_FALSE(kBuffer.Reserve(64, false, uiOffset, uiFlags));
    EXPECT_EQ(kBuffer.GetBuffer(), nullptr);
    // The same size is asked for again: had the failed try left a capacity behind, the buffer
    // could look large enough and no creation would follow.
    ASSERT_TRUE(kBuffer.Reserve(64, false, uiOffset, uiFlags));
    GpuBufferDesc kDesc;
    kBuffer.GetBuffer()->GetDesc(&kDesc);
    // These are the Direct3D 9 usage bits for dynamic 0x200, software processing 0x10 and
    // write-only 0x8; the software bit comes from the true passed to the constructor.
    EXPECT_EQ(kDesc.Usage, 0x218u);
}

// A record of one stream attached to the group, sized for its chunk.
NiDX9GeometryBufferData* StreamRecord(NiDX9BufferGroup& kGroup, uint32_t uiFVF, uint32_t uiStride,
                                      uint32_t uiVertices, uint32_t uiStreams = 1)
{
    // Attaching adds a reference to the group, and detaching the record drops it and gives its
    // chunks back, so a test detaches what it made here.
    NiDX9GeometryBufferData* pkRecord = kGroup.AttachNewRecord(NiDX9GeometryBufferData::KIND_TRIANGLES, 0);
    pkRecord->m_uiFVF = uiFVF;
    pkRecord->m_uiVertexCount = uiVertices;
    // The streams must exist before their strides are written. A range is later sized as stride
    // times vertex count, for example 12 * 10 = 120 bytes.
    pkRecord->ResizeStreams(uiStreams);
    for (uint32_t s = 0; s < uiStreams; s++)
        pkRecord->m_puiStrides[s] = uiStride;
    return pkRecord;
}

TEST(NiDX9BufferBlockList, BlocksAre64KBUnlessTheRangeIsLarger)
{
    VertexTestHost kHost;
    // The arguments are the format key, the FVF for the device buffer and the flags. For a format
    // with an FVF the first two are equal.
    NiDX9BufferBlockList kList(&kHost.Device(), GpuFVF::XYZ, GpuFVF::XYZ, 0);
    // 70000 is more than 65536, so this block is made exactly as large as the range and is full at
    // once.
    NiDX9BufferChunk* pkLarge = kList.Allocate(70000, false);
    NiDX9BufferChunk* pkSmall = kList.Allocate(100, false);
    ASSERT_TRUE(pkLarge && pkSmall);
    EXPECT_EQ(pkLarge->m_pkBlock->m_uiCapacity, 70000u);
    EXPECT_EQ(pkSmall->m_pkBlock->m_uiCapacity, 65536u);
    EXPECT_NE(pkLarge->m_pkBlock, pkSmall->m_pkBlock);
    GpuBufferDesc kDesc;
    pkSmall->m_pkBuffer->GetDesc(&kDesc);
    EXPECT_EQ(kDesc.Size, 65536u);
    EXPECT_EQ(kDesc.Usage, uint32_t(GpuUsage::WRITEONLY));
    EXPECT_EQ(kDesc.Pool, uint32_t(GpuPool::MANAGED));
    EXPECT_EQ(kDesc.FVF, uint32_t(GpuFVF::XYZ));
    // The full block is off the free list; the next small range joins the other.
    NiDX9BufferChunk* pkNext = kList.Allocate(100, false);
    EXPECT_EQ(pkNext->m_pkBlock, pkSmall->m_pkBlock);
    EXPECT_EQ(pkNext->m_uiOffset, 100u);
    kList.Release(pkLarge);
    kList.Release(pkSmall);
    kList.Release(pkNext);
    // A block goes away with its last chunk, so releasing the three chunks empties the list
    // without a separate cleanup call.
    EXPECT_EQ(kList.GetBlockCount(), 0u);
}

// A block takes new ranges at its write position only. A hole left in the middle counts in
// m_uiFreeTotal but not in m_uiFreeAfterWrite, and the write position moves back when the last
// chunk of the block is freed.
TEST(NiDX9BufferBlockList, FreeingAMiddleChunkKeepsTheWritePositionAndTheLastMovesItBack)
{
    VertexTestHost kHost;
    NiDX9BufferBlockList kList(&kHost.Device(), GpuFVF::XYZ, GpuFVF::XYZ, 0);
    NiDX9BufferChunk* pkA = kList.Allocate(1000, false);
    NiDX9BufferChunk* pkB = kList.Allocate(2000, false);
    NiDX9BufferChunk* pkC = kList.Allocate(3000, false);
    NiDX9BufferBlock* pkBlock = pkA->m_pkBlock;
    ASSERT_EQ(pkB->m_pkBlock, pkBlock);
    ASSERT_EQ(pkC->m_pkBlock, pkBlock);
    EXPECT_EQ(pkC->m_uiOffset, 3000u);
    EXPECT_EQ(pkBlock->m_uiWritePosition, 6000u);

    kList.Release(pkB);
    EXPECT_EQ(pkBlock->m_uiWritePosition, 6000u);
    // A and C still hold 1000 + 3000 bytes, so 61536 are free in total, but just 59536 of them lie
    // behind the write position.
    EXPECT_EQ(pkBlock->m_uiFreeTotal, 65536u - 4000u);
    EXPECT_EQ(pkBlock->m_uiFreeAfterWrite, 65536u - 6000u);

    // 500 bytes would fit into the 2000-byte hole left by B, yet the range is placed at 6000
    // because holes are not refilled.
    NiDX9BufferChunk* pkD = kList.Allocate(500, false);
    EXPECT_EQ(pkD->m_uiOffset, 6000u);
    kList.Release(pkD);
    EXPECT_EQ(pkBlock->m_uiWritePosition, 6000u);   // back to the end of C
    // With C gone the last live chunk is A, so the write position drops from 6000 to 1000 and
    // takes the hole of B with it.
    kList.Release(pkC);
    EXPECT_EQ(pkBlock->m_uiWritePosition, 1000u);   // back to the end of A
    EXPECT_EQ(pkBlock->m_uiFreeAfterWrite, 64536u);
    EXPECT_EQ(kList.GetFreeHead(), pkBlock);
    kList.Release(pkA);
    EXPECT_EQ(kList.GetBlockCount(), 0u);
    EXPECT_EQ(kList.GetFreeHead(), nullptr);
}

TEST(NiDX9BufferBlockList, TheTightestBlockServesAndNearlyFullBlocksLeaveTheFreeList)
{
    VertexTestHost kHost;
    NiDX9BufferBlockList kList(&kHost.Device(), 0x80000010, 0, 0);
    // Three blocks left with 10000, 3000 and 129 free bytes, one with 128.
    NiDX9BufferChunk* pkRoomy = kList.Allocate(65536 - 10000, true);
    // This range and the next two are larger than what the earlier blocks have left, so each opens
    // a block of its own.
    NiDX9BufferChunk* pkTight = kList.Allocate(65536 - 3000, true);
    NiDX9BufferChunk* pkEdge = kList.Allocate(65536 - 129, true);
    NiDX9BufferChunk* pkFull = kList.Allocate(65536 - 128, true);
    std::vector<uint32_t> kFree;
    // The free list is ordered by ascending space behind the write position, so the first block
    // that is large enough is also the tightest fit.
    for (NiDX9BufferBlock* p = kList.GetFreeHead(); p; p = p->m_pkNextFree)
        kFree.push_back(p->m_uiFreeAfterWrite);
    EXPECT_EQ(kFree, (std::vector<uint32_t>{129, 3000, 10000}));
    // The limit lies between 128 and 129 bytes: the block with 128 left is off the list, the one
    // with 129 stays on it.
    EXPECT_FALSE(pkFull->m_pkBlock->m_bListedFree);

    // 2500 bytes pass over the block with 129 free and take the one with 3000, leaving it 500. The
    // 5000 bytes below therefore have to go to the block with 10000.
    NiDX9BufferChunk* pkFits = kList.Allocate(2500, false);
    EXPECT_EQ(pkFits->m_pkBlock, pkTight->m_pkBlock);
    EXPECT_EQ(pkFits->m_uiOffset, 65536u - 3000u);
    NiDX9BufferChunk* pkBig = kList.Allocate(5000, false);
    EXPECT_EQ(pkBig->m_pkBlock, pkRoomy->m_pkBlock);
    EXPECT_EQ(kList.GetBlockCount(), 4u);
    // pkRoomy and pkTight are released before the chunks that follow them in the same blocks, so a
    // block must outlast its first chunk.
    for (NiDX9BufferChunk* p : {pkRoomy, pkTight, pkEdge, pkFull, pkFits, pkBig})
        kList.Release(p);
    EXPECT_EQ(kList.GetBlockCount(), 0u);
}

TEST(NiDX9BufferBlockList, AFailedBlockCreationGivesNull)
{
    VertexTestHost kHost;
    NiDX9BufferBlockList kList(&kHost.Device(), GpuFVF::XYZ, GpuFVF::XYZ, NiDX9BufferBlockList::FLAG_SOFTWARE_VP);
    // The software flag adds 0x10 to the write-only bit 0x8. Unlike the dynamic buffer's usage,
    // there is no 0x200 here.
    EXPECT_EQ(kList.GetUsage(), 0x18u);
    kHost.Log().FailCall("CreateVertexBuffer", GpuErr::OUTOFVIDEOMEMORY);
    EXPECT_EQ(kList.Allocate(100, false), nullptr);
    // No empty block may stay behind after the failure, or a later search of the list would meet a
    // block without a buffer.
    EXPECT_EQ(kList.GetBlockCount(), 0u);
}

TEST(NiDX9SharedBufferGroup, ChunksOfAFormatShareBlocksAndMultiStreamRecordsStartAtZero)
{
    VertexTestHost kHost;
    NiDX9BufferGroup* pkGroup = kHost.Group(NiD3DBufferGroupManager::GROUP_SHARED);
    NiDX9GeometryBufferData* pkA = StreamRecord(*pkGroup, GpuFVF::XYZ, 12, 10);
    NiDX9GeometryBufferData* pkB = StreamRecord(*pkGroup, GpuFVF::XYZ, 12, 5);
    // Without an FVF the key is 0x80000000 combined with the stride, here 0x80000010 for both
    // streams.
    NiDX9GeometryBufferData* pkTwo = StreamRecord(*pkGroup, 0, 16, 4, 2);
    ASSERT_TRUE(pkA->AllocateStreamChunk(0));
    ASSERT_TRUE(pkB->AllocateStreamChunk(0));
    ASSERT_TRUE(pkTwo->AllocateStreamChunk(0));
    ASSERT_TRUE(pkTwo->AllocateStreamChunk(1));
    EXPECT_EQ(pkB->m_ppkChunks[0]->m_pkBuffer, pkA->m_ppkChunks[0]->m_pkBuffer);
    // The ten vertices of pkA take 10 * 12 = 120 bytes, so pkB starts there and its base vertex
    // index is 120 / 12 = 10.
    EXPECT_EQ(pkB->m_ppkChunks[0]->m_uiOffset, 120u);
    EXPECT_EQ(pkB->m_uiBaseVertexIndex, 10u);
    // A draw has one base vertex index for its streams, so the chunks of a two-stream record both
    // start at offset 0, which needs two blocks although the key is the same.
    EXPECT_EQ(pkTwo->m_ppkChunks[0]->m_uiOffset, 0u);
    EXPECT_EQ(pkTwo->m_ppkChunks[1]->m_uiOffset, 0u);
    EXPECT_NE(pkTwo->m_ppkChunks[0]->m_pkBlock, pkTwo->m_ppkChunks[1]->m_pkBlock);
    auto* pkShared = static_cast<NiDX9SharedBufferGroup*>(pkGroup);
    EXPECT_NE(pkShared->GetBlockList(GpuFVF::XYZ), nullptr);
    EXPECT_NE(pkShared->GetBlockList(0x80000010), nullptr);
    EXPECT_EQ(pkGroup->GetRefCount(), 3u);
    for (NiDX9GeometryBufferData* p : {pkA, pkB, pkTwo})
        pkGroup->DetachRecord(p);
    EXPECT_EQ(pkGroup->GetRefCount(), 0u);
    // Detaching straight from the group empties the block list but leaves the list itself in
    // place, so it can still be looked up.
    EXPECT_EQ(pkShared->GetBlockList(GpuFVF::XYZ)->GetBlockCount(), 0u);
}

TEST(NiDX9SharedBufferGroup, SoftwareRecordsGetTheirOwnKeyAndUsage)
{
    VertexTestHost kHost;
    auto* pkGroup = static_cast<NiDX9SharedBufferGroup*>(kHost.Group(NiD3DBufferGroupManager::GROUP_SHARED));
    NiDX9GeometryBufferData* pkRecord = StreamRecord(*pkGroup, GpuFVF::XYZ, 12, 3);
    // The flag must be set before the allocation because it enters the key as 0x40000000. That
    // keeps software-processed vertices out of blocks created without the matching usage.
    pkRecord->m_bSoftwareVP = true;
    ASSERT_TRUE(pkRecord->AllocateStreamChunk(0));
    NiDX9BufferBlockList* pkList = pkGroup->GetBlockList(GpuFVF::XYZ | 0x40000000);
    ASSERT_NE(pkList, nullptr);
    EXPECT_EQ(pkList->GetUsage(), 0x18u);
    pkGroup->DetachRecord(pkRecord);
}

TEST(NiDX9DynamicBufferGroup, SingleStreamRecordsAppendAndMultiStreamRecordsRoundRobin)
{
    VertexTestHost kHost;
    NiDX9BufferGroup* pkGroup = kHost.Group(NiD3DBufferGroupManager::GROUP_DYNAMIC);
    EXPECT_TRUE(pkGroup->IsDynamic());
    NiDX9GeometryBufferData* pkA = StreamRecord(*pkGroup, GpuFVF::XYZ, 12, 10);
    NiDX9GeometryBufferData* pkB = StreamRecord(*pkGroup, GpuFVF::XYZ, 12, 10);
    ASSERT_TRUE(pkA->AllocateStreamChunk(0));
    EXPECT_EQ(pkA->m_ppkChunks[0]->m_uiOffset, 0u);
    // The first range of a buffer discards the old contents; the next one appends behind it and
    // promises not to touch what the device may still be reading.
    EXPECT_EQ(pkA->m_ppkChunks[0]->m_uiLockFlags, uint32_t(GpuLock::DISCARD));
    ASSERT_TRUE(pkB->AllocateStreamChunk(0));
    EXPECT_EQ(pkB->m_ppkChunks[0]->m_uiOffset, 120u);
    EXPECT_EQ(pkB->m_ppkChunks[0]->m_uiLockFlags, uint32_t(GpuLock::NOOVERWRITE));
    EXPECT_EQ(pkB->m_uiBaseVertexIndex, 10u);

    NiDX9GeometryBufferData* pkTwo = StreamRecord(*pkGroup, 0, 16, 4, 2);
    // Each stream of this record takes a separate buffer from the start with DISCARD instead of
    // appending, so the base vertex index can stay 0.
    ASSERT_TRUE(pkTwo->AllocateStreamChunk(0));
    ASSERT_TRUE(pkTwo->AllocateStreamChunk(1));
    EXPECT_NE(pkTwo->m_ppkChunks[0]->m_pkBuffer, pkTwo->m_ppkChunks[1]->m_pkBuffer);
    EXPECT_EQ(pkTwo->m_ppkChunks[1]->m_uiLockFlags, uint32_t(GpuLock::DISCARD));
    EXPECT_EQ(pkTwo->m_uiBaseVertexIndex, 0u);
    GpuBuffer* pkFirst = pkTwo->m_ppkChunks[0]->m_pkBuffer;
    ASSERT_TRUE(pkTwo->AllocateStreamChunk(0));   // the cursor wrapped
    EXPECT_EQ(pkTwo->m_ppkChunks[0]->m_pkBuffer, pkFirst);
    for (NiDX9GeometryBufferData* p : {pkA, pkB, pkTwo})
        pkGroup->DetachRecord(p);
}

TEST(NiDX9ObjectBufferGroup, EachStreamGetsAManagedBufferAndAFailureLeavesTheStreamsNotReady)
{
    VertexTestHost kHost;
    NiDX9BufferGroup* pkGroup = kHost.Group(NiD3DBufferGroupManager::GROUP_OBJECT);
    NiDX9GeometryBufferData* pkRecord = StreamRecord(*pkGroup, GpuFVF::XYZ | GpuFVF::NORMAL, 24, 7);
    ASSERT_TRUE(pkRecord->AllocateStreamChunk(0));
    GpuBufferDesc kDesc;
    pkRecord->m_ppkChunks[0]->m_pkBuffer->GetDesc(&kDesc);
    // Seven vertices of 24 bytes give 168, so the buffer holds this one stream with no spare room.
    EXPECT_EQ(kDesc.Size, 168u);
    EXPECT_EQ(kDesc.FVF, uint32_t(GpuFVF::XYZ | GpuFVF::NORMAL));
    EXPECT_EQ(kDesc.Pool, uint32_t(GpuPool::MANAGED));
    EXPECT_TRUE(pkRecord->AreStreamsReady());

    kHost.Log().FailCall("CreateVertexBuffer", GpuErr::OUTOFVIDEOMEMORY);
    // The result is true even though the creation failed: the record gets a chunk whose buffer is
    // null, and AreStreamsReady is what reports it. Check that before drawing.
    EXPECT_TRUE(pkRecord->AllocateStreamChunk(0));
    EXPECT_EQ(pkRecord->m_ppkChunks[0]->m_pkBuffer, nullptr);
    EXPECT_FALSE(pkRecord->AreStreamsReady());
    pkGroup->DetachRecord(pkRecord);
}

TEST(NiDX9GeometryBufferData, StreamsResizeKeepingTheirEntriesAndReportReadiness)
{
    VertexTestHost kHost;
    NiDX9BufferGroup* pkGroup = kHost.Group(NiD3DBufferGroupManager::GROUP_OBJECT);
    NiDX9GeometryBufferData* pkRecord = StreamRecord(*pkGroup, 0, 12, 9);
    EXPECT_FALSE(pkRecord->AreStreamsReady());   // no chunk yet
    ASSERT_TRUE(pkRecord->AllocateStreamChunk(0));
    // Growing keeps the stride and chunk of stream 0. New streams get stride 0, mark 1 and the
    // record's vertex count, and a stream with stride 0 does not count against readiness.
    pkRecord->ResizeStreams(3);
    EXPECT_EQ(pkRecord->m_puiStrides[0], 12u);
    EXPECT_EQ(pkRecord->m_puiStrides[2], 0u);
    EXPECT_EQ(pkRecord->GetStreamMark(2), 1u);
    EXPECT_EQ(pkRecord->GetStreamVertexCount(2), 9u);
    EXPECT_TRUE(pkRecord->AreStreamsReady());
    pkRecord->m_puiStrides[1] = 8;   // a stream with a stride and no chunk
    EXPECT_FALSE(pkRecord->AreStreamsReady());
    // The pair gives stream 1 a vertex count of its own, 4 in place of the record's 9, so its
    // range is 4 * 8 = 32 bytes.
    pkRecord->SetStreamPair(1, 1, 4);
    EXPECT_EQ(pkRecord->GetStreamRangeSize(1), 32u);
    EXPECT_EQ(pkRecord->GetFormatKey(1), 0x80000008u);
    // Shrinking drops stream 1, the one that had a stride but no chunk, so the record is ready
    // again.
    pkRecord->ResizeStreams(1);
    EXPECT_EQ(pkRecord->GetStreamCount(), 1u);
    EXPECT_TRUE(pkRecord->AreStreamsReady());
    pkGroup->DetachRecord(pkRecord);
}

// Googletest builds the fixture anew for each test, so every test gets a new host and the group
// counts below start at zero.
class NiD3DBufferGroupManagerTest : public ::testing::Test
{
protected:
    VertexTestHost m_kHost;
};

TEST_F(NiD3DBufferGroupManagerTest, GroupsAreMadeByKindAndListedOnce)
{
    NiD3DBufferGroupManager& kManager = m_kHost.Manager();
    EXPECT_EQ(RendererGroupManager::GetManager(), &kManager);
    // Kinds 1 and 2 give back the same group on a second call, kind 0 makes a new one each time,
    // and the unknown kind 3 gives null.
    void* pvObject = kManager.CreateGroup(1, 0);
    EXPECT_EQ(kManager.CreateGroup(1, 0), pvObject);
    void* pvShared = kManager.CreateGroup(0, 0);
    EXPECT_NE(kManager.CreateGroup(0, 0), pvShared);
    void* pvDynamic = kManager.CreateGroup(2, 0);
    EXPECT_EQ(kManager.CreateGroup(2, 0), pvDynamic);
    EXPECT_EQ(kManager.CreateGroup(3, 0), nullptr);
    // One object group, two shared groups and one dynamic group; the repeated requests for kinds 1
    // and 2 add nothing.
    EXPECT_EQ(kManager.GetGroupCount(), 4u);
    EXPECT_EQ(static_cast<NiDX9BufferGroup*>(pvShared)->GetDevice(), &m_kHost.Device());
    EXPECT_TRUE(kManager.DestroyGroup(pvShared));
    EXPECT_EQ(kManager.GetGroupCount(), 3u);
    EXPECT_FALSE(kManager.DestroyGroup(nullptr));
    EXPECT_TRUE(kManager.DestroyGroup(pvObject));
    EXPECT_EQ(NiDX9ObjectBufferGroup::GetInstance(), nullptr);
}

TEST_F(NiD3DBufferGroupManagerTest, AttachingTwiceChangesNothingAndDetachingTheLastReleasesTheBuffers)
{
    NiD3DBufferGroupManager& kManager = m_kHost.Manager();
    void* pvGroup = kManager.CreateGroup(0, 0x00000000);
    NiGeometryDataPtr spData = MakeTestData(4, true, false, 2);
    ASSERT_TRUE(kManager.AddGeometry(pvGroup, spData));
    auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(spData->GetRendererData());
    ASSERT_NE(pkRecord, nullptr);
    // Data that already has a record is refused, and the record and the group's reference count
    // stay as they were.
    EXPECT_FALSE(kManager.AddGeometry(pvGroup, spData));
    EXPECT_EQ(spData->GetRendererData(), pkRecord);
    EXPECT_EQ(static_cast<NiDX9BufferGroup*>(pvGroup)->GetRefCount(), 1u);
    // The shift binds tighter than the or, so this is the normals flag combined with 2 << 24 =
    // 0x02000000, where 2 is the last argument given to MakeTestData.
    EXPECT_EQ(pkRecord->m_uiID, NiDX9GeometryBufferData::ID_HAS_NORMALS | 2u << 24);
    EXPECT_EQ(pkRecord->m_uiKind, uint32_t(NiDX9GeometryBufferData::KIND_TRIANGLES));
    EXPECT_FALSE(kManager.IsGroupEmpty(pvGroup));
    // A group that still has records is not destroyed; the call returns false and the group stays
    // usable.
    EXPECT_FALSE(kManager.DestroyGroup(pvGroup));

    pkRecord->m_uiFVF = GpuFVF::XYZ;
    pkRecord->m_uiVertexCount = 4;
    pkRecord->ResizeStreams(1);
    pkRecord->m_puiStrides[0] = 12;
    ASSERT_TRUE(pkRecord->AllocateStreamChunk(0));
    auto* pkShared = static_cast<NiDX9SharedBufferGroup*>(pvGroup);
    ASSERT_NE(pkShared->GetBlockList(GpuFVF::XYZ), nullptr);
    // Removing the last geometry through the manager also drops the block lists, unlike a direct
    // DetachRecord on the group.
    EXPECT_TRUE(kManager.RemoveGeometry(spData));
    EXPECT_EQ(spData->GetRendererData(), nullptr);
    EXPECT_FALSE(kManager.RemoveGeometry(spData));
    EXPECT_EQ(pkShared->GetBlockList(GpuFVF::XYZ), nullptr);   // released, group still listed
    EXPECT_EQ(kManager.GetGroupCount(), 1u);
    EXPECT_TRUE(kManager.DestroyGroup(pvGroup));
}

TEST_F(NiD3DBufferGroupManagerTest, StripDataGetStripRecordsAndTheDynamicGroupMarksDataVolatile)
{
    NiD3DBufferGroupManager& kManager = m_kHost.Manager();
    // The second argument is carried into the ID of the records attached to the group, as the
    // check on pkStrips shows.
    void* pvDynamic = kManager.CreateGroup(2, 0x00400000);
    NiGeometryDataPtr spShape = MakeTestData(3, false, false, 0);
    // Two bytes hold the single strip length and six bytes the three indices. Both arrays are
    // handed to the strips data, and nothing here frees them.
    uint16_t* pusLengths = static_cast<uint16_t*>(NiContainerAlloc(2));
    pusLengths[0] = 3;
    uint16_t* pusStrip = static_cast<uint16_t*>(NiContainerAlloc(6));
    pusStrip[0] = 0, pusStrip[1] = 1, pusStrip[2] = 2;
    NiGeometryDataPtr spStrips = new NiTriStripsData(3, TestEngineArray(std::vector<Point3>(3)), nullptr, nullptr,
                                                     nullptr, 0, 0, 1, 1, pusLengths, pusStrip);
    ASSERT_TRUE(kManager.AddGeometry(pvDynamic, spShape));
    ASSERT_TRUE(kManager.AddGeometry(pvDynamic, spStrips));
    auto* pkStrips = static_cast<NiDX9GeometryBufferData*>(spStrips->GetRendererData());
    EXPECT_EQ(pkStrips->m_uiKind, uint32_t(NiDX9GeometryBufferData::KIND_STRIPS));
    EXPECT_EQ(pkStrips->m_uiID, 0x00400000u);
    // The contents of a dynamic buffer are lost on a discard, so attaching marks the data mutable
    // and sets the twelve low dirty bits to have it written again.
    EXPECT_EQ(spShape->GetConsistency(), uint16_t(NiGeometryData::CONSISTENCY_MUTABLE));
    EXPECT_EQ(spShape->GetDirtyFlags() & 0x0FFF, 0x0FFF);
    EXPECT_TRUE(kManager.RemoveGeometry(spShape));
    EXPECT_TRUE(kManager.RemoveGeometry(spStrips));
    EXPECT_TRUE(kManager.IsGroupEmpty(pvDynamic));
}
}
