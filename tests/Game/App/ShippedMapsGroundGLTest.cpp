// The shipped maps on the real device layer (llvmpipe on the offscreen video
// driver) with the default data, started as the interface starts them
// (game.LoadMap): each binds a terrain set of the data, every vertex names a
// layer of that set, and the start view shows ground, not the fog colour
// the frame is cleared with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "tests/Game/App/DefaultDataGLRun.h"

namespace ShippedMapsGround
{
struct TShippedMap
{
    const char* m_pszCase;
    const char* m_pszName;   // game.LoadMap's name
    const char* m_pszSet;    // the terrain set it names
};

void PrintTo(const TShippedMap& k, std::ostream* pOut)
{
    *pOut << k.m_pszName;
}

class ShippedMapsGroundGLTest : public DefaultDataGL::Run, public ::testing::WithParamInterface<TShippedMap>
{
protected:
    ShippedMapsGroundGLTest() : Run("shipped_ground_gl") {}
};

// The start view is 640 x 480. A grid of 16 x 12 points over it: where the
// camera's ray meets the map's grid (its heights, not what is drawn) well
// inside the map, the ground is drawn, sand, grass, jungle floor or mud, lit,
// far from the clear colour, the map's fog (save a few points covered by an
// object); without ground those points keep the fog colour.
TEST_P(ShippedMapsGroundGLTest, TheMapBindsItsSetAndItsStartViewShowsGround)
{
    const TShippedMap& kShipped = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartApp("640x480"));
    ASSERT_TRUE(Frames([&] { return Posted("APP_START"); }, 200));
    CGameMap* pMap = StartMap(kShipped.m_pszName);
    ASSERT_NE(pMap, nullptr) << kShipped.m_pszName;

    // The map's own copy of the data's set is current, with a layer for
    // every vertex's terrain number.
    ASSERT_NE(FindTerrainSet(kShipped.m_pszSet, CTerrainSet::KIND_DATA), nullptr);
    CTerrainSet* pSet = g_Data ? g_Data->GetCurrentTerrainSet() : nullptr;
    ASSERT_NE(pSet, nullptr);
    EXPECT_STREQ(pSet->GetName().GetText(), kShipped.m_pszSet);
    EXPECT_STREQ(pMap->GetTerrainSetName().GetText(), kShipped.m_pszSet);
    std::set<int> setLayers;
    for (const CTerrainSet::TLayer& kLayer : pSet->m_lstLayers)
        setLayers.insert(kLayer.m_iNumber);
    std::set<int> setMissing;
    for (int k = 0; k < pMap->GetVertexCount(); ++k)
        if (!setLayers.count(pMap->GetTerrains()[k]))
            setMissing.insert(pMap->GetTerrains()[k]);
    EXPECT_TRUE(setMissing.empty()) << "terrain " << *setMissing.begin() << " is no layer of " << kShipped.m_pszSet;

    Frames([] { return false; }, 10);
    Shoot();
    RefPtr<NiPixelData> spScene = m_pApp->m_spScene;
    ASSERT_TRUE(spScene);
    ASSERT_EQ(spScene->GetWidth(), 640u);
    ASSERT_EQ(spScene->GetHeight(), 480u);
    int iPoints = 0;
    std::string strSeen;
    const int iGround = DefaultDataGL::GroundPoints(*m_pApp, *pMap, *spScene, iPoints, &strSeen);
    // The start looks at the map: a part of the view shows it (the
    // crossing, which has no factions, starts looking at its corner).
    EXPECT_GE(iPoints, 16 * 12 / 8);
    EXPECT_GE(iGround, iPoints * 9 / 10) << iGround << " of " << iPoints << "; fog at" << strSeen;
}

INSTANTIATE_TEST_SUITE_P(ShippedMaps, ShippedMapsGroundGLTest,
                         ::testing::Values(TShippedMap{"Outpost", "missions/01_outpost", "Desert"},
                                           TShippedMap{"Crossing", "test/crossing", "Jungle"}),
                         [](const ::testing::TestParamInfo<TShippedMap>& k) { return std::string(k.param.m_pszCase); });
}  // namespace ShippedMapsGround
