/*
 * Sorts a view's visible geometry into buckets and draws it in a fixed order. RegisterObject runs
 * once per visible geometry: it refreshes the geometry's lights and flags, then drops it, files it
 * in a bucket or passes it to the base accumulator. FinishAccumulating sorts the buckets, sets the
 * frame-wide clip and fog states and draws bucket by bucket, with BeginDrawItem and EndDrawItem
 * around each item from bucket 2 up. StartAccumulating has to come first, since registration and
 * drawing both need the camera. The sort predicates take just two geometries, so the eye reaches
 * them through a file-level variable.
 */
#include "Src/Common/Render/BatchAccumulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "Src/Common/Data/MaterialVariants.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Render/RenderClasses.h"
#include "Src/Common/Render/SorterSupport.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiIntegersExtraData.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiParticles.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriBasedGeom.h"
#include "engine/scene/NiTriBasedGeomData.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/scenegraph/SceneExtraData.h"
#include "library/shell/CNiApp.h"
#include "platform/gpu/GpuTypes.h"

NI_IMPLEMENT_CLASS(CBatchAccumulator, CWaterAccumulator)

namespace
{
// The eye that the distance predicates and the wall test measure from. It is shared by all
// accumulators, so RegisterObject and SortBuckets each write it before anything reads it.
Point3 s_kEye;

// The cast is unchecked: T must be the class that belongs to iType. Answers null when the geometry
// has no property set.
template <class T>
T* PropertyOf(const NiGeometry* pkGeometry, int32_t iType)
{
    const NiPropertySet* pkSet = pkGeometry->GetPropertySet();
    return pkSet ? static_cast<T*>(pkSet->GetProperty(iType)) : nullptr;
}

bool Blends(const NiGeometry* pkGeometry)
{
    const auto* pkAlpha = PropertyOf<NiAlphaProperty>(pkGeometry, NiProperty::ALPHA);
    return pkAlpha && pkAlpha->GetAlphaBlending();
}

// A geometry without a material property counts as fully opaque.
float MaterialAlpha(const NiGeometry* pkGeometry)
{
    const auto* pkMaterial = PropertyOf<NiMaterialProperty>(pkGeometry, NiProperty::MATERIAL);
    return pkMaterial ? pkMaterial->GetAlpha() : 1.0f;
}

// Measured to the centre of the world bound, so a large object sorts by its middle and not by its
// nearest surface. Leaving out the root keeps the order the same.
float DistanceSquared(const NiGeometry* pkGeometry)
{
    const Point3 d = pkGeometry->GetWorldBound().m_kCenter - s_kEye;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

bool Nearer(const NiGeometry* a, const NiGeometry* b)
{
    return DistanceSquared(a) < DistanceSquared(b);
}

bool Farther(const NiGeometry* a, const NiGeometry* b)
{
    return DistanceSquared(a) > DistanceSquared(b);
}

// A distance bias carried by the geometry as extra data; 0 when there is none.
float Adjustment(const NiGeometry* pkGeometry)
{
    const auto* pkData = DynamicCast<NiFloatExtraData>(pkGeometry->GetExtraData(CQSID("adjustment")));
    return pkData ? pkData->GetValue() : 0.0f;
}

// The roots are needed here because the bias is added to a plain distance, not a squared one. A
// geometry at distance 100 with an adjustment of 50 counts as 150 and so comes before one at 120
// without any.
bool FartherAdjusted(const NiGeometry* a, const NiGeometry* b)
{
    return std::sqrt(DistanceSquared(a)) + Adjustment(a) > std::sqrt(DistanceSquared(b)) + Adjustment(b);
}

// Negative, zero or positive as a is the lesser, equal or greater.
int CompareShaders(const NiGeometry* a, const NiGeometry* b)
{
    const NiShader* pa = a->GetShader();
    const NiShader* pb = b->GetShader();
    // Two geometries without shaders are equal here, and one without a shader is less than one
    // with.
    if (!pa || !pb)
        return pa ? 1 : (pb ? -1 : 0);
    if (const int i = strcmp(ShaderNameOf(a), ShaderNameOf(b)))
        return i;
    // Shaders of the same name may still differ in implementation, and those must not fall into
    // one run.
    if (pa->GetImplementation() != pb->GetImplementation())
        return pa->GetImplementation() < pb->GetImplementation() ? -1 : 1;
    return 0;
}

// Orders by address, which only serves to bring equal textures together. std::less gives a total
// order even for unrelated pointers, which the plain operator does not promise.
int CompareTextures(const NiTexture* a, const NiTexture* b)
{
    if (a == b)
        return 0;
    return std::less<const NiTexture*>()(a, b) ? -1 : 1;
}

// Compares shader first, then the six fixed texture slots, then the shader maps; the first
// difference decides. A result of 0 means the two share all of these, which is what
// SortByStateThenNearest uses to find its runs.
int CompareRenderStates(const NiGeometry* a, const NiGeometry* b)
{
    if (const int i = CompareShaders(a, b))
        return i;
    const auto* ta = PropertyOf<NiTexturingProperty>(a, NiProperty::TEXTURING);
    const auto* tb = PropertyOf<NiTexturingProperty>(b, NiProperty::TEXTURING);
    // Base, bump, dark, detail, gloss, glow, then the shader maps.
    for (uint32_t uSlot = 0; uSlot < 6; uSlot++) {
        const NiTexturingProperty::Map* pa = ta ? ta->GetMap(uSlot) : nullptr;
        const NiTexturingProperty::Map* pb = tb ? tb->GetMap(uSlot) : nullptr;
        if (const int i = CompareTextures(pa ? pa->GetTexture() : nullptr, pb ? pb->GetTexture() : nullptr))
            return i;
    }
    // The loop runs to the larger count, and a map that one side lacks compares as a null texture.
    // Geometries with different map counts are therefore still equal if the extra maps hold no
    // texture.
    const uint32_t uA = ta ? ta->GetShaderMapCount() : 0;
    const uint32_t uB = tb ? tb->GetShaderMapCount() : 0;
    for (uint32_t i = 0; i < std::max(uA, uB); i++) {
        const NiTexturingProperty::Map* pa = i < uA ? ta->GetShaderMap(i) : nullptr;
        const NiTexturingProperty::Map* pb = i < uB ? tb->GetShaderMap(i) : nullptr;
        if (const int c = CompareTextures(pa ? pa->GetTexture() : nullptr, pb ? pb->GetTexture() : nullptr))
            return c;
    }
    return 0;
}

// Descending order, so geometries without a shader end up last.
bool GreaterRenderState(const NiGeometry* a, const NiGeometry* b)
{
    return CompareRenderStates(a, b) > 0;
}

// Geometries with a sort code come before those without, in ascending order of code. Two without a
// code are equal, so a stable sort leaves them in their earlier order.
bool SortCodeFirst(const NiGeometry* a, const NiGeometry* b)
{
    const NiIntegerExtraData* pa = GetIntegerExtraData(a, CQSID("iSortCode"));
    const NiIntegerExtraData* pb = GetIntegerExtraData(b, CQSID("iSortCode"));
    if (!pb)
        return pa != nullptr;
    return pa && pa->GetValue() < pb->GetValue();
}

// By state, then nearest first within each run of equal state.
void SortByStateThenNearest(std::vector<NiGeometry*>& vec)
{
    // This first sort makes equal states adjacent; the scan below relies on that, since it only
    // compares neighbours with the head of the run.
    std::stable_sort(vec.begin(), vec.end(), &GreaterRenderState);
    auto it = vec.begin();
    while (it != vec.end()) {
        auto itEnd = it + 1;
        while (itEnd != vec.end() && CompareRenderStates(*it, *itEnd) == 0)
            ++itEnd;
        // Only the run is reordered, so the grouping by state survives. With states A, A, B at
        // distances 9, 4, 1 the order becomes A at 4, A at 9, B at 1.
        std::stable_sort(it, itEnd, &Nearer);
        it = itEnd;
    }
}

// Limits drawing to the counts stored in the extra data: the first integer is the vertices, the
// second the triangles. Without that data the model is left alone, but an array that is too short
// gives 0 for the missing count.
void ApplyVertTriCount(NiGeometry* pkGeometry)
{
    const auto* pkCounts = DynamicCast<NiIntegersExtraData>(pkGeometry->GetExtraData(CQSID("vert_tri_count")));
    NiGeometryData* pkData = pkGeometry->GetModelData();
    if (!pkCounts || !pkData)
        return;
    const uint32_t uCount = pkCounts->GetSize();
    pkData->SetActiveVertexCount(uint16_t(uCount > 0 ? pkCounts->GetArray()[0] : 0));
    if (auto* pkTriangles = DynamicCast<NiTriBasedGeomData>(pkData))
        pkTriangles->SetActiveTriangleCount(uint16_t(uCount > 1 ? pkCounts->GetArray()[1] : 0));
    // Sets the low twelve dirty bits and keeps those already set, so that the changed counts are
    // not taken for unchanged data.
    pkData->SetDirtyFlags(uint16_t(pkData->GetDirtyFlags() | 0x0FFF));
}

// Packs three floats into opaque ARGB, the first in the red byte. Negative values become 0 and
// fractions are cut off: {1, 0.5, 0} gives 255, 127 and 0, so 0xFFFF7F00.
uint32_t PackColor(const float* af, bool bCap)
{
    uint32_t u = 0xFF000000u;
    for (int i = 0; i < 3; i++) {
        float f = af[i] < 0.0f ? 0.0f : af[i];
        if (bCap && f > 1.0f)
            f = 1.0f;
        u |= uint32_t(std::min(f, 1.0f) * 255.0f) << (16 - 8 * i);
    }
    return u;
}

// Judges the whole wall by its first vertex and first normal, so it holds only for flat pieces.
// Missing vertices or normals answer false, which keeps the wall visible.
bool IsMapWallFacingAway(const NiGeometry* pkGeometry)
{
    const NiGeometryData* pkData = pkGeometry->GetModelData();
    if (!pkData || !pkData->GetVertices() || !pkData->GetNormals() || pkData->GetVertexCount() == 0)
        return false;
    const Transform& kWorld = pkGeometry->GetWorldTransform();
    const Point3 kVertex = kWorld.TransformPoint(pkData->GetVertices()[0]);
    Point3 v = s_kEye - kVertex;
    Point3 n = kWorld.TransformDirection(pkData->GetNormals()[0]);
    v.Unitize();
    n.Unitize();
    // A negative dot product means the normal points away from the eye; a wall seen exactly
    // edge-on gives 0 and is kept.
    return v.x * n.x + v.y * n.y + v.z * n.z < 0.0f;
}

// The "_HO" variant on or off; false when the name gives none.
bool SwitchNearVariant(NiGeometry* pkGeometry, bool bNear)
{
    const char* pszShader = ShaderNameOf(pkGeometry);
    const bool bHas = strstr(pszShader, "_HO") != nullptr;
    // Already in the wanted state: this spares the name parsing and shader lookup for objects that
    // stay on one side of the distance.
    if (bHas == bNear)
        return true;
    uint32_t uFlags = 0;
    CQString strBase;
    if (!ParseMaterialVariant(uFlags, pszShader, strBase))
        return false;
    // Only the near bit changes; the other variant flags parsed from the name carry over into the
    // new one.
    uFlags = bNear ? (uFlags | 8u) : (uFlags & ~8u);
    CQString strName;
    if (!MakeMaterialVariantName(strName, strBase.GetText(), uFlags))
        return false;
    return NiShaderRegistry::RetrieveShader(pkGeometry, strName.GetText(), 0);
}
}  // namespace

CBatchAccumulator::CBatchAccumulator(BaseMap* pMap) : m_pMap(pMap) {}

// Without a map host the sorter gets a null map, which the drawing code accepts: it then uses
// black fog and applies no lighting preset.
NiAccumulator* CBatchAccumulator::CreateForReflection()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return new CBatchAccumulator(pHost ? pHost->GetCurrentMap() : nullptr);
}

// Copies the map and the two sorting options only. Buckets and per-view state start fresh, because
// the geometry pointers belong to the cull in progress.
NiObject* CBatchAccumulator::CreateClone(NiCloneContext& context)
{
    CBatchAccumulator* pkClone = new CBatchAccumulator(m_pMap);
    context.m_CloneMap.SetAt(this, pkClone);
    pkClone->SetObserveNoSortHint(GetObserveNoSortHint());
    pkClone->SetSortByClosestPoint(GetSortByClosestPoint());
    return pkClone;
}

bool CBatchAccumulator::StartAccumulating(NiCamera* pkCamera)
{
    const bool bTaken = CWaterAccumulator::StartAccumulating(pkCamera);
    // Emptied whatever the base answered, so pointers from a cull that never finished cannot reach
    // this one.
    for (std::vector<NiGeometry*>& vec : m_avecBuckets)
        vec.clear();
    return bTaken;
}

// Lights geometry that has no owning map object from the terrain patch beneath it. Only the listed
// render classes take part, and the second group also has the patch's fog updated.
void CBatchAccumulator::RegisterObjectLights(NiGeometry* pkGeometry, int32_t iClass)
{
    const bool bLights = iClass == 7 || iClass == 8 || iClass == 9 || iClass == 17 || iClass == 22;
    const bool bFog = iClass == 14 || iClass == 15 || iClass == 16;
    const NiGeometryData* pkData = pkGeometry->GetModelData();
    if (!m_pMap || !pkData || (!bLights && !bFog) || m_pMap->GetPatchCount() == 0)
        return;
    const Point3& kCentre = pkData->GetBound().m_kCenter;
    int piRect[4];
    m_pMap->GetPatchRect(piRect);
    // Cells are 200 units wide, so a centre at (450, 1230) lies in cell (2, 6). The centre comes
    // from the model data's own bound, so it is read as a map position without applying the world
    // transform.
    TGridCell kCell{int(kCentre.x) / 200, int(kCentre.y) / 200};
    const int iMaxX = m_pMap->GetCellsX() - 1, iMaxY = m_pMap->GetCellsY() - 1;
    // Centres off the map use the nearest border cell. The upper limit is raised to 0 for a map
    // without cells because std::clamp needs its low bound not to exceed its high one.
    kCell.x = std::clamp(kCell.x, 0, iMaxX < 0 ? 0 : iMaxX);
    kCell.y = std::clamp(kCell.y, 0, iMaxY < 0 ? 0 : iMaxY);
    CTerrainPatch* pPatch = m_pMap->GetPatchOfCell(kCell);
    if (!pPatch)
        return;
    pPatch->UpdateLights(m_pMap->GetTime(), pkGeometry);
    if (bFog)
        pPatch->UpdateFog(m_pMap->GetTime());
}

// True means the geometry is dealt with, either put in a bucket or dropped on purpose. False comes
// from a null geometry, a missing camera or the base class.
bool CBatchAccumulator::RegisterObject(NiGeometry* pkGeometry)
{
    if (!pkGeometry || !m_pkCamera)
        return false;
    const auto* pkReflection = DynamicCast<NiFloatExtraData>(m_pkCamera->GetExtraData(CQSID("Reflection")));
    m_bReflectionView = pkReflection != nullptr;
    m_fReflectionHeight = pkReflection ? pkReflection->GetValue() : 0.0f;
    if (pkGeometry->GetAppCulled())
        return true;
    const int32_t iClass = pkGeometry->GetRenderClass();
    // Must precede the wall test and the near-distance check below, which both read it.
    s_kEye = m_pkCamera->GetWorldTranslate();
    if (iClass == 15 && pkGeometry->GetName() && strcmp(pkGeometry->GetName(), "__MapWall") == 0 &&
        IsMapWallFacingAway(pkGeometry))
        return true;
    if (m_bReflectionView && (iClass == 12 || iClass == 16 || iClass == 17 || iClass == 19 || iClass == 22 ||
                              DynamicCast<NiLines>(pkGeometry)))
        return true;
    CMapObject* pOwner = OwnerMapObject(pkGeometry);
    uint16_t usFlags = pkGeometry->GetFlags();
    if (pOwner) {
        // An owned geometry takes its lights through its map object; one without an owner gets
        // them from the terrain patch in the else branch.
        if (m_pMap)
            CMapObject::GatherLights(*pOwner, m_pMap->GetTime());
        // The unit flag is rewritten on every registration, set or cleared to match the owner's
        // class. BeginDrawItem later picks the lighting preset from it.
        const bool bUnit = IsObjectOfClass(pOwner, "Unit");
        usFlags = uint16_t(bUnit ? (usFlags | OBJECT_FLAG_UNIT) : (usFlags & ~OBJECT_FLAG_UNIT));
        pkGeometry->SetFlags(usFlags);
        const bool bWall = IsObjectOfClass(pOwner, "CWall");
        SetWallFlag(pkGeometry, bWall);
        if (bWall) {
            // The clip planes depend on the current view-projection, so they are worked out again
            // each time a wall is registered.
            float afViewProjection[16];
            CurrentViewProjection(m_pkCamera->GetRenderer(), afViewProjection);
            SetWallClipPlanes(pOwner, pkGeometry, afViewProjection);
        }
    } else {
        RegisterObjectLights(pkGeometry, iClass);
    }
    const bool bFileTransparent = (pkGeometry->GetFlags() & OBJECT_FLAG_FILE_BIT6) != 0;
    // Geometry marked transparent in its file and faded below 0.005 would hardly show, so it is
    // dropped. This applies only when it has a shader.
    if (pkGeometry->GetShader() && bFileTransparent && MaterialAlpha(pkGeometry) < 0.005f)
        return true;
    const bool bDrawable = DynamicCast<NiTriBasedGeom>(pkGeometry) || DynamicCast<NiLines>(pkGeometry) ||
                           DynamicCast<NiParticles>(pkGeometry);
    if (iClass != 0 && bDrawable) {
        if (iClass == 6 && pOwner && m_pMap) {
            int_ kFaction;
            if (pOwner->GetVar(CQSID("faction"), kFaction) && kFaction.m_iValue != 0)
                m_pMap->SetOcclusionSwitch(kFaction.m_iValue);
        }
        // Owned geometry with a shader changes variant with distance. Near pieces go to the
        // transparent bucket whatever their class and even if the variant switch fails.
        if (pOwner && pkGeometry->GetShader()) {
            Vec3 kPos;
            pOwner->GetPos(kPos);
            const float dx = s_kEye.x - FixpDetail::ToFloat(kPos.x);
            const float dy = s_kEye.y - FixpDetail::ToFloat(kPos.y);
            // The distance is taken on the ground plane, height ignored, and the limit is
            // inclusive: offsets of 2100 and 2800 give exactly 3500 and count as near. A map can
            // turn near detail off; without a map it is on.
            const bool bNear = std::sqrt(dx * dx + dy * dy) <= float(HO_DISTANCE) && (!m_pMap || m_pMap->GetNearDetail());
            if (bNear) {
                SwitchNearVariant(pkGeometry, true);
                m_avecBuckets[BUCKET_TRANSPARENT].push_back(pkGeometry);
                return true;
            }
            SwitchNearVariant(pkGeometry, false);
        }
        // These classes keep their own bucket even when they blend, because this return comes
        // before the transparency test.
        if (iClass == 7 || iClass == 8 || iClass == 9 || iClass == 16 || iClass == 17 || iClass == 19 ||
            iClass == 22) {
            m_avecBuckets[iClass].push_back(pkGeometry);
            return true;
        }
        const auto* pkDepth = PropertyOf<NiZBufferProperty>(pkGeometry, NiProperty::ZBUFFER);
        // Three ways into the transparent bucket: the file flag, blending with a material alpha
        // below 1, or class 13 with depth writing off. Blending alone is not enough: at alpha 1
        // the geometry stays in its class bucket.
        const bool bToTransparent = bFileTransparent || (Blends(pkGeometry) && MaterialAlpha(pkGeometry) < 1.0f) ||
                                    (iClass == 13 && pkDepth && !pkDepth->GetZBufferWrite());
        const int iBucket = bToTransparent ? int(BUCKET_TRANSPARENT) : iClass;
        // A render class outside the bucket range would index past the array, so it goes to the
        // base accumulator instead.
        if (iBucket >= 0 && iBucket < BUCKET_COUNT) {
            m_avecBuckets[iBucket].push_back(pkGeometry);
            return true;
        }
        return CWaterAccumulator::RegisterObject(pkGeometry);
    }
    // Reached by geometry of class 0 or of a kind not listed as drawable above. Pieces of detail
    // objects still go in with the transparent ones; the rest is left to the base.
    if (pOwner && IsObjectOfClass(pOwner, "CDetailObject")) {
        m_avecBuckets[BUCKET_TRANSPARENT].push_back(pkGeometry);
        return true;
    }
    return CWaterAccumulator::RegisterObject(pkGeometry);
}

// Sorts are stable throughout, so equal items keep their registration order. Buckets 0 and 1 are
// not touched, and 4, 15, 19, 24 and 25 fall to the default and stay as registered.
void CBatchAccumulator::SortBuckets(const Point3& kEye)
{
    s_kEye = kEye;
    for (int i = 2; i < BUCKET_COUNT; i++) {
        std::vector<NiGeometry*>& vec = m_avecBuckets[i];
        switch (i) {
        case 2: case 3: case 5:
            std::stable_sort(vec.begin(), vec.end(), &Nearer);
            break;
        case 6: case 7: case 8: case 9: case 11: case 12: case 13:
            SortByStateThenNearest(vec);
            break;
        case 10: case 23:
            std::stable_sort(vec.begin(), vec.end(),
                             [](const NiGeometry* a, const NiGeometry* b) { return CompareShaders(a, b) > 0; });
            break;
        case 14:
            // Sorted by the lesser key first: the second, stable pass orders by sort code and
            // leaves items of equal code nearest first. Swapping the two would let distance
            // override the code.
            std::stable_sort(vec.begin(), vec.end(), &Nearer);
            std::stable_sort(vec.begin(), vec.end(), &SortCodeFirst);
            break;
        case 16:
            std::stable_sort(vec.begin(), vec.end(), [](const NiGeometry* a, const NiGeometry* b) {
                const auto* pa = DynamicCast<NiIntegersExtraData>(a->GetExtraData(CQSID("d_owner")));
                const auto* pb = DynamicCast<NiIntegersExtraData>(b->GetExtraData(CQSID("d_owner")));
                if (!pa || !pb || pa->GetSize() < 2 || pb->GetSize() < 2)
                    return false;
                const int* ia = pa->GetArray();
                const int* ib = pb->GetArray();
                // Orders by the first integer, then by the second: (3, 9) comes before (4, 1), and
                // (4, 1) before (4, 2).
                return ia[0] != ib[0] ? ia[0] < ib[0] : ia[1] < ib[1];
            });
            break;
        case 17: case 18: case 22:
            std::stable_sort(vec.begin(), vec.end(), &Farther);
            break;
        case 20: case 21:
            // Farthest first, so that nearer transparent surfaces blend over those behind them;
            // the adjustment lets a model shift its place in that order.
            std::stable_sort(vec.begin(), vec.end(), &FartherAdjusted);
            break;
        default:
            break;
        }
    }
}

// Sets the states one item needs just before it renders. Only the fog property's colour is put
// back by EndDrawItem; device states stay until something writes them again.
void CBatchAccumulator::BeginDrawItem(NiGeometry* pkGeometry, int iBucket, NiRenderer* pkRenderer)
{
    const NiIntegerExtraData* pkAdditive = GetIntegerExtraData(pkGeometry, CQSID("additive_alpha"));
    // Additive items are fogged towards black, since adding the fog colour itself would brighten
    // the picture where they are drawn.
    const bool bAdditive = pkAdditive && pkAdditive->GetValue() != 0;
    const float afBlack[3] = {0.0f, 0.0f, 0.0f};
    const float* pfFog = m_pMap ? &m_pMap->GetFrameEnvironment().m_afValues[TFrameEnvironment::FOG] : afBlack;
    m_spSavedFog = nullptr;
    if (!pkGeometry->GetShader()) {
        // Drawn through its own properties: its fog property takes the
        // colour until EndDrawItem (the engine's default, black, when additive).
        if (auto* pkFog = PropertyOf<NiFogProperty>(pkGeometry, NiProperty::FOG)) {
            // The reference keeps the property alive until EndDrawItem. Its old colour is saved
            // because other geometry may share the same property.
            m_spSavedFog = pkFog;
            m_kSavedFogColor = pkFog->GetFogColor();
            const float* pf = bAdditive ? afBlack : pfFog;
            pkFog->SetFogColor(Color(pf[0], pf[1], pf[2]));
        }
    } else {
        SetDeviceRenderState(pkRenderer, GpuRS::FOGCOLOR, PackColor(bAdditive ? afBlack : pfFog, true));
    }
    const int32_t iClass = pkGeometry->GetRenderClass();
    if (iClass == 10 || iClass == 11 || iClass == 14 || iClass == 15)
        SetDeviceRenderState(pkRenderer, GpuRS::STENCILREF, 16);
    // The cull mode comes from the pass DrawBucket is in, so m_uCullPass has to be set before this
    // call.
    if (iBucket == BUCKET_TRANSPARENT)
        SetDeviceRenderState(pkRenderer, GpuRS::CULLMODE, m_uCullPass);
    if (m_pMap)
        m_pMap->ApplyLightingPreset(false, (pkGeometry->GetFlags() & OBJECT_FLAG_UNIT) ? 1 : 0);
    if (HasWallFlag(pkGeometry)) {
        EnableWallClipPlanes(pkRenderer, pkGeometry);
    } else {
        // Clears bits 1 and 2, the wall planes, so that a wall's clipping does not carry over to
        // the next item. Bit 0 must survive: it is the water plane of a reflection view.
        SetDeviceRenderState(pkRenderer, GpuRS::CLIPPLANEENABLE,
                             GetDeviceRenderState(pkRenderer, GpuRS::CLIPPLANEENABLE) & ~6u);
    }
}

void CBatchAccumulator::EndDrawItem(NiGeometry*)
{
    // Null when the item had a shader or no fog property; then there is nothing to restore.
    if (m_spSavedFog)
        m_spSavedFog->SetFogColor(m_kSavedFogColor);
    m_spSavedFog = nullptr;
}

// Returns a reference to the stored function pointer, so a caller can replace the copy or set it
// to null to switch it off. The default does nothing while no application exists.
CBatchAccumulator::TScreenCapture& CBatchAccumulator::ScreenCaptureHook()
{
    static TScreenCapture s_pfnCapture = [] {
        if (CNiApp* pApp = CNiApp::GetNiApp())
            pApp->CaptureBackBuffer();
    };
    return s_pfnCapture;
}

void CBatchAccumulator::DrawBucket(int iBucket, NiRenderer* pkRenderer)
{
    std::vector<NiGeometry*>& vec = m_avecBuckets[iBucket];
    if (vec.empty())
        return;
    // Cut-out drawing: with blending off, alpha testing against 128 decides which pixels appear,
    // and those that do also write depth.
    if (iBucket == 12) {
        SetDeviceRenderState(pkRenderer, GpuRS::ALPHABLENDENABLE, 0);
        SetDeviceRenderState(pkRenderer, GpuRS::ALPHATESTENABLE, 1);
        SetDeviceRenderState(pkRenderer, GpuRS::ALPHAREF, 128);
        SetDeviceRenderState(pkRenderer, GpuRS::ZWRITEENABLE, 1);
    } else if (iBucket == 19) {
        // The masks of the whole bucket are drawn before the screen copy and before the water
        // itself. The technique follows from the start of the shader name, ignoring case; other
        // names get no mask.
        for (NiGeometry* pkGeometry : vec) {
            if (pkGeometry->GetAppCulled())
                continue;
            const char* pszShader = ShaderNameOf(pkGeometry);
            if (TextBeginsWithNoCase("Water", pszShader))
                DrawWithTechnique(pkGeometry, "WaterMask", pkRenderer);
            else if (TextBeginsWithNoCase("Sea", pszShader))
                DrawWithTechnique(pkGeometry, "WaterMaskWaves", pkRenderer);
        }
        // Water that reads the scene behind it (shader map 7) gets one copy.
        const bool bReadsScreen = std::any_of(vec.begin(), vec.end(), [](NiGeometry* pkGeometry) {
            const auto* pkTexturing = PropertyOf<NiTexturingProperty>(pkGeometry, NiProperty::TEXTURING);
            return pkTexturing && pkTexturing->GetShaderMap(7);
        });
        // One copy serves the whole bucket. It is taken before the main loop, so the water's
        // regular draws are not in it.
        if (bReadsScreen && ScreenCaptureHook())
            ScreenCaptureHook()();
    } else if (iBucket == 21) {
        // This bucket gets a fresh copy whenever it has items, so the copy includes the
        // transparent bucket drawn just before.
        if (ScreenCaptureHook())
            ScreenCaptureHook()();
    } else if (iBucket == 22 && m_pMap) {
        SetDeviceRenderState(pkRenderer, GpuRS::FOGCOLOR, PackColor(m_pMap->GetColorFog().m_afValues, true));
    }
    for (NiGeometry* pkGeometry : vec) {
        if (pkGeometry->GetAppCulled())
            continue;
        // Has to come before the item renders, as it changes the active counts of its model data.
        ApplyVertTriCount(pkGeometry);
        // Transparent items are drawn twice, first with cull value 3 and then with 2, unless
        // flagged to render once. The value goes back to 2 before the shared draw below, which
        // every item gets.
        if (iBucket == BUCKET_TRANSPARENT && !(pkGeometry->GetFlags() & OBJECT_FLAG_RENDER_ONCE)) {
            m_uCullPass = 3;
            BeginDrawItem(pkGeometry, iBucket, pkRenderer);
            pkGeometry->Render(pkRenderer);
            EndDrawItem(pkGeometry);
            m_uCullPass = 2;
        }
        BeginDrawItem(pkGeometry, iBucket, pkRenderer);
        pkGeometry->Render(pkRenderer);
        EndDrawItem(pkGeometry);
    }
}

void CBatchAccumulator::FinishAccumulating()
{
    if (!m_pkCamera)
        return;
    NiRenderer* pkRenderer = m_pkCamera->GetRenderer();
    SortBuckets(m_pkCamera->GetWorldTranslate());
    // Clears planes left over from earlier drawing, so bucket 1 is drawn unclipped even in a
    // reflection view.
    SetDeviceRenderState(pkRenderer, GpuRS::CLIPPLANEENABLE, 0);
    // Bucket 1 goes first and without the per-item set-up, ahead of the frame's clip and fog
    // states.
    for (NiGeometry* pkGeometry : m_avecBuckets[1])
        pkGeometry->Render(pkRenderer);
    SetDeviceRenderState(pkRenderer, GpuRS::FOGENABLE, 0);
    if (m_bReflectionView) {
        // Everything below the water (less a margin) is cut, in clip space.
        const float afPlane[4] = {0.0f, 0.0f, 1.0f, -(m_fReflectionHeight - 10.0f)};
        // With a water height of 100 the world plane is z - 90, so geometry down to 90 is kept.
        // The device wants the plane in clip space, hence the transform; if that fails, the view
        // is drawn unclipped.
        float afViewProjection[16], afClip[4];
        CurrentViewProjection(pkRenderer, afViewProjection);
        if (TransformPlane(afPlane, afViewProjection, afClip)) {
            SetDeviceClipPlane(pkRenderer, 0, afClip);
            SetDeviceRenderState(pkRenderer, GpuRS::CLIPPLANEENABLE, 1);
        }
    }
    // Fog is on only if the map's root node carries a fog property that is enabled; without a map
    // or such a property it stays off.
    NiNode* pkRoot = m_pMap ? m_pMap->GetSceneRoot(BaseMap::ROOT_MAP) : nullptr;
    const auto* pkFog = pkRoot ? static_cast<NiFogProperty*>(pkRoot->GetPropertyByType(NiProperty::FOG)) : nullptr;
    SetDeviceRenderState(pkRenderer, GpuRS::FOGENABLE, pkFog && pkFog->GetFog() ? 1 : 0);
    for (int i = 2; i < BUCKET_COUNT; i++)
        DrawBucket(i, pkRenderer);
    // Draws what RegisterObject handed to the base. The water plane is still enabled here, so
    // clipping is switched off only afterwards.
    CWaterAccumulator::FinishAccumulating();
    SetDeviceRenderState(pkRenderer, GpuRS::CLIPPLANEENABLE, 0);
    for (std::vector<NiGeometry*>& vec : m_avecBuckets)
        vec.clear();
    // With no camera, RegisterObject refuses geometry and a second finish returns at once, until a
    // new cull supplies one.
    m_pkCamera = nullptr;
}
