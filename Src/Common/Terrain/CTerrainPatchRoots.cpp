// The scene roots of a terrain patch: their making and linking, the patch's
// sphere and fog shading (the passability overlay is CTerrainPatchDraw.cpp's).
#include <strings.h>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CPatchRootNode.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiDynamicEffect.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiShader.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// How one root is made and where it hangs. The margins reach only BOX nodes, which cull by the
// patch's box; for the other kinds they are ignored.
struct TPatchRootSpec
{
    const char* m_pszName;
    enum { PLAIN, BOX, GROUP } m_eKind;
    float m_fXYMargin;
    float m_fHeightMargin;
    int m_iMapRoot;   // -1: under the patch node
};

// Rows must stay in ERoot order, because the constructor, destructor and LinkToMap all index this
// table with the root's number. A missing row would still compile: it would be zero-filled, with a
// null name.
const TPatchRootSpec s_aPatchRoots[CTerrainPatch::ROOT_COUNT] = {
    {"__TerrainRoot", TPatchRootSpec::BOX, 0.0f, 0.0f, BaseMap::ROOT_TERRAIN},
    {"__MonolithicTerrainRoot", TPatchRootSpec::BOX, 0.0f, 0.0f, BaseMap::ROOT_MONOLITHIC_TERRAIN},
    {"__TerrainPatch", TPatchRootSpec::GROUP, 0.0f, 0.0f, BaseMap::ROOT_OBJ},
    {"__WaterRoot", TPatchRootSpec::BOX, 0.0f, 0.0f, -1},
    {"__ObjectsRoot", TPatchRootSpec::PLAIN, 0.0f, 0.0f, -1},
    {"__DetailsRoot", TPatchRootSpec::PLAIN, 0.0f, 0.0f, -1},
    {"__DecalsRoot", TPatchRootSpec::BOX, 1000.0f, 0.0f, BaseMap::ROOT_DECAL},
    {"__TreesRoot", TPatchRootSpec::PLAIN, 0.0f, 0.0f, BaseMap::ROOT_TREES},
    {"__GrassRoot", TPatchRootSpec::BOX, 100.0f, 200.0f, BaseMap::ROOT_FLORA},
    {"__GroundFogRoot", TPatchRootSpec::PLAIN, 0.0f, 0.0f, BaseMap::ROOT_GROUND_FOG},
    {"__PassabilityRoot", TPatchRootSpec::BOX, 1000.0f, 0.0f, BaseMap::ROOT_PASSABILITY},
};

// Carries the map through the untyped user pointer of the scene walk.
struct TFogWalk
{
    const BaseMap* m_pMap;
};

// Shades geometry and lets every other node pass, returning 1 either way.
int FogCallback(NiAVObject* pkObject, const char*, void* pvUserData)
{
    if (NiGeometry* pGeometry = DynamicCast<NiGeometry>(pkObject))
        CTerrainPatch::ApplyFogToGeometry(*pGeometry, static_cast<TFogWalk*>(pvUserData)->m_pMap);
    return 1;
}

// Data-changed marks of the vertex colours and the texture coordinates.
constexpr uint16_t DIRTY_COLORS = 0x0004;
constexpr uint16_t DIRTY_TEXTURES = 0x0008;
} // namespace

// Builds all roots from the table but hangs none of them under a map; that waits for LinkToMap.
// Box nodes are handed this patch, a link the destructor has to cut.
CTerrainPatch::CTerrainPatch()
{
    for (int i = 0; i < ROOT_COUNT; i++)
    {
        const TPatchRootSpec& k = s_aPatchRoots[i];
        NiNode* pRoot = nullptr;
        if (k.m_eKind == TPatchRootSpec::BOX)
            pRoot = new CPatchBoxRootNode(this, k.m_fXYMargin, k.m_fHeightMargin);
        else if (k.m_eKind == TPatchRootSpec::GROUP)
            pRoot = new CPatchGroupNode;
        else
            pRoot = new CPatchRootNode;
        pRoot->SetName(k.m_pszName);
        m_aspRoots[i] = pRoot;
    }
    NiNode* pObjects = m_aspRoots[ROOT_OBJECTS];
    pObjects->SetSelectiveUpdate(true);
    pObjects->SetSelectiveUpdateTransforms(false);
    pObjects->SetSelectiveUpdateRigid(false);
    m_aspRoots[ROOT_DETAILS]->SetSelectiveUpdate(true);
    // These are the three rows whose map root is -1. Having a parent from here on, they follow the
    // patch node wherever it is attached.
    for (ERoot e : {ROOT_WATER, ROOT_OBJECTS, ROOT_DETAILS})
        m_aspRoots[ROOT_PATCH]->AttachChild(m_aspRoots[e]);
    CreateLightSet(m_kLightSet);
    m_kLightArrays.Reset();
}

CTerrainPatch::~CTerrainPatch()
{
    for (int i = 0; i < ROOT_COUNT; i++)
    {
        NiNode* pRoot = m_aspRoots[i];
        if (!pRoot)
            continue;
        // A box node may outlive the patch if something else holds a reference to it, so it must
        // drop its pointer to the patch first.
        if (s_aPatchRoots[i].m_eKind == TPatchRootSpec::BOX)
            static_cast<CPatchBoxRootNode*>(pRoot)->ForgetPatch();
        if (s_aPatchRoots[i].m_iMapRoot >= 0)
        {
            // m_aspRoots still holds a reference, so detaching cannot destroy the node in the
            // middle of the loop. Water, objects and details are not detached, as their parent is
            // the patch's own node.
            if (NiNode* pParent = pRoot->GetParent())
                pParent->DetachChild(pRoot);
        }
    }
}

NiNode* CTerrainPatch::GetRoot(ERoot eRoot) const
{
    // A number outside the enum, such as ROOT_COUNT, gives null instead of reading past the array.
    return eRoot >= 0 && eRoot < ROOT_COUNT ? m_aspRoots[eRoot].Get() : nullptr;
}

// Calls belong in pairs, on and then off, because on records the visibility it finds.
void CTerrainPatch::SetPictureMode(bool bOn)
{
    const ERoot aeRoots[2] = {ROOT_DETAILS, ROOT_PASSABILITY};
    for (int i = 0; i < 2; i++) {
        NiNode* pRoot = m_aspRoots[aeRoots[i]];
        if (!pRoot)
            continue;
        if (bOn) {
            // Remembers only roots that were visible, so one hidden for another reason stays
            // hidden when the picture mode ends.
            m_abPictureHidden[i] = !pRoot->GetAppCulled();
            pRoot->SetAppCulled(true);
        } else if (m_abPictureHidden[i]) {
            pRoot->SetAppCulled(false);
            m_abPictureHidden[i] = false;
        }
    }
}

// Can be called again for the same map: roots that have a parent are left alone, so none is
// attached twice. A null map only clears the pointer and moves no root.
void CTerrainPatch::LinkToMap(BaseMap* pMap)
{
    m_pMap = pMap;
    if (!pMap)
        return;
    if (NiDynamicEffect* pEffect = pMap->GetWaterLightEffect())
        if (NiNode* pWater = m_aspRoots[ROOT_WATER])
            pEffect->AttachAffectedNode(pWater);
    for (int i = 0; i < ROOT_COUNT; i++)
    {
        const int iMapRoot = s_aPatchRoots[i].m_iMapRoot;
        NiNode* pRoot = m_aspRoots[i];
        if (iMapRoot < 0 || !pRoot || pRoot->GetParent())
            continue;
        // The true argument asks for the first empty child place, which is how a new patch takes
        // over the place left by a destroyed one.
        if (NiNode* pMapRoot = pMap->GetSceneRoot(static_cast<BaseMap::ESceneRoot>(iMapRoot)))
            pMapRoot->AttachChild(pRoot, true);
    }
}

// Needs the map linked first, since without it the side is 0 and the sphere shrinks to a point at
// the origin. It does not touch m_iIndex, from which GetCullingBox works, so the two must be kept
// in step by the caller.
void CTerrainPatch::SetGridPosition(int iColumn, int iRow)
{
    // A cell is 200 units wide. With 16 cells to a patch the side is 3200, and column 2, row 1 has
    // its centre at 8000, 4800. The corners lie about 0.71 of a side from the centre, so a radius
    // of one side also leaves room for height.
    const float S = m_pMap ? static_cast<float>(m_pMap->GetPatchSize()) * 200.0f : 0.0f;
    const bool bSpare = m_pMap && m_pMap->GetSceneRoot(BaseMap::ROOT_SPARE);
    m_kBound = SphereBound(Point3((static_cast<float>(iColumn) + 0.5f) * S, (static_cast<float>(iRow) + 0.5f) * S, 0.0f),
                           bSpare ? S * 1000000.0f : S);
    for (RefPtr<NiNode>& spRoot : m_aspRoots)
        spRoot->SetWorldBound(m_kBound);
    m_iColumn = iColumn;
    m_iRow = iRow;
}

void CTerrainPatch::ApplyFogToGeometry(NiGeometry& kGeometry, const BaseMap* pMap)
{
    NiGeometryData* pData = kGeometry.GetModelData();
    if (!pData)
        return;
    const NiShader* pShader = kGeometry.GetShader();
    const EFogChannel eChannel =
        GetFogChannel(kGeometry.GetRenderClass(), kGeometry.GetName(), pShader ? pShader->GetName() : nullptr);
    // Leaves before any data is marked, so geometry without a fog channel is not flagged as
    // changed.
    if (eChannel == EFogChannel::NONE)
        return;
    const bool bTexture = eChannel == EFogChannel::TEXCOORD1_U;
    const uint16_t usMark = bTexture ? DIRTY_TEXTURES : DIRTY_COLORS;
    const uint32_t n = pData->GetVertexCount();
    ColorA* pkColors = pData->GetColors();
    // Set 1 is the second texture set, so it exists only when there are at least two.
    Point2* pkSet1 = pData->GetTextureSets() > 1 ? pData->GetTextureSet(1) : nullptr;
    if (n > 0 && pData->GetVertices() && (bTexture ? pkSet1 != nullptr : pkColors != nullptr))
    {
        const bool bFog = pMap && pMap->HasFogOfWar();
        const float fScale = kGeometry.GetWorldScale();
        for (uint32_t i = 0; i < n; i++)
        {
            // Without fog of war every vertex gets 1, which also wipes out shading written
            // earlier.
            float v = 1.0f;
            if (bFog)
            {
                // Vertices are in model space while fog is looked up by world position, so scale,
                // rotation and translation are applied in that order. Only x and y are used. A fog
                // value of 0.25 is written as 0.75.
                const Point3 kWorld =
                    kGeometry.GetWorldRotate() * (pData->GetVertices()[i] * fScale) + kGeometry.GetWorldTranslate();
                v = 1.0f - pMap->GetFogAt(kWorld.x, kWorld.y);
            }
            if (eChannel == EFogChannel::COLOR_BLUE)
                pkColors[i].b = v;
            else if (eChannel == EFogChannel::COLOR_ALPHA)
                pkColors[i].a = v;
            else
                pkSet1[i].x = v;
        }
    }
    // Joined to the existing marks with OR, so changes flagged by others and not yet consumed are
    // kept.
    pData->SetDirtyFlags(static_cast<uint16_t>(pData->GetDirtyFlags() | usMark));
}

void CTerrainPatch::UpdateFog(float fTime)
{
    // The time starts at -1 and both flags start set, so the first call always shades. Later a
    // stale patch is shaded at most once per time value: a second call at time 5 finds 5 < 5
    // false. The forced flag skips the time test.
    if (!((m_fFogTime < fTime && IsChanged(CHANGED_FOG_STALE)) || IsChanged(CHANGED_FOG_FORCED)))
        return;
    TFogWalk kWalk{m_pMap};
    for (ERoot e : {ROOT_TERRAIN, ROOT_WATER, ROOT_DECALS})
        TraverseScene(m_aspRoots[e], &FogCallback, nullptr, &kWalk);
    m_fFogTime = fTime;
    // Cleared only after the walk, so both requests are met by one pass over the three roots.
    SetChanged(CHANGED_FOG_STALE, false);
    SetChanged(CHANGED_FOG_FORCED, false);
}
