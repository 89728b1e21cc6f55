// The scene side of decals: the vertex grid over the terrain, its material
// and texturing, its place under a patch, and the water masks of decals
// that lie on one another.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Render/DataTextures.h"
#include "Src/Common/Render/RenderClasses.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/IDecalScene.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiIntegersExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/foundation/CQLog.h"
#include "library/scenegraph/SceneArray.h"
#include "library/scenegraph/ScenePath.h"

namespace
{
// Builds the mesh of a decal as a grid of vertices laid over the terrain, dresses it with the
// shader, properties and extra data of its definition, and hangs it under the terrain patch at its
// centre. CDecalScene works on state held in the CDecal: the node, the cell rectangle and the
// properties kept between builds. A build fills the arrays, creates the shape, applies the
// material, sets the texture transform, attaches the node and then refreshes the decals below.
// Those refreshes rewrite the second texture set of lower decals, so adding, hiding or removing
// one decal changes the vertex data of its neighbours.
constexpr uint16_t DECAL_NBT_METHOD = 0x1000;
constexpr uint16_t DECAL_DIRTY_TEXTURES = 0x0008;

// Gives null when the definition yields no scene or when its first leaf is not a geometry, so
// callers test the result before use.
NiGeometry* DecalDefLeafGeometry(TDecalDef& kDef)
{
    RefPtr<NiNode> spScene;
    NiNode* pScene = kDef.GetScene(spScene);
    return pScene ? DynamicCast<NiGeometry>(FindFirstLeaf(pScene)) : nullptr;
}

const char* DecalDefMaterialName(TDecalDef& kDef)
{
    NiGeometry* pLeaf = DecalDefLeafGeometry(kDef);
    NiShader* pShader = pLeaf ? pLeaf->GetShader() : nullptr;
    const char* pszName = pShader ? pShader->GetName() : nullptr;
    // An empty name is turned into null, so callers need a single test for "no material".
    return pszName && *pszName ? pszName : nullptr;
}

// The object the definition's properties come from: its first leaf when
// that is a geometry, else its scene node (an image decal's properties).
NiAVObject* DecalDefPropertySource(TDecalDef& kDef)
{
    if (NiGeometry* pLeaf = DecalDefLeafGeometry(kDef))
        return pLeaf;
    RefPtr<NiNode> spScene;
    return kDef.GetScene(spScene);
}

// The entries are cloned, so a later change on one object does not show on the other. kFrom and
// kTo must be two different objects, since removing entries from the list being walked would shift
// the indices of the loop.
void CopyDecalExtraData(const NiAVObject& kFrom, NiAVObject& kTo)
{
    for (uint32_t i = 0; i < kFrom.GetExtraDataCount(); i++) {
        NiExtraData* pExtra = kFrom.GetExtraDataAt(i);
        if (!pExtra)
            continue;
        auto* pCopy = static_cast<NiExtraData*>(pExtra->Clone());
        if (!pCopy)
            continue;
        // A named entry replaces the one of the same name on the target; unnamed entries are
        // simply added.
        if (!pCopy->GetName().IsNull())
            kTo.RemoveExtraData(pCopy->GetName());
        kTo.AddExtraData(pCopy);
    }
}

// Keeps one property of each type on the node by taking the old one off before the new one goes
// on. A null property changes nothing, so what is already attached stays.
void ReplaceDecalProperty(NiAVObject& kNode, NiProperty* pProperty)
{
    if (!pProperty)
        return;
    kNode.RemovePropertyByType(pProperty->GetPropertyType());
    kNode.AttachProperty(pProperty);
}

// The shader name of the definition's material on the node and, unless
// skipped, its properties (shared) and extra data (copied).
void ApplyDecalDefMaterial(TDecalDef& kDef, NiTriShape& kNode, bool bTint, bool bSkipProperties)
{
    if (const char* pszMaterial = DecalDefMaterialName(kDef)) {
        IMapHost* pHost = IMapHost::GetCurrent();
        // Without a map host the shadows count as off, and the name is chosen for that case.
        const CQString strShader = DecalShaderName(pszMaterial, pHost && pHost->AreShadowsOn(), bTint);
        SetDecalGeometryShader(kNode, strShader.GetText());
    }
    if (bSkipProperties)
        return;
    NiAVObject* pSource = DecalDefPropertySource(kDef);
    if (!pSource)
        return;
    // The node gets the definition's own property objects, not copies. Writing to one of them
    // afterwards would change the definition and whatever else uses it, which is why BuildGeometry
    // and OwnMaterial clone before they write.
    for (auto* p = pSource->GetPropertyList().GetHeadNode(); p; p = p->m_pNext)
        ReplaceDecalProperty(kNode, p->m_pElement);
    CopyDecalExtraData(*pSource, kNode);
}

NiMaterialProperty* DecalMaterial(NiAVObject* pNode)
{
    // The lookup goes by property type, which is what makes the static cast valid. A null node
    // gives null, so callers may pass a decal's node without testing it.
    return pNode ? static_cast<NiMaterialProperty*>(pNode->GetPropertyByType(NiProperty::MATERIAL)) : nullptr;
}

NiTexturingProperty* DecalTexturing(NiAVObject* pNode)
{
    return pNode ? static_cast<NiTexturingProperty*>(pNode->GetPropertyByType(NiProperty::TEXTURING)) : nullptr;
}

// Vectors too short to have a usable direction give zero instead of a division by almost nothing.
// For example (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0).
Point3 DecalUnitOrZero(const Point3& v)
{
    const float fLength = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return fLength > 0.000001f ? Point3(v.x / fLength, v.y / fLength, v.z / fLength) : Point3(0.0f, 0.0f, 0.0f);
}

Point3 DecalCross(const Point3& a, const Point3& b)
{
    return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Takes a snapshot of the map's decal pointers in the vector type that CollectOverlapping is
// given; the vector does not own the decals.
std::vector<CDecal*> DecalsOfMap(const BaseMap& kMap)
{
    return std::vector<CDecal*>(kMap.GetDecals().begin(), kMap.GetDecals().end());
}

// Zero stands for "no water here", and a map without a water layer gives zero for every vertex.
uint16_t DecalWaterAt(const BaseMap& kMap, int cx, int cy)
{
    const uint16_t* pWater = kMap.GetWaterLayer();
    return pWater ? pWater[kMap.VertexIndex(cx, cy)] : 0;
}

// The rectangle comes as x0, y0, x1, y1 with the upper ends exclusive, which is why
// AttachNodeToPatch clamps to one less than them.
TDecalGridBounds DecalBoundsOf(const BaseMap& kMap)
{
    int aiRect[4] = {};
    kMap.GetVertexRect(aiRect);
    return {aiRect[0], aiRect[1], aiRect[2], aiRect[3]};
}

// The texture a hidden decal is built with.
NiTexture* GetEmptyDecalTexture()
{
    return GetTexture("data/textures/decals/empty.dds", 0);
}
} // namespace

// Recomputes the mask in place, without a rebuild, after the decals over this one have changed. It
// needs the second texture set, which BuildGeometry declares only when a vertex lies in water, so
// decals on dry ground return at once.
void CDecal::RefreshWaterMask()
{
    NiGeometryData* pData = m_spNode ? m_spNode->GetModelData() : nullptr;
    BaseMap* pMap = CurrentDecalMap();
    if (!pData || !pMap || pData->GetTextureSets() < 2 || !pData->GetTextures())
        return;
    const TDecalGridRect kRect = GetGridRect();
    const std::vector<CDecal*> vecCollected = CollectOverlapping(kRect, DecalsOfMap(*pMap));
    const int W = kRect.x1 - kRect.x0;
    Point2* pSet1 = pData->GetTextureSet(1);
    const uint32_t n = pData->GetVertexCount();
    for (uint32_t v = 0; v < n && W > 0; v++) {
        // Vertices are stored row by row, as BuildGeometry wrote them. With W = 4, vertex 9 is
        // column 1 of row 2, so cx = x0 + 1 and cy = y0 + 2. The rectangle must therefore be the
        // one the grid was built with.
        const int cx = kRect.x0 + static_cast<int>(v) % W;
        const int cy = kRect.y0 + static_cast<int>(v) / W;
        pSet1[v].y = WaterMaskAt(vecCollected, cx, cy, *this, DecalWaterAt(*pMap, cx, cy));
    }
    // The flag is added to those already set, so other changes still waiting on this data are not
    // lost.
    pData->SetDirtyFlags(static_cast<uint16_t>(pData->GetDirtyFlags() | DECAL_DIRTY_TEXTURES));
}

// Refreshes the water masks of the decals under this one and the terrain splats in its rectangle.
// A caller that has already collected the overlapping decals passes its list; with null the list
// is collected here.
void CDecal::RefreshDecalsBelow(const std::vector<CDecal*>* pCollected)
{
    BaseMap* pMap = CurrentDecalMap();
    if (!pMap)
        return;
    // Read before the stored cell rectangle is emptied below, because the same values are needed
    // for the splats and for putting the rectangle back.
    const TDecalGridRect R = GetGridRect();
    const bool bNoNode = !m_spNode;
    // A decal without a node must not count as cover. While the work runs its cell rectangle is
    // the empty pattern, whose upper ends lie below its lower ends; afterwards the values of R are
    // stored again.
    if (bNoNode) {
        m_aiCellRect[0] = 0;
        m_aiCellRect[1] = 0;
        m_aiCellRect[2] = -1;
        m_aiCellRect[3] = -1;
    }
    const std::vector<CDecal*> vecOwn = pCollected ? std::vector<CDecal*>() : CollectOverlapping(R, DecalsOfMap(*pMap));
    const std::vector<CDecal*>& vecList = pCollected ? *pCollected : vecOwn;
    for (CDecal* p : vecList) {
        if (p == this)
            continue;
        // Relies on the list being in ascending order of layer, then of order within the layer.
        // For a decal at layer 2, order 5, the entries (1, 9) and (2, 3) are refreshed and (2, 7)
        // ends the loop. In an unsorted list lower decals could be missed.
        if (!(p->m_iLayer < m_iLayer || (p->m_iLayer == m_iLayer && p->m_iOrder < m_iOrder)))
            break;
        p->RefreshWaterMask();
    }
    if (!R.IsEmpty()) {
        const int aiRect[4] = {R.x0, R.y0, R.x1, R.y1};
        const BaseMap::TDecalVector vecMapList(vecList.begin(), vecList.end());
        pMap->MaskSplatsUnderDecals(aiRect, &vecMapList);
    }
    if (bNoNode) {
        m_aiCellRect[0] = R.x0;
        m_aiCellRect[1] = R.y0;
        m_aiCellRect[2] = R.x1;
        m_aiCellRect[3] = R.y1;
    }
}

// The size passed on is the diameter, so a radius of 150 gives 300.
CSelectionDecal* CSelectionDecal::Place(BaseMap& kMap, TDecalDef* pDef, const float* pfCentre, float fRadius)
{
    return static_cast<CSelectionDecal*>(
        AddMapDecal(kMap, new CSelectionDecal, pDef, pfCentre, 0.0f, 2.0f * fRadius));
}

// Meant for repeated calls: while the new placement still fits the built grid, only the texture
// transform changes and the vertices stay. The yaw is negated and turned into radians, so 90
// degrees becomes about -1.571.
void CSelectionDecal::Follow(const float* pfPos, float fCameraYawDegrees)
{
    m_fAngle = -(fCameraYawDegrees * std::numbers::pi_v<float> / 180.0f);
    for (int i = 0; i < 3; i++)
        m_afPos[i] = pfPos[i];
    if (FitsBuiltGrid()) {
        UpdateTexCoords();
    } else {
        // Detaching comes first because it can set the node's properties aside for the build that
        // follows. BuildGeometry on its own would drop the old node without keeping them.
        Detach(false);
        BuildGeometry(false);
    }
}

void CSelectionDecal::Remove(BaseMap& kMap, CSelectionDecal* pDecal)
{
    // While the map is tearing down, its decal list is left alone.
    if (pDecal && !kMap.IsTearingDown())
        kMap.RemoveDecal(pDecal);
}

// The colour is stored as well as applied, so that DressSelection can put it on the material of a
// node built later.
void CSelectionDecal::SetColor(float r, float g, float b)
{
    m_afColor[0] = r;
    m_afColor[1] = g;
    m_afColor[2] = b;
    ApplyColor();
}

// Writes straight into the material on the node, so that material must already belong to this
// decal alone; DressSelection sees to that through OwnMaterial. Without a node or a material
// nothing happens and the stored colour waits.
void CSelectionDecal::ApplyColor()
{
    NiMaterialProperty* pMaterial = DecalMaterial(m_spNode);
    if (!pMaterial)
        return;
    const Color kColor(m_afColor[0], m_afColor[1], m_afColor[2]);
    pMaterial->SetAmbientColor(kColor);
    pMaterial->SetDiffuseColor(kColor);
    pMaterial->SetEmittance(kColor);
}

// The drawing side of the decals, installed when the program starts.
class CDecalScene : public IDecalScene
{
public:
    void ReleaseNode(CDecal& kDecal) override;
    bool UpdateTexCoords(CDecal& kDecal) override;
    void BuildGeometry(CDecal& kDecal, bool bSkipRefresh) override;
    void Detach(CDecal& kDecal, bool bSkipRefresh) override;
    void AttachNodeToPatch(CDecal& kDecal, BaseMap& kMap) override;
    void ApplyVisible(CDecal& kDecal) override;
    void ApplyFoWDarken(CDecal& kDecal) override;
    NiMaterialProperty* OwnMaterial(CDecal& kDecal) override;
    void DressSelection(CSelectionDecal& kDecal) override;
};

namespace
{
CDecalScene s_DecalScene;
// The comma expression installs the scene during static initialisation, and the bool exists to
// carry it. It must stay below s_DecalScene, since objects in one source file are constructed in
// order of definition.
const bool s_bDecalSceneInstalled = (IDecalScene::SetCurrent(&s_DecalScene), true);
}  // namespace

void CDecalScene::ReleaseNode(CDecal& kDecal)
{
    // Nothing is kept for a later build: the node just leaves the scene.
    if (!kDecal.m_spNode)
        return;
    if (NiNode* pParent = kDecal.m_spNode->GetParent())
        pParent->DetachChild(kDecal.m_spNode);
    // The pointer is cleared before the refresh, so that RefreshDecalsBelow treats this decal as
    // one without a node and does not count its old area.
    kDecal.m_spNode = nullptr;
    BaseMap* pMap = CDecal::CurrentDecalMap();
    if (pMap && !pMap->IsTearingDown())
        kDecal.RefreshDecalsBelow(nullptr);
}

// Set 0 of the vertices holds plain grid positions, so moving or turning the decal inside its grid
// needs a new transform and no new vertices. Returns false when there is no base map or no
// definition to work from.
bool CDecalScene::UpdateTexCoords(CDecal& kDecal)
{
    NiTexturingProperty* pTexturing = DecalTexturing(kDecal.m_spNode);
    NiTexturingProperty::Map* pBase = pTexturing ? pTexturing->GetBaseMap() : nullptr;
    if (!pBase || !kDecal.m_pDef)
        return false;
    if (!pBase->GetTextureTransform())
        pBase->SetTextureTransform(new TextureTransform);
    return UpdateDecalTexTransform(*pBase->GetTextureTransform(), kDecal.GetPlacement(), kDecal.GetGridRect(),
                                   kDecal.m_pDef->m_bMirror, kDecal.m_pDef->m_bFlip);
}

// A decal hangs under one patch, the one that holds its centre, even when its grid reaches over
// several. Calling it again for a node already in place moves nothing but still marks the patch
// and updates the node.
void CDecalScene::AttachNodeToPatch(CDecal& kDecal, BaseMap& kMap)
{
    if (!kDecal.m_spNode || kMap.GetPatchSize() <= 0)
        return;
    int32_t aiCentre[2] = {};
    ComputeDecalGridRect(kDecal.GetPlacement(), DecalBoundsOf(kMap), aiCentre);
    int aiRect[4] = {};
    kMap.GetVertexRect(aiRect);
    // The centre may lie off the map, so it is pulled to the nearest vertex inside. The inner max
    // keeps the upper limit from falling below the lower one on an empty rectangle, which
    // std::clamp does not allow.
    const int cx = std::clamp(aiCentre[0], aiRect[0], std::max(aiRect[0], aiRect[2] - 1));
    const int cy = std::clamp(aiCentre[1], aiRect[1], std::max(aiRect[1], aiRect[3] - 1));
    const int P = kMap.GetPatchSize();
    // The vertices on the far edge can divide to one patch too many. With a patch size of 16 and 4
    // patches, vertex 64 gives 4, and the min brings it back to patch 3.
    CTerrainPatch* pPatch = kMap.GetPatchAt(std::min(cx / P, kMap.GetPatchesX() - 1), std::min(cy / P, kMap.GetPatchesY() - 1));
    NiNode* pRoot = pPatch ? pPatch->GetRoot(CTerrainPatch::ROOT_DECALS) : nullptr;
    if (!pRoot)
        return;
    NiNode* pParent = kDecal.m_spNode->GetParent();
    if (pParent != pRoot) {
        if (pParent)
            pParent->DetachChild(kDecal.m_spNode);
        pRoot->AttachChild(kDecal.m_spNode);
    }
    pPatch->SetChanged(CTerrainPatch::CHANGED_TERRAIN_A, true);
    pPatch->SetChanged(CTerrainPatch::CHANGED_TERRAIN_B, true);
    kDecal.m_spNode->UpdateProperties();
    kDecal.m_spNode->UpdateEffects();
    kDecal.m_spNode->Update(kMap.GetTime(), true);
    // The patch root keeps its own bound and passes nothing up: the map's
    // decal root takes the patch in from here.
    if (NiNode* pMapRoot = pRoot->GetParent())
        pMapRoot->UpdateUpward();
}

// Replaces the decal's node with a freshly built one. If the map, definition, heights or patch
// size are missing it returns before touching the old node. If the grid cannot be built, the old
// node is already gone and the decal stays without one.
void CDecalScene::BuildGeometry(CDecal& kDecal, bool bSkipRefresh)
{
    BaseMap* pMap = CDecal::CurrentDecalMap();
    if (!pMap || !kDecal.m_pDef || !pMap->GetHeights() || pMap->GetPatchSize() <= 0)
        return;
    // A node still in the scene goes first: a build replaces it.
    if (kDecal.m_spNode) {
        if (NiNode* pParent = kDecal.m_spNode->GetParent())
            pParent->DetachChild(kDecal.m_spNode);
        kDecal.m_spNode = nullptr;
    }
    const TDecalGridBounds kBounds = DecalBoundsOf(*pMap);
    TDecalGridRect kRect = ComputeDecalGridRect(kDecal.GetPlacement(), kBounds);
    std::vector<uint16_t> vecIndices;
    kRect = WidenDecalGridRect(kRect, kBounds);
    bool bBuilt = !kRect.IsEmpty() && BuildDecalTriangles(kRect, vecIndices);
    // The shape counts its triangles in 16 bits too.
    if (bBuilt && vecIndices.size() / 3 > DECAL_MAX_VERTICES) {
        LogPrintf("ERROR", "Decal grid of %zu triangles exceeds %lld, not built\r\n", vecIndices.size() / 3,
                  static_cast<long long>(DECAL_MAX_VERTICES));
        bBuilt = false;
    }
    if (!bBuilt) {
        // With no grid built, the stored rectangle is emptied so that it does not claim vertices
        // the decal does not cover.
        kDecal.m_aiCellRect[0] = 0;
        kDecal.m_aiCellRect[1] = 0;
        kDecal.m_aiCellRect[2] = -1;
        kDecal.m_aiCellRect[3] = -1;
        return;
    }
    kDecal.m_aiCellRect[0] = kRect.x0;
    kDecal.m_aiCellRect[1] = kRect.y0;
    kDecal.m_aiCellRect[2] = kRect.x1;
    kDecal.m_aiCellRect[3] = kRect.y1;
    // The upper ends are exclusive, so the differences count vertices and not cells. From x 10 to
    // 14 and y 20 to 23 there are 4 by 3, which makes N = 12.
    const int W = kRect.x1 - kRect.x0;
    const int H = kRect.y1 - kRect.y0;
    const uint32_t N = static_cast<uint32_t>(W) * static_cast<uint32_t>(H);
    const char* pszMaterial = DecalDefMaterialName(*kDecal.m_pDef);
    // Decides both the size of the normal array and the flag given to the shape. The two must
    // agree, since a shape flagged with DECAL_NBT_METHOD has three vectors for each vertex.
    const bool bLit = IsLitDecalMaterial(pszMaterial);
    kDecal.m_strDefinitionShader = pszMaterial ? pszMaterial : "";
    // Collected once and used twice, for the mask of each vertex and for the refresh at the end.
    const std::vector<CDecal*> vecCollected = CDecal::CollectOverlapping(kRect, DecalsOfMap(*pMap));

    // These arrays and the index list are handed to the NiTriShape below and are not freed here.
    Point3* pPositions = NewSceneArray<Point3>(N);
    Point3* pNormals = NewSceneArray<Point3>(bLit ? 3 * N : N);
    ColorA* pColors = NewSceneArray<ColorA>(N);
    Point2* pTextures = NewSceneArray<Point2>(2 * N);
    bool bWater = false;
    uint16_t usLastWater = 0;
    for (int j = 0; j < H; j++)
        for (int i = 0; i < W; i++) {
            const uint32_t v = static_cast<uint32_t>(j * W + i);
            const int cx = kRect.x0 + i;
            const int cy = kRect.y0 + j;
            const float h = pMap->GetVertexHeight(cx, cy, -2);
            // Grid steps are 200 units, and the 10 added to the height lifts the decal off the
            // ground it would otherwise coincide with. Vertex (3, 5) at height 40 lands at (600,
            // 1000, 50).
            pPositions[v] = Point3(200.0f * static_cast<float>(cx), 200.0f * static_cast<float>(cy), h + 10.0f);
            const Point3 n = pMap->GetVertexNormal(cx, cy);
            pNormals[v] = n;
            if (bLit) {
                // Builds two directions along the surface from the normal. On flat ground with
                // normal (0, 0, 1), t is (1, 0, 0) and the second cross product is (0, 1, 0). They
                // are stored in blocks of N: normals, then the second product, then t.
                const Point3 t = DecalUnitOrZero(DecalCross(n, Point3(0.0f, -1.0f, 0.0f)));
                pNormals[N + v] = DecalUnitOrZero(DecalCross(n, t));
                pNormals[2 * N + v] = t;
            }
            pColors[v] = ColorA(pMap->GetVertexLight(cx, cy).x, 0.0f, 1.0f, 1.0f);
            pTextures[v] = Point2(static_cast<float>(i), static_cast<float>(j));
            const uint16_t usWater = DecalWaterAt(*pMap, cx, cy);
            if (usWater != 0) {
                bWater = true;
                // Where the grid touches several waters, the last one met in row order supplies
                // the basin parameters for the whole node.
                usLastWater = usWater;
            }
            // The second set follows the first as one block, so its entries start at N. The mask
            // sits in y, where RefreshWaterMask later overwrites it.
            pTextures[N + v] = Point2(0.0f, CDecal::WaterMaskAt(vecCollected, cx, cy, kDecal, usWater));
        }
    uint16_t* pList = NewSceneArray<uint16_t>(static_cast<uint32_t>(vecIndices.size()));
    std::copy(vecIndices.begin(), vecIndices.end(), pList);
    // On dry ground a single texture set is declared, although the array has room for two. That
    // count is what RefreshWaterMask tests.
    kDecal.m_spNode = new NiTriShape(static_cast<uint16_t>(N), pPositions, pNormals, pColors, pTextures,
                                     bWater ? 2 : 1, bLit ? DECAL_NBT_METHOD : 0,
                                     static_cast<uint16_t>(vecIndices.size() / 3), pList);
    NiTriShape& kNode = *kDecal.m_spNode;
    // Without its class the sorter would draw it at once, before the
    // terrain that then covers it.
    kNode.SetRenderClass(RENDER_CLASS_DECAL);
    // Read before the kept node is cleared further down. When properties were kept, the definition
    // supplies just the shader and its own properties are skipped.
    const bool bKept = kDecal.m_spKeptProperties != nullptr;
    if (bWater) {
        ApplyDecalDefMaterial(*kDecal.m_pDef, kNode, kDecal.UsesWaterTint(), bKept);
        pMap->ApplyWaterBasinParams(&kNode, usLastWater);
    } else {
        ApplyDecalDefMaterial(*kDecal.m_pDef, kNode, false, bKept);
    }

    if (bKept) {
        // Runs after the shader and water parameters are set, so kept extra data replaces entries
        // of the same name.
        for (auto* p = kDecal.m_spKeptProperties->GetPropertyList().GetHeadNode(); p; p = p->m_pNext)
            ReplaceDecalProperty(kNode, p->m_pElement);
        CopyDecalExtraData(*kDecal.m_spKeptProperties, kNode);
        kDecal.m_spKeptProperties = nullptr;
    } else {
        NiTexturingProperty* pTexturing = DecalTexturing(&kNode);
        if (!pTexturing) {
            pTexturing = new NiTexturingProperty;
            kNode.AttachProperty(pTexturing);
        } else if (!kDecal.m_pDef->m_bCopyProperties) {
            // The transform and clamp mode written below would otherwise land in the property
            // shared with the definition. With m_bCopyProperties set, the property is used as it
            // came.
            pTexturing = static_cast<NiTexturingProperty*>(pTexturing->Clone());
            ReplaceDecalProperty(kNode, pTexturing);
        }
        if (!pTexturing->GetBaseMap())
            pTexturing->SetBaseMap(new NiTexturingProperty::Map(nullptr, 0, NiTexturingProperty::CLAMP_S_CLAMP_T,
                                                                NiTexturingProperty::FILTER_BILERP));
        NiTexturingProperty::Map* pBase = pTexturing->GetBaseMap();
        auto* pTransform = new TextureTransform;
        pTransform->SetCenter(Point2(0.5f, 0.5f));
        pBase->SetTextureTransform(pTransform);
        pBase->m_eClamp = kDecal.m_pDef->m_bMirror ? NiTexturingProperty::MIRRORONCE_S_MIRRORONCE_T
                                                   : NiTexturingProperty::CLAMP_S_CLAMP_T;
    }
    NiTexturingProperty* pTexturing = DecalTexturing(&kNode);
    if (NiTexturingProperty::Map* pBase = pTexturing ? pTexturing->GetBaseMap() : nullptr) {
        // The base texture is remembered before the empty one can take its place; in the other
        // order a hidden decal would lose it.
        kDecal.m_spTexture = pBase->GetTexture();
        if (!kDecal.m_bVisible)
            pBase->SetTexture(GetEmptyDecalTexture());
    }
    if (NiTexture* pFog = pMap->GetFogTexture(); pFog && pTexturing)
        pTexturing->SetShaderMap(1, new NiTexturingProperty::ShaderMap(pFog, 1, NiTexturingProperty::WRAP_S_WRAP_T,
                                                                      NiTexturingProperty::FILTER_BILERP, 0));
    if (kDecal.m_ucHighlight) {
        NiMaterialProperty* pMaterial = DecalMaterial(&kNode);
        // Cloned for the same reason as the texturing: colouring the shared material would turn
        // other users of the definition green.
        NiMaterialProperty* pGreen =
            pMaterial ? static_cast<NiMaterialProperty*>(pMaterial->Clone()) : new NiMaterialProperty;
        pGreen->SetAmbientColor(Color(0.0f, 1.0f, 0.0f));
        pGreen->SetDiffuseColor(Color(0.0f, 1.0f, 0.0f));
        pGreen->SetEmittance(Color(0.0f, 1.0f, 0.0f));
        ReplaceDecalProperty(kNode, pGreen);
    }
    if (kDecal.m_fFoWDarken != 1.0f) {
        // The value is set aside and 1 stored in its place, so that SetFoWDarken is called with a
        // value that differs from the stored one and applies it to the new node.
        const float f = kDecal.m_fFoWDarken;
        kDecal.m_fFoWDarken = 1.0f;
        kDecal.SetFoWDarken(f);
    }
    kDecal.UpdateTexCoords();
    // Kept extra data may already have brought this entry along, in which case it is not added
    // twice. It holds the layer first, then the order.
    if (!kNode.GetExtraData(CQSID("d_owner", true))) {
        const int32_t aiOwner[2] = {kDecal.m_iLayer, kDecal.m_iOrder};
        kNode.AddExtraDataNamed(CQSID("d_owner", true), new NiIntegersExtraData(2, aiOwner));
    }
    // A hidden decal keeps its node outside the scene, so ApplyVisible can attach it later without
    // a build. Attaching comes after all properties are in place because it also updates the
    // property state.
    if (kDecal.m_bVisible)
        AttachNodeToPatch(kDecal, *pMap);
    if (!bSkipRefresh)
        kDecal.RefreshDecalsBelow(&vecCollected);
}

// Unlike ReleaseNode, this can set the properties aside for the next build. A bare NiNode holds
// them: the properties are shared with the old node, the extra data is cloned.
void CDecalScene::Detach(CDecal& kDecal, bool bSkipRefresh)
{
    if (!kDecal.m_spNode)
        return;
    if (kDecal.m_pDef && kDecal.m_pDef->m_bKeepProperties) {
        kDecal.m_spKeptProperties = new NiNode;
        for (auto* p = kDecal.m_spNode->GetPropertyList().GetHeadNode(); p; p = p->m_pNext)
            kDecal.m_spKeptProperties->AttachProperty(p->m_pElement);
        CopyDecalExtraData(*kDecal.m_spNode, *kDecal.m_spKeptProperties);
    }
    if (NiNode* pParent = kDecal.m_spNode->GetParent())
        pParent->DetachChild(kDecal.m_spNode);
    kDecal.m_spNode = nullptr;
    if (!bSkipRefresh)
        kDecal.RefreshDecalsBelow(nullptr);
}

// Hiding takes the node out of its patch but keeps it, and showing attaches it again. Either way
// the cover changes for the decals below, so they are refreshed.
void CDecalScene::ApplyVisible(CDecal& kDecal)
{
    if (!kDecal.m_spNode)
        return;
    BaseMap* pMap = CDecal::CurrentDecalMap();
    if (!kDecal.m_bVisible) {
        if (NiNode* pParent = kDecal.m_spNode->GetParent())
            pParent->DetachChild(kDecal.m_spNode);
    } else if (pMap) {
        AttachNodeToPatch(kDecal, *pMap);
    }
    kDecal.RefreshDecalsBelow(nullptr);
}

// The value travels as named extra data on the node. An existing entry is updated, so repeated
// calls do not pile up entries.
void CDecalScene::ApplyFoWDarken(CDecal& kDecal)
{
    const float fValue = kDecal.m_fFoWDarken;
    if (!DecalMaterial(kDecal.m_spNode))
        return;
    const CQSID sidName("fDecalFoWDarken", true);
    if (auto* pExtra = ::DynamicCast<NiFloatExtraData>(kDecal.m_spNode->GetExtraData(sidName)))
        pExtra->SetValue(fValue);
    else
        kDecal.m_spNode->AddExtraDataNamed(sidName, new NiFloatExtraData(fValue));
}

// Gives a material that can be changed for this decal alone. It is cloned while it is still the
// same object as the definition's; a second call finds a different pointer and returns it as it
// is. Null means the node has no material.
NiMaterialProperty* CDecalScene::OwnMaterial(CDecal& kDecal)
{
    NiMaterialProperty* pMaterial = DecalMaterial(kDecal.m_spNode);
    NiAVObject* pSource = kDecal.m_pDef ? DecalDefPropertySource(*kDecal.m_pDef) : nullptr;
    if (!pMaterial || !pSource || pMaterial != DecalMaterial(pSource))
        return pMaterial;
    auto* pOwn = static_cast<NiMaterialProperty*>(pMaterial->Clone());
    ReplaceDecalProperty(*kDecal.m_spNode, pOwn);
    return pOwn;
}

void CDecalScene::DressSelection(CSelectionDecal& kDecal)
{
    // Each ring colours a material of its own, made when the definition has none.
    if (!kDecal.OwnMaterial() && kDecal.m_spNode) {
        kDecal.m_spNode->AttachProperty(new NiMaterialProperty);
        // The property was attached after the node was built, so the node's property state must be
        // updated to take it in.
        kDecal.m_spNode->UpdateProperties();
    }
    kDecal.ApplyColor();
}
