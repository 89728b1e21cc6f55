// The placement tests: flatness under a place, the object filters and flags
// of IsPlaceFree and IsObjectPlaceFree, and the construction rules' answer.
#include "Src/Common/Collisions/PlacementTests.h"

#include <algorithm>

#include "tests/Common/World/PlacementFixture.h"

namespace
{
class PlacementTestsTest : public PlacementFixture
{
protected:
    void TearDown() override
    {
        IConstructionRules::SetCurrent(nullptr);
        PlacementFixture::TearDown();
    }
    bool Free(double x, double y, double r, uint32_t uFlags = 0, TPlaceFilter pfnFilter = nullptr,
              void* pData = nullptr)
    {
        return IsPlaceFree(*m_pMap, MoveV(x, y, 0), MoveX(r), uFlags, pfnFilter, pData);
    }
};

// Answers the object's entry of the table, 1 for the others.
struct TFilterAnswers
{
    std::vector<std::pair<const CMapObject*, int>> m_Answers;
    std::vector<const CMapObject*> m_Asked;
};
int AnswerFilter(int iQuery, CMapObject* pObject, void* pData)
{
    auto* p = static_cast<TFilterAnswers*>(pData);
    EXPECT_EQ(iQuery, 0);
    p->m_Asked.push_back(pObject);
    for (const auto& [pWho, iAnswer] : p->m_Answers)
        if (pWho == pObject)
            return iAnswer;
    return 1;
}

// The construction rules' fake: answers by the other object, and counts.
class FakeConstructionRules : public IConstructionRules
{
public:
    int CanBlock(CMapObject& kPlaced, CMapObject& kOther, void* pState) override
    {
        EXPECT_EQ(pState, &m_iState);
        m_Asked.push_back({&kPlaced, &kOther});
        for (const auto& [pWho, iAnswer] : m_Answers)
            if (pWho == &kOther)
                return iAnswer;
        return IConstructionRules::CanBlock(kPlaced, kOther, pState);
    }
    std::vector<std::pair<const CMapObject*, int>> m_Answers;
    std::vector<std::pair<const CMapObject*, const CMapObject*>> m_Asked;
    int m_iState = 0;
};
}  // namespace

TEST_F(PlacementTestsTest, FlatnessSpansTheVerticesUnderTheCircleGrownBy100)
{
    // (1000, 1000), radius 50: the square 850..1150 covers cells 4 and 5, so
    // vertices 4 and 5 in each direction; vertex 6 (at 1200) lies outside.
    EXPECT_TRUE(Free(1000, 1000, 50));
    SetHeight(6, 5, 500);
    SetHeight(5, 6, -500);
    EXPECT_TRUE(Free(1000, 1000, 50));
    SetHeight(5, 5, 100);
    EXPECT_TRUE(Free(1000, 1000, 50));
    TFixp xLowest, xHighest;
    GetTerrainHeightSpread(*m_pMap, MoveX(1000), MoveX(1000), MoveX(50), xLowest, xHighest);
    EXPECT_EQ(MoveD(xLowest), 0.0);
    EXPECT_EQ(MoveD(xHighest), 100.0);
    SetHeight(4, 4, -1);
    EXPECT_FALSE(Free(1000, 1000, 50));
    EXPECT_TRUE(Free(1000, 1000, 50, PLACE_NO_FLATNESS));

    // The heights2 layer counts where it is set above the ground.
    SetHeight(4, 4, 0);
    m_pMap->CreateHeights2Layer()[m_pMap->VertexIndex(4, 5)] = 101.0f;
    m_pMap->ClearHeightCaches();
    EXPECT_FALSE(Free(1000, 1000, 50));
}

TEST_F(PlacementTestsTest, ObjectFiltersOfIsPlaceFree)
{
    struct Case
    {
        const char* pszName;
        double dDistance;   // of the object's centre from the place
        double dRadius;
        bool bCollision, bSilent;
        int iPassable;      // 0: no var
        uint32_t uFlags;
        bool bFree;
    };
    // Place (3000, 3000) with radius 40 on flat ground.
    const Case aCases[] = {
        {"nothing near", 1000, 30, true, false, 0, 0, true},
        {"overlapping sphere", 60, 30, true, false, 0, 0, false},
        {"touching counts", 70, 30, true, false, 0, 0, false},
        {"just apart", 70.1, 30, true, false, 0, 0, true},
        {"passable 1 never blocks", 10, 30, true, false, 1, 0, true},
        {"passable 1 blocks with flag 0x8", 10, 30, true, false, 1, PLACE_EVERY_OBJECT, false},
        {"passable 0 blocks", 10, 30, true, false, -1, 0, false},
        {"no collision volume", 10, 30, false, false, 0, 0, true},
        {"no collision volume, flag 0x8", 10, 30, false, false, 0, PLACE_EVERY_OBJECT, false},
        {"silent", 10, 30, true, true, 0, PLACE_EVERY_OBJECT, true},
    };
    for (const Case& c : aCases)
    {
        PlacementObject* p = Sphere(3000 + c.dDistance, 3000, 0, c.dRadius);
        p->m_kModel.m_uFlags = c.bCollision ? TModelData::FLAG_COLLISION_BOUND : 0u;
        p->SetSilent(c.bSilent);
        if (c.iPassable)
            p->SetInt(CQSID("passable", true), c.iPassable > 0 ? c.iPassable : 0);
        EXPECT_EQ(Free(3000, 3000, 40, c.uFlags), c.bFree) << c.pszName;
        p->Done();
        m_Objects.pop_back();
        p->Release();
    }
}

TEST_F(PlacementTestsTest, TheFilterAndTheBoundingSphereFlag)
{
    // One object 5000 away (far outside, but in the 3 x 3 patches), one on
    // the place, one beside it.
    PlacementObject* pFar = Sphere(3000, 2000, 0, 20);
    PlacementObject* pOn = Sphere(3000, 3000, 0, 20);
    PlacementObject* pBeside = Sphere(3100, 3000, 0, 20);
    TFilterAnswers kAnswers;
    kAnswers.m_Answers = {{pFar, 2}, {pOn, 0}};
    // Answer 2 blocks at once; 0 never blocks; 1 blocks on overlap.
    EXPECT_FALSE(Free(3000, 3000, 40, 0, &AnswerFilter, &kAnswers));
    // Flag 0x4 rejects the far object before the filter is asked.
    kAnswers.m_Asked.clear();
    EXPECT_TRUE(Free(3000, 3000, 40, PLACE_SPHERES_FIRST, &AnswerFilter, &kAnswers));
    EXPECT_EQ(std::count(kAnswers.m_Asked.begin(), kAnswers.m_Asked.end(), pFar), 0);
    EXPECT_EQ(std::count(kAnswers.m_Asked.begin(), kAnswers.m_Asked.end(), pBeside), 0);
    EXPECT_EQ(std::count(kAnswers.m_Asked.begin(), kAnswers.m_Asked.end(), pOn), 1);
    // The object beside blocks a larger circle through the filter's 1.
    EXPECT_FALSE(Free(3000, 3000, 90, PLACE_SPHERES_FIRST, &AnswerFilter, &kAnswers));
}

TEST_F(PlacementTestsTest, ObjectPlacementListsBlockersAndAsksTheConstructionRules)
{
    PlacementObject* pSite = Object(COLLISION_KIND_BOX, 3000, 3000, 0, MoveV(100, 100, 50), 150);
    PlacementObject* pA = Sphere(3120, 3000, 0, 30);   // overlaps the box's side
    PlacementObject* pB = Sphere(2900, 2900, 0, 30);   // overlaps its corner
    PlacementObject* pC = Sphere(3300, 3000, 0, 30);   // apart
    pB->SetSilent(true);  // still a blocker of a placed object

    std::vector<CMapObject*> vecBlockers;
    EXPECT_FALSE(IsObjectPlaceFree(*pSite, 0, &vecBlockers, nullptr));
    ASSERT_EQ(vecBlockers.size(), 1u);
    vecBlockers.clear();
    EXPECT_FALSE(IsObjectPlaceFree(*pSite, PLACE_ALL_BLOCKERS, &vecBlockers, nullptr));
    ASSERT_EQ(vecBlockers.size(), 2u);
    EXPECT_NE(std::find(vecBlockers.begin(), vecBlockers.end(), pA), vecBlockers.end());
    EXPECT_NE(std::find(vecBlockers.begin(), vecBlockers.end(), pB), vecBlockers.end());

    // The rules decide: A never blocks, C always; the site itself is never
    // asked.
    FakeConstructionRules kRules;
    kRules.m_Answers = {{pA, 0}, {pC, 5}};
    IConstructionRules::SetCurrent(&kRules);
    vecBlockers.clear();
    EXPECT_FALSE(IsObjectPlaceFree(*pSite, PLACE_ALL_BLOCKERS, &vecBlockers, &kRules.m_iState));
    EXPECT_EQ(vecBlockers, (std::vector<CMapObject*>{pB, pC}) ) << "patch list order";
    EXPECT_EQ(kRules.m_Asked.size(), 3u);
    for (const auto& [pPlaced, pOther] : kRules.m_Asked)
    {
        EXPECT_EQ(pPlaced, pSite);
        EXPECT_NE(pOther, pSite);
    }
    kRules.m_Answers = {{pA, 0}, {pB, 0}};
    EXPECT_TRUE(IsObjectPlaceFree(*pSite, 0, nullptr, &kRules.m_iState));
}

TEST_F(PlacementTestsTest, ObjectPlacementFlatnessLimitIsItsMaxDeltaHeight)
{
    // Box of half side 100 (bounding radius 150) at (3100, 3100): the square
    // of half side 250 covers vertices 14 to 16.
    PlacementObject* pSite = Object(COLLISION_KIND_BOX, 3100, 3100, 0, MoveV(100, 100, 50), 150);
    SetHeight(16, 14, 150);
    EXPECT_FALSE(IsObjectPlaceFree(*pSite, 0, nullptr, nullptr));
    EXPECT_TRUE(IsObjectPlaceFree(*pSite, PLACE_NO_FLATNESS, nullptr, nullptr));
    pSite->SetFixp(CQSID("max_delta_height", true), MoveX(150));
    EXPECT_TRUE(IsObjectPlaceFree(*pSite, 0, nullptr, nullptr));
    SetHeight(17, 14, 400);  // outside the square
    EXPECT_TRUE(IsObjectPlaceFree(*pSite, 0, nullptr, nullptr));
    SetHeight(14, 16, -1);
    EXPECT_FALSE(IsObjectPlaceFree(*pSite, 0, nullptr, nullptr));
}
