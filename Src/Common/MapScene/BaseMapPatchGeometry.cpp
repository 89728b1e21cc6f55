// Patch geometry assembly: the builder's meshes become shapes under the
// patch roots, dressed with their terrain materials; the whole terrain scene
// is (re)built patch by patch, a height edit refreshes its rectangle, and
// splats hide under masking decals.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Data/IModelServices.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/MapScene/MapLooksDraw.h"
#include "Src/Common/MapScene/TerrainPatchGeometry.h"
#include "Src/Common/MapScene/TerrainShaderWalks.h"
#include "Src/Common/MapScene/TerrainShapes.h"
#include "Src/Common/Render/MapLightData.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/TerrainMaterials.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiDynamicEffect.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiSpecularProperty.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQSID.h"
#include "library/scenegraph/SceneArray.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// The data-changed mark of the texture coordinates.
constexpr uint16_t kSplatTexturesChanged = 0x0008;

// Gives null while no data is loaded, so users of the set have to cope with having none.
CTerrainSet* DatabaseTerrainSet()
{
    return g_Data ? g_Data->GetCurrentTerrainSet() : nullptr;
}

// Holds a function at all times, since SetPatchTerrainSetSource swaps null for the default.
// PatchCurrentSet relies on that and calls it unchecked.
TPatchSetSource s_pfnPatchSetSource = &DatabaseTerrainSet;

CTerrainSet* PatchCurrentSet()
{
    return s_pfnPatchSetSource();
}

NiTexture* PatchShadowDepth()
{
    return GetModelServices().GetShadowDepthTexture();
}

// True only when the hook is installed and also returns a record. DressTerrainShape adds the
// shadow slot on this condition.
bool PatchShadowRecordExists()
{
    const TShadowMapHooks& kHooks = BaseMap::ShadowMapHooks();
    return kHooks.m_pfnGet && kHooks.m_pfnGet();
}

// The node whose properties dress the shapes: the first node of the
// material's scene; a plain image's model keeps them on its one geometry.
NiAVObject* MaterialTemplate(TTerrainTexture* pEntry, NiNode** ppRoot)
{
    *ppRoot = nullptr;
    // The texture is loaded here on demand, so the model pointer may be tested only after the load
    // call. On failure both the result and *ppRoot are null.
    if (!pEntry || !LoadTerrainTexture(pEntry) || !pEntry->m_pModel)
        return nullptr;
    NiNode* pRoot = pEntry->m_pModel->GetRoot();
    *ppRoot = pRoot;
    if (!pRoot)
        return nullptr;
    // The root wins if it carries either property, then the first child that does. With neither,
    // the root is still returned, because its extra data may be wanted.
    if (pRoot->GetPropertyByType(NiProperty::TEXTURING) || pRoot->GetPropertyByType(NiProperty::MATERIAL))
        return pRoot;
    for (uint32_t i = 0; i < pRoot->GetChildCount(); i++)
    {
        NiAVObject* pChild = pRoot->GetAt(i);
        if (pChild && (pChild->GetPropertyByType(NiProperty::TEXTURING) ||
                       pChild->GetPropertyByType(NiProperty::MATERIAL)))
            return pChild;
    }
    return pRoot;
}

// Replaces the shape's property of the type by the template's (shared);
// true when the template's property has controllers (they are set to loop
// from the lowest time).
bool ShareProperty(NiAVObject* pShape, NiAVObject* pTemplate, int32_t iType)
{
    NiProperty* pProperty = pTemplate->GetPropertyByType(iType);
    if (!pProperty)
        return false;
    // The old property goes first so that the shape holds one of the type. The template's own
    // object is attached, not a copy, so a later change made through one shape shows on the others
    // that share it.
    pShape->RemovePropertyByType(iType);
    pShape->AttachProperty(pProperty);
    bool bControllers = false;
    for (NiTimeController* pController = pProperty->GetControllers(); pController;
         pController = pController->GetNext())
    {
        pController->SetFlags(static_cast<uint16_t>(pController->GetFlags() & ~(2u | 4u)));
        pController->Start(-3.4028235e38f);
        bControllers = true;
    }
    return bControllers;
}

// Runs at the end of the dressing to drop water values that came with the template's extra data.
// Basin parameters must therefore be applied after DressTerrainShape, as both setup methods do.
void RemoveWaterData(NiTriShape* pShape)
{
    for (const char* pszName : {"cWaterTint", "fWaterLevel", "fCausticsDepth", "fCausticsSize", "fTintDepth"})
        pShape->RemoveExtraData(CQSID(pszName, true));
}

// The dressing shared by splats and cliff faces (and the map walls):
// material, texturing, specular, alpha and vertex colour properties of the
// template, its extra data, its dynamic effects, the vertex colour source
// and the shadow map slot.
void DressTerrainShape(NiTriShape* pShape, TTerrainTexture* pEntry, bool bEffects)
{
    NiNode* pRoot = nullptr;
    NiAVObject* pTemplate = MaterialTemplate(pEntry, &pRoot);
    // The shape must already hang under its patch root. Without a parent, the controller flag
    // can't be passed up and the dynamic effects are skipped.
    NiNode* pParent = pShape->GetParent();
    pShape->UpdateProperties();
    if (pTemplate)
    {
        bool bControllers = ShareProperty(pShape, pTemplate, NiProperty::MATERIAL);
        // ShareProperty stands on the left of the || on purpose: the other way round, a controlled
        // material would short-circuit the call and the texturing would not be shared.
        bControllers = ShareProperty(pShape, pTemplate, NiProperty::TEXTURING) || bControllers;
        if (bControllers)
        {
            bool bSelective = false;
            bool bRigid = false;
            pShape->SetSelectiveUpdateFlags(bSelective, true, bRigid);
            pShape->SetFlags(static_cast<uint16_t>(pShape->GetFlags() | 0x2 | 0x8));
            if (pParent)
                pParent->SetFlags(static_cast<uint16_t>(pParent->GetFlags() | 0x2));
        }
        for (int32_t iType : {NiProperty::SPECULAR, NiProperty::ALPHA, NiProperty::VERTEX_COLOR})
            ShareProperty(pShape, pTemplate, iType);
        for (uint32_t i = 0; i < pTemplate->GetExtraDataCount(); i++)
        {
            NiExtraData* pData = pTemplate->GetExtraDataAt(i);
            if (!pData)
                continue;
            // Data of the same name is removed first, so the template's value replaces the
            // shape's. The data object itself is shared with the template.
            pShape->RemoveExtraData(pData->GetName());
            pShape->AddExtraDataNamed(pData->GetName(), pData);
        }
        if (bEffects && pRoot && pParent)
        {
            NiNode* pEffectNode = nullptr;
            for (uint32_t i = 0; i < pRoot->GetChildCount(); i++)
            {
                NiDynamicEffect* pEffect = DynamicCast<NiDynamicEffect>(pRoot->GetAt(i));
                if (!pEffect)
                    continue;
                // One extra node, made at the first effect found, takes the shape's place under
                // the parent. The effects are bound to that node, so they reach this shape and not
                // its neighbours. The shape's parent is a different node afterwards.
                if (!pEffectNode)
                {
                    pEffectNode = new NiNode;
                    pParent->AttachChild(pEffectNode);
                    // The smart pointer keeps the shape alive between leaving the old parent and
                    // joining the new one.
                    RefPtr<NiAVObject> spShape = pParent->DetachChild(pShape);
                    pEffectNode->AttachChild(spShape);
                    if (bControllers)
                        pEffectNode->SetFlags(static_cast<uint16_t>(pEffectNode->GetFlags() | 0x2));
                }
                pEffect->AttachAffectedNode(pEffectNode);
            }
        }
    }
    auto* pColors = static_cast<NiVertexColorProperty*>(pShape->GetPropertyByType(NiProperty::VERTEX_COLOR));
    if (!pColors)
    {
        pColors = new NiVertexColorProperty;
        pColors->SetLightingMode(NiVertexColorProperty::LIGHTING_E_A_D);
        // SOURCE_IGNORE is only a starting value: the next step sees it together with
        // LIGHTING_E_A_D and changes it to SOURCE_AMB_DIFF.
        pColors->SetSourceMode(NiVertexColorProperty::SOURCE_IGNORE);
        pShape->AttachProperty(pColors);
    }
    // A template that ignores vertex colours is overridden, since terrain shapes carry data in
    // them. A source mode that is already set stays as it is.
    if (pColors->GetSourceMode() == NiVertexColorProperty::SOURCE_IGNORE)
        pColors->SetSourceMode(pColors->GetLightingMode() == NiVertexColorProperty::LIGHTING_E
                                   ? NiVertexColorProperty::SOURCE_EMISSIVE
                                   : NiVertexColorProperty::SOURCE_AMB_DIFF);
    auto* pTexturing = static_cast<NiTexturingProperty*>(pShape->GetPropertyByType(NiProperty::TEXTURING));
    // A shape without a texturing property gets an empty one, because the apply mode and the
    // shadow slot below are stored on it.
    if (!pTexturing)
    {
        pTexturing = new NiTexturingProperty;
        pShape->AttachProperty(pTexturing);
    }
    pTexturing->SetApplyMode(2);
    if (PatchShadowRecordExists())
        pTexturing->SetShaderMap(1, new NiTexturingProperty::ShaderMap(PatchShadowDepth(), 1, 3, 1, 0));
    RemoveWaterData(pShape);
}

// The position of the cliff material's id in the set's list, from 0; 0 for
// id 0 or an id not in the list.
uint16_t CliffMaterialPosition(CTerrainSet* pSet)
{
    if (!pSet || pSet->m_iCliffsLayer == 0)
        return 0;
    for (size_t i = 0; i < pSet->m_lstLayers.size(); i++)
        if (pSet->m_lstLayers[i].m_iNumber == pSet->m_iCliffsLayer)
            return static_cast<uint16_t>(i);
    return 0;
}

// Falls back to "_Terrain" for a missing entry as well as for an empty material name, so the
// tagging calls get a shader name in either case.
const char* MaterialShaderName(const TTerrainTexture* pEntry)
{
    return pEntry && !pEntry->m_sMaterial.IsEmpty() ? pEntry->m_sMaterial.GetText() : "_Terrain";
}

void RemoveAllChildren(NiNode* pNode)
{
    // Taking the last child each time avoids shifting the others. A null node is accepted and does
    // nothing.
    while (pNode && pNode->GetChildCount() > 0)
        pNode->DetachChildAt(pNode->GetChildCount() - 1);
}

void UpdateDownThenUp(NiNode* pNode, float fTime, bool bControllers)
{
    if (!pNode)
        return;
    // The subtree is brought up to date first, so that the pass up through the ancestors works
    // from its new state. A node without a parent gets the downward pass alone.
    pNode->UpdateDownward(fTime, bControllers);
    if (NiNode* pParent = pNode->GetParent())
        pParent->UpdateUpward();
}

// Carries the decal list through the builder's untyped user pointer. It lives on the stack of
// BuildPatchGeometry, so it is valid only while that call runs.
struct TDecalSearch
{
    const BaseMap::TDecalVector* pDecals;
};

// The topmost decal of the list (searched from its end) that marks the
// ground and holds the grid vertex strictly inside its cell rectangle.
bool DecalCoversVertex(const BaseMap::TDecalVector& vecDecals, int gx, int gy)
{
    for (auto it = vecDecals.rbegin(); it != vecDecals.rend(); ++it)
    {
        const CDecal* pDecal = *it;
        if (!pDecal || !pDecal->MarksGround())
            continue;
        int aiRect[4];
        pDecal->GetCellRect(aiRect);
        // Vertices on the border don't count: a rectangle from 2 to 5 covers 3 and 4. Only yes or
        // no is returned, so the search order affects the cost and not the answer.
        if (gx > aiRect[0] && gx < aiRect[2] && gy > aiRect[1] && gy < aiRect[3])
            return true;
    }
    return false;
}

// Adapter with the signature the builder calls. It unpacks the user pointer and answers "not
// marked" when there is no list.
bool PatchDecalMarked(const TPatchDecalRecord& kRecord, int gx, int gy)
{
    const auto* pSearch = static_cast<const TDecalSearch*>(kRecord.m_pUserData);
    return pSearch && pSearch->pDecals && DecalCoversVertex(*pSearch->pDecals, gx, gy);
}

// The rectangle and the decals for MaskSplatCallback. Both are borrowed from the caller of
// MaskSplatsUnderDecals and need to outlive only the walk.
struct TMaskWalk
{
    const int* piRect;
    const BaseMap::TDecalVector* pDecals;
};

// Rewrites the second texture set of one splat. Objects that are not named splats or lack that set
// are passed over, and every path returns 1.
int MaskSplatCallback(NiAVObject* pObject, const char*, void* pvWalk)
{
    auto* pShape = DynamicCast<NiTriShape>(static_cast<NiObject*>(pObject));
    if (!pShape || !pShape->GetName() || std::strcmp(pShape->GetName(), "__TerrainSplat") != 0)
        return 1;
    NiGeometryData* pData = pShape->GetModelData();
    if (!pData || pData->GetTextureSets() < 2 || !pData->GetTextures())
        return 1;
    const TMaskWalk& kWalk = *static_cast<const TMaskWalk*>(pvWalk);
    const uint32_t n = pData->GetVertexCount();
    const Point3* pPositions = pData->GetVertices();
    const ColorA* pColors = pData->GetColors();
    // The sets lie one after the other in a single array, so with 100 vertices the second set
    // starts at entry 100.
    Point2* pSet1 = pData->GetTextures() + n;
    for (uint32_t i = 0; i < n && pPositions; i++)
    {
        // Recovers the grid vertex from the position: x = 400 gives 2.5, which truncates to 2. The
        // added half absorbs small float errors.
        const int gx = static_cast<int>(pPositions[i].x / 200.0f + 0.5f);
        const int gy = static_cast<int>(pPositions[i].y / 200.0f + 0.5f);
        // The rectangle's maximum is exclusive here.
        if (gx < kWalk.piRect[0] || gx >= kWalk.piRect[2] || gy < kWalk.piRect[1] || gy >= kWalk.piRect[3])
            continue;
        // Vertices with a non-zero green value keep their coordinates. Without a colour array, no
        // vertex is skipped for this reason.
        if (pColors && pColors[i].g != 0.0f)
            continue;
        const float u = pSet1[i].x;
        // The x value is never written, so it keeps the original. Hiding puts 0 in y, and a later
        // walk without a covering decal copies x back, which makes masking reversible.
        const bool bHidden = u != 0.0f && kWalk.pDecals && DecalCoversVertex(*kWalk.pDecals, gx, gy);
        pSet1[i].y = bHidden ? 0.0f : u;
    }
    // Marks the coordinates as changed after the writes. The OR keeps marks that are already
    // pending.
    pData->SetDirtyFlags(static_cast<uint16_t>(pData->GetDirtyFlags() | kSplatTexturesChanged));
    return 1;
}
}   // namespace

void SetPatchTerrainSetSource(TPatchSetSource pfnSource)
{
    // Passing null restores the database as the source.
    s_pfnPatchSetSource = pfnSource ? pfnSource : &DatabaseTerrainSet;
}

CTerrainSet* GetPatchTerrainSet()
{
    return PatchCurrentSet();
}

// Dresses a shape that is already attached, as its key says. A negative key means the outline,
// which is only tagged. Otherwise the bits from 17 up choose the material and the low eight name
// the water basin, 0 for none: 0x60005 is material 3 in basin 5.
void BaseMap::SetupTerrainSplat(NiTriShape* pShape, int64_t iKey)
{
    if (!pShape)
        return;
    if (iKey < 0)
    {
        TagTerrainOutline(pShape);
        return;
    }
    const uint32_t uKey = static_cast<uint32_t>(iKey);
    TTerrainTexture* pEntry = FindSplatMaterial(PatchCurrentSet(), uKey >> 17);
    // An entry that wasn't found is passed on as null: the shape then gets default properties and
    // the "_Terrain" shader.
    DressTerrainShape(pShape, pEntry, true);
    if ((uKey & 0xFF) != 0)
        ApplyWaterBasinParams(pShape, static_cast<uint16_t>(uKey & 0xFF));
    TagTerrainSplat(pShape, uKey, MaterialShaderName(pEntry));
}

// Cliff faces and map walls share one material for the whole map, so there is no key to split.
// Effects are turned off, which leaves the shape directly under its parent.
void BaseMap::SetupTerrainCliff(NiTriShape* pShape, uint16_t usBasin)
{
    if (!pShape)
        return;
    CTerrainSet* pSet = PatchCurrentSet();
    TTerrainTexture* pCliff = GetCliffMaterial(*this, pSet);
    DressTerrainShape(pShape, pCliff, false);
    if (usBasin != 0)
        ApplyWaterBasinParams(pShape, usBasin);
    TagTerrainCliff(pShape, CliffMaterialPosition(pSet), usBasin, MaterialShaderName(pCliff));
}

void BaseMap::BuildPatchTerrain(int iPatchX, int iPatchY, bool bKeep, const TPatchDecalRecord* pDecals)
{
    CTerrainPatch* pPatch = GetPatchAt(iPatchX, iPatchY);
    if (!pPatch)
        return;
    // The builder is shared, so its results belong to the latest Build call and must be used up
    // before another patch is built.
    CTerrainPatchBuilder& kBuilder = CTerrainPatchBuilder::Shared();
    if (!kBuilder.Build(*this, iPatchX, iPatchY, bKeep, pDecals, PatchCurrentSet()))
        return;
    pPatch->SetNormalCone(kBuilder.GetConeAxis(), kBuilder.GetConeAngle());
    NiNode* pTerrainRoot = pPatch->GetRoot(CTerrainPatch::ROOT_TERRAIN);
    for (const TSplatMesh& kMesh : kBuilder.GetSplats())
    {
        NiTriShape* pShape = CreateTerrainMeshShape(kMesh);
        if (!pShape)
            continue;
        // Attached before the setup, because the dressing looks up the shape's parent. The cliff
        // faces and the outline below follow the same order.
        pTerrainRoot->AttachChild(pShape);
        SetupTerrainSplat(pShape, kMesh.uKey);
    }
    for (const TSplatMesh& kMesh : kBuilder.GetCliffFaces())
    {
        NiTriShape* pShape = CreateTerrainMeshShape(kMesh);
        if (!pShape)
            continue;
        pTerrainRoot->AttachChild(pShape);
        // For cliff faces the key holds just the basin number.
        SetupTerrainCliff(pShape, static_cast<uint16_t>(kMesh.uKey));
    }
    if (NiTriShape* pOutline = CreateTerrainOutlineShape(kBuilder))
    {
        pPatch->GetRoot(CTerrainPatch::ROOT_WHOLE_TERRAIN)->AttachChild(pOutline);
        // The negative key selects the outline branch of SetupTerrainSplat.
        SetupTerrainSplat(pOutline, -1);
    }
}

// Empties the terrain, whole-terrain and water roots but keeps the root nodes, which the next
// build fills again. Each root is updated after it is emptied, so its ancestors no longer count
// the removed shapes.
void BaseMap::ClearPatchGeometry(int iPatchX, int iPatchY)
{
    CTerrainPatch* pPatch = GetPatchAt(iPatchX, iPatchY);
    if (!pPatch)
        return;
    const float fTime = GetTime();
    for (CTerrainPatch::ERoot e :
         {CTerrainPatch::ROOT_TERRAIN, CTerrainPatch::ROOT_WHOLE_TERRAIN, CTerrainPatch::ROOT_WATER})
    {
        NiNode* pRoot = pPatch->GetRoot(e);
        RemoveAllChildren(pRoot);
        UpdateDownThenUp(pRoot, fTime, true);
    }
}

// Builds one patch from start to end: terrain, edge walls and water first, then the passes that
// walk the finished tree. With bKeep the old shapes are not cleared beforehand.
void BaseMap::BuildPatchGeometry(int iPatchX, int iPatchY, bool bKeep, int32_t /*iUnused*/)
{
    CTerrainPatch* pPatch = GetPatchAt(iPatchX, iPatchY);
    if (!pPatch)
        return;
    if (!bKeep)
        ClearPatchGeometry(iPatchX, iPatchY);
    const int s = m_iPatchSize;
    TDecalSearch kSearch;
    kSearch.pDecals = &m_vecDecals;
    TPatchDecalRecord kDecals;
    kDecals.aiRect[0] = s * iPatchX;
    kDecals.aiRect[1] = s * iPatchY;
    // The end is exclusive, and s cells have s + 1 vertices. With s = 16, patch 1 gets 16 to 33,
    // that is vertices 16 to 32, and vertex 32 belongs to patch 2 as well.
    kDecals.aiRect[2] = s * iPatchX + s + 1;
    kDecals.aiRect[3] = s * iPatchY + s + 1;
    kDecals.m_pfnMarked = &PatchDecalMarked;
    kDecals.m_pUserData = &kSearch;
    BuildPatchTerrain(iPatchX, iPatchY, bKeep, &kDecals);
    BuildPatchWalls(iPatchX, iPatchY);
    // Basin 0 means "none": it starts the search and also ends it. Each call continues from the
    // basin before.
    for (uint16_t usBasin = GetNextPatchWater(iPatchX, iPatchY, 0); usBasin != 0;
         usBasin = GetNextPatchWater(iPatchX, iPatchY, usBasin))
        BuildWaterSurface(iPatchX, iPatchY, usBasin);
    NiNode* pTerrainRoot = pPatch->GetRoot(CTerrainPatch::ROOT_TERRAIN);
    // Light set and shaders are applied to whole trees, so they have to come after the last shape
    // is attached. A shape added later would miss them.
    ApplyLightSetToTree(pPatch->GetLightSet(), pTerrainRoot);
    IMapHost* pHost = IMapHost::GetCurrent();
    // Without a current map host, shadows count as off.
    const bool bShadows = pHost && pHost->AreShadowsOn();
    ApplyTerrainShadersToTree(pTerrainRoot, false, bShadows, PatchShadowDepth());
    ApplyTerrainShadersToTree(pPatch->GetRoot(CTerrainPatch::ROOT_WATER), true, bShadows, PatchShadowDepth());
    pPatch->ResetLightTime();
    const float fTime = GetTime();
    NiNode* pPatchNode = pPatch->GetRoot(CTerrainPatch::ROOT_PATCH);
    UpdateDownThenUp(pPatchNode, fTime, false);
    pPatchNode->CaptureModelBound();
    pPatchNode->UpdateProperties();
    pPatchNode->UpdateEffects();
    for (CTerrainPatch::ERoot e : {CTerrainPatch::ROOT_TERRAIN, CTerrainPatch::ROOT_WHOLE_TERRAIN})
    {
        NiNode* pRoot = pPatch->GetRoot(e);
        UpdateDownThenUp(pRoot, fTime, true);
        pRoot->CaptureModelBound();
        pRoot->UpdateProperties();
        pRoot->UpdateEffects();
    }
}

// Sets up the whole terrain in order: arrays, cliffs, patch links and positions, geometry, then
// the properties on the scene roots. If the arrays can't be allocated, nothing else is touched.
void BaseMap::RebuildTerrainScene(bool bRebuild)
{
    if (!AllocTerrainArrays(m_iPatchSize, m_iCellsX, m_iCellsY))
        return;
    // One more than the cell count, because a row of cells has a closing vertex.
    const int aiAll[4] = {0, 0, m_iCellsX + 1, m_iCellsY + 1};
    RebuildCliffs(aiAll);
    // Linking and placing finish for every patch before the first one is built.
    for (size_t i = 0; i < m_vecPatches.size(); i++)
        if (m_vecPatches[i])
            m_vecPatches[i]->Link(this, static_cast<int>(i));
    for (int x = 0; x < m_iPatchesX; x++)
        for (int y = 0; y < m_iPatchesY; y++)
            if (CTerrainPatch* pPatch = GetPatchAt(x, y))
                pPatch->SetGridPosition(x, y);
    // The flag is inverted: bRebuild clears the old shapes, and without it they are kept.
    for (int x = 0; x < m_iPatchesX; x++)
        for (int y = 0; y < m_iPatchesY; y++)
            BuildPatchGeometry(x, y, !bRebuild, 1);
    CreateTerrainProperties();
    ApplyTerrainShaders();
    if (NiNode* pGeometry = GetSceneRoot(ROOT_MAP))
    {
        // Has to follow CreateTerrainProperties, so that the shapes below pick up the newly
        // attached properties.
        pGeometry->UpdateProperties();
        pGeometry->UpdateEffects();
    }
}

// Rebuilds the patches touched by a changed rectangle, then the decals that overlap it.
void CMapLooks::RefreshTerrainScene(BaseMap& kMap, const int* piRect, int32_t iValue)
{
    const int P = kMap.m_iPatchSize;
    const int px0 = std::max(piRect[0] / P, 0);
    // The end patch is exclusive and looks one vertex beyond the rectangle. With P = 16, a maximum
    // of 30 ends at patch 1, while 31 gives 32 / 16 + 1 = 3 and so includes patch 2.
    const int px1 = std::min((piRect[2] + 1) / P + 1, kMap.m_iPatchesX);
    const int py0 = std::max(piRect[1] / P, 0);
    const int py1 = std::min((piRect[3] + 1) / P + 1, kMap.m_iPatchesY);
    const float fTime = kMap.GetTime();
    for (int py = py0; py < py1; py++)
        for (int px = px0; px < px1; px++)
            if (CTerrainPatch* pPatch = kMap.GetPatchAt(px, py))
                for (CTerrainPatch::ERoot e :
                     {CTerrainPatch::ROOT_TERRAIN, CTerrainPatch::ROOT_WHOLE_TERRAIN, CTerrainPatch::ROOT_PATCH})
                    UpdateDownThenUp(pPatch->GetRoot(e), fTime, true);
    // bKeep is false, so the old shapes are cleared and not doubled.
    for (int py = py0; py < py1; py++)
        for (int px = px0; px < px1; px++)
            kMap.BuildPatchGeometry(px, py, false, iValue);
    for (CDecal* pDecal : kMap.m_vecDecals)
    {
        if (!pDecal)
            continue;
        int aiCells[4];
        pDecal->GetCellRect(aiCells);
        // A decal with an empty cell rectangle has nothing to rebuild.
        if (aiCells[0] >= aiCells[2] || aiCells[1] >= aiCells[3])
            continue;
        // Touching edges count as overlap: a decal that ends at 4 is rebuilt for a rectangle that
        // starts at 4.
        if (aiCells[0] <= piRect[2] && aiCells[2] >= piRect[0] && aiCells[1] <= piRect[3] && aiCells[3] >= piRect[1])
        {
            pDecal->Attach(&kMap);
            pDecal->BuildGeometry();
        }
    }
}

// Shows or hides splat vertices in the rectangle without rebuilding any patch. A null decal list
// hides nothing, so it restores the vertices that the walk reaches.
void BaseMap::MaskSplatsUnderDecals(const int* piRect, const TDecalVector* pDecals)
{
    // The patch size is a divisor below.
    if (m_iPatchSize <= 0)
        return;
    const int P = m_iPatchSize;
    // This only selects the patches, and the callback tests each vertex. Neighbouring patches hold
    // their own copies of a border vertex, so both have to be visited.
    const int px0 = std::max(piRect[0] / P, 0);
    const int px1 = std::min((piRect[2] + 1) / P + 1, m_iPatchesX);
    const int py0 = std::max(piRect[1] / P, 0);
    const int py1 = std::min((piRect[3] + 1) / P + 1, m_iPatchesY);
    TMaskWalk kWalk{piRect, pDecals};
    for (int px = px0; px < px1; px++)
        for (int py = py0; py < py1; py++)
            if (CTerrainPatch* pPatch = GetPatchAt(px, py))
                TraverseScene(pPatch->GetRoot(CTerrainPatch::ROOT_TERRAIN), &MaskSplatCallback, nullptr, &kWalk);
}

// Puts a wall on each side of the patch that lies on the map's edge. A corner patch gets two, an
// inner patch none, and the only patch of a one-patch map gets four.
void BaseMap::BuildPatchWalls(int iPatchX, int iPatchY)
{
    const int s = m_iPatchSize;
    const int x0 = s * iPatchX;
    const int y0 = s * iPatchY;
    // The start corner and direction of each side are chosen so that the normal (-dy, dx) points
    // away from the map: here (0, 1) gives (-1, 0).
    if (iPatchX == 0)
        BuildMapWall(iPatchX, iPatchY, x0, y0, 0, 1, s);
    if (iPatchY == 0)
        BuildMapWall(iPatchX, iPatchY, x0 + s, y0, -1, 0, s);
    if (iPatchX == m_iPatchesX - 1)
        BuildMapWall(iPatchX, iPatchY, x0 + s, y0 + s, 0, -1, s);
    if (iPatchY == m_iPatchesY - 1)
        BuildMapWall(iPatchX, iPatchY, x0, y0 + s, 1, 0, s);
}

void BaseMap::BuildMapWall(int iPatchX, int iPatchY, int x, int y, int dx, int dy, int n)
{
    CTerrainPatch* pPatch = GetPatchAt(iPatchX, iPatchY);
    TTerrainTexture* pCliff = GetCliffMaterial(*this, PatchCurrentSet());
    // Vertices are numbered with 16 bits: the largest n, 0x7FFE, needs 2 * 32767 = 65534 of them,
    // which still fits.
    if (!pPatch || !pCliff || n <= 0 || n > 0x7FFE || !m_pfHeights)
        return;
    // World length of one texture repeat. Size 0 means 2000, and the sign is dropped.
    const float S = std::fabs(pCliff->m_iSize != 0 ? static_cast<float>(pCliff->m_iSize) : 2000.0f);
    const uint32_t uCount = 2u * static_cast<uint32_t>(n + 1);
    const uint32_t uTriangles = 2u * static_cast<uint32_t>(n);
    Point3* pPositions = NewSceneArray<Point3>(uCount);
    Point3* pNormals = NewSceneArray<Point3>(uCount);
    ColorA* pColors = NewSceneArray<ColorA>(uCount);
    Point2* pTexture = NewSceneArray<Point2>(uCount);
    uint16_t* pIndices = NewSceneArray<uint16_t>(3 * uTriangles);
    const Point3 kNormal(static_cast<float>(-dy), static_cast<float>(dx), 0.0f);
    for (int k = 0; k <= n; k++)
    {
        const int gx = x + k * dx;
        const int gy = y + k * dy;
        const int iVertex = VertexIndex(gx, gy);
        float fTop = m_pfHeights[iVertex];
        // In a water area the wall rises to the water level if that is above the ground, so the
        // water's side is closed too.
        if (m_puFlags && (m_puFlags[iVertex] & VF_WATER_AREA))
            fTop = std::max(fTop, GetVertexWaterLevel(ClampVertexX(gx), ClampVertexY(gy)));
        const float fx = 200.0f * static_cast<float>(gx);
        const float fy = 200.0f * static_cast<float>(gy);
        // Measured from the map's origin and not from the wall's start, so the texture runs on
        // across patch borders. With S = 2000 and direction (0, 1), gy = 5 gives 0.5.
        const float u = 200.0f * static_cast<float>(dx * gx + dy * gy) / S;
        pPositions[2 * k] = Point3(fx, fy, fTop);
        // The foot is at a fixed depth, and v runs from 0 at the top to 1 here, so the texture
        // stretches with the wall's height.
        pPositions[2 * k + 1] = Point3(fx, fy, -2000.0f);
        pTexture[2 * k] = Point2(u, 0.0f);
        pTexture[2 * k + 1] = Point2(u, 1.0f);
        for (int c = 0; c < 2; c++)
        {
            pNormals[2 * k + c] = kNormal;
            pColors[2 * k + c] = ColorA(1.0f, 0.0f, 1.0f, 1.0f);
        }
    }
    for (int k = 0; k < n; k++)
    {
        const uint16_t t = static_cast<uint16_t>(2 * k);
        // Even numbers are top vertices and odd ones the foot. The first cell gives triangles 0,
        // 2, 1 and 2, 3, 1, both wound to face along the normal.
        const uint16_t aus[6] = {t, static_cast<uint16_t>(t + 2), static_cast<uint16_t>(t + 1),
                                 static_cast<uint16_t>(t + 2), static_cast<uint16_t>(t + 3),
                                 static_cast<uint16_t>(t + 1)};
        std::memcpy(pIndices + 6 * k, aus, sizeof(aus));
    }
    // The shape takes over the five arrays, so they are not freed here.
    NiTriShape* pShape = new NiTriShape(static_cast<uint16_t>(uCount), pPositions, pNormals, pColors, pTexture, 1, 0,
                                        static_cast<uint16_t>(uTriangles), pIndices);
    pPatch->GetRoot(CTerrainPatch::ROOT_TERRAIN)->AttachChild(pShape);
    SetupTerrainCliff(pShape, 0);
    // Named after the setup, so that this name stands. It also keeps MaskSplatCallback away from
    // the wall, as that looks for "__TerrainSplat".
    pShape->SetName("__MapWall");
}

void BaseMap::SetFoamTextures(NiTexture* pRising, NiTexture* pReceding)
{
    m_spRisingFoam = pRising;
    m_spRecedingFoam = pReceding;
}

// Puts the default render state on the scene roots. Each type is removed before its replacement is
// attached, so repeated calls don't pile up properties. A missing root is skipped.
void BaseMap::CreateTerrainProperties()
{
    if (NiNode* pTerrain = GetSceneRoot(ROOT_TERRAIN))
    {
        for (int32_t iType : {NiProperty::MATERIAL, NiProperty::VERTEX_COLOR, NiProperty::ALPHA, NiProperty::ZBUFFER})
            pTerrain->RemovePropertyByType(iType);
        auto* pMaterial = new NiMaterialProperty;
        pMaterial->SetAmbientColor(Color(1.0f, 1.0f, 1.0f));
        pMaterial->SetDiffuseColor(Color(1.0f, 1.0f, 1.0f));
        pMaterial->SetSpecularColor(Color(0.9f, 0.9f, 0.9f));
        pMaterial->SetEmittance(Color(0.0f, 0.0f, 0.0f));
        pMaterial->SetShineness(0.1f);
        pTerrain->AttachProperty(pMaterial);
        auto* pColors = new NiVertexColorProperty;
        pColors->SetSourceMode(NiVertexColorProperty::SOURCE_AMB_DIFF);
        pColors->SetLightingMode(NiVertexColorProperty::LIGHTING_E_A_D);
        pTerrain->AttachProperty(pColors);
        auto* pAlpha = new NiAlphaProperty;
        // The mask clears bits 1, 4 and 8 and the OR sets the other low bits, so the lowest nine
        // end as 0x0ED whatever they were. Higher bits are kept.
        pAlpha->SetFlags(static_cast<uint16_t>((pAlpha->GetFlags() & 0xFEED) | 0xED));
        pAlpha->SetTestRef(0);
        pTerrain->AttachProperty(pAlpha);
        auto* pDepth = new NiZBufferProperty;
        pDepth->SetFlags(static_cast<uint16_t>(pDepth->GetFlags() | 3));
        pDepth->SetTestFunction(NiProperty::TEST_LESSEQUAL);
        pTerrain->AttachProperty(pDepth);
    }
    if (NiNode* pMapRoot = GetSceneRoot(ROOT_MAP))
    {
        // Fog goes on the map root and not on the terrain root, so it also reaches what hangs
        // beside the terrain.
        pMapRoot->RemovePropertyByType(NiProperty::FOG);
        auto* pFog = new NiFogProperty;
        pFog->SetFlags(static_cast<uint16_t>((pFog->GetFlags() & ~4u) | 3u));
        pFog->SetDepth(1.0f);
        pFog->SetFogColor(Color(0.3f, 0.7f, 1.0f));
        pMapRoot->AttachProperty(pFog);
    }
}

// Repeats for every patch the shader pass that BuildPatchGeometry runs on one, using the current
// shadow setting. Geometry is left as it is.
void BaseMap::ApplyTerrainShaders()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    const bool bShadows = pHost && pHost->AreShadowsOn();
    for (CTerrainPatch* pPatch : m_vecPatches)
    {
        if (!pPatch)
            continue;
        ApplyTerrainShadersToTree(pPatch->GetRoot(CTerrainPatch::ROOT_TERRAIN), false, bShadows, PatchShadowDepth());
        ApplyTerrainShadersToTree(pPatch->GetRoot(CTerrainPatch::ROOT_WATER), true, bShadows, PatchShadowDepth());
    }
}
