// The map's per-frame caches: the visible patches of the last five cameras
// and the texels of the fog-of-war texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/VisiblePatchCache.h"
#include "engine/scene/NiCamera.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// The cameras made here differ in x alone, so a cache that tells two of them apart does it by
// their position. Update follows every change to a camera in this file, before the camera is
// handed to the cache.
RefPtr<NiCamera> CameraAt(float x)
{
    RefPtr<NiCamera> spCamera = new NiCamera;
    spCamera->SetTranslate(Point3(x, 0.0f, 1000.0f));
    spCamera->Update(0.0f);
    return spCamera;
}

TEST(VisiblePatchCache, ASixthCameraEvictsTheFirstWhichThenWalksAgain)
{
    CVisiblePatchCache kCache;
    // Counts predicate calls: one walk over five patches makes five.
    int iTests = 0;
    auto fnEven = [&iTests](int i) {
        iTests++;
        return i % 2 == 0;
    };
    std::vector<RefPtr<NiCamera>> vecCameras;
    for (int i = 0; i < 6; i++)
        vecCameras.push_back(CameraAt(float(i) * 100.0f));
    EXPECT_EQ(kCache.Get(*vecCameras[0], 5, fnEven), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(iTests, 5);
    // Five cameras fit: the first still hits.
    for (int i = 1; i < 5; i++)
        kCache.Get(*vecCameras[size_t(i)], 5, fnEven);
    // Camera 0 walked once and cameras 1 to 4 once each. The repeat of camera 0 below leaves the
    // count at 5, so it was a hit.
    EXPECT_EQ(kCache.GetWalkCount(), 5);
    kCache.Get(*vecCameras[0], 5, fnEven);
    EXPECT_EQ(kCache.GetWalkCount(), 5);
    // The sixth drops the oldest, the first camera's.
    kCache.Get(*vecCameras[5], 5, fnEven);
    EXPECT_EQ(kCache.GetWalkCount(), 6);
    // Camera 0 was used last before the sixth came and was still the one dropped, while camera 1
    // hits here. Age therefore counts from when an entry was stored, not from its last use.
    kCache.Get(*vecCameras[1], 5, fnEven);
    EXPECT_EQ(kCache.GetWalkCount(), 6);
    kCache.Get(*vecCameras[0], 5, fnEven);
    EXPECT_EQ(kCache.GetWalkCount(), 7);
    // A turned camera at the same place is another key.
    ASSERT_TRUE(vecCameras[0]->LookAt(Point3(0.0f, 500.0f, 0.0f), Point3::UNIT_Z));
    vecCameras[0]->Update(0.0f);
    // Camera 0 was stored again just above, so an eighth walk can come only from its new
    // direction.
    kCache.Get(*vecCameras[0], 5, fnEven);
    EXPECT_EQ(kCache.GetWalkCount(), 8);
}

// Rectangles are x0, y0, x1, y1 with the upper ends exclusive. Grid columns scale by texture width
// / 48 and rows by height / 32, rounded down: 32 x 64 / 48 = 42.67 gives 42, and 16 x 64 / 48 =
// 21.33 gives 21.
struct TTexelCase
{
    const char* pszCase;
    int aiRect[4];
    int iTexWidth, iTexHeight;
    TFogTexelRect kExpected;
    bool bAny;
};

TEST(FogTexelRange, ARectangleOfTheLastPatchColumnReachesTheLastTexelColumn)
{
    // A 48 x 32 grid; the device may give a larger texture.
    const TTexelCase akCases[] = {
        {"SameSize", {32, 16, 48, 32}, 48, 32, {32, 16, 48, 32}, true},
        {"Larger", {32, 16, 48, 32}, 64, 64, {42, 32, 64, 64}, true},
        {"FirstPatch", {0, 0, 16, 16}, 64, 64, {0, 0, 21, 32}, true},
        {"Empty", {0, 0, -1, -1}, 64, 64, {0, 0, -1, -2}, false},
    };
    for (const TTexelCase& k : akCases) {
        TFogTexelRect kOut;
        // For an empty rectangle only the false result is checked; its texels are not compared.
        EXPECT_EQ(FogTexelRange(k.aiRect, 48, 32, k.iTexWidth, k.iTexHeight, kOut), k.bAny) << k.pszCase;
        if (!k.bAny)
            continue;
        EXPECT_EQ(kOut.x0, k.kExpected.x0) << k.pszCase;
        EXPECT_EQ(kOut.y0, k.kExpected.y0) << k.pszCase;
        EXPECT_EQ(kOut.x1, k.kExpected.x1) << k.pszCase;
        EXPECT_EQ(kOut.y1, k.kExpected.y1) << k.pszCase;
    }
}

TEST(FogTexels, FogOffFillsVisibleAndFogOnFollowsTheDisplay)
{
    CMap* pMap = MakeGridMap(48, 32, 16);
    uint8_t* pucFog = pMap->GetFogDisplay();
    ASSERT_NE(pucFog, nullptr);
    memset(pucFog, 0, size_t(pMap->GetVertexCount()));
    // Cell (40, 20) fogged, cell (41, 20) half.
    pucFog[40 + 20 * pMap->GetRowStride()] = 255;
    pucFog[41 + 20 * pMap->GetRowStride()] = 102;
    const TFogTexelRect kTexels{32, 16, 48, 32};
    // The 7 is neither fogged nor visible, so a texel left unwritten would break the count of 255s
    // below.
    std::vector<uint8_t> vecBits(size_t(16 * 16), 7);
    pMap->SetFogOfWar(false);
    pMap->FillFogTexels(vecBits.data(), 16, kTexels, 48, 32);
    EXPECT_EQ(std::count(vecBits.begin(), vecBits.end(), 255), 256);
    pMap->SetFogOfWar(true);
    pMap->FillFogTexels(vecBits.data(), 16, kTexels, 48, 32);
    // The buffer starts at cell (32, 16), so cell (40, 20) is texel (8, 4).
    EXPECT_EQ(vecBits[size_t(8 + 4 * 16)], 0);
    // (1 - 102 / 255) x 255 = 153, truncated after float rounding.
    EXPECT_NEAR(vecBits[size_t(9 + 4 * 16)], 153, 1);
    // All 256 texels but the two set above stay fully visible.
    EXPECT_EQ(std::count(vecBits.begin(), vecBits.end(), 255), 254);
    FreeMap(pMap);
}
}  // namespace
