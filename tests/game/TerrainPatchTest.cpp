// Terrain patches: the culling box margins, the light ranking and the
// fog-shading channel of each render kind.
#include <gtest/gtest.h>

#include "Src/Common/Map/CTerrainPatch.h"
#include "tests/game/MapTestFixture.h"

TEST(TerrainPatch, CullingMarginsWidenOnlyTheLowSides)
{
    HostScope kScope;
    CMap* pMap = MakeGridMap(4, 4, 2);   // patches of 400 units, 2 x 2
    CTerrainPatch* pPatch = pMap->GetPatchAt(1, 1);
    pPatch->m_fMinHeight = -10.0f;
    pPatch->m_fMaxHeight = 30.0f;
    float afBox[6];
    // The decal root's margins: 1000 sideways, 0 up.
    pPatch->GetCullingBox(1000.0f, 0.0f, afBox);
    const float afDecal[6] = {400.0f - 1000.0f, 800.0f, 400.0f - 1000.0f, 800.0f, -10.0f, 30.0f};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(afBox[i], afDecal[i]) << i;
    // The grass root's: 100 sideways, 200 up.
    pPatch->GetCullingBox(100.0f, 200.0f, afBox);
    EXPECT_EQ(afBox[0], 300.0f);
    EXPECT_EQ(afBox[1], 800.0f);
    EXPECT_EQ(afBox[5], 230.0f);
    FreeMap(pMap);
}

TEST(TerrainPatch, LightsRankByInfluenceWithLightObjectsCountedAThousandFold)
{
    using T = CTerrainPatch;
    T::TRankedLight aLights[T::MAX_PATCH_LIGHTS];
    int a, b, c, d, e, f, g;
    int n = 0;
    n = T::RankLight(aLights, n, &a, 1.5f, false);
    // 0.002 x 1000 = 2 outranks 1.5.
    n = T::RankLight(aLights, n, &b, 0.002f, true);
    // Below 0.001: not taken, whatever the kind.
    n = T::RankLight(aLights, n, &c, 0.0009f, true);
    // Equal influences keep the earlier first.
    n = T::RankLight(aLights, n, &d, 1.5f, false);
    n = T::RankLight(aLights, n, &e, 0.5f, false);
    ASSERT_EQ(n, 4);
    const void* apOrder[] = {&b, &a, &d, &e};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(aLights[i].m_pLight, apOrder[i]) << i;
    EXPECT_EQ(aLights[0].m_fInfluence, 2.0f);
    // A fifth better light pushes the weakest out; a weaker one is dropped.
    n = T::RankLight(aLights, n, &f, 1.0f, false);
    n = T::RankLight(aLights, n, &g, 0.1f, false);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(aLights[3].m_pLight, &f);
}

TEST(TerrainPatch, FogShadingWritesTheChannelOfTheRenderKind)
{
    using C = CTerrainPatch::EFogChannel;
    const struct
    {
        int m_iKind;
        const char* m_pszName;
        const char* m_pszShader;
        C m_eChannel;
    } aCases[] = {
        {7, "g", "x", C::COLOR_BLUE},          {14, "g", "x", C::COLOR_BLUE},
        {15, "g", "x", C::COLOR_BLUE},         {15, "__MapWall", "x", C::NONE},
        {15, "__MapWaterWall", "x", C::NONE},  {15, "g", "_decal_selectionRing", C::NONE},
        {16, "__MapWall", "_Decal", C::COLOR_BLUE}, {16, "g", "_DECAL_SELECTION", C::NONE},
        {19, "g", "x", C::COLOR_ALPHA},        {17, "g", "x", C::TEXCOORD1_U},
        {22, "g", nullptr, C::TEXCOORD1_U},    {10, "g", "x", C::NONE},
    };
    for (const auto& k : aCases)
        EXPECT_EQ(CTerrainPatch::GetFogChannel(k.m_iKind, k.m_pszName, k.m_pszShader), k.m_eChannel)
            << k.m_iKind << " " << k.m_pszName;
}
