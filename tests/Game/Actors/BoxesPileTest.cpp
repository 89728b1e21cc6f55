// The boxes pile: a box that ends lets the boxes above it drop by one box
// height, the pile ends all its boxes, hands a faction change on and is
// never targeted; the default crate pile fills itself from its definition.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Game/Missions/BoxesPile.h"
#include "Src/Game/Missions/BoxesPileItem.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Actors/ActorFixture.h"

// A box that notes, as it goes, whether it still had a pile.
class PileProbeBox : public BoxesPileItem
{
    QCLASS_DECLARE(PileProbeBox)

public:
    // Runs before the base class's destructor, so GetPile() still gives the link as it stood when
    // the box was destroyed. An entry of false means that the pile had let go of the box by then.
    ~PileProbeBox() override { s_vecHadPile.push_back(GetPile() != nullptr); }
    static std::vector<bool> s_vecHadPile;
};

// Static, because the boxes are gone by the time a test looks. It holds one entry per destroyed
// box, in the order of their ends.
std::vector<bool> PileProbeBox::s_vecHadPile;
// Registered by name so that the definition "PileProbeBox TestBox" in the test's data file can
// create this class.
QCLASS_REGISTER(PileProbeBox, BoxesPileItem)

namespace
{
struct TColumnCase
{
    const char* m_pszName;
    int m_iEnded;                    // 0-based from the bottom
    std::vector<int> m_vecLeft;      // the boxes left, bottom up
    std::vector<double> m_vecZ;      // their heights afterwards
};

// m_vecLeft and m_vecZ go together by index. When the bottom box ends, box 1 drops from 1 to 0 and
// box 2 from 2 to 1; when the middle one ends, only box 2 drops; when the top one ends, nothing
// moves.
const TColumnCase kColumnCases[] = {
    {"BottomBoxEnds", 0, {1, 2}, {0, 1}},
    {"MiddleBoxEnds", 1, {0, 2}, {0, 1}},
    {"TopBoxEnds", 2, {0, 1}, {0, 1}},
};
}  // namespace

class BoxesPileTest : public ActorFixture
{
protected:
    // The crate's definition and model are copied from the repository's data, so the crate test
    // checks the real ones, while TestPile and TestBox are written on the spot. db/etc has to be
    // made first, since copy_file creates no directories.
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/db/etc");
        std::filesystem::copy_file(strRepository + "db/etc/misc_objects.dt", strData + "/db/etc/misc_objects.dt");
        std::filesystem::copy_file(strRepository + "models/test/crate.nif", strData + "/models/test/crate.nif");
        std::ofstream(strData + "/db/test/boxes_test.dt")
            << "CBoxesPile TestPile {\n model = \"data/models/test/walker.nif\"\n}\n"
               "PileProbeBox TestBox {\n model = \"data/models/test/walker.nif\"\n hull = 10\n}\n";
    }
    void SetUp() override
    {
        ActorFixture::SetUp();
        // The record is static and outlives a test, so entries from an earlier test in the same
        // process would otherwise be counted.
        PileProbeBox::s_vecHadPile.clear();
    }
    void TearDown() override
    {
        // Reset before the base teardown, so that it starts with the map in its ordinary state
        // whatever the test left set.
        m_pMap->SetTearingDown(false);
        ActorFixture::TearDown();
    }
    // The pile at the origin with one column of three boxes at heights 0, 1
    // and 2, box height 1; the boxes are the pile's.
    CBoxesPile* ColumnPile(int iFaction = 0)
    {
        CBoxesPile* pPile = CBoxesPile::DynamicCast(Make("TestPile", 500, 500, iFaction));
        EXPECT_NE(pPile, nullptr);
        if (!pPile)
            return nullptr;
        // One cell, with boxes of size 1 in each direction. The grid has to be set before AddItem
        // can put boxes in cell (0, 0); a TestPile without one has no column there.
        pPile->SetGrid(1, 1, Vec3{Fx(1), Fx(1), Fx(1)});
        // Forgets the boxes of an earlier pile without ending them. A test that makes two piles is
        // therefore done with the first one's boxes by then.
        m_Boxes.clear();
        for (int k = 0; k < 3; ++k) {
            CMapObject* pMade = CMapObject::Create(K("TestBox"), Vec3{Fx(500), Fx(500), Fx(0)}, iFaction, nullptr,
                                                   "", nullptr, 0);
            BoxesPileItem* pBox = BoxesPileItem::DynamicCast(pMade);
            EXPECT_NE(pBox, nullptr);
            if (!pBox)
                return pPile;
            // Each box is created at height 0 and then lifted to its place k, before it joins the
            // pile.
            pBox->SetPos(Vec3{Fx(500), Fx(500), Fx(k)});
            EXPECT_TRUE(pPile->AddItem(pBox, 0, 0));
            m_Boxes.push_back(pBox);
        }
        return pPile;
    }
    // Gives the column from the bottom up as creation numbers, so {1, 2} means that the first box
    // is gone. The column has to exist, as it is dereferenced unchecked. Slots set to null in
    // m_Boxes match nothing.
    std::vector<int> ColumnIndices(CBoxesPile& kPile)
    {
        std::vector<int> vec;
        for (BoxesPileItem* p : *kPile.GetColumn(0, 0))
            for (size_t i = 0; i < m_Boxes.size(); ++i)
                if (m_Boxes[i] == p)
                    vec.push_back(static_cast<int>(i));
        return vec;
    }
    static int DumpedInt(CGameObject& kObject, const char* pszKey)
    {
        CQVarList* pList = new CQVarList;
        CQVarObjectPtr spList(pList);
        kObject.DumpChecksum(*pList, false);
        // The default of -1 tells a missing entry from a count of 0, so a test that expects 0 also
        // shows that the key was written.
        return pList->GetIntDefault(K(pszKey), -1);
    }

    // Index k is the box made at height k. The pointers do not own the boxes, so a test sets the
    // slot of a box it ended to null.
    std::vector<BoxesPileItem*> m_Boxes;
};

class BoxesPileColumnTest : public BoxesPileTest, public ::testing::WithParamInterface<TColumnCase>
{
};

TEST_P(BoxesPileColumnTest, TheBoxesAboveAnEndedOneDropByOneBox)
{
    const TColumnCase& k = GetParam();
    CBoxesPile* pPile = ColumnPile();
    ASSERT_NE(pPile, nullptr);
    ASSERT_EQ(m_Boxes.size(), 3u);
    // Kept beyond the box's end only to be compared with the lists of the others; it is never
    // dereferenced after DestroyMapObject.
    BoxesPileItem* pEnded = m_Boxes[static_cast<size_t>(k.m_iEnded)];
    DestroyMapObject(pEnded);
    m_Boxes[static_cast<size_t>(k.m_iEnded)] = nullptr;
    EXPECT_EQ(ColumnIndices(*pPile), k.m_vecLeft);
    for (size_t i = 0; i < k.m_vecLeft.size(); ++i)
        EXPECT_NEAR(FixpToDouble(m_Boxes[static_cast<size_t>(k.m_vecLeft[i])]->GetPosition().z), k.m_vecZ[i], 1e-6);
    EXPECT_EQ(pPile->GetItems().size(), 2u);
    // No box keeps the ended one above it.
    for (BoxesPileItem* p : pPile->GetItems())
        for (BoxesPileItem* pAbove : p->GetAbove())
            EXPECT_NE(pAbove, pEnded);
}

INSTANTIATE_TEST_SUITE_P(Column, BoxesPileColumnTest, ::testing::ValuesIn(kColumnCases),
                         [](const ::testing::TestParamInfo<TColumnCase>& info) {
                             // The case's name becomes the end of the test's name. GoogleTest
                             // accepts only letters, digits and underscores there, so the names in
                             // the table have no spaces.
                             return std::string(info.param.m_pszName);
                         });

TEST_F(BoxesPileTest, DuringTeardownAnEndedBoxLeavesTheColumnButNothingMoves)
{
    CBoxesPile* pPile = ColumnPile();
    ASSERT_NE(pPile, nullptr);
    // What ending the box does to the pile on a closing map (a closing map
    // ends its objects itself).
    m_pMap->SetTearingDown(true);
    // Called directly, so that only the pile's side is tested. The box leaves the list and loses
    // its pile, but the others stay at 1 and 2; without the flag they would drop to 0 and 1.
    pPile->RemoveItem(m_Boxes[0]);
    m_pMap->SetTearingDown(false);
    EXPECT_EQ(m_Boxes[0]->GetPile(), nullptr);
    // The box is out of the pile by now, so ending it with the flag off again does not make the
    // others drop.
    DestroyMapObject(m_Boxes[0]);
    m_Boxes[0] = nullptr;
    EXPECT_EQ(ColumnIndices(*pPile), (std::vector<int>{1, 2}));
    EXPECT_NEAR(FixpToDouble(m_Boxes[1]->GetPosition().z), 1, 1e-6);
    EXPECT_NEAR(FixpToDouble(m_Boxes[2]->GetPosition().z), 2, 1e-6);
}

TEST_F(BoxesPileTest, EndingThePileEndsEveryBoxAfterLettingItGo)
{
    CBoxesPile* pPile = ColumnPile();
    ASSERT_NE(pPile, nullptr);
    // The handle is taken while the box lives. Afterwards the pointer is of no use, but looking up
    // the handle can still show that the object is gone.
    const uint32_t hTop = m_Boxes[2]->GetHandle();
    End(pPile);
    // Three entries show that each box was destroyed, and false in each that its link to the pile
    // was cut first. A box still linked would call back into the pile's list while the pile is
    // ending its boxes.
    EXPECT_EQ(PileProbeBox::s_vecHadPile, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(FindObjectByID(hTop), nullptr);
}

TEST_F(BoxesPileTest, EndingThePileEndsABoxThatStaysInItsList)
{
    CBoxesPile* pPile = ColumnPile();
    ASSERT_NE(pPile, nullptr);
    // A box that no longer knows its pile leaves the pile's list untouched
    // as it ends.
    m_Boxes[1]->SetPile(nullptr);
    const uint32_t hMiddle = m_Boxes[1]->GetHandle();
    const uint32_t hTop = m_Boxes[2]->GetHandle();
    End(pPile);
    // The pile must not wait for its list to shrink: the middle box stays in it after its end, and
    // the top one still has to be reached.
    EXPECT_EQ(PileProbeBox::s_vecHadPile, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(FindObjectByID(hMiddle), nullptr);
    EXPECT_EQ(FindObjectByID(hTop), nullptr);
}

TEST_F(BoxesPileTest, AFactionChangeReachesTheBoxesOnlyFromAPileWithAFaction)
{
    CBoxesPile* pNeutral = ColumnPile(0);
    ASSERT_NE(pNeutral, nullptr);
    // What counts is the pile's faction before the change. From 0 to 2 the boxes keep 0, while the
    // owned pile below hands 3 on to its boxes because it had 1.
    EXPECT_TRUE(pNeutral->SetFaction(2));
    EXPECT_EQ(pNeutral->GetFaction(), 2);
    for (BoxesPileItem* p : m_Boxes)
        EXPECT_EQ(p->GetFaction(), 0);

    // ColumnPile refills m_Boxes, so from here on the loops look at the owned pile's boxes.
    CBoxesPile* pOwned = ColumnPile(1);
    ASSERT_NE(pOwned, nullptr);
    EXPECT_TRUE(pOwned->SetFaction(1));
    for (BoxesPileItem* p : m_Boxes)
        EXPECT_EQ(p->GetFaction(), 1);
    EXPECT_TRUE(pOwned->SetFaction(3));
    for (BoxesPileItem* p : m_Boxes)
        EXPECT_EQ(p->GetFaction(), 3);
}

TEST_F(BoxesPileTest, NewPilesAndBoxesDumpNoEntriesAndAreNotTargetable)
{
    CBoxesPile* pPile = CBoxesPile::DynamicCast(Make("TestPile", 500, 500, 0));
    BoxesPileItem* pBox = BoxesPileItem::DynamicCast(Make("TestBox", 600, 500, 0));
    ASSERT_TRUE(pPile && pBox);
    EXPECT_EQ(DumpedInt(*pPile, "items"), 0);
    EXPECT_EQ(DumpedInt(*pBox, "above"), 0);
    EXPECT_FALSE(pPile->IsTargetable());
    EXPECT_FALSE(pBox->IsTargetable());
    // No grid was set on this pile, so asking for a cell gives null instead of an empty column.
    EXPECT_EQ(pPile->GetColumn(0, 0), nullptr);
    int iNoMouse = 0;
    EXPECT_TRUE(pBox->GetNoMouseTarget(iNoMouse));
    EXPECT_EQ(iNoMouse, 1);
    // A box out of no pile ends like any actor.
    End(pBox);
    EXPECT_TRUE(pPile->IsEmpty());
}

TEST_F(BoxesPileTest, TheCratePileStacksTwoColumnsOfThreeCrates)
{
    CBoxesPile* pPile = CBoxesPile::DynamicCast(Make("CratePile", 500, 500, 0));
    ASSERT_NE(pPile, nullptr);
    ASSERT_EQ(pPile->GetItems().size(), 6u);
    EXPECT_EQ(DumpedInt(*pPile, "items"), 6);
    for (int i = 0; i < 2; ++i) {
        CBoxesPile::TColumn* pColumn = pPile->GetColumn(i, 0);
        ASSERT_NE(pColumn, nullptr);
        ASSERT_EQ(pColumn->size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            // The crates are 60 high, so the heights are 0, 60 and 120.
            EXPECT_NEAR(FixpToDouble((*pColumn)[k]->GetPosition().z), 60.0 * static_cast<double>(k), 1e-3);
            EXPECT_EQ((*pColumn)[k]->GetPile(), pPile);
        }
        // Only the box resting directly on it counts as above, so the bottom one of three has 1,
        // not 2.
        EXPECT_EQ(DumpedInt(*(*pColumn)[0], "above"), 1);
    }
    EXPECT_EQ(pPile->GetColumn(2, 0), nullptr);
    const uint32_t hTop = (*pPile->GetColumn(1, 0))[2]->GetHandle();
    // Destroying the bottom crate drops the two above it by 60.
    DestroyMapObject((*pPile->GetColumn(1, 0))[0]);
    ASSERT_EQ(pPile->GetColumn(1, 0)->size(), 2u);
    EXPECT_NEAR(FixpToDouble((*pPile->GetColumn(1, 0))[1]->GetPosition().z), 60, 1e-3);
    // The former top crate was at index 2 and height 120. It is now at index 1 and height 60, and
    // the handle proves that it is the same crate.
    EXPECT_EQ((*pPile->GetColumn(1, 0))[1]->GetHandle(), hTop);
}
