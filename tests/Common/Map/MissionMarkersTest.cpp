// Area corners and path waypoints as real map objects: their links, the
// variables they forward to their owner, their load and save, the area that
// goes with its last corner, and the containment answers an ended object
// leaves behind.
#include <gtest/gtest.h>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/MissionMarkers.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/Common/World/MapObjectTestFixture.h"

namespace
{
CQSID MK(const char* pszName)
{
    return CQSID(pszName, true);
}

bool HasConnector(CMissionMarker& kMarker)
{
    // A marker without a node has no connector, which the loop condition covers. Child slots and
    // names may be null too, and both are tested before a std::string is built, since building one
    // from null is undefined.
    NiNode* pNode = kMarker.GetMarkerNode();
    for (uint32_t i = 0; pNode && i < pNode->GetChildCount(); i++)
        if (pNode->GetAt(i) && pNode->GetAt(i)->GetName() && std::string(pNode->GetAt(i)->GetName()) == "Connector")
            return true;
    return false;
}

// Adds a ready-made ring of corners to the map object fixture, which supplies the map and the
// calls that make and end objects.
class MissionMarkerTest : public MapObjectFixture
{
protected:
    // A closed chain of corners at the points, listed in a new area "north".
    CMissionArea* MakeArea(const std::vector<std::pair<float, float>>& vecPoints,
                           std::vector<CBaseMissionAreaCorner*>& rvecCorners)
    {
        // The area is handed to the map's named things and is not deleted here; the tests find it
        // again by the name set on it.
        auto* pArea = new CMissionArea;
        pArea->SetVar(MK("name"), str(CQString("north")));
        m_pMap->GetNamedThings().AddMissionArea(pArea);
        for (const auto& kPoint : vecPoints)
        {
            // The class record passed to Make asks for a corner object built on the plain "post"
            // definition; the cast gives null if another class came back.
            auto* pCorner = CBaseMissionAreaCorner::DynamicCast(
                Make("post", kPoint.first, kPoint.second, 0.0f, nullptr, &CBaseMissionAreaCorner::s_ClassRecord));
            EXPECT_NE(pCorner, nullptr);
            // The link goes both ways: the corner points at its area, while the area lists the
            // corner by handle.
            pCorner->SetArea(pArea);
            pArea->m_vecIds.push_back(static_cast<int32_t>(pCorner->GetHandle()));
            rvecCorners.push_back(pCorner);
        }
        const size_t n = rvecCorners.size();
        // Linking needs a second pass because a corner's next handle exists only once all corners
        // have been made.
        for (size_t i = 0; i < n; i++)
        {
            rvecCorners[i]->SetNext(static_cast<int32_t>(rvecCorners[(i + 1) % n]->GetHandle()));
            // Adding n before subtracting keeps the unsigned index from wrapping below zero: for
            // corner 0 of 4, (0 + 4 - 1) % 4 = 3, the last corner.
            rvecCorners[i]->SetPrev(static_cast<int32_t>(rvecCorners[(i + n - 1) % n]->GetHandle()));
        }
        return pArea;
    }
};
} // namespace

// Ends the four corners of a square one by one. The links and the id list must shrink with each
// loss, but the area stays findable by name until the last corner has gone.
TEST_F(MissionMarkerTest, CornersFormTheSquareAndTheLastOneDoneTakesTheAreaAway)
{
    std::vector<CBaseMissionAreaCorner*> vecCorners;
    CMissionArea* pArea = MakeArea({{0, 0}, {400, 0}, {400, 400}, {0, 400}}, vecCorners);
    // (200, 200) is the middle of the square, and (500, 200) lies 100 units beyond its edge at x =
    // 400.
    CMapObject* pInside = Make("cargo_crate", 200, 200);
    CMapObject* pOutside = Make("cargo_crate", 500, 200);
    ASSERT_NE(pInside, nullptr);
    ASSERT_NE(pOutside, nullptr);
    EXPECT_TRUE(pArea->Contains(*pInside));
    EXPECT_FALSE(pArea->Contains(*pOutside));
    ASSERT_EQ(m_pMap->FindMissionArea("north"), pArea);

    // The second corner goes: the chain closes around the gap.
    End(vecCorners[1]);
    // Ending corner 1 joins its neighbours to each other, 0 forward to 2 and 2 back to 0, and
    // takes its handle off the area's list.
    EXPECT_EQ(vecCorners[0]->GetNext(), static_cast<int32_t>(vecCorners[2]->GetHandle()));
    EXPECT_EQ(vecCorners[2]->GetPrev(), static_cast<int32_t>(vecCorners[0]->GetHandle()));
    EXPECT_EQ(pArea->m_vecIds.size(), 3u);
    EXPECT_EQ(m_pMap->FindMissionArea("north"), pArea);
    // The generation is read while the area is still listed. Losing corners 0 and 2 must not
    // change it; removing the area itself raises it by exactly one.
    const uint32_t uBefore = m_pMap->GetNamedThings().GetGeneration();
    End(vecCorners[0]);
    End(vecCorners[2]);
    EXPECT_EQ(m_pMap->FindMissionArea("north"), pArea);
    EXPECT_EQ(m_pMap->GetNamedThings().GetGeneration(), uBefore);
    // From here on the test asks only the map and no longer touches pArea, because the area goes
    // with this corner.
    End(vecCorners[3]);
    EXPECT_EQ(m_pMap->FindMissionArea("north"), nullptr);
    EXPECT_EQ(m_pMap->GetNamedThings().GetGeneration(), uBefore + 1);
}

TEST_F(MissionMarkerTest, AnEndedObjectLeavesTheContainmentCache)
{
    std::vector<CBaseMissionAreaCorner*> vecCorners;
    CMissionArea* pArea = MakeArea({{0, 0}, {400, 0}, {400, 400}, {0, 400}}, vecCorners);
    CMapObject* pUnit = Make("cargo_crate", 200, 200);
    ASSERT_NE(pUnit, nullptr);
    // The key is taken while the unit still exists, since it is needed again after the unit has
    // ended.
    const int32_t iKey = ContainmentKey(*pUnit);
    // Asking the question is what stores the answer in the cache, so this call has to come before
    // the check.
    ASSERT_TRUE(pArea->Contains(*pUnit));
    EXPECT_TRUE(pArea->IsCached(iKey));
    End(pUnit);
    // An entry left behind could answer for a later object that came to have the same key.
    EXPECT_FALSE(pArea->IsCached(iKey));
}

TEST_F(MissionMarkerTest, ACornerForwardsTheAreaVariablesOnlyOnceItHasAnArea)
{
    auto* pCorner = CBaseMissionAreaCorner::DynamicCast(
        Make("post", 100, 100, 0.0f, nullptr, &CBaseMissionAreaCorner::s_ClassRecord));
    ASSERT_NE(pCorner, nullptr);
    // The marker text shows that a failed read leaves the caller's value as it was.
    str kName(CQString("untouched"));
    EXPECT_FALSE(pCorner->GetVar(MK("area_name"), kName));
    EXPECT_STREQ(kName.m_Text.GetText(), "untouched");
    EXPECT_FALSE(pCorner->SetVar(MK("area_explorable"), int_(0)));

    // Loaded from a saved entry that names the map's area.
    std::vector<CBaseMissionAreaCorner*> vecCorners;
    CMissionArea* pArea = MakeArea({{0, 0}, {400, 0}, {400, 400}}, vecCorners);
    CQVarObjectPtr spSaved(new CQVarList);
    // Links are saved as handles but the area as its name, so loading has to look the area up in
    // the map.
    ASSERT_TRUE(vecCorners[1]->SaveVars(*spSaved));
    int iNext = 0;
    int iPrev = 0;
    str kArea;
    EXPECT_TRUE(spSaved->GetInt(MK("next"), iNext));
    EXPECT_TRUE(spSaved->GetInt(MK("prev"), iPrev));
    EXPECT_EQ(iNext, static_cast<int>(vecCorners[2]->GetHandle()));
    EXPECT_EQ(iPrev, static_cast<int>(vecCorners[0]->GetHandle()));
    ASSERT_TRUE(spSaved->GetVar(MK("area"), kArea));
    EXPECT_STREQ(kArea.m_Text.GetText(), "north");
    // The loose corner takes over the saved corner's links and finds "north" by name; the reads
    // and writes refused above now succeed.
    ASSERT_TRUE(pCorner->LoadVars(*spSaved));
    EXPECT_EQ(pCorner->GetArea(), pArea);
    EXPECT_EQ(pCorner->GetNext(), iNext);
    ASSERT_TRUE(pCorner->GetVar(MK("area_name"), kName));
    EXPECT_STREQ(kName.m_Text.GetText(), "north");
    ASSERT_TRUE(pCorner->SetVar(MK("area_explorable"), int_(0)));
    // The value is checked on the area itself, which proves that the corner passed the write on
    // instead of keeping it.
    EXPECT_FALSE(pArea->IsExplorable());
}

TEST_F(MissionMarkerTest, AWaypointReadsItsPathsDefaultsAndKnowsItsEnds)
{
    auto* pPath = new CBehaviorPath;
    pPath->SetVar(MK("name"), str(CQString("patrol")));
    // The default is set on the path alone, so a waypoint that answers 1 must have got it from
    // there.
    pPath->SetVar(MK("def_run"), int_(1));
    m_pMap->GetNamedThings().AddBehaviorPath(pPath);
    CBaseBehaviorWaypoint* apPoints[2];
    for (int i = 0; i < 2; i++)
    {
        apPoints[i] = CBaseBehaviorWaypoint::DynamicCast(
            Make("post", 100.0f + 300.0f * static_cast<float>(i), 100, 0.0f, nullptr,
                 &CBaseBehaviorWaypoint::s_ClassRecord));
        ASSERT_NE(apPoints[i], nullptr);
        apPoints[i]->SetPath(pPath);
        pPath->m_vecIds.push_back(static_cast<int32_t>(apPoints[i]->GetHandle()));
    }
    // Starting from 0 makes sure that the 1 read below was really written by GetVar.
    int_ kRun(0);
    apPoints[0]->SetNext(static_cast<int32_t>(apPoints[1]->GetHandle()));
    // The chain stays open: point 0 gets no previous and point 1 no next, and these missing links
    // make them first and last.
    apPoints[1]->SetPrev(static_cast<int32_t>(apPoints[0]->GetHandle()));
    ASSERT_TRUE(apPoints[0]->GetVar(MK("def_run"), kRun));
    EXPECT_EQ(kRun.m_iValue, 1);
    str kName;
    ASSERT_TRUE(apPoints[1]->GetVar(MK("path_name"), kName));
    EXPECT_STREQ(kName.m_Text.GetText(), "patrol");
    EXPECT_TRUE(apPoints[0]->IsFirst());
    EXPECT_FALSE(apPoints[0]->IsLast());
    EXPECT_FALSE(apPoints[1]->IsFirst());
    EXPECT_TRUE(apPoints[1]->IsLast());

    // The connector runs from an element to its next one only.
    apPoints[0]->RefreshConnectors();
    apPoints[1]->RefreshConnectors();
    ASSERT_NE(apPoints[0]->GetMarkerNode(), nullptr);
    EXPECT_TRUE(HasConnector(*apPoints[0]));
    EXPECT_FALSE(HasConnector(*apPoints[1]));
    // Nothing refreshes point 0 after this, so ending its neighbour must itself clear the link and
    // remove the connector, leaving point 0 as the last one.
    End(apPoints[1]);
    EXPECT_FALSE(HasConnector(*apPoints[0]));
    EXPECT_TRUE(apPoints[0]->IsLast());
}
