/*
 * Checks a render state set that keeps its states in two lists, plain and saved, and the object
 * pool template that hands out reusable objects. The set tests fill a set, then either read its
 * lists head first or apply it to the fixture's device state and compare the logged device calls.
 * A state sits in one list at a time, and the last call that set it decides which. The pool tests
 * take and return objects and compare the free and block counts, since an object returned twice
 * must be listed once.
 */
#include "engine/renderer/NiD3DRenderStateSet.h"

#include <gtest/gtest.h>

#include "engine/renderer/NiD3DObjectPool.h"
#include "tests/renderer/ShaderFrameworkFixture.h"

namespace
{
using Set = NiD3DRenderStateSet;

// Follows the links from the given head, so an expected vector lists the most recently added state
// first. A null head gives an empty vector.
std::vector<uint32_t> States(const Set::Node* pkNode)
{
    std::vector<uint32_t> kStates;
    for (; pkNode; pkNode = pkNode->m_pkNext)
        kStates.push_back(pkNode->m_uiState);
    return kStates;
}

class RenderStateSetTest : public ShaderFrameworkFixture
{
};

TEST_F(RenderStateSetTest, AStateMovesToTheListItsLastSetNames)
{
    Set* pkSet = Set::Create();
    ASSERT_TRUE(pkSet->IsPooled());
    pkSet->SetRenderState(GpuRS::ZENABLE, 0, false);
    pkSet->SetRenderState(GpuRS::ALPHABLENDENABLE, 1, false);
    pkSet->SetRenderState(GpuRS::CULLMODE, 1, true);
    EXPECT_EQ(States(pkSet->GetPlainHead()), (std::vector<uint32_t>{GpuRS::ALPHABLENDENABLE, GpuRS::ZENABLE}));
    EXPECT_EQ(pkSet->GetPlainCount(), 2u);

    // Plain to saved, at the saved list's head, with its new value.
    pkSet->SetRenderState(GpuRS::ZENABLE, 1, true);
    EXPECT_EQ(States(pkSet->GetPlainHead()), std::vector<uint32_t>{GpuRS::ALPHABLENDENABLE});
    EXPECT_EQ(States(pkSet->GetSavedHead()), (std::vector<uint32_t>{GpuRS::ZENABLE, GpuRS::CULLMODE}));
    EXPECT_EQ(pkSet->GetPlainCount(), 1u);
    EXPECT_EQ(pkSet->GetSavedCount(), 2u);
    uint32_t uiValue = 0;
    bool bSaved = false;
    ASSERT_TRUE(pkSet->GetRenderState(GpuRS::ZENABLE, uiValue, bSaved));
    EXPECT_EQ(uiValue, 1u);
    EXPECT_TRUE(bSaved);
    // Setting it again in the same list changes only the value.
    pkSet->SetRenderState(GpuRS::ZENABLE, 0, true);
    EXPECT_EQ(pkSet->GetSavedCount(), 2u);
    // Saved back to plain.
    pkSet->SetRenderState(GpuRS::CULLMODE, 3, false);
    EXPECT_EQ(States(pkSet->GetPlainHead()), (std::vector<uint32_t>{GpuRS::CULLMODE, GpuRS::ALPHABLENDENABLE}));
    EXPECT_EQ(States(pkSet->GetSavedHead()), std::vector<uint32_t>{GpuRS::ZENABLE});
    // FOGENABLE was never set, so the lookup must report false instead of inventing a value.
    EXPECT_FALSE(pkSet->GetRenderState(GpuRS::FOGENABLE, uiValue, bSaved));
    Set::Release(pkSet);
    Set::Release(nullptr);

    // Of three plain states the middle one moves first, then the first: both
    // lists stay whole and counted.
    pkSet = Set::Create();
    pkSet->SetRenderState(GpuRS::ZENABLE, 0, false);
    pkSet->SetRenderState(GpuRS::ALPHABLENDENABLE, 0, false);
    pkSet->SetRenderState(GpuRS::CULLMODE, 0, false);
    ASSERT_EQ(States(pkSet->GetPlainHead()),
              (std::vector<uint32_t>{GpuRS::CULLMODE, GpuRS::ALPHABLENDENABLE, GpuRS::ZENABLE}));
    // Removing the middle node has to join CULLMODE directly to ZENABLE. The removal of CULLMODE
    // further down has to move the list's head instead.
    pkSet->SetRenderState(GpuRS::ALPHABLENDENABLE, 1, true);
    EXPECT_EQ(States(pkSet->GetPlainHead()), (std::vector<uint32_t>{GpuRS::CULLMODE, GpuRS::ZENABLE}));
    pkSet->SetRenderState(GpuRS::CULLMODE, 1, true);
    EXPECT_EQ(States(pkSet->GetPlainHead()), std::vector<uint32_t>{GpuRS::ZENABLE});
    EXPECT_EQ(States(pkSet->GetSavedHead()), (std::vector<uint32_t>{GpuRS::CULLMODE, GpuRS::ALPHABLENDENABLE}));
    EXPECT_EQ(pkSet->GetPlainCount(), 1u);
    EXPECT_EQ(pkSet->GetSavedCount(), 2u);
    Set::Release(pkSet);
}

TEST_F(RenderStateSetTest, ApplySavesOnlySavedStatesAndRestorePutsBackOnlyThose)
{
    State().SetRenderState(GpuRS::ZENABLE, 1);
    State().SetRenderState(GpuRS::CULLMODE, 2);
    Set* pkSet = Set::Create();
    pkSet->SetRenderState(GpuRS::ZENABLE, 0, false);
    pkSet->SetRenderState(GpuRS::CULLMODE, 1, false);
    // Moved to the saved list: applied with saving, restored afterwards.
    pkSet->SetRenderState(GpuRS::CULLMODE, 1, true);
    // Drops the calls that prepared the device state, so the log below holds only what Apply
    // sends.
    Log().Clear();
    EXPECT_EQ(pkSet->Apply(State()), 0u);
    // The plain state goes out before the saved one: 7 is ZENABLE and 22 is CULLMODE.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetRenderState(7, 0)", "SetRenderState(22, 1)"}));
    EXPECT_EQ(State().GetSavedRenderState(GpuRS::CULLMODE), 2u);
    Log().Clear();
    EXPECT_EQ(pkSet->Restore(State()), 0u);
    EXPECT_EQ(Calls(), std::vector<std::string>{"SetRenderState(22, 2)"});
    // ZENABLE was 1 before Apply, but as a plain state it was not saved, so it keeps the set's 0.
    EXPECT_EQ(State().GetRenderState(GpuRS::ZENABLE), 0u);
    Set::Release(pkSet);
}

TEST(NiD3DObjectPool, BlocksDoubleAndAnObjectReturnedTwiceIsListedOnce)
{
    struct Item : CQHeapObject
    {
        int m_i = 0;
    };
    NiD3DObjectPool<Item> kPool(8);
    std::vector<Item*> kTaken;
    for (int i = 0; i < 9; i++)
        kTaken.push_back(kPool.Take());
    // The first block holds 8 objects, so the ninth take adds a block of 16. That makes 24
    // objects, of which 15 are free, and the next block would hold 32.
    EXPECT_EQ(kPool.GetBlockCount(), 2u);
    EXPECT_EQ(kPool.GetNextBlockSize(), 32u);
    EXPECT_EQ(kPool.GetFreeCount(), 15u);
    kPool.Put(kTaken[0]);
    kPool.Put(kTaken[0]);
    EXPECT_EQ(kPool.GetFreeCount(), 16u);
    // Taking the first free moves the last into its place.
    Item* pkFirst = kPool.Take();
    EXPECT_NE(pkFirst, nullptr);
    uint32_t uiObjects = 0;
    // The walk visits taken and free objects alike, hence 8 + 16 = 24.
    kPool.ForEachObject([&](Item&) { uiObjects++; });
    EXPECT_EQ(uiObjects, 24u);
}
// Objects that carry their free flag are checked by the flag, not by a search.
TEST(NiD3DObjectPool, AFlaggedObjectIsListedOnceAndCountsAgainAfterItIsTaken)
{
    // NiD3DPoolEntry supplies m_bPoolFree; the Item of the test above has no such flag.
    struct Item : CQHeapObject, NiD3DPoolEntry
    {
        int m_i = 0;
    };
    NiD3DObjectPool<Item> kPool(2);
    Item* pkA = kPool.Take();
    Item* pkB = kPool.Take();
    EXPECT_FALSE(pkA->m_bPoolFree);
    EXPECT_EQ(kPool.GetFreeCount(), 0u);
    kPool.Put(pkA);
    kPool.Put(pkA);
    EXPECT_TRUE(pkA->m_bPoolFree);
    EXPECT_EQ(kPool.GetFreeCount(), 1u);
    // pkA is the only free object, so it comes back. Taking it must clear its flag, or the later
    // Put of pkA would be ignored.
    EXPECT_EQ(kPool.Take(), pkA);
    kPool.Put(pkB);
    kPool.Put(pkA);
    // pkB is already flagged free, so the free list stays pkB, pkA.
    kPool.Put(pkB);
    EXPECT_EQ(kPool.GetFreeCount(), 2u);
    // The first free is handed out and the last takes its place.
    EXPECT_EQ(kPool.Take(), pkB);
    EXPECT_EQ(kPool.Take(), pkA);
    EXPECT_EQ(kPool.GetBlockCount(), 1u);
}
}
