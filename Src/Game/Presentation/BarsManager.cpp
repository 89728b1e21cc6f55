/*
 * Draws many small bars with a few reusable meshes. Bars are queued by AddBar, directly or through
 * CBarsManagerSink, and BuildGeometry writes the queue into float arrays attached to the meshes,
 * then empties it, so bars must be added again for each build. The vertices themselves stay the
 * same; only the floats and the active counts change. Meshes are created when first needed and
 * afterwards just hidden or shown.
 */
#include "Src/Game/Presentation/BarsManager.h"

#include <algorithm>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Render/DataTextures.h"
#include "Src/Common/Terrain/CDecal.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeDynamicData.h"
#include "library/scenegraph/SceneArray.h"

namespace
{
// Vertex numbers and counts are cast to 16 bits below, so four times BARS_PER_MESH must not exceed
// 65535.
constexpr uint32_t BAR_MESH_VERTICES = 4 * CBarsManager::BARS_PER_MESH;
constexpr uint32_t BAR_MESH_TRIANGLES = 2 * CBarsManager::BARS_PER_MESH;
constexpr uint32_t BAR_MESH_FLOATS = CBarsManager::FLOATS_PER_BAR * CBarsManager::BARS_PER_MESH;
} // namespace

CBarsManager::CBarsManager()
{
    m_spTexture = GetTexture("data/textures/ui/health_bar.dds", 0);
}

CBarsManager::~CBarsManager()
{
    // The parent would otherwise keep the node and its meshes in the scene after the manager is
    // gone.
    if (m_spNode) {
        if (NiNode* pParent = m_spNode->GetParent())
            pParent->DetachChild(m_spNode);
    }
}

void CBarsManager::AddBar(const float* pfOffset, const float* pfPosition, float fFirstSize, float fSecondSize,
                          const float* pfColor)
{
    // The values are copied, so the caller's arrays may be temporaries, as they are in
    // CBarsManagerSink.
    TBar k;
    std::copy(pfOffset, pfOffset + 3, k.m_afOffset);
    std::copy(pfPosition, pfPosition + 3, k.m_afPosition);
    k.m_fFirstSize = fFirstSize;
    k.m_fSecondSize = fSecondSize;
    std::copy(pfColor, pfColor + 4, k.m_afColor);
    m_vecBars.push_back(k);
}

NiTriShape* CBarsManager::BuildMesh() const
{
    Point3* pVertices = NewSceneArray<Point3>(BAR_MESH_VERTICES);
    uint16_t* pList = NewSceneArray<uint16_t>(3 * BAR_MESH_TRIANGLES);
    for (uint32_t i = 0; i < BARS_PER_MESH; i++) {
        // A bar's twelve floats form three groups of four, so z is the number of its first group:
        // bar 5 has z 15 and its floats start at 60.
        const float z = static_cast<float>(3 * i);
        pVertices[4 * i + 0] = Point3(0.0f, 0.0f, z);
        pVertices[4 * i + 1] = Point3(1.0f, 0.0f, z);
        pVertices[4 * i + 2] = Point3(0.0f, 1.0f, z);
        pVertices[4 * i + 3] = Point3(1.0f, 1.0f, z);
        const uint16_t v = static_cast<uint16_t>(4 * i);
        // Two triangles share the quad's diagonal and run the same way round: the second quad has
        // v 4 and gives 4, 5, 6 and 6, 5, 7.
        const uint16_t aus[6] = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                                 static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 1),
                                 static_cast<uint16_t>(v + 3)};
        std::copy(aus, aus + 6, pList + 6 * i);
    }
    auto* pData = new NiTriShapeDynamicData(static_cast<uint16_t>(BAR_MESH_VERTICES), pVertices, nullptr, nullptr,
                                            nullptr, 0, 0, static_cast<uint16_t>(BAR_MESH_TRIANGLES), pList);
    const float fWidth = m_pMap ? m_pMap->GetWorldWidth() : 0.0f;
    const float fHeight = m_pMap ? m_pMap->GetWorldHeight() : 0.0f;
    SphereBound kBound;
    // The vertices are unit squares and say nothing about where the bars stand, so the bound is
    // taken from the map: 200 by 100 gives centre (100, 50) and radius 2000.
    kBound.m_kCenter = Point3(fWidth / 2.0f, fHeight / 2.0f, 0.0f);
    kBound.m_fRadius = fWidth * 10.0f;
    pData->SetBound(kBound);
    NiTriShape* pMesh = new NiTriShape(pData);
    auto* pTexturing = new NiTexturingProperty;
    pTexturing->SetBaseMap(new NiTexturingProperty::Map(m_spTexture, 0, NiTexturingProperty::WRAP_S_WRAP_T,
                                                        NiTexturingProperty::FILTER_BILERP));
    pMesh->AttachProperty(pTexturing);
    SetDecalGeometryShader(*pMesh, "_Bars");
    // Allocated at full size from the start, so BuildGeometry can write any number of a mesh's
    // bars in place.
    std::vector<float> vecZero(BAR_MESH_FLOATS, 0.0f);
    pMesh->AddExtraDataNamed(CQSID("vBarsPoints", true), new NiFloatsExtraData(BAR_MESH_FLOATS, vecZero.data()));
    pMesh->AddExtraDataNamed(CQSID("rs_vc", true), new NiIntegerExtraData(static_cast<int32_t>(BAR_MESH_VERTICES)));
    pMesh->AddExtraDataNamed(CQSID("rs_tc", true), new NiIntegerExtraData(static_cast<int32_t>(BAR_MESH_TRIANGLES)));
    pMesh->UpdateProperties();
    return pMesh;
}

void CBarsManager::BuildGeometry()
{
    const size_t n = m_vecBars.size();
    // Everything is hidden before the test for an empty queue; otherwise the last bars would stay
    // on screen when none are added.
    for (uint32_t k = 0; k < m_uMeshCount; k++)
        m_aspMeshes[k]->SetAppCulled(true);
    if (n == 0)
        return;
    NiNode* pSel = m_pMap ? m_pMap->GetSceneRoot(BaseMap::ROOT_SEL) : nullptr;
    // The node joins the scene only when it is created, so the map must be set before the first
    // build that has bars.
    if (!m_spNode) {
        m_spNode = new NiNode;
        if (pSel)
            pSel->AttachChild(m_spNode);
        m_spNode->UpdateProperties();
    }
    // Rounded up and capped: at 100 bars per mesh, 250 bars need 3 meshes. Bars beyond MAX_MESHES
    // are not drawn and go with the clear below.
    const size_t nMeshes = std::min<size_t>((n + BARS_PER_MESH - 1) / BARS_PER_MESH, MAX_MESHES);
    size_t iNext = 0;
    for (uint32_t k = 0; k < nMeshes; k++) {
        if (!m_aspMeshes[k]) {
            m_aspMeshes[k] = BuildMesh();
            // Meshes are created from index 0 without gaps, which lets the hiding loop go through
            // the first m_uMeshCount entries without a null test.
            m_uMeshCount++;
            m_spNode->AttachChild(m_aspMeshes[k]);
        }
        NiTriShape* pMesh = m_aspMeshes[k];
        pMesh->SetAppCulled(false);
        auto* pPoints = ::DynamicCast<NiFloatsExtraData>(pMesh->GetExtraData(CQSID("vBarsPoints", true)));
        // The last mesh takes the remainder: 250 bars at 100 each give 100, 100 and 50.
        const uint32_t uBars = static_cast<uint32_t>(std::min<size_t>(BARS_PER_MESH, n - iNext));
        if (pPoints) {
            if (pPoints->GetSize() != BAR_MESH_FLOATS) {
                std::vector<float> vecZero(BAR_MESH_FLOATS, 0.0f);
                pPoints->SetArray(BAR_MESH_FLOATS, vecZero.data());
            }
            float* pf = pPoints->GetArray();
            for (uint32_t b = 0; b < uBars; b++) {
                const TBar& kBar = m_vecBars[iNext + b];
                // Each size fills the fourth place after a vector, in the order offset, position,
                // colour.
                const float af[FLOATS_PER_BAR] = {
                    kBar.m_afOffset[0],   kBar.m_afOffset[1],   kBar.m_afOffset[2],   kBar.m_fFirstSize,
                    kBar.m_afPosition[0], kBar.m_afPosition[1], kBar.m_afPosition[2], kBar.m_fSecondSize,
                    kBar.m_afColor[0],    kBar.m_afColor[1],    kBar.m_afColor[2],    kBar.m_afColor[3]};
                std::copy(af, af + FLOATS_PER_BAR, pf + FLOATS_PER_BAR * b);
            }
        }
        iNext += uBars;
        if (auto* pData = static_cast<NiTriShapeDynamicData*>(pMesh->GetModelData())) {
            // Floats of earlier builds may remain behind the last bar; the counts limit drawing to
            // the quads filled now.
            pData->SetActiveVertexCount(static_cast<uint16_t>(4 * uBars));
            pData->SetActiveTriangleCount(static_cast<uint16_t>(2 * uBars));
        }
    }
    const float fTime = m_pMap ? m_pMap->GetTime() : 0.0f;
    m_spNode->Update(fTime, true);
    if (NiNode* pParent = m_spNode->GetParent())
        pParent->UpdateUpward();
    m_vecBars.clear();
}

QCLASS_REGISTER_RECORD_BASE(CBarsManager, CQRefObject, CQObject)

void CBarsManagerSink::AddBar(const TBarPart& kPart)
{
    const float afOffset[3] = {kPart.m_kOffset.x, kPart.m_kOffset.y, kPart.m_kOffset.z};
    const float afPosition[3] = {kPart.m_kAnchor.x, kPart.m_kAnchor.y, kPart.m_kAnchor.z};
    // The bar's length goes in as the first size and its height as the second.
    m_kManager.AddBar(afOffset, afPosition, kPart.m_fLength, kPart.m_fHeight, kPart.m_afColor);
}

CBarsManager* CreateBarsManager(BaseMap* pMap)
{
    CBarsManager* pBars = new CBarsManager;
    // This reference belongs to the caller, who gives it back through ReleaseBarsManager.
    pBars->AddRef();
    pBars->SetMap(pMap);
    return pBars;
}

void BuildBarsGeometry(CBarsManager& kBars)
{
    kBars.BuildGeometry();
}

void ReleaseBarsManager(CBarsManager* pBars)
{
    // The pointer is used without a test, so it must not be null.
    pBars->Release();
}
