#include "library/foundation/CQObjectIDTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "library/foundation/CQObject.h"

// The registry is process-wide: every test builds its tables in its own
// scope and leaves their slots empty again.

TEST(CQObjectIDTableTest, IdsCarryTheTableIndexAndResolveThroughTheRegistry)
{
    CQObject a, b, c;
    CQObjectIDTable table0(0, 1);
    CQObjectIDTable table1(1, 1);
    EXPECT_EQ(table1.Add(&a), (1u << 28) + 1);
    EXPECT_EQ(table1.Add(&b), (1u << 28) + 2);
    uint32_t uInTable0 = table0.Add(&c);
    EXPECT_EQ(uInTable0, 1u);

    EXPECT_EQ(FindObjectByID((1u << 28) + 1), &a);
    EXPECT_EQ(FindObjectByID((1u << 28) + 2), &b);
    EXPECT_EQ(FindObjectByID(uInTable0), &c);
    EXPECT_EQ(FindObjectByID((1u << 28) + 3), nullptr);
    // Same key, table whose slot is empty.
    EXPECT_EQ(FindObjectByID((5u << 28) + 1), nullptr);
    EXPECT_EQ(FindObjectByID((15u << 28) + 1), nullptr);

    EXPECT_TRUE(table1.Remove((1u << 28) + 1));
    EXPECT_FALSE(table1.Remove((1u << 28) + 1));
    EXPECT_EQ(FindObjectByID((1u << 28) + 1), nullptr);
    // Keys are not given out again after a removal.
    EXPECT_EQ(table1.Add(&a), (1u << 28) + 3);
}

TEST(CQObjectIDTableTest, AddWithIdKeepsStoredObjectsAndMovesTheNextKeyPastLoadedOnes)
{
    CQObject first, second, later;
    CQObjectIDTable table(2, 1);
    for (int i = 0; i < 9; ++i)
        table.Add(&later);
    ASSERT_EQ(table.GetNextKey(), 10u);

    EXPECT_TRUE(table.AddWithID((2u << 28) | 50, &first));
    EXPECT_EQ(table.GetNextKey(), 51u);
    EXPECT_FALSE(table.AddWithID((2u << 28) | 50, &second));
    EXPECT_EQ(FindObjectByID((2u << 28) | 50), &first);

    // A key below the next key does not move it back.
    EXPECT_TRUE(table.AddWithID((2u << 28) | 20, &second));
    EXPECT_EQ(table.GetNextKey(), 51u);
    EXPECT_FALSE(table.AddWithID((2u << 28) | 5, &second));
    EXPECT_EQ(table.Add(&later), (2u << 28) | 51);

    // A key equal to the next key moves it one on, so Add never reuses it.
    CQObject atNext;
    EXPECT_TRUE(table.AddWithID((2u << 28) | 52, &atNext));
    EXPECT_EQ(table.GetNextKey(), 53u);
    EXPECT_EQ(table.Add(&later), (2u << 28) | 53);
    EXPECT_EQ(FindObjectByID((2u << 28) | 52), &atNext);
}

TEST(CQObjectIDTableTest, ExhaustedKeysNeverSpillIntoTheTableBits)
{
    CQObject a, b;
    CQObjectIDTable table(3, 1);
    ASSERT_TRUE(table.AddWithID(OBJECTID_KEY_MASK, &a));
    // The next key would be 2^28, which names table 4.
    EXPECT_EQ(table.Add(&b), static_cast<uint32_t>(OBJECTID_NONE));
    EXPECT_EQ(FindObjectByID(4u << 28), nullptr);
    EXPECT_EQ(FindObjectByID((3u << 28) | OBJECTID_KEY_MASK), &a);
}

TEST(CQObjectIDTableTest, DestroyedTableLeavesItsSlotAndNewerTableOfTheIndex)
{
    CQObject a, b;
    auto pOld = std::make_unique<CQObjectIDTable>(6, 1);
    uint32_t uId = pOld->Add(&a);
    EXPECT_EQ(CQObjectIDTable::GetTable(6), pOld.get());
    pOld.reset();
    EXPECT_EQ(CQObjectIDTable::GetTable(6), nullptr);
    EXPECT_EQ(FindObjectByID(uId), nullptr);

    auto pFirst = std::make_unique<CQObjectIDTable>(7, 1);
    CQObjectIDTable second(7, 1);
    second.Add(&b);
    pFirst.reset();
    EXPECT_EQ(CQObjectIDTable::GetTable(7), &second);
    EXPECT_EQ(FindObjectByID((7u << 28) | 1), &b);

    // An index past the registry is not registered and gives no ids.
    CQObjectIDTable outside(16, 1);
    EXPECT_EQ(outside.Add(&a), static_cast<uint32_t>(OBJECTID_NONE));
    EXPECT_EQ(CQObjectIDTable::GetTable(16), nullptr);
}

TEST(CQHandleTableTest, InitAndGetFollowIndexAndGeneration)
{
    CQHandleTable table;
    ASSERT_TRUE(table.Init(4));
    EXPECT_EQ(table.GetFreeCount(), 4u);
    int aiObjects[4] = {};
    uint32_t uHandle = table.Acquire(&aiObjects[0]);
    ASSERT_NE(uHandle, static_cast<uint32_t>(HANDLE_NONE));
    uint32_t uIndex = uHandle >> 16;
    ASSERT_LT(uIndex, 4u);
    EXPECT_EQ(table.Get(uHandle), &aiObjects[0]);

    EXPECT_EQ(table.Get(CQHandleTable::MakeHandle(uIndex, 1)), nullptr);
    EXPECT_EQ(table.Get(CQHandleTable::MakeHandle(4, 0)), nullptr);
    EXPECT_EQ(table.Get(CQHandleTable::MakeHandle(0xFFFF, 0)), nullptr);
    EXPECT_EQ(table.Get(HANDLE_NONE), nullptr);

    // Every slot is given out once before the table runs dry.
    std::set<uint32_t> indices{uIndex};
    for (int i = 1; i < 4; ++i)
        indices.insert(table.Acquire(&aiObjects[i]) >> 16);
    EXPECT_EQ(indices, (std::set<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(table.Acquire(&aiObjects[0]), static_cast<uint32_t>(HANDLE_NONE));

    // Sizes whose last index would compose the no-handle value are refused.
    CQHandleTable big;
    EXPECT_FALSE(big.Init(0x10000));
    EXPECT_EQ(big.GetCapacity(), 0u);
    EXPECT_TRUE(big.Init(1000));
    EXPECT_EQ(big.GetFreeCount(), 1000u);
}

TEST(CQHandleTableTest, StaleHandleNeverResolvesAndCannotFreeTheSlotAgain)
{
    CQHandleTable table;
    ASSERT_TRUE(table.Init(1));
    int a = 0, b = 0;
    uint32_t uOld = table.Acquire(&a);
    ASSERT_TRUE(table.Release(uOld));
    EXPECT_EQ(table.Get(uOld), nullptr);
    EXPECT_FALSE(table.Release(uOld));
    EXPECT_EQ(table.GetFreeCount(), 1u);

    uint32_t uNew = table.Acquire(&b);
    EXPECT_EQ(uNew >> 16, uOld >> 16);
    EXPECT_NE(uNew, uOld);
    EXPECT_EQ(table.Get(uNew), &b);
    EXPECT_EQ(table.Get(uOld), nullptr);
    // The stale copy must not free the slot that now belongs to b.
    EXPECT_FALSE(table.Release(uOld));
    EXPECT_EQ(table.Get(uNew), &b);

    // A handle never given out (generation 0 of a free slot) frees nothing.
    CQHandleTable fresh;
    ASSERT_TRUE(fresh.Init(2));
    EXPECT_FALSE(fresh.Release(CQHandleTable::MakeHandle(0, 0)));
    EXPECT_EQ(fresh.GetFreeCount(), 2u);
}
