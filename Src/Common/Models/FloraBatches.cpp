/*
 * Merges flora, ground fog and detail objects into a few shapes per map region. BatchMap hands
 * each terrain patch's objects to three batchers in turn; a batcher turns each fitting object into
 * an item and adds it to a batch of the same kind, definition and water basin. Build then bakes a
 * batch's items into one shape per detail level, and only after that are the merged objects
 * destroyed. The arrays are sized from totals that Add keeps, so the counting of triangles and
 * their writing must follow the same rule.
 */
#include "Src/Common/Models/FloraBatches.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapFloraBatchers.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/DetailMapObject.h"
#include "Src/Common/World/DetailObject.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Common/World/Vegetation.h"
#include "engine/scene/NiBound.h"
#include "engine/scene/NiLODNode.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiRangeLODData.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriStrips.h"
#include "engine/scene/NiTriStripsData.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/TFixp.h"
#include "library/scenegraph/SceneArray.h"
#include "library/scenegraph/SceneCopy.h"

namespace
{
bool s_bFloraBatching = true;

struct TFloraKindInfo
{
    int m_iRenderGroup;
    int m_iTextureSets;
    uint8_t m_ucKeepFlags;
};

// Indexed by flora kind, so the rows must keep the order of the FLORA_ values. The ground fog's
// row needs two texture sets, because BuildFloraLevel writes its light into the second one.
const TFloraKindInfo s_aFloraKinds[FLORA_KINDS] = {
    {17, 2, 5}, {8, 1, 9}, {9, 1, 9}, {7, 1, 9}, {22, 2, 5}, {17, 2, 5},
};

const char* const s_apszTrunkNames[3] = {"trunk", "Trunk", "TRUNK"};
const char* const s_apszLeavesNames[3] = {"leaves", "Leaves", "LEAVES"};

// Compares without regard to case. The loop stops at the end of the shorter text, and the last
// test then demands that both have ended: "trunk" does not match "trunk01". The casts matter
// because tolower is undefined for negative values.
bool FloraNameIs(const char* pszName, const char* pszWanted)
{
    if (!pszName)
        return false;
    for (; *pszName && *pszWanted; ++pszName, ++pszWanted)
        if (std::tolower(static_cast<unsigned char>(*pszName)) != std::tolower(static_cast<unsigned char>(*pszWanted)))
            return false;
    return *pszName == *pszWanted;
}

// Searches depth first and tests a node before its children, so the outermost match wins. A child
// that is not a node casts to null, and the recursion returns at once.
NiNode* FindFloraNodeNamed(NiNode* pNode, const char* pszName)
{
    if (!pNode)
        return nullptr;
    if (FloraNameIs(pNode->GetName(), pszName))
        return pNode;
    for (uint32_t i = 0; i < pNode->GetArrayCount(); i++)
        if (NiNode* pFound = FindFloraNodeNamed(::DynamicCast<NiNode>(pNode->GetAt(i)), pszName))
            return pFound;
    return nullptr;
}

NiTriStrips* LargestFloraStrips(NiAVObject* pObject)
{
    if (!pObject)
        return nullptr;
    NiTriStrips* pBest = ::DynamicCast<NiTriStrips>(pObject);
    if (NiNode* pNode = ::DynamicCast<NiNode>(pObject))
        for (uint32_t i = 0; i < pNode->GetArrayCount(); i++)
            if (NiTriStrips* p = LargestFloraStrips(pNode->GetAt(i)))
                if (!pBest || p->GetModelData()->GetVertexCount() > pBest->GetModelData()->GetVertexCount())
                    pBest = p;
    return pBest;
}

// The level's strips: the first met down the first children, else the
// largest below the subtree.
NiTriStrips* FloraLevelStrips(NiAVObject* pLevel, NiNode* pSubtree, TFloraPart& kPart)
{
    for (NiAVObject* p = pLevel; p;)
    {
        if (NiGeometry* pGeometry = ::DynamicCast<NiGeometry>(p))
        {
            NiShader* pShader = pGeometry->GetShader();
            // Each geometry passed on the way down overwrites the material, so the last one met
            // counts.
            kPart.m_strMaterial = CQString(pShader && pShader->GetName() ? pShader->GetName() : "");
            kPart.m_iMaterialValue = pShader ? static_cast<int>(pShader->GetImplementation()) : 0;
            if (NiTriStrips* pStrips = ::DynamicCast<NiTriStrips>(p))
                return pStrips;
        }
        NiNode* pNode = ::DynamicCast<NiNode>(p);
        p = pNode && pNode->GetArrayCount() ? pNode->GetAt(0) : nullptr;
    }
    // The material noted by the walk stays in kPart, even though the strips returned here may be
    // another geometry.
    return LargestFloraStrips(pSubtree);
}

// Counts what FloraStripToList will write and must skip the same triangles, or the index array of
// the batch would have the wrong size. In the strip 0 1 2 2 3 only 0 1 2 counts; the two windows
// holding 2 twice are joints.
int CountFloraTriangles(const NiTriStripsData& kData)
{
    int nTriangles = 0;
    const uint16_t* pusIndex = kData.GetStripLists();
    // Strips without their index list hold no triangles.
    for (uint16_t s = 0; pusIndex && kData.GetStripLengths() && s < kData.GetStripCount(); s++)
    {
        const int iLength = kData.GetStripLengths()[s];
        for (int k = 0; k + 2 < iLength; k++)
            if (pusIndex[k] != pusIndex[k + 1] && pusIndex[k] != pusIndex[k + 2] && pusIndex[k + 1] != pusIndex[k + 2])
                nTriangles++;
        // The strips lie end to end in one list, so the next starts where this one stops.
        pusIndex += iLength;
    }
    return nTriangles;
}

float FloraAppTime()
{
    // The map-loading thread reads the application's time under its lock.
    CQAppLock kLock;
    return CQAppServices::CurrentTime();
}

// The application's generator; the map's runtime one where no application
// runs.
CQRandom* FloraRandom(BaseMap& kMap)
{
    CQAppServices* pApp = CQAppServices::GetCurrent();
    CQRandom* pRandom = pApp ? pApp->GetRandom() : nullptr;
    return pRandom ? pRandom : kMap.GetRuntimeRandom();
}

// The lower edges belong to the map and the upper ones do not: x = 0 is inside, x = the world's
// width is outside.
bool FloraInsideMap(BaseMap& kMap, const Point3& kPoint)
{
    return kPoint.x >= 0.0f && kPoint.y >= 0.0f && kPoint.x < kMap.GetWorldWidth() && kPoint.y < kMap.GetWorldHeight();
}

// Picks the scene node a finished batch hangs under: the patch's root for that kind, or the map's
// root when there is no patch. Build copes with a null result by attaching nothing.
NiNode* FloraTargetNode(BaseMap& kMap, CTerrainPatch* pPatch, int iKind)
{
    if (iKind == FLORA_GRASS || iKind == FLORA_DETAIL)
        return pPatch ? pPatch->GetRoot(CTerrainPatch::ROOT_DETAILS) : kMap.GetSceneRoot(BaseMap::ROOT_FLORA);
    if (iKind == FLORA_GROUND_FOG)
        return pPatch ? pPatch->GetRoot(CTerrainPatch::ROOT_GROUND_FOG) : kMap.GetSceneRoot(BaseMap::ROOT_GROUND_FOG);
    return pPatch ? pPatch->GetRoot(CTerrainPatch::ROOT_TREES) : kMap.GetSceneRoot(BaseMap::ROOT_TREES);
}

// One level of the batch as a shape: the items' vertices in world space with
// their baked colours, the strips as lists.
NiTriShape* BuildFloraLevel(BaseMap& kMap, const TFloraBatch& kBatch, int iLevel, Point3& kBoxCentre)
{
    const TFloraBatchPart& kTotals = kBatch.m_aParts[iLevel];
    const TFloraKindInfo& kInfo = s_aFloraKinds[kBatch.m_iKind];
    const uint32_t uVertices = static_cast<uint32_t>(kTotals.m_iVertices);
    // With tangent data the normals array holds three blocks of uVertices vectors, one block after
    // the other; without it, only the first.
    const uint32_t uBlocks = kTotals.m_iTangentBits ? 3u : 1u;
    const uint32_t uSets = static_cast<uint32_t>(kInfo.m_iTextureSets);
    Point3* pPositions = NewSceneArray<Point3>(uVertices);
    Point3* pNormals = NewSceneArray<Point3>(uBlocks * uVertices);
    ColorA* pColors = NewSceneArray<ColorA>(uVertices);
    Point2* pTextures = NewSceneArray<Point2>(uSets * uVertices);
    uint16_t* pusList = NewSceneArray<uint16_t>(3u * static_cast<uint32_t>(kTotals.m_iTriangles));
    // Items without texture coordinates, and sets that nothing below writes, keep this value
    // instead of uninitialised memory.
    for (uint32_t i = 0; i < uSets * uVertices; i++)
        pTextures[i] = Point2(1.0f, 1.0f);
    const bool bFlatNormal = kBatch.m_iKind == FLORA_GRASS || kBatch.m_iKind == FLORA_DETAIL;
    CQRandom* pRandom = FloraRandom(kMap);
    const bool bLit = kMap.GetLighting() != nullptr;

    uint32_t uPlaced = 0;
    uint32_t uIndices = 0;
    // The box starts inside out, so the first vertex sets both corners.
    Point3 kMin(3.4e38f, 3.4e38f, 3.4e38f), kMax(-3.4e38f, -3.4e38f, -3.4e38f);
    for (const std::unique_ptr<TFloraItem>& upItem : kBatch.m_vecItems)
    {
        const TFloraItem& kItem = *upItem;
        // One phase serves all the item's vertices in this level. It is drawn before the geometry
        // test, so an item without strips here takes a random number as well.
        const float fPhase = pRandom ? RandomFloat(*pRandom, 0.0f, 1.0f) : 0.0f;
        const TFloraPart& kPart = kItem.m_aParts[iLevel];
        NiTriStrips* pStrips = kPart.m_pGeometry;
        if (!pStrips)
            continue;
        auto* pData = static_cast<NiTriStripsData*>(pStrips->GetModelData());
        const Transform& kWorld = pStrips->GetWorldTransform();
        const uint32_t uCount = pData->GetVertexCount();
        const Point3* pSourceNormals = pData->GetNormals();
        const uint32_t uSourceBlocks = pData->GetNBTMethod() ? 3u : 1u;
        const Point2* pSourceTexture = pData->GetTextureSets() ? pData->GetTextures() : nullptr;
        // A flat object has no height range: every vertex is at its foot.
        const float fSpan = kItem.m_fMaxHeight - kItem.m_fMinHeight;
        for (uint32_t v = 0; v < uCount; v++)
        {
            const uint32_t o = uPlaced + v;
            const Point3 kPos = kWorld.TransformPoint(pData->GetVertices()[v]);
            pPositions[o] = kPos;
            kMin = Point3(std::min(kMin.x, kPos.x), std::min(kMin.y, kPos.y), std::min(kMin.z, kPos.z));
            kMax = Point3(std::max(kMax.x, kPos.x), std::max(kMax.y, kPos.y), std::max(kMax.z, kPos.z));
            // An item may have fewer blocks than the batch. Its missing blocks are filled with the
            // item's ground normal, as are all blocks of grass and details.
            for (uint32_t b = 0; b < uBlocks; b++)
            {
                Point3 kNormal = kItem.m_kNormal;
                // Only the rotation applies to a normal; moving or scaling it would spoil its
                // direction or length.
                if (!bFlatNormal && pSourceNormals && b < uSourceBlocks)
                    kNormal = kWorld.m_Rotate.TransformVector(pSourceNormals[b * uCount + v]);
                pNormals[b * uVertices + o] = kNormal;
            }
            // The height within the object, from 0 at its foot to 1 at its top: with a range of 10
            // to 14, a vertex at 11 gets 0.25.
            const float h = fSpan > 0.0f ? (kPos.z - kItem.m_fMinHeight) / fSpan : 0.0f;
            switch (kBatch.m_iKind)
            {
            case FLORA_GRASS:
            case FLORA_DETAIL:
                pColors[o] = ColorA(kItem.m_kLight.x, kItem.m_kLight.y, kItem.m_kLight.z, h);
                break;
            case FLORA_GROUND_FOG:
            {
                // For fog the colour carries the terrain's normal under the vertex, so its
                // channels can be negative. Beyond the map's edge there is no terrain to ask, and
                // the item's own normal stands in.
                const Point3 kNormal = FloraInsideMap(kMap, kPos) ? kMap.GetTerrainNormal(kPos.x, kPos.y) : kItem.m_kNormal;
                pColors[o] = ColorA(kNormal.x, kNormal.y, kNormal.z, h);
                break;
            }
            default:
                // Trunks, leaves and bushes store the squared height, so 0.25 becomes 0.0625 and
                // the value stays small near the foot. The second channel holds the item's phase.
                pColors[o] = ColorA(h * h, fPhase, 0.0f, 0.0f);
                break;
            }
            if (pSourceTexture)
                pTextures[o] = pSourceTexture[v];
            // The second texture set follows the first in the array, hence the offset by
            // uVertices. Its y carries the terrain's light at the vertex, and its x stays 1.
            if (kBatch.m_iKind == FLORA_GROUND_FOG)
                pTextures[uVertices + o].y = FloraInsideMap(kMap, kPos) && bLit ? kMap.GetLightAtPoint(kPos.x, kPos.y).x
                                                                                 : kItem.m_kLight.x;
        }
        const uint16_t* pusStrip = pData->GetStripLists();
        for (uint16_t s = 0; pusStrip && pData->GetStripLengths() && s < pData->GetStripCount(); s++)
        {
            const int iLength = pData->GetStripLengths()[s];
            // The strip's indices count from the item's own first vertex, so uPlaced is added to
            // them: after an item of 4 vertices, index 2 becomes 6. This is why uPlaced may grow
            // only after the strips are written.
            uIndices += static_cast<uint32_t>(
                FloraStripToList(pusStrip, iLength, static_cast<int>(uPlaced), pusList + uIndices));
            pusStrip += iLength;
        }
        uPlaced += uCount;
    }
    // Without vertices the box is still inside out, so the centre falls back to the origin.
    kBoxCentre = uPlaced ? (kMin + kMax) * 0.5f : Point3(0.0f, 0.0f, 0.0f);

    // The arrays are handed over to the shape data and not freed here. The casts to 16 bits rely
    // on Add keeping both totals below FLORA_BATCH_LIMIT.
    auto* pShapeData = new NiTriShapeData(static_cast<uint16_t>(uVertices), pPositions, pNormals, pColors, pTextures,
                                          static_cast<uint16_t>(uSets), static_cast<uint16_t>(kTotals.m_iTangentBits),
                                          static_cast<uint16_t>(kTotals.m_iTriangles), pusList);
    pShapeData->SetDirtyFlags(static_cast<uint16_t>(pShapeData->GetDirtyFlags() & ~NiGeometryData::CONSISTENCY_MASK));
    pShapeData->SetKeepFlags(kInfo.m_ucKeepFlags);
    SphereBound kBound(Point3(0.0f, 0.0f, 0.0f), 0.0f);
    if (uVertices)
        kBound.ComputeFromPoints(uVertices, pPositions);
    pShapeData->SetBound(kBound);
    return new NiTriShape(pShapeData);
}

// The first item's source geometry of the level: the items share one model.
NiTriStrips* FloraSourceOf(const TFloraBatch& kBatch, int iLevel)
{
    for (const std::unique_ptr<TFloraItem>& upItem : kBatch.m_vecItems)
        if (NiTriStrips* p = upItem->m_aParts[iLevel].m_pGeometry)
            return p;
    return nullptr;
}

// Takes the same item that FloraSourceOf finds, so the shader and the copied properties have one
// source. The returned text belongs to that item and lasts only until the batch drops its items.
const CQString& FloraMaterialOf(const TFloraBatch& kBatch, int iLevel, int& iValue)
{
    static const CQString s_strEmpty("");
    for (const std::unique_ptr<TFloraItem>& upItem : kBatch.m_vecItems)
        if (upItem->m_aParts[iLevel].m_pGeometry)
        {
            iValue = upItem->m_aParts[iLevel].m_iMaterialValue;
            return upItem->m_aParts[iLevel].m_strMaterial;
        }
    iValue = 0;
    return s_strEmpty;
}
} // namespace

// The switch counts when BatchFlora runs; turning it off later does not bring merged objects back.
void SetFloraBatchingEnabled(bool bOn)
{
    s_bFloraBatching = bOn;
}

bool IsFloraBatchingEnabled()
{
    return s_bFloraBatching;
}

// Compares the exact class record, so a class derived from one of these does not match. A tree
// matches two kinds, trunk and leaves, and is therefore batched in two halves.
bool IsOfFloraKind(const CMapObject& kObject, int iKind)
{
    const TClassRecord* pClass = kObject.GetClass();
    switch (iKind)
    {
    case FLORA_GRASS:
        return pClass == &CGrass::s_ClassRecord;
    case FLORA_BUSH:
        return pClass == &CBush::s_ClassRecord;
    case FLORA_TRUNK:
    case FLORA_LEAVES:
        return pClass == &CTree::s_ClassRecord;
    case FLORA_GROUND_FOG:
        return pClass == &CGroundFog::s_ClassRecord;
    case FLORA_DETAIL:
        return pClass == &CDetailMapObject::s_ClassRecord;
    default:
        return false;
    }
}

// A tree's halves are found by node name; every other kind uses the whole model. Null means the
// tree lacks that half, and the object is then skipped for this kind.
NiNode* FindFloraSubtree(NiNode* pRoot, int iKind)
{
    if (iKind != FLORA_TRUNK && iKind != FLORA_LEAVES)
        return pRoot;
    const char* const* apszNames = iKind == FLORA_TRUNK ? s_apszTrunkNames : s_apszLeavesNames;
    for (int i = 0; i < 3; i++)
        if (NiNode* pFound = FindFloraNodeNamed(pRoot, apszNames[i]))
            return pFound;
    return nullptr;
}

// Fills the item with the strips, counts and height range of each detail level. A model without a
// level-of-detail node counts as one level. The item keeps pointers into the model, so the object
// must live until the batch is built.
void CollectFloraLevels(NiNode* pSubtree, TFloraItem& kItem, float fTime)
{
    kItem.m_iPartCount = 0;
    if (!pSubtree)
        return;
    NiLODNode* pLOD = nullptr;
    for (NiAVObject* p = pSubtree; p;)
    {
        if ((pLOD = ::DynamicCast<NiLODNode>(p)) != nullptr)
            break;
        NiNode* pNode = ::DynamicCast<NiNode>(p);
        p = pNode && pNode->GetArrayCount() ? ::DynamicCast<NiNode>(pNode->GetAt(0)) : nullptr;
    }
    int nLevels = 1;
    if (pLOD)
    {
        // The cap keeps the level index within m_aParts. A level-of-detail node without children
        // gives 0 levels, and Add refuses such an item.
        nLevels = std::min(static_cast<int>(pLOD->GetArrayCount()), static_cast<int>(FLORA_MAX_LEVELS));
        // A copy, because the object and its model are destroyed once merged.
        if (NiLODData* pData = pLOD->GetLODData())
            kItem.m_spLODData = pData->Duplicate();
    }
    kItem.m_iPartCount = nLevels;
    for (int iLevel = 0; iLevel < nLevels; iLevel++)
    {
        TFloraPart& kPart = kItem.m_aParts[iLevel];
        NiAVObject* pLevel = pLOD ? pLOD->GetAt(static_cast<uint32_t>(iLevel)) : pSubtree;
        NiTriStrips* pStrips = FloraLevelStrips(pLevel, pSubtree, kPart);
        kPart.m_pGeometry = pStrips;
        // A level without strips keeps its place with zero counts, so the level numbers of all
        // items in a batch still match.
        if (!pStrips)
            continue;
        // The world transform is read just below and again when the shape is built, so it has to
        // be brought up to date first.
        pStrips->Update(fTime, false);
        auto* pData = static_cast<NiTriStripsData*>(pStrips->GetModelData());
        const Transform& kWorld = pStrips->GetWorldTransform();
        kPart.m_iVertices += pData->GetVertexCount();
        for (uint16_t v = 0; v < pData->GetVertexCount(); v++)
        {
            const float z = kWorld.TransformPoint(pData->GetVertices()[v]).z;
            // The range spans all levels, so a vertex at a given height gets the same value in
            // each of them.
            kItem.m_fMinHeight = std::min(kItem.m_fMinHeight, z);
            kItem.m_fMaxHeight = std::max(kItem.m_fMaxHeight, z);
        }
        kPart.m_iTriangles += CountFloraTriangles(*pData);
        kPart.m_iTangentBits = pData->GetNBTMethod() & 0xF000;
    }
}

// Turns a strip into separate triangles and returns the number of indices written, not of
// triangles. The strip 0 1 2 3 with offset 10 gives 10 11 12 and 12 11 13, so the result is 6. The
// caller provides room for three indices per triangle.
int FloraStripToList(const uint16_t* pusStrip, int iLength, int iOffset, uint16_t* pusOut)
{
    int n = 0;
    for (int k = 0; k + 2 < iLength; k++)
    {
        uint16_t a = pusStrip[k], b = pusStrip[k + 1];
        const uint16_t c = pusStrip[k + 2];
        if (a == b || a == c || b == c)
            continue;
        // Every second triangle of a strip runs the other way round, so two corners are swapped.
        // The parity goes by the position in the strip, with skipped triangles counted too, or the
        // facing would flip after a joint.
        if (k & 1)
            std::swap(a, b);
        pusOut[n++] = static_cast<uint16_t>(a + iOffset);
        pusOut[n++] = static_cast<uint16_t>(b + iOffset);
        pusOut[n++] = static_cast<uint16_t>(c + iOffset);
    }
    return n;
}

// Builds the shader's name from the source's material name. Grass without a material gives
// "_Detail_Emittance_Shadows" when shadows are on, while a bush with the material "Bark" gives
// "Bark_Shadows".
CQString FloraShaderName(int iKind, const char* pszMaterial, bool bShadows)
{
    std::string strName = pszMaterial ? pszMaterial : "";
    if (strName.empty() && (iKind == FLORA_GRASS || iKind == FLORA_GROUND_FOG))
        strName = "_Detail";
    else if (strName.empty() && iKind == FLORA_DETAIL)
        strName = "_Detail_AlphaTest";
    if (iKind == FLORA_GRASS || iKind == FLORA_GROUND_FOG || iKind == FLORA_DETAIL)
        strName += "_Emittance";
    if (bShadows)
    {
        std::string strLower = strName;
        for (char& c : strLower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The search runs on a lower-case copy, so a name that already holds the suffix in any
        // spelling does not get it twice.
        if (strLower.find("_shadows") == std::string::npos)
            strName += "_Shadows";
    }
    return CQString(strName.c_str());
}

// Takes the item over only on success; after a refusal the caller's pointer still holds it and can
// be offered to another batch. All checks come before the first change to the totals, so a refused
// item leaves no trace.
bool TFloraBatch::Add(std::unique_ptr<TFloraItem>& upItem)
{
    TFloraItem& kItem = *upItem;
    const bool bFirst = m_iPartCount == 0;
    // The first item fixes the number of levels, and later ones must match it. If that first item
    // is refused, the count goes back to 0, which marks the batch as empty.
    if (bFirst)
        m_iPartCount = kItem.m_iPartCount;
    if (kItem.m_iPartCount != m_iPartCount)
        return false;
    bool bAnyGeometry = false;
    for (int i = 0; i < m_iPartCount; i++)
    {
        if (m_aParts[i].m_iVertices + kItem.m_aParts[i].m_iVertices >= FLORA_BATCH_LIMIT ||
            m_aParts[i].m_iTriangles + kItem.m_aParts[i].m_iTriangles >= FLORA_BATCH_LIMIT)
        {
            if (bFirst)
                m_iPartCount = 0;
            return false;
        }
        bAnyGeometry = bAnyGeometry || m_aParts[i].m_iVertices + kItem.m_aParts[i].m_iVertices > 0;
    }
    // The test looks at the batch and the item together: an item without vertices is refused by an
    // empty batch but accepted by one that already has some.
    if (!bAnyGeometry)
    {
        if (bFirst)
            m_iPartCount = 0;
        return false;
    }
    // The first item's level data serves the whole batch; later items' data is not used.
    if (bFirst && kItem.m_spLODData)
        m_spLODData = kItem.m_spLODData->Duplicate();
    for (int i = 0; i < m_iPartCount; i++)
    {
        m_aParts[i].m_iVertices += kItem.m_aParts[i].m_iVertices;
        m_aParts[i].m_iTriangles += kItem.m_aParts[i].m_iTriangles;
        // One item with tangents is enough to give the whole level three blocks of normals.
        if (!m_aParts[i].m_iTangentBits)
            m_aParts[i].m_iTangentBits = kItem.m_aParts[i].m_iTangentBits;
    }
    m_vecItems.push_back(std::move(upItem));
    return true;
}

// Bakes the collected items into scene geometry and leaves the batch empty for reuse. A single
// level hangs directly under the target, while several go under a level-of-detail node that is
// attached once it is complete. The source models must still exist at this point.
void TFloraBatch::Build(BaseMap& kMap, CTerrainPatch* pPatch)
{
    NiNode* pTarget = FloraTargetNode(kMap, pPatch, m_iKind);
    const float fTime = FloraAppTime();
    IMapHost* pHost = IMapHost::GetCurrent();
    const bool bShadows = pHost && pHost->AreShadowsOn();
    RefPtr<NiLODNode> spLOD;
    if (m_iPartCount > 1)
    {
        // The level data is set before the loop, because each pass looks it up to set its centre.
        spLOD = new NiLODNode;
        if (m_spLODData)
            spLOD->SetLODData(m_spLODData);
    }
    for (int iLevel = 0; iLevel < m_iPartCount; iLevel++)
    {
        Point3 kCentre;
        NiTriShape* pShape = BuildFloraLevel(kMap, *this, iLevel, kCentre);
        RefPtr<NiTriShape> spShape = pShape;
        // The vertices are already in world space, so the shape itself must not move them.
        pShape->SetTranslate(Point3(0.0f, 0.0f, 0.0f));
        // The properties come over first, since the texturing property that takes the fog map
        // below is looked up on the shape.
        if (NiTriStrips* pSource = FloraSourceOf(*this, iLevel))
        {
            CopyProperties(pShape, pSource, false);
            CopyExtraData(pShape, pSource, true);
        }
        auto* pTexturing = static_cast<NiTexturingProperty*>(pShape->GetPropertyByType(NiProperty::TEXTURING));
        if (pTexturing && kMap.GetFogTexture())
            pTexturing->SetShaderMap(4, new NiTexturingProperty::ShaderMap(kMap.GetFogTexture(), 4, 0, 1, 0));
        RefPtr<NiNode> spNode = new NiNode;
        spNode->AttachChild(pShape);
        m_spNode = spNode;
        int iValue = 0;
        const CQString& strMaterial = FloraMaterialOf(*this, iLevel, iValue);
        const CQString strShader = FloraShaderName(m_iKind, strMaterial.GetText(), bShadows);
        IMapObjectServices::Get().RetrieveShader(*pShape, strShader.GetText(), iValue);
        pShape->SetRenderClass(s_aFloraKinds[m_iKind].m_iRenderGroup);
        spNode->UpdateProperties();
        spNode->UpdateEffects();
        spNode->Update(fTime, false);
        if (spLOD)
        {
            spLOD->AttachChild(spNode);
            // Distances are measured from the middle of the merged geometry instead of the first
            // object's place. Each level sets it anew, so the last level's centre remains.
            if (auto* pRange = ::DynamicCast<NiRangeLODData>(spLOD->GetLODData()))
                pRange->SetCenter(kCentre);
        }
        else if (pTarget)
            pTarget->AttachChild(spNode);
    }
    if (spLOD)
    {
        spLOD->UpdateProperties();
        spLOD->UpdateEffects();
        spLOD->Update(fTime, false);
        if (pTarget)
            pTarget->AttachChild(spLOD);
    }
    // The items point at geometry of objects that BatchObjects destroys next, so none may stay
    // behind.
    m_vecItems.clear();
    // What later objects of the region add makes a geometry of its own.
    for (TFloraBatchPart& kPart : m_aParts)
        kPart = TFloraBatchPart();
    m_iPartCount = 0;
}

// Merges the list's objects of the given kinds within one region. On return the list holds only
// the objects that were not merged; the merged ones are destroyed, so the caller must not keep
// pointers to them.
void TFloraBatcher::BatchObjects(BaseMap& kMap, const int* piKinds, int nKinds, std::vector<CMapObject*>& vecObjects)
{
    // Written as a negated comparison, the test turns away zero, negative and NaN sizes alike,
    // before anything is divided by the size.
    if (vecObjects.empty() || !(m_fRegionSize > 0.0f))
        return;
    // Rounded up, so a partly covered strip at the edge has buckets too: a width of 1000 with
    // regions of 300 gives 4 columns.
    const int iColumns = std::max(1, static_cast<int>(std::ceil(kMap.GetWorldWidth() / m_fRegionSize)));
    const int iRows = std::max(1, static_cast<int>(std::ceil(kMap.GetWorldHeight() / m_fRegionSize)));
    // The buckets are made once and kept between calls, so objects from a later call can still
    // join a batch there.
    if (m_bNeedsSetup)
    {
        m_vecBuckets.clear();
        for (int i = 0; i < iColumns * iRows; i++)
            m_vecBuckets.push_back(std::make_unique<TBucket>());
    }
    if (m_vecBuckets.empty())
        return;
    const float fTime = FloraAppTime();
    auto PositionOf = [](const CMapObject& kObject) {
        const Vec3& p = kObject.GetPosition();
        return Point3(FixpDetail::ToFloat(p.x), FixpDetail::ToFloat(p.y), FixpDetail::ToFloat(p.z));
    };
    // The first object alone picks the region, so a call should bring the objects of one region.
    const Point3 kFirst = PositionOf(*vecObjects.front());
    // An object off the map's edge still names a bucket of the map.
    const int iColumn = std::clamp(static_cast<int>(std::floor(kFirst.x / m_fRegionSize)), 0, iColumns - 1);
    const int iRow = std::clamp(static_cast<int>(std::floor(kFirst.y / m_fRegionSize)), 0, iRows - 1);
    // Buckets lie row by row: column 2 of row 1 with 4 columns is bucket 6.
    const size_t uBucket = static_cast<size_t>(iColumn + iRow * iColumns);
    if (uBucket >= m_vecBuckets.size())
        return;
    TBucket& kBucket = *m_vecBuckets[uBucket];
    const float fX0 = static_cast<float>(iColumn) * m_fRegionSize, fX1 = static_cast<float>(iColumn + 1) * m_fRegionSize;
    const float fY0 = static_cast<float>(iRow) * m_fRegionSize, fY1 = static_cast<float>(iRow + 1) * m_fRegionSize;

    // Per list entry: 1 merged, 2 refused by a new batch (it stays an
    // object, and a tree's other subtree is not offered).
    std::vector<uint8_t> vecMark(vecObjects.size(), 0);
    // Where an object's accepted items went, to take them back when a later
    // subtree of the same object is refused.
    struct TPlaced
    {
        size_t m_uObject;
        // The bucket holds its batches by pointer, so this address stays good when the bucket
        // grows.
        TFloraBatch* m_pBatch;
        TFloraItem* m_pItem;
    };
    std::vector<TPlaced> vecPlaced;
    for (int k = 0; k < nKinds; k++)
    {
        const int iKind = piKinds[k];
        if (iKind < 0 || iKind >= FLORA_KINDS)
            continue;
        for (size_t i = 0; i < vecObjects.size(); i++)
        {
            CMapObject* pObject = vecObjects[i];
            // Mark 1 does not stop an object here, because a tree whose leaves were taken must
            // still offer its trunk.
            if (vecMark[i] == 2 || !IsOfFloraKind(*pObject, iKind))
                continue;
            if (!(pObject->GetStateBits() & CMapObject::STATE_STARTED))
                pObject->Start();
            const Point3 kPos = PositionOf(*pObject);
            // Both borders count as inside. The first object of this kind beyond them ends the
            // pass for the kind.
            if (kPos.x < fX0 || kPos.x > fX1 || kPos.y < fY0 || kPos.y > fY1)
                break;
            NiNode* pRoot = pObject->GetModel() ? pObject->GetModel()->GetRoot() : nullptr;
            NiNode* pSubtree = pRoot ? FindFloraSubtree(pRoot, iKind) : nullptr;
            if (!pSubtree)
                continue;
            pRoot->Update(fTime, false);
            auto upItem = std::make_unique<TFloraItem>();
            CollectFloraLevels(pSubtree, *upItem, fTime);
            if (iKind == FLORA_TRUNK || iKind == FLORA_LEAVES)
            {
                // Both batches of a tree share the whole tree's height range.
                TFloraItem kOther;
                CollectFloraLevels(FindFloraSubtree(pRoot, iKind == FLORA_TRUNK ? FLORA_LEAVES : FLORA_TRUNK), kOther,
                                   fTime);
                // With a trunk from 0 to 4 and leaves from 3 to 9, both use 0 to 9. A vertex at 4
                // then has the height value 0.44 in either batch, where separate ranges would give
                // 1 and 0.17.
                upItem->m_fMinHeight = std::min(upItem->m_fMinHeight, kOther.m_fMinHeight);
                upItem->m_fMaxHeight = std::max(upItem->m_fMaxHeight, kOther.m_fMaxHeight);
            }
            const bool bInWater = (pObject->GetStateBits() & CMapObject::STATE_WATER_SNAP) && pObject->GetWaterBasin();
            // On water, or beyond the map, the terrain's slope does not apply, and the normal
            // points straight up.
            upItem->m_kNormal = bInWater || !FloraInsideMap(kMap, kPos) ? Point3(0.0f, 0.0f, 1.0f)
                                                                        : kMap.GetTerrainNormal(kPos.x, kPos.y);
            upItem->m_kLight = kMap.GetLighting() ? kMap.GetLightAtPoint(kPos.x, kPos.y) : Point3(1.0f, 1.0f, 1.0f);
            // Add moves the item away, so its address is noted now, to find it again if it has to
            // be taken back.
            TFloraItem* pItem = upItem.get();
            const CQSID sidDefinition = pObject->GetDefinitionId();
            const uint16_t usWater = static_cast<uint16_t>(pObject->GetWaterBasin());
            TFloraBatch* pTaken = nullptr;
            // Add stands last in the condition because it changes the batch and takes the item. A
            // matching batch that is full refuses, and the search goes on.
            for (std::unique_ptr<TFloraBatch>& upBatch : kBucket)
                if (upBatch->m_iKind == iKind && upBatch->m_usWater == usWater &&
                    upBatch->m_sidDefinition == sidDefinition && upBatch->Add(upItem))
                {
                    pTaken = upBatch.get();
                    break;
                }
            // A failed Add leaves upItem in place, so the same item can go to a new batch. That
            // one refuses only an item without geometry or one that reaches the limit by itself.
            if (!pTaken)
            {
                auto upBatch = std::make_unique<TFloraBatch>();
                upBatch->m_sidDefinition = sidDefinition;
                upBatch->m_usWater = usWater;
                upBatch->m_iKind = iKind;
                if (upBatch->Add(upItem))
                {
                    pTaken = upBatch.get();
                    kBucket.push_back(std::move(upBatch));
                }
            }
            if (pTaken)
            {
                vecMark[i] = 1;
                vecPlaced.push_back({i, pTaken, pItem});
                continue;
            }
            // Refused by a new batch too: the object stays on the map, so
            // what an earlier kind took of it comes back out.
            vecMark[i] = 2;
            for (const TPlaced& kPlaced : vecPlaced)
            {
                if (kPlaced.m_uObject != i)
                    continue;
                auto& vecItems = kPlaced.m_pBatch->m_vecItems;
                for (auto it = vecItems.begin(); it != vecItems.end(); ++it)
                    if (it->get() == kPlaced.m_pItem)
                    {
                        // The totals must shrink by exactly what Add put in, since Build sizes its
                        // arrays from them.
                        for (int p = 0; p < (*it)->m_iPartCount; p++)
                        {
                            kPlaced.m_pBatch->m_aParts[p].m_iVertices -= (*it)->m_aParts[p].m_iVertices;
                            kPlaced.m_pBatch->m_aParts[p].m_iTriangles -= (*it)->m_aParts[p].m_iTriangles;
                        }
                        vecItems.erase(it);
                        break;
                    }
            }
        }
    }

    // The middle of the region is used, so an object on a border cannot pull the geometry to the
    // neighbouring patch.
    CTerrainPatch* pPatch =
        GetPatchAtPoint(kMap, Point3((fX0 + fX1) * 0.5f, (fY0 + fY1) * 0.5f, 0.0f));
    // Batches built by an earlier call, or emptied by taking items back, have no items and are
    // passed over.
    for (std::unique_ptr<TFloraBatch>& upBatch : kBucket)
        if (!upBatch->m_vecItems.empty())
            upBatch->Build(kMap, pPatch);

    std::vector<CMapObject*> vecKept;
    std::vector<CMapObject*> vecMerged;
    // Objects that were never offered stay in the list together with the refused ones, in their
    // old order.
    for (size_t i = 0; i < vecObjects.size(); i++)
        (vecMark[i] == 1 ? vecMerged : vecKept).push_back(vecObjects[i]);
    vecObjects.swap(vecKept);
    // This must follow Build, which reads the strips in these objects' models. The caller's list
    // has already let go of them.
    for (CMapObject* pObject : vecMerged)
        DestroyMapObject(pObject);
    m_bNeedsSetup = false;
}

// Each batcher removes what it merged, so the next sees a shorter list. Leaves and trunk have to
// go in one call, because taking back half a tree works only within a call.
void TFloraBatchers::BatchPatch(BaseMap& kMap, std::vector<CMapObject*>& vecObjects)
{
    static const int s_aiFlora[2] = {FLORA_GRASS, FLORA_DETAIL};
    static const int s_aiFog[1] = {FLORA_GROUND_FOG};
    static const int s_aiTrees[3] = {FLORA_LEAVES, FLORA_TRUNK, FLORA_BUSH};
    m_kFlora.BatchObjects(kMap, s_aiFlora, 2, vecObjects);
    m_kFog.BatchObjects(kMap, s_aiFog, 1, vecObjects);
    m_kTrees.BatchObjects(kMap, s_aiTrees, 3, vecObjects);
}

void TFloraBatchers::BatchMap(BaseMap& kMap)
{
    const float fSize = static_cast<float>(kMap.GetPatchSize()) * 200.0f;
    // The size must be set before the first BatchPatch, which lays out the buckets by it. A patch
    // size of 16 gives regions of 3200.
    for (TFloraBatcher* pBatcher : {&m_kFlora, &m_kFog, &m_kTrees})
        pBatcher->m_fRegionSize = fSize;
    for (int iPatchY = 0; iPatchY < kMap.GetPatchesY(); ++iPatchY)
        for (int iPatchX = 0; iPatchX < kMap.GetPatchesX(); ++iPatchX)
        {
            CTerrainPatch* pPatch = kMap.GetPatchAt(iPatchX, iPatchY);
            if (!pPatch)
                continue;
            // The batchers shrink the list and destroy objects, so they work on a copy and not on
            // the patch's own list.
            std::vector<CMapObject*> vecObjects(pPatch->GetObjects().begin(), pPatch->GetObjects().end());
            BatchPatch(kMap, vecObjects);
        }
}

namespace
{
// Deletes the batchers where their type is known, installed before main.
class CMapFloraBatchers : public IMapFloraBatchers
{
public:
    void DeleteBatchers(TFloraBatchers* pBatchers) override { delete pBatchers; }
};

CMapFloraBatchers s_MapFloraBatchers;
const bool s_bMapFloraBatchersInstalled = (IMapFloraBatchers::SetCurrent(&s_MapFloraBatchers), true);
}  // namespace

void BaseMap::BatchFlora()
{
    if (!IsFloraBatchingEnabled())
        return;
    // A fresh set replaces an earlier one, so every run starts with empty buckets.
    m_upFloraBatchers.reset(new TFloraBatchers());
    m_upFloraBatchers->BatchMap(*this);
}
