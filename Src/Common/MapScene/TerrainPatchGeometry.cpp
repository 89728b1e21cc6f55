// The terrain patch builder: working vertices, cell triangles, normals and
// the normal cone, and the splat layer meshes.
#include "Src/Common/MapScene/TerrainPatchGeometry.h"

#include <cmath>
#include <cstring>

#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/TerrainMaterials.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
// Turns one patch of the height map into render meshes, using fixed working arrays that every step
// shares. Build makes the vertices of the patch and a margin around it and records their numbers
// in a layer map. Cell triangles look their corners up there, cliff pieces follow, then normals
// are smoothed over everything. Only then is one mesh cut out per splat key, because texture
// coordinates and tangent frames read the finished normals. Running out of storage travels back as
// a false return and empties the working set.
constexpr uint16_t kNoAlias = 0xFFFF;
constexpr float kSplatPi = 3.1415927f;

// The defaults of TSplatMaterialInfo stand when the material is not found or its size is 0, so
// SplatTexCoord does not get a zero divisor from here.
TSplatMaterialInfo SplatMaterialOf(CTerrainSet* pSet, uint32_t uMaterialId)
{
    TSplatMaterialInfo kInfo;
    if (const TTerrainTexture* pEntry = FindSplatMaterial(pSet, uMaterialId))
    {
        if (pEntry->m_iSize != 0)
            kInfo.fSize = static_cast<float>(pEntry->m_iSize);
        kInfo.bAnimated = pEntry->m_bHasLayerNodes;
    }
    return kInfo;
}
}   // namespace

// Picks two plane coordinates e and f by projection, rotates them and divides by the size. With
// projection 0, sin 0, cos 1, size 2000 and a vertex at x 400, y 200: e is -200 and f is 400,
// giving (0.2, -0.1).
void SplatTexCoord(uint32_t uProjection, float* pfOut, const TTerrainVertex& kVertex, float fSin, float fCos,
                   float fSize)
{
    float e = -kVertex.kPos.y;
    float f = kVertex.kPos.x;
    if (uProjection == 1)
    {
        // The sign of the normal chooses which way height runs in the texture, so slopes facing
        // opposite ways use opposite directions. This needs the normals from ComputeNormals.
        f = kVertex.kNormal.x < 0.0f ? -kVertex.kPos.z : kVertex.kPos.z;
    }
    else if (uProjection == 2)
    {
        e = kVertex.kPos.x;
        f = kVertex.kNormal.y < 0.0f ? -kVertex.kPos.z : kVertex.kPos.z;
    }
    // Only the magnitude of the size scales the texture; a negative size gives the same
    // coordinates as a positive one.
    const float fScale = std::fabs(fSize);
    pfOut[0] = (e * fSin + f * fCos) / fScale;
    pfOut[1] = (e * fCos - f * fSin) / fScale;
}

float DecalMaskValue(const TTerrainVertex& kVertex, const TPatchDecalRecord* pRecord)
{
    if (!pRecord)
        return 1.0f;
    // Adding 0.5 before truncation rounds to the nearest grid vertex for positions from 0 up: x
    // 290 gives 1, x 310 gives 2.
    const int gx = static_cast<int>(kVertex.kPos.x / 200.0f + 0.5f);
    const int gy = static_cast<int>(kVertex.kPos.y / 200.0f + 0.5f);
    // The rectangle is tested before the callback, so the callback is asked only about grid
    // vertices inside it.
    if (gx < pRecord->aiRect[0] || gx >= pRecord->aiRect[2] || gy < pRecord->aiRect[1] || gy >= pRecord->aiRect[3])
        return 1.0f;
    if (pRecord->m_pfnMarked && pRecord->m_pfnMarked(*pRecord, gx, gy))
        return 0.0f;
    return 1.0f;
}

CTerrainPatchBuilder::CTerrainPatchBuilder()
    : m_pVertices(new TTerrainVertex[VERTEX_CAPACITY]),
      m_pTriangles(new uint16_t[3 * TRIANGLE_CAPACITY]),
      m_pLayerMap(new int32_t[LAYER_MAP_SIDE * LAYER_MAP_SIDE * 4 * LAYER_SLOTS]),
      m_pAliases(new uint16_t[VERTEX_CAPACITY]),
      m_vecWeights(VERTEX_CAPACITY, 0.0f)
{
}

// Constructed on the first call. Each Build overwrites the previous results, so callers must
// finish with the meshes and vertices before the next one.
CTerrainPatchBuilder& CTerrainPatchBuilder::Shared()
{
    static CTerrainPatchBuilder s_kBuilder;
    return s_kBuilder;
}

// Each grid vertex owns four layers of LAYER_SLOTS entries, stored row by row. For ix 2, iy 1,
// layer 3 the offset is ((2 + 64) * 4 + 3) * 5 = 1335. There is no bounds check, so x and y must
// lie in the current range.
int32_t* CTerrainPatchBuilder::LayerSlots(int x, int y, int iLayer)
{
    const int ix = x - m_iRangeX0;
    const int iy = y - m_iRangeY0;
    return m_pLayerMap.get() + ((ix + iy * LAYER_MAP_SIDE) * 4 + iLayer) * LAYER_SLOTS;
}

// Reads slot 0, where Build stores the vertex number of a layer. Coordinates are checked against
// the range of the last build, margin included.
int CTerrainPatchBuilder::GetLayerVertex(int x, int y, int iLayer) const
{
    if (x < m_iRangeX0 || x > m_iRangeX1 || y < m_iRangeY0 || y > m_iRangeY1 || iLayer < 0 || iLayer > 3)
        return -1;
    const int ix = x - m_iRangeX0;
    const int iy = y - m_iRangeY0;
    return m_pLayerMap[((ix + iy * LAYER_MAP_SIDE) * 4 + iLayer) * LAYER_SLOTS];
}

bool CTerrainPatchBuilder::AddVertex(BaseMap& kMap, int x, int y, int iLayer, float fHeight)
{
    // Checked before anything is written, so a full array stays intact and the false return ends
    // the build.
    if (m_iVertexCount >= VERTEX_CAPACITY)
        return false;
    TTerrainVertex& v = m_pVertices[m_iVertexCount];
    // Key and light come from the grid vertex that GetCliffConnection names for this layer, while
    // the position stays at x, y.
    const TGridCell kSource = kMap.GetCliffConnection(x, y, iLayer);
    const int kSourceIndex = kMap.VertexIndex(kSource.x, kSource.y);
    v.kPos = Point3(200.0f * static_cast<float>(x), 200.0f * static_cast<float>(y), fHeight);
    // The array is reused between builds and ComputeNormals adds into this field, so a leftover
    // normal would distort the new one.
    v.kNormal = Point3(0.0f, 0.0f, 0.0f);
    v.kTangent = Point3(0.0f, 0.0f, 0.0f);
    v.kBitangent = Point3(0.0f, 0.0f, 0.0f);
    v.kHorizontal = Point3(0.0f, 0.0f, 0.0f);
    v.fFraction = 0.0f;
    v.afCliffUV[0] = v.afCliffUV[1] = 0.0f;
    v.afLayerUV[0] = v.afLayerUV[1] = 0.0f;
    v.uFlags = TTerrainVertex::FIXED;
    // The own bounds are inclusive, so vertices on the patch edge are not BORDER. BuildSplat uses
    // the flag to find triangles that reach into the margin.
    if (x < m_iOwnX0 || x > m_iOwnX1 || y < m_iOwnY0 || y > m_iOwnY1)
        v.uFlags |= TTerrainVertex::BORDER;
    v.iGridX = x;
    v.iGridY = y;
    v.uKey = TerrainVertexKey(kMap, kSource.x, kSource.y);
    const uint8_t* pucLighting = kMap.GetLighting();
    // Maps a light byte to 0..1, for example 51 to 0.2; a map without lighting counts as fully
    // lit.
    v.afColor[0] = pucLighting ? static_cast<float>(pucLighting[kSourceIndex]) / 255.0f : 1.0f;
    v.afColor[1] = 0.0f;
    v.afColor[2] = 0.0f;
    LayerSlots(x, y, iLayer)[0] = m_iVertexCount;
    m_iVertexCount++;
    return true;
}

// A negative corner means there is no such vertex: the triangle is dropped and the call still
// succeeds. False is returned only when the array is full. Vertex numbers fit 16 bits because
// VERTEX_CAPACITY is below 65536.
bool CTerrainPatchBuilder::AddTriangle(int a, int b, int c)
{
    if (a < 0 || b < 0 || c < 0)
        return true;
    if (m_iTriangleCount >= TRIANGLE_CAPACITY)
        return false;
    uint16_t* p = m_pTriangles.get() + 3 * m_iTriangleCount;
    p[0] = static_cast<uint16_t>(a);
    p[1] = static_cast<uint16_t>(b);
    p[2] = static_cast<uint16_t>(c);
    m_iTriangleCount++;
    return true;
}

// Sums the face cross products at each vertex, so larger triangles weigh more, then divides by the
// summed lengths. The result has length 1 only where the faces agree: two equal faces at right
// angles give (0.5, 0, 0.5). The cone is then fitted around these normals.
void CTerrainPatchBuilder::ComputeNormals()
{
    // Aliased vertices add their faces to the vertex they point at, which smooths across the pair.
    // Only one step is followed, so an alias must not point at another alias.
    auto Resolve = [this](uint16_t i) { return m_pAliases[i] != kNoAlias ? m_pAliases[i] : i; };
    for (int i = 0; i < m_iVertexCount; i++)
        m_vecWeights[i] = 0.0f;
    for (int t = 0; t < m_iTriangleCount; t++)
    {
        const uint16_t* p = GetTriangle(t);
        const uint16_t a = Resolve(p[0]), b = Resolve(p[1]), c = Resolve(p[2]);
        const Point3 kFace = (m_pVertices[b].kPos - m_pVertices[a].kPos).Cross(m_pVertices[c].kPos - m_pVertices[a].kPos);
        const float fArea = kFace.Length();
        for (const uint16_t v : {a, b, c})
        {
            m_pVertices[v].kNormal += kFace;
            m_vecWeights[v] += fArea;
        }
    }
    Point3 kMin(0.0f, 0.0f, 0.0f), kMax(0.0f, 0.0f, 0.0f);
    bool bAny = false;
    for (int i = 0; i < m_iVertexCount; i++)
    {
        // Skips vertices without any face area, which would divide by zero. Aliased vertices are
        // skipped too, since their weight went to their target.
        if (!(m_vecWeights[i] > 0.0f))
            continue;
        Point3& n = m_pVertices[i].kNormal;
        const float w = m_vecWeights[i];
        n = Point3(n.x / w, n.y / w, n.z / w);
        if (!bAny)
        {
            kMin = kMax = n;
            bAny = true;
        }
        kMin = Point3(std::fmin(kMin.x, n.x), std::fmin(kMin.y, n.y), std::fmin(kMin.z, n.z));
        kMax = Point3(std::fmax(kMax.x, n.x), std::fmax(kMax.y, n.y), std::fmax(kMax.z, n.z));
    }
    // The axis points to the middle of the box around all normals; the angle is then widened to
    // the normal farthest from it.
    m_kConeAxis = kMin + kMax;
    m_kConeAxis.Unitize();
    m_fConeAngle = 0.0f;
    for (int i = 0; i < m_iVertexCount; i++)
    {
        // Copied in this second loop because the target's normal is final only after the first
        // one. The test below lets aliases through although their own weight is zero.
        if (m_pAliases[i] != kNoAlias)
            m_pVertices[i].kNormal = m_pVertices[m_pAliases[i]].kNormal;
        if (!(m_vecWeights[i] > 0.0f) && m_pAliases[i] == kNoAlias)
            continue;
        float fDot = m_kConeAxis.Dot(m_pVertices[i].kNormal);
        // Rounding can push the dot product just past 1 or -1, where acos returns NaN.
        fDot = fDot > 1.0f ? 1.0f : (fDot < -1.0f ? -1.0f : fDot);
        const float fAngle = std::acos(fDot);
        if (fAngle > m_fConeAngle)
            m_fConeAngle = fAngle;
    }
}

void CTerrainPatchBuilder::BuildSplat(BaseMap& kMap, uint32_t uKey, bool bKeep, const TPatchDecalRecord* pDecals,
                                      const TSplatMaterialInfo& kMaterial)
{
    (void)kMap;
    // Bits 8 to 14 of the key hold the rotation in steps of 5 degrees, and bits 15 and 16 the
    // projection. Key 0x1200 has 18 in the rotation field, so 90 degrees, and projection 0.
    const float fTheta = static_cast<float>((uKey >> 8) & 0x7F) * 5.0f * kSplatPi / 180.0f;
    const float fSin = std::sin(fTheta);
    const float fCos = std::cos(fTheta);
    uint32_t uProjection = (uKey >> 15) & 3;
    // Animated materials are mapped from above whatever the key says; the tangent frame below uses
    // the same override.
    if (kMaterial.bAnimated)
        uProjection = 0;

    TSplatMesh kMesh;
    kMesh.uKey = uKey;
    std::vector<int32_t> vecLocal(static_cast<size_t>(m_iVertexCount), -1);
    for (int t = 0; t < m_iTriangleCount; t++)
    {
        const uint16_t* p = GetTriangle(t);
        bool bOwn = false;
        bool bBorder = false;
        for (int c = 0; c < 3; c++)
        {
            const TTerrainVertex& v = m_pVertices[p[c]];
            // One matching corner is enough, so a triangle with mixed keys enters several layers
            // and is blended by alpha. Cliff face corners below the top row do not count.
            if (v.uKey == uKey && (!(v.uFlags & TTerrainVertex::CLIFF_FACE) || (v.uFlags & TTerrainVertex::TOP_ROW)))
                bOwn = true;
            if (v.uFlags & TTerrainVertex::BORDER)
                bBorder = true;
        }
        if (!bOwn)
            continue;
        // Triangles touching the margin can also turn up in the neighbouring patch's build, so the
        // centre decides whether this patch keeps them. Grid x values 10, 11, 10 give 200 * 31 / 3
        // = 2066. Triangles without a border corner skip the test.
        if (bBorder)
        {
            const int iCx =
                200 * (m_pVertices[p[0]].iGridX + m_pVertices[p[1]].iGridX + m_pVertices[p[2]].iGridX) / 3;
            const int iCy =
                200 * (m_pVertices[p[0]].iGridY + m_pVertices[p[1]].iGridY + m_pVertices[p[2]].iGridY) / 3;
            if (iCx < m_aiWorldRect[0] || iCx >= m_aiWorldRect[2] || iCy < m_aiWorldRect[1] || iCy >= m_aiWorldRect[3])
                continue;
        }
        kMesh.AddTriangle(p, vecLocal);
    }
    // A key whose triangles were all rejected adds no mesh.
    if (kMesh.vecIndices.empty())
        return;

    const size_t n = kMesh.vecSource.size();
    kMesh.vecPositions.resize(n);
    kMesh.vecNormals.resize(n);
    kMesh.vecTangents.resize(n);
    kMesh.vecBitangents.resize(n);
    kMesh.vecColors.resize(4 * n);
    kMesh.vecUV0.resize(2 * n);
    kMesh.vecUV1.resize(2 * n);
    for (size_t i = 0; i < n; i++)
    {
        // Taken by reference because the tangent frame is written back to the working vertex. A
        // later layer using the same vertex overwrites it, so each mesh keeps its own copy.
        TTerrainVertex& v = m_pVertices[kMesh.vecSource[i]];
        const bool bCliffFace = (v.uFlags & TTerrainVertex::CLIFF_FACE) != 0;
        const bool bBase = !bKeep && v.uKey >= uKey && !bCliffFace;
        // Alpha blends the layers. In a triangle with keys A < B, layer A is opaque at both
        // corners, while layer B is opaque at its own corner and fades to 0 at A's. With bKeep
        // every vertex is opaque.
        const bool bOpaque = bKeep || v.uKey >= uKey || (bCliffFace && !(v.uFlags & TTerrainVertex::TOP_ROW));
        kMesh.vecPositions[i] = v.kPos;
        kMesh.vecNormals[i] = v.kNormal;
        kMesh.vecColors[4 * i + 0] = v.afColor[0];
        kMesh.vecColors[4 * i + 1] = 0.0f;
        kMesh.vecColors[4 * i + 2] = 1.0f;
        kMesh.vecColors[4 * i + 3] = bOpaque ? 1.0f : 0.0f;
        SplatTexCoord(uProjection, &kMesh.vecUV0[2 * i], v, fSin, fCos, kMaterial.fSize);
        // The second texture set carries flags, not a mapping: first whether this is a base
        // vertex, then its decal mask. Vertices that are not base get 0 in both and do not consult
        // the decals.
        kMesh.vecUV1[2 * i + 0] = bBase ? 1.0f : 0.0f;
        kMesh.vecUV1[2 * i + 1] = bBase ? DecalMaskValue(v, pDecals) : 0.0f;
        // The projection is shifted to bits 5 and 6 for this call, so projection 2 is passed as
        // 64.
        BaseMap::GetSplatTangentFrame(uProjection << 5, v.kNormal, v.kTangent, v.kBitangent);
        kMesh.vecTangents[i] = v.kTangent;
        kMesh.vecBitangents[i] = v.kBitangent;
    }
    m_vecSplats.push_back(std::move(kMesh));
}

bool CTerrainPatchBuilder::Build(BaseMap& kMap, int iPatchX, int iPatchY, bool bKeep, const TPatchDecalRecord* pDecals,
                                 CTerrainSet* pSet)
{
    // Results are cleared before any check can fail, so a failed build does not show the layers of
    // the previous one.
    m_vecSplats.clear();
    m_vecCliffFaces.clear();
    m_vecSegments.clear();
    m_vecChains.clear();
    m_vecChainLengths.clear();
    m_vecChainRings.clear();
    m_iStripStart = m_iStripColumns = 0;
    m_bOverflow = false;
    m_pMap = &kMap;
    m_iVertexCount = 0;
    m_iTriangleCount = 0;
    m_kConeAxis = Point3(0.0f, 0.0f, 1.0f);
    m_fConeAngle = 0.0f;
    const int s = kMap.GetPatchSize();
    if (!kMap.GetHeights() || s <= 0 || iPatchX < 0 || iPatchY < 0 || iPatchX >= kMap.GetPatchesX() ||
        iPatchY >= kMap.GetPatchesY())
    {
        LogPrintf("ERROR", "Terrain patch %d,%d: no such patch\r\n", iPatchX, iPatchY);
        return false;
    }
    // Inclusive bounds: with size 16, patch 1 owns vertices 16 to 32 and shares vertex 32 with
    // patch 2.
    m_iOwnX0 = iPatchX * s;
    m_iOwnY0 = iPatchY * s;
    m_iOwnX1 = m_iOwnX0 + s;
    m_iOwnY1 = m_iOwnY0 + s;
    m_aiWorldRect[0] = 200 * m_iOwnX0;
    m_aiWorldRect[1] = 200 * m_iOwnY0;
    // The rectangle's upper bound is exclusive, so the extra 1 keeps a triangle centre lying
    // exactly on the far edge.
    m_aiWorldRect[2] = 200 * m_iOwnX1 + 1;
    m_aiWorldRect[3] = 200 * m_iOwnY1 + 1;
    // One vertex of margin on each side, cut off at the map border. It gives edge vertices the
    // faces beyond the patch, so their normals take in the neighbouring ground as well.
    m_iRangeX0 = m_iOwnX0 - 1 < 0 ? 0 : m_iOwnX0 - 1;
    m_iRangeY0 = m_iOwnY0 - 1 < 0 ? 0 : m_iOwnY0 - 1;
    m_iRangeX1 = m_iOwnX1 + 1 > kMap.GetCellsX() ? kMap.GetCellsX() : m_iOwnX1 + 1;
    m_iRangeY1 = m_iOwnY1 + 1 > kMap.GetCellsY() ? kMap.GetCellsY() : m_iOwnY1 + 1;
    // Away from the map border a patch needs s + 3 vertices per side, so sizes up to 61 fit the 64
    // wide layer map.
    if (m_iRangeX1 - m_iRangeX0 + 1 > LAYER_MAP_SIDE || m_iRangeY1 - m_iRangeY0 + 1 > LAYER_MAP_SIDE)
    {
        LogPrintf("ERROR", "Terrain patch %d,%d: patch size %d too large to build\r\n", iPatchX, iPatchY, s);
        return false;
    }
    m_fRoughness = 100.0f;
    {
        FLOAT kRoughness(m_fRoughness);
        if (kMap.GetVar(CQSID("cliff_roughness", true), kRoughness))
            m_fRoughness = kRoughness.m_fValue;
    }
    // Bytes of 0xFF read as -1 in the layer map and as kNoAlias in the alias array, so both start
    // out empty.
    std::memset(m_pLayerMap.get(), 0xFF, sizeof(int32_t) * LAYER_MAP_SIDE * LAYER_MAP_SIDE * 4 * LAYER_SLOTS);
    std::memset(m_pAliases.get(), 0xFF, sizeof(uint16_t) * VERTEX_CAPACITY);

    // Normals first, so that the slope bits every key reads are final: a key
    // read before its vertex's normal was made would name no layer.
    for (int x = m_iRangeX0; x <= m_iRangeX1; x++)
    {
        for (int y = m_iRangeY0; y <= m_iRangeY1; y++)
            TerrainVertexSlopeClass(kMap, x, y);
    }

    bool bFits = true;
    for (int x = m_iRangeX0; x <= m_iRangeX1 && bFits; x++)
    {
        for (int y = m_iRangeY0; y <= m_iRangeY1 && bFits; y++)
        {
            const bool bCliff = kMap.IsCliffVertex(x, y);
            float afHeights[4];
            for (int k = 0; k < 4 && bFits; k++)
            {
                afHeights[k] = kMap.GetVertexHeight(x, y, k);
                if (k == 0)
                {
                    bFits = AddVertex(kMap, x, y, 0, afHeights[0]);
                    continue;
                }
                // Layers of equal height share a vertex. Away from cliffs all four use layer 0's;
                // at a cliff the heights are compared exactly, so 0, 0, 400, 400 makes two
                // vertices, one for layers 0 and 1 and one for layers 2 and 3.
                int iShared = -1;
                if (!bCliff)
                    iShared = LayerSlots(x, y, 0)[0];
                else
                {
                    for (int m = 0; m < k; m++)
                    {
                        if (afHeights[m] == afHeights[k])
                        {
                            iShared = LayerSlots(x, y, m)[0];
                            break;
                        }
                    }
                }
                if (iShared >= 0)
                    LayerSlots(x, y, k)[0] = iShared;
                else
                    bFits = AddVertex(kMap, x, y, k, afHeights[k]);
            }
        }
    }
    for (int x = m_iRangeX0; x < m_iRangeX1 && bFits; x++)
    {
        for (int y = m_iRangeY0; y < m_iRangeY1 && bFits; y++)
        {
            // Layer k is the height a grid vertex shows to the cell in which it is corner k. Cells
            // on either side of a cliff therefore pick different vertices at the same grid point.
            const int c0 = LayerSlots(x, y, 0)[0];
            const int c1 = LayerSlots(x + 1, y, 1)[0];
            const int c2 = LayerSlots(x + 1, y + 1, 2)[0];
            const int c3 = LayerSlots(x, y + 1, 3)[0];
            // The diagonal alternates like a chessboard: cell (0, 0) is split from c1 to c3, cell
            // (1, 0) from c0 to c2.
            if (((x ^ y) & 1) == 0)
                bFits = AddTriangle(c0, c1, c3) && AddTriangle(c1, c2, c3);
            else
                bFits = AddTriangle(c0, c1, c2) && AddTriangle(c0, c2, c3);
            bFits = bFits && BuildCellCliffs(x, y);
        }
    }
    const TTerrainTexture* pCliff = GetCliffMaterial(kMap, pSet);
    const float fCliffSize = pCliff && pCliff->m_iSize != 0 ? static_cast<float>(pCliff->m_iSize) : 2000.0f;
    // Strips are built even without a cliff material, using size 2000, and their result counts
    // towards bFits. Only BuildCliffFaces depends on the material.
    bFits = bFits && BuildCliffStrips(fCliffSize);
    if (!bFits)
    {
        LogPrintf("ERROR", "Terrain patch %d,%d: geometry exceeds the builder's storage\r\n", iPatchX, iPatchY);
        // Zero counts make the accessors report an empty patch instead of a partly filled one.
        m_iVertexCount = 0;
        m_iTriangleCount = 0;
        m_vecSegments.clear();
        return false;
    }

    ComputeNormals();

    // Key 0 both starts the iteration and ends it, so it cannot name a layer. The bits from 17 up
    // are the material id.
    for (uint32_t uKey = kMap.GetNextSplatKey(iPatchX, iPatchY, 0); uKey != 0;
         uKey = kMap.GetNextSplatKey(iPatchX, iPatchY, uKey))
        BuildSplat(kMap, uKey, bKeep, pDecals, SplatMaterialOf(pSet, uKey >> 17));
    if (pCliff)
        BuildCliffFaces(kMap, iPatchX, iPatchY, bKeep, pDecals);
    // The chains hold plain pointers to segments owned by m_vecSegments, so both are dropped
    // together. Chain lengths and ring flags stay for the accessors.
    m_vecSegments.clear();
    m_vecChains.clear();
    return true;
}
