/*
 * Checks how the atlas divides its 1024 by 1024 area through a binary tree of nodes. Insert cuts a
 * free leaf until a piece has the size asked for, and hands that leaf back as the cell. Release
 * counts users down and, at the last one, frees the cell and merges free neighbours, while Drop
 * only lowers the count. The tests read the tree from GetRoot to see the cuts, and each starts
 * with a new atlas.
 */
#include "library/shell/draw/CQTextureAtlas.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/scene/NiSceneLoaders.h"

namespace
{
using Bounds = std::array<int32_t, 4>;

// The bounds are inclusive on both ends, so a cell 64 wide at the origin runs from 0 to 63.
Bounds Of(const CQAtlasNode* pkNode)
{
    return {pkNode->m_iLeft, pkNode->m_iTop, pkNode->m_iRight, pkNode->m_iBottom};
}

// A node that is not a leaf is taken to have both children, since neither pointer is tested before
// the descent.
uint32_t LeafCount(const CQAtlasNode* pkNode)
{
    return pkNode->IsLeaf() ? 1 : LeafCount(pkNode->m_pFirst) + LeafCount(pkNode->m_pSecond);
}

class CQTextureAtlasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Noted before the startup call, so that TearDown shuts the engine down only if this
        // fixture was the one to start it.
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        m_pAtlas = new CQTextureAtlas;
    }
    void TearDown() override
    {
        // The atlas goes while the engine is still up.
        delete m_pAtlas;
        if (m_bStartedHere)
            NiMainShutdown();
    }
    bool m_bStartedHere = false;
    CQTextureAtlas* m_pAtlas = nullptr;
};

TEST_F(CQTextureAtlasTest, TheFirstSquareCutsTheRootAcrossThenItsStrip)
{
    CQAtlasNode* pkCell = m_pAtlas->Insert(nullptr, 64, 64);
    ASSERT_NE(pkCell, nullptr);
    const CQAtlasNode* pkRoot = m_pAtlas->GetRoot();
    ASSERT_FALSE(pkRoot->IsLeaf());
    // The cut across comes first and leaves a strip 64 high over the full width; the second cut
    // takes the cell off the strip's left end.
    EXPECT_EQ(Of(pkRoot->m_pFirst), (Bounds{0, 0, 1023, 63}));
    EXPECT_EQ(Of(pkRoot->m_pSecond), (Bounds{0, 64, 1023, 1023}));
    EXPECT_EQ(Of(pkRoot->m_pFirst->m_pFirst), (Bounds{0, 0, 63, 63}));
    EXPECT_EQ(Of(pkRoot->m_pFirst->m_pSecond), (Bounds{64, 0, 1023, 63}));
    EXPECT_EQ(pkCell, pkRoot->m_pFirst->m_pFirst);
    EXPECT_TRUE(pkCell->m_bText);
}

TEST_F(CQTextureAtlasTest, CellsPackAlongTheStripAndMergeBackWhenFreed)
{
    std::vector<CQAtlasNode*> kCells;
    for (int i = 0; i < 3; i++)
    {
        kCells.push_back(m_pAtlas->Insert(nullptr, 64, 32));
        ASSERT_NE(kCells.back(), nullptr);
        // The test stands in for one user of the cell, so a single Release brings the count to
        // zero and frees it.
        kCells.back()->m_uiRefCount = 1;
    }
    // A wider than high request cuts its strip lengthwise first.
    EXPECT_EQ(Of(kCells[0]), (Bounds{0, 0, 63, 31}));
    EXPECT_EQ(Of(kCells[1]), (Bounds{64, 0, 127, 31}));
    EXPECT_EQ(Of(kCells[2]), (Bounds{128, 0, 191, 31}));

    // Freed out of order: space merges only once neighbours are free.
    EXPECT_TRUE(m_pAtlas->Release(kCells[1]));
    // Cells 0 and 2 are still in use on either side of the freed one, so the root has to stay
    // divided.
    EXPECT_FALSE(m_pAtlas->GetRoot()->IsLeaf());
    EXPECT_TRUE(m_pAtlas->Release(kCells[0]));
    EXPECT_TRUE(m_pAtlas->Release(kCells[2]));
    EXPECT_TRUE(m_pAtlas->GetRoot()->IsLeaf());
    EXPECT_EQ(Of(m_pAtlas->GetRoot()), (Bounds{0, 0, 1023, 1023}));
}

TEST_F(CQTextureAtlasTest, ACellFreesOnlyWhenItsLastUserGoes)
{
    CQAtlasNode* pkCell = m_pAtlas->Insert(nullptr, 100, 20);
    pkCell->m_uiRefCount = 2;
    // Two users: the first Release leaves one and answers false.
    EXPECT_FALSE(m_pAtlas->Release(pkCell));
    EXPECT_TRUE(pkCell->IsOccupied());
    CQTextureAtlas::Drop(pkCell);
    EXPECT_EQ(pkCell->m_uiRefCount, 0u);
    // A dropped cell stays occupied until it is released or the atlas reset.
    EXPECT_TRUE(pkCell->IsOccupied());
    m_pAtlas->Reset();
    EXPECT_TRUE(m_pAtlas->GetRoot()->IsLeaf());
    EXPECT_FALSE(m_pAtlas->GetRoot()->IsOccupied());
}

TEST_F(CQTextureAtlasTest, RequestsThatDoNotFitFailWithoutChangingTheTree)
{
    // One more than the atlas is wide, then a width of zero; neither may leave a cut behind.
    EXPECT_EQ(m_pAtlas->Insert(nullptr, 1025, 10), nullptr);
    EXPECT_EQ(m_pAtlas->Insert(nullptr, 0, 10), nullptr);
    EXPECT_TRUE(m_pAtlas->GetRoot()->IsLeaf());
    // An exact fit needs no cut, so the root itself becomes the cell and nothing is left for even
    // a 1 by 1 request.
    CQAtlasNode* pkAll = m_pAtlas->Insert(nullptr, 1024, 1024);
    EXPECT_EQ(pkAll, m_pAtlas->GetRoot());
    EXPECT_EQ(m_pAtlas->Insert(nullptr, 1, 1), nullptr);
    EXPECT_EQ(LeafCount(m_pAtlas->GetRoot()), 1u);
}
}   // namespace
