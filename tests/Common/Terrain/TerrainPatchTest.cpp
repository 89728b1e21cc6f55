// Terrain patches: the culling box margins, the light ranking, the
// fog-shading channel of each render kind, the scene roots under the map's
// roots, box culling through a camera, fog shading and the passability
// overlay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Terrain/CPatchRootNode.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiTriShape.h"
#include "library/scenegraph/SceneArray.h"
#include "library/scenegraph/SceneBounds.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// Records that the camera reached it.
class SeenNode : public NiNode
{
public:
    // The node keeps only the pointer to the log, so the log must outlive every camera pass over
    // the node. The tag is copied into a string of its own.
    explicit SeenNode(std::vector<std::string>* pLog, const char* pszTag) : m_pLog(pLog), m_strTag(pszTag) {}
    // The base version is not called, so a pass that reaches this node logs one tag and goes no
    // deeper. The camera is left unread.
    void OnVisible(NiCamera*) override { m_pLog->push_back(m_strTag); }
    std::vector<std::string>* m_pLog;
    std::string m_strTag;
};

// A camera 1000 units above (x, y) looking straight down with a narrow
// frustum: it sees the ground within about 10 units of the point.
NiCamera* MakeDownCamera(float x, float y)
{
    // The frustum sides are slopes at unit distance: at the ground, 1000 units down, 0.01 gives
    // 1000 x 0.01 = 10 units to each side. The near and far planes at 1 and 5000 keep that ground
    // in range.
    NiCamera* pkCamera = new NiCamera;
    ViewFrustum kFrustum;
    kFrustum.m_fLeft = -0.01f;
    kFrustum.m_fRight = 0.01f;
    kFrustum.m_fTop = 0.01f;
    kFrustum.m_fBottom = -0.01f;
    kFrustum.m_fNear = 1.0f;
    kFrustum.m_fFar = 5000.0f;
    SetCameraFrustum(kFrustum, pkCamera);
    // Columns: direction (0, 0, -1), up (0, 1, 0), right (1, 0, 0).
    pkCamera->SetRotate(Matrix3(Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 1.0f, 0.0f), Point3(-1.0f, 0.0f, 0.0f)));
    pkCamera->SetTranslate(Point3(x, y, 1000.0f));
    // Update comes before UpdateFrustumPlanes because the planes are worked out from the world
    // transform. In the other order they would still describe the camera before it was turned and
    // moved.
    pkCamera->Update(0.0f);
    pkCamera->UpdateFrustumPlanes();
    return pkCamera;
}

NiTriShape* MakeColoredTriangle(int iRenderClass)
{
    // The arrays come from NewSceneArray and are handed to the shape, so the caller has nothing to
    // free. Each colour channel starts at 0.25, which a float holds exactly, so a channel that
    // shading sets to 1 stands out and an untouched one can be compared with EXPECT_EQ.
    Point3* pkVertex = NewSceneArray<Point3>(3);
    ColorA* pkColor = NewSceneArray<ColorA>(3);
    uint16_t* pusList = NewSceneArray<uint16_t>(3);
    for (int i = 0; i < 3; i++)
    {
        pkVertex[i] = Point3(100.0f * i, 50.0f, 0.0f);
        pkColor[i] = ColorA(0.25f, 0.25f, 0.25f, 0.25f);
        pusList[i] = static_cast<uint16_t>(i);
    }
    NiTriShape* pShape = new NiTriShape(3, pkVertex, nullptr, pkColor, nullptr, 0, 0, 1, pusList);
    pShape->SetRenderClass(iRenderClass);
    return pShape;
}
} // namespace

TEST(TerrainPatch, CullingMarginsWidenOnlyTheLowSides)
{
    HostScope kScope;
    CMap* pMap = MakeGridMap(4, 4, 2);   // patches of 400 units, 2 x 2
    // Patch (1, 1) spans 400 to 800 on both x and y, the figures that the expected boxes below
    // start from.
    CTerrainPatch* pPatch = pMap->GetPatchAt(1, 1);
    pPatch->m_fMinHeight = -10.0f;
    pPatch->m_fMaxHeight = 30.0f;
    // The box is laid out as low x, high x, low y, high y, low z, high z.
    float afBox[6];
    // The decal root's margins: 1000 sideways, 0 up.
    pPatch->GetCullingBox(1000.0f, 0.0f, afBox);
    // The sideways margin is taken off the low sides only: 400 - 1000 = -600, while 800 stays. The
    // heights pass through unchanged because the upward margin is 0.
    const float afDecal[6] = {400.0f - 1000.0f, 800.0f, 400.0f - 1000.0f, 800.0f, -10.0f, 30.0f};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(afBox[i], afDecal[i]) << i;
    // The grass root's: 100 sideways, 200 up.
    pPatch->GetCullingBox(100.0f, 200.0f, afBox);
    // Here 400 - 100 = 300 on the low side, 800 unchanged on the high side, and the top rises to
    // 30 + 200 = 230.
    EXPECT_EQ(afBox[0], 300.0f);
    EXPECT_EQ(afBox[1], 800.0f);
    EXPECT_EQ(afBox[5], 230.0f);
    FreeMap(pMap);
}

TEST(TerrainPatch, LightsRankByInfluenceWithLightObjectsCountedAThousandFold)
{
    using T = CTerrainPatch;
    // RankLight works on an array owned by the caller and returns the new count, which has to be
    // passed into the next call. The lights are plain ints, because only their addresses are
    // compared.
    T::TRankedLight aLights[T::MAX_PATCH_LIGHTS];
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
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
    // The light c is missing, since 0.0009 fails the threshold before the factor of 1000 could
    // lift it to 0.9. The lights a and d tie at 1.5 and stay in the order in which they were
    // offered.
    const void* apOrder[] = {&b, &a, &d, &e};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(aLights[i].m_pLight, apOrder[i]) << i;
    // The stored influence is the scaled one, 0.002 x 1000, so later lights are ranked against 2
    // and not against 0.002.
    EXPECT_EQ(aLights[0].m_fInfluence, 2.0f);
    // A fifth better light pushes the weakest out; a weaker one is dropped.
    n = T::RankLight(aLights, n, &f, 1.0f, false);
    // The array is full at four. The light f with 1.0 has taken the last place from e with 0.5,
    // and g with 0.1 is below f, so the count stays and g leaves no trace.
    n = T::RankLight(aLights, n, &g, 0.1f, false);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(aLights[3].m_pLight, &f);
}

TEST(TerrainPatch, FogShadingWritesTheChannelOfTheRenderKind)
{
    using C = CTerrainPatch::EFogChannel;
    // Each row gives kind, geometry name, shader name and expected channel. Kind 15 loses its blue
    // channel for the two wall names, while kind 16 keeps it even for "__MapWall". A selection
    // decal shader switches the channel off for both kinds, in lower or upper case and with text
    // after it, but plain "_Decal" does not. Kind 22 comes with a null shader name, which must be
    // accepted.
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

TEST(TerrainPatch, RootsHangUnderTheMapsRootsInPatchOrderAndLeaveWithTheirPatch)
{
    HostScope kScope;
    CMap* pMap = MakeGridMap(4, 4, 2);
    NiNode* pObjGeometry = pMap->GetSceneRoot(BaseMap::ROOT_OBJ);
    ASSERT_EQ(pObjGeometry->GetArrayCount(), 4u);
    // Each row pairs a root of the map with the patch root expected below it and that root's name.
    // ROOT_PATCH goes under ROOT_OBJ, so the object root's slots can stand for the patches in the
    // checks further down.
    const struct
    {
        BaseMap::ESceneRoot m_eMapRoot;
        CTerrainPatch::ERoot m_ePatchRoot;
        const char* m_pszName;
    } akRoots[] = {{BaseMap::ROOT_OBJ, CTerrainPatch::ROOT_PATCH, "__TerrainPatch"},
                   {BaseMap::ROOT_TERRAIN, CTerrainPatch::ROOT_TERRAIN, "__TerrainRoot"},
                   {BaseMap::ROOT_MONOLITHIC_TERRAIN, CTerrainPatch::ROOT_WHOLE_TERRAIN, "__MonolithicTerrainRoot"},
                   {BaseMap::ROOT_TREES, CTerrainPatch::ROOT_TREES, "__TreesRoot"},
                   {BaseMap::ROOT_FLORA, CTerrainPatch::ROOT_GRASS, "__GrassRoot"},
                   {BaseMap::ROOT_GROUND_FOG, CTerrainPatch::ROOT_GROUND_FOG, "__GroundFogRoot"},
                   {BaseMap::ROOT_DECAL, CTerrainPatch::ROOT_DECALS, "__DecalsRoot"},
                   {BaseMap::ROOT_PASSABILITY, CTerrainPatch::ROOT_PASSABILITY, "__PassabilityRoot"}};
    for (const auto& k : akRoots)
    {
        for (int i = 0; i < 4; i++)
        {
            // The slot under the map's root must equal the patch's index, so GetAt(i) and
            // GetPatch(i) have to lead to the same node.
            NiNode* pRoot = pMap->GetPatch(i)->GetRoot(k.m_ePatchRoot);
            EXPECT_EQ(pMap->GetSceneRoot(k.m_eMapRoot)->GetAt(static_cast<uint32_t>(i)), pRoot) << k.m_pszName << i;
            EXPECT_STREQ(pRoot->GetName(), k.m_pszName);
        }
    }
    CTerrainPatch* pFirst = pMap->GetPatch(0);
    NiNode* pPatchNode = pFirst->GetRoot(CTerrainPatch::ROOT_PATCH);
    // Water, objects and details have no root of their own under the map. They hang under the
    // patch node, in this fixed order, and are reached by position here.
    ASSERT_EQ(pPatchNode->GetArrayCount(), 3u);
    EXPECT_STREQ(pPatchNode->GetAt(0)->GetName(), "__WaterRoot");
    EXPECT_STREQ(pPatchNode->GetAt(1)->GetName(), "__ObjectsRoot");
    EXPECT_STREQ(pPatchNode->GetAt(2)->GetName(), "__DetailsRoot");
    // The objects root takes part in selective update, with the rigid and the transform variants
    // both left off.
    EXPECT_TRUE(pPatchNode->GetAt(1)->GetSelectiveUpdate());
    EXPECT_FALSE(pPatchNode->GetAt(1)->GetSelectiveUpdateRigid());
    EXPECT_FALSE(pPatchNode->GetAt(1)->GetSelectiveUpdateTransforms());

    // A patch that goes takes its roots along; the next one fills the gap.
    CTerrainPatch* pExtra = new CTerrainPatch;
    // This is the reference that the Release below gives back, which ends the patch. Index 4 is
    // the first one free after the map's own patches 0 to 3.
    pExtra->AddRef();
    pExtra->Link(pMap, 4);
    EXPECT_EQ(pObjGeometry->GetChildCount(), 5u);
    // The extra reference keeps the decal root alive after its patch has gone, so the test can
    // look at a root without an owner.
    RefPtr<NiNode> spDecals = pExtra->GetRoot(CTerrainPatch::ROOT_DECALS);
    pExtra->Release();
    EXPECT_EQ(pObjGeometry->GetChildCount(), 4u);
    // The root has to be detached and not merely forgotten: a null parent shows that the map's
    // decal root no longer holds it.
    EXPECT_EQ(spDecals->GetParent(), nullptr);
    spDecals->OnVisible(nullptr);   // its patch is gone: nothing is read
    CTerrainPatch* pNext = new CTerrainPatch;
    pNext->AddRef();
    pNext->Link(pMap, 4);
    // The new patch lands in slot 4 again, so the slot left by the old one is neither skipped nor
    // kept as a hole.
    EXPECT_EQ(pObjGeometry->GetAt(4), pNext->GetRoot(CTerrainPatch::ROOT_PATCH));
    pNext->Release();

    // The sphere: centre of the square, radius its side.
    pMap->GetPatch(3)->SetGridPosition(1, 1);
    // Grid position (1, 1) with a side of 400 puts the centre at 400 + 200 = 600. A radius of the
    // full side, 400, covers the corners, which lie about 283 from the centre.
    const SphereBound& kBound = pMap->GetPatch(3)->GetRoot(CTerrainPatch::ROOT_OBJECTS)->GetWorldBound();
    EXPECT_EQ(kBound.m_kCenter.x, 600.0f);
    EXPECT_EQ(kBound.m_kCenter.y, 600.0f);
    EXPECT_EQ(kBound.m_fRadius, 400.0f);
    FreeMap(pMap);
}

TEST(TerrainPatch, BoxRootsCullByThePatchBoxWidenedOnlyOnTheLowSide)
{
    HostScope kScope;
    CMap* pMap = MakeGridMap(4, 4, 2);   // patches of 400 units
    CTerrainPatch* pPatch = pMap->GetPatchAt(1, 0);   // x from 400 to 800
    pPatch->SetGridPosition(1, 0);
    pPatch->m_fMinHeight = 0.0f;
    pPatch->m_fMaxHeight = 10.0f;
    std::vector<std::string> vecSeen;
    // The child gets its bound by hand because it has no geometry to derive one from. The sphere
    // of radius 50 lies where the camera looks, so the child itself would pass and only the box of
    // its root decides whether it is logged.
    const auto Offer = [&](CTerrainPatch::ERoot eRoot, const char* pszTag, float x) {
        NiNode* pRoot = pPatch->GetRoot(eRoot);
        SeenNode* pChild = new SeenNode(&vecSeen, pszTag);
        pChild->SetWorldBound(SphereBound(Point3(x, 200.0f, 5.0f), 50.0f));
        pRoot->AttachChild(pChild);
        return pChild;
    };
    const struct
    {
        // The expected tags are listed in the order in which the roots are visited below, since
        // the vectors are compared with their order.
        const char* m_pszWhere;
        float m_fX;
        std::vector<std::string> m_vecSeen;
    } akCases[] = {
        // 500 units past the low x border: the decals' margin of 1000 keeps
        // it, the grass margin of 100 does not.
        {"500 below the low border", 400.0f - 500.0f, {"decal"}},
        {"inside", 600.0f, {"terrain", "decal", "grass"}},
        {"500 past the high border", 800.0f + 500.0f, {}},
    };
    for (const auto& k : akCases)
    {
        // The roots live as long as the patch, so the log and the children of the previous case
        // must go first. Otherwise old children would be offered again. Taking the last slot each
        // time lets the array shrink until the loop ends.
        vecSeen.clear();
        NiNode* apRoots[3] = {pPatch->GetRoot(CTerrainPatch::ROOT_TERRAIN), pPatch->GetRoot(CTerrainPatch::ROOT_DECALS),
                              pPatch->GetRoot(CTerrainPatch::ROOT_GRASS)};
        for (NiNode* pRoot : apRoots)
            while (pRoot->GetArrayCount() > 0)
                pRoot->DetachChildAt(pRoot->GetArrayCount() - 1);
        Offer(CTerrainPatch::ROOT_TERRAIN, "terrain", k.m_fX);
        Offer(CTerrainPatch::ROOT_DECALS, "decal", k.m_fX);
        Offer(CTerrainPatch::ROOT_GRASS, "grass", k.m_fX);
        // At x = -100 the camera sees about -110 to -90. The decal box starts at 400 - 1000 = -600
        // and is hit, the grass box starts at 300 and is missed. At x = 1300 each box has already
        // ended at 800.
        NiCameraPtr spCamera = MakeDownCamera(k.m_fX, 200.0f);
        // These two checks test the helper camera before its results are used: it must see its own
        // point and must not see one 60 units to the side. A wider view could touch a box by
        // accident and spoil the case.
        ASSERT_TRUE(IsSphereInFrustum(spCamera, SphereBound(Point3(k.m_fX, 200.0f, 5.0f), 1.0f))) << k.m_pszWhere;
        ASSERT_FALSE(IsSphereInFrustum(spCamera, SphereBound(Point3(k.m_fX + 60.0f, 200.0f, 5.0f), 1.0f)));
        for (NiNode* pRoot : apRoots)
            pRoot->OnVisible(spCamera);
        EXPECT_EQ(vecSeen, k.m_vecSeen) << k.m_pszWhere;
    }
    FreeMap(pMap);
}

TEST(TerrainPatch, FogShadingWritesOneWithoutFogOfWarOnlyWhenStaleOrForced)
{
    HostScope kScope;
    CMap* pMap = MakeGridMap(4, 4, 2);
    CTerrainPatch* pPatch = pMap->GetPatch(0);
    // Kind 7 is shaded in blue and kind 19 in alpha. Kind 3 is the control that must come through
    // unchanged.
    NiTriShape* pBlue = MakeColoredTriangle(7);
    NiTriShape* pAlpha = MakeColoredTriangle(19);
    NiTriShape* pOther = MakeColoredTriangle(3);
    // The shapes hang under three different roots, and the water root is itself a child of the
    // patch node, so one UpdateFog call has to reach nested roots too.
    pPatch->GetRoot(CTerrainPatch::ROOT_TERRAIN)->AttachChild(pBlue);
    pPatch->GetRoot(CTerrainPatch::ROOT_WATER)->AttachChild(pAlpha);
    pPatch->GetRoot(CTerrainPatch::ROOT_DECALS)->AttachChild(pOther);
    ASSERT_FALSE(pMap->HasFogOfWar());

    // Made stale: the first shading at time 1 writes.
    pPatch->SetChanged(CTerrainPatch::CHANGED_FOG_FORCED, false);
    // The forced flag has just been cleared, so it cannot be the cause of this write. Without fog
    // of war the value written is 1, in one channel only, and the other channels keep their 0.25.
    pPatch->UpdateFog(1.0f);
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(pBlue->GetModelData()->GetColors()[i].b, 1.0f);
        EXPECT_EQ(pBlue->GetModelData()->GetColors()[i].a, 0.25f);
        EXPECT_EQ(pAlpha->GetModelData()->GetColors()[i].a, 1.0f);
        EXPECT_EQ(pAlpha->GetModelData()->GetColors()[i].b, 0.25f);
        EXPECT_EQ(pOther->GetModelData()->GetColors()[i].b, 0.25f);
    }
    // A shading that writes also records its time and clears the stale flag. The steps below
    // depend on both.
    EXPECT_EQ(pPatch->GetFogTime(), 1.0f);
    EXPECT_FALSE(pPatch->IsChanged(CTerrainPatch::CHANGED_FOG_STALE));

    // Neither stale nor forced: nothing; stale at a later time: written.
    pBlue->GetModelData()->GetColors()[0].b = 0.5f;
    // The 0.5 put in by hand is a marker: it survives as long as UpdateFog leaves the colours
    // alone, and turns to 1 once it writes.
    pPatch->UpdateFog(2.0f);
    EXPECT_EQ(pBlue->GetModelData()->GetColors()[0].b, 0.5f);
    pPatch->SetChanged(CTerrainPatch::CHANGED_FOG_STALE, true);
    // Time 1 is no later than the shading already recorded, so the call is refused. The stale flag
    // must survive the refusal, because the call at time 3 writes without the flag being set
    // again.
    pPatch->UpdateFog(1.0f);
    EXPECT_EQ(pBlue->GetModelData()->GetColors()[0].b, 0.5f) << "not before a later time";
    pPatch->UpdateFog(3.0f);
    EXPECT_EQ(pBlue->GetModelData()->GetColors()[0].b, 1.0f);
    FreeMap(pMap);
}

TEST(TerrainPatch, PassabilityLoopsGoRoundBlockedCellsOnlyWhileTheOverlayIsStale)
{
    HostScope kScope;
    CMap* pMap = MakeGridMap(4, 4, 2);
    // Four cells need five vertices along each axis, so both loops include 4. The level height of
    // 10 gives the loop a known z.
    for (int j = 0; j <= 4; j++)
        for (int i = 0; i <= 4; i++)
            pMap->SetVertexHeight(i, j, 10.0f);
    CTerrainPatch* pPatch = pMap->GetPatchAt(1, 0);
    pPatch->SetGridPosition(1, 0);
    NiNode* pRoot = pPatch->GetRoot(CTerrainPatch::ROOT_PASSABILITY);
    // Any staleness the new patch starts with has to be used up here, because the call at time 2
    // expects nothing to be built even though a cell is blocked by then.
    pPatch->UpdatePassabilityOverlay(1.0f);   // nothing blocked yet
    EXPECT_EQ(pRoot->GetChildCount(), 0u);

    // Blocked: cell (3, 1) of this patch and cell (0, 0) of another.
    pMap->GetFlags()[pMap->VertexIndex(3, 1)] |= 0x10u;
    // A cell is marked through the vertex at its low corner. Patch (1, 0) holds cells 2 to 3 by 0
    // to 1, so (3, 1) belongs to it and (0, 0) must not add a second loop.
    pMap->GetFlags()[pMap->VertexIndex(0, 0)] |= 0x10u;
    pPatch->UpdatePassabilityOverlay(2.0f);
    EXPECT_EQ(pRoot->GetChildCount(), 0u) << "the overlay is not stale";
    pPatch->SetChanged(CTerrainPatch::CHANGED_PASSABILITY, true);
    pPatch->UpdatePassabilityOverlay(3.0f);
    ASSERT_EQ(pRoot->GetChildCount(), 1u);
    NiLines* pLoop = DynamicCast<NiLines>(pRoot->GetAt(0));
    ASSERT_NE(pLoop, nullptr);
    const NiGeometryData* pData = pLoop->GetModelData();
    // Four corners make five points, because the first is repeated to close the line.
    ASSERT_EQ(pData->GetVertexCount(), 5u);
    // Cell (3, 1) spans x 600 to 800 and y 200 to 400. The loop is drawn 20 units inside it,
    // giving 620 to 780 and 220 to 380, and 20 above the ground at 10 + 20 = 30.
    const Point3 akWant[5] = {{620, 220, 30}, {620, 380, 30}, {780, 380, 30}, {780, 220, 30}, {620, 220, 30}};
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(pData->GetVertices()[i].x, akWant[i].x) << i;
        EXPECT_EQ(pData->GetVertices()[i].y, akWant[i].y) << i;
        EXPECT_EQ(pData->GetVertices()[i].z, akWant[i].z) << i;
    }
    // Building the overlay clears its flag, so later calls do nothing until the flag is set again.
    EXPECT_FALSE(pPatch->IsChanged(CTerrainPatch::CHANGED_PASSABILITY));
    FreeMap(pMap);
}
