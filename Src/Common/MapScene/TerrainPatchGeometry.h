#pragma once
// The terrain patch builder: the working vertex set of one terrain patch
// (one vertex per distinct corner height of a grid vertex), the two
// triangles of every cell, smoothed normals with the patch's normal cone,
// and one mesh per splat layer (a distinct splat key among the patch's
// vertices), ready to become scene shapes.
//
// One builder owns all working storage, sized for the largest patch and
// bounds-checked; builds run strictly one at a time (Shared()). A build that
// would overflow the storage fails with a log line and leaves no layers.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/NiPoint3.h"

class BaseMap;
class CTerrainSet;

// The working vertex record.
struct TTerrainVertex
{
    enum : uint32_t
    {
        FIXED = 0x1,        // never roughened
        CLIFF_FACE = 0x2,
        STRIP_END = 0x8,    // cliff strip end column or chain start
        TOP_ROW = 0x10,     // top row of a cliff strip or a lip vertex
        BORDER = 0x20,      // outside the patch's own vertices
    };

    Point3 kPos;
    Point3 kNormal;
    Point3 kTangent;
    Point3 kBitangent;
    // Light (0..1), second, third, alpha.
    float afColor[4] = {};
    float afCliffUV[2] = {};
    float afLayerUV[2] = {};
    Point3 kHorizontal;
    float fFraction = 0.0f;
    uint32_t uFlags = 0;
    uint32_t uKey = 0;
    int32_t iGridX = 0;
    int32_t iGridY = 0;
};

// The patch's vertex rectangle (upper bounds exclusive) with the decal
// search over it: true when a marking decal holds the grid vertex strictly
// inside its cell rectangle.
struct TPatchDecalRecord
{
    int aiRect[4] = {};
    bool (*m_pfnMarked)(const TPatchDecalRecord& kRecord, int iGridX, int iGridY) = nullptr;
    void* m_pUserData = nullptr;
};

// One splat layer's mesh: local vertices in order of first use.
struct TSplatMesh
{
    uint32_t uKey = 0;
    std::vector<Point3> vecPositions;
    std::vector<Point3> vecNormals;
    std::vector<Point3> vecTangents;
    std::vector<Point3> vecBitangents;
    std::vector<float> vecColors;     // 4 per vertex
    std::vector<float> vecUV0;        // 2 per vertex
    std::vector<float> vecUV1;        // 2 per vertex
    std::vector<uint16_t> vecIndices; // 3 per triangle
    // Builder vertex of each local vertex.
    std::vector<uint16_t> vecSource;

    // Appends the builder triangle p, giving each builder vertex its local
    // number on first use (vecLocal: -1 until then).
    void AddTriangle(const uint16_t* p, std::vector<int32_t>& vecLocal)
    {
        for (int c = 0; c < 3; c++)
        {
            if (vecLocal[p[c]] < 0)
            {
                vecLocal[p[c]] = static_cast<int32_t>(vecSource.size());
                vecSource.push_back(p[c]);
            }
            vecIndices.push_back(static_cast<uint16_t>(vecLocal[p[c]]));
        }
    }
};

// What a splat layer needs of its terrain material.
struct TSplatMaterialInfo
{
    float fSize = 2000.0f;    // world units per texture repeat (sign: mapping)
    bool bAnimated = false;
};

// Texture set 0 of a splat vertex: projection p (0 from above, 1 along x,
// 2 along y), rotation (sin, cos), size in world units.
void SplatTexCoord(uint32_t uProjection, float* pfOut, const TTerrainVertex& kVertex, float fSin, float fCos,
                   float fSize);
// 1 without a record; 0 when the vertex's nearest grid vertex lies in the
// record's rectangle under a marking decal; else 1.
float DecalMaskValue(const TTerrainVertex& kVertex, const TPatchDecalRecord* pRecord);

// The terrain set whose materials dress the patch shapes: the database's
// current set unless another source is installed (null restores it).
using TPatchSetSource = CTerrainSet* (*)();
void SetPatchTerrainSetSource(TPatchSetSource pfnSource);
CTerrainSet* GetPatchTerrainSet();

// One straight piece of a cliff's lip line, start to end.
struct TCliffSegment
{
    TCliffSegment* pPrevious = nullptr;
    TCliffSegment* pNext = nullptr;
    float fTopLightStart = 0.0f, fTopLightEnd = 0.0f;
    float fBottomLightStart = 0.0f, fBottomLightEnd = 0.0f;
    Point3 kStart, kEnd;
    Point3 kStartNormal, kEndNormal;
    Point3 kStartDirection, kEndDirection;
    float fBottomStart = 0.0f, fBottomEnd = 0.0f;
    bool bLowStart = false, bLowEnd = false;
    bool bVisited = false, bDone = false;
    uint16_t usGroup = 0;
    uint16_t usStartVertex = 0, usEndVertex = 0;
};

class CTerrainPatchBuilder
{
public:
    enum : int
    {
        VERTEX_CAPACITY = 24500,
        LAYER_MAP_SIDE = 64,
        LAYER_SLOTS = 5,
        TRIANGLE_CAPACITY = 65536,
    };

    CTerrainPatchBuilder();
    CTerrainPatchBuilder(const CTerrainPatchBuilder&) = delete;
    CTerrainPatchBuilder& operator=(const CTerrainPatchBuilder&) = delete;

    // The one builder of the program.
    static CTerrainPatchBuilder& Shared();

    // Builds patch (px, py). The material set may be null (every layer then
    // uses the default material info). False, with a log line and nothing
    // built, when the patch does not fit the working storage.
    bool Build(BaseMap& kMap, int iPatchX, int iPatchY, bool bKeep, const TPatchDecalRecord* pDecals,
               CTerrainSet* pSet);

    int GetVertexCount() const { return m_iVertexCount; }
    const TTerrainVertex& GetVertex(int i) const { return m_pVertices[i]; }
    int GetTriangleCount() const { return m_iTriangleCount; }
    const uint16_t* GetTriangle(int i) const { return m_pTriangles.get() + 3 * i; }
    // The vertex of layer k of grid vertex (x, y), or -1.
    int GetLayerVertex(int x, int y, int iLayer) const;
    const std::vector<TSplatMesh>& GetSplats() const { return m_vecSplats; }
    // The cliff-face meshes, one per water basin (uKey the basin), made
    // only when the terrain set has a cliff material.
    const std::vector<TSplatMesh>& GetCliffFaces() const { return m_vecCliffFaces; }
    // The vertex whose normal vertex i shares, or -1.
    int GetAlias(int i) const { return m_pAliases[i] == 0xFFFF ? -1 : m_pAliases[i]; }
    // The chains of the last build: segment counts in chain order, and
    // whether each closes on itself.
    const std::vector<int>& GetChainLengths() const { return m_vecChainLengths; }
    const std::vector<bool>& GetChainRings() const { return m_vecChainRings; }
    // The strips' first vertex and column count.
    int GetStripStart() const { return m_iStripStart; }
    int GetStripColumns() const { return m_iStripColumns; }
    const Point3& GetConeAxis() const { return m_kConeAxis; }
    float GetConeAngle() const { return m_fConeAngle; }
    // The patch's own world rectangle [x0, x1) x [y0, y1).
    const int* GetWorldRect() const { return m_aiWorldRect; }

private:
    int32_t* LayerSlots(int x, int y, int iLayer);
    bool AddVertex(BaseMap& kMap, int x, int y, int iLayer, float fHeight);
    bool AddTriangle(int a, int b, int c);
    void ComputeNormals();
    void BuildSplat(BaseMap& kMap, uint32_t uKey, bool bKeep, const TPatchDecalRecord* pDecals,
                    const TSplatMaterialInfo& kMaterial);

    // Cliffs (CliffGeometry.cpp).
    bool BuildCellCliffs(int x, int y);
    int LipVertex(int gx, int gy, int iLayer, int iDirection);
    int MidVertex(int a, int b);
    void RoughenCliffVertex(TTerrainVertex& v);
    void AddCliffSegment(int iStart, int iEnd, float fBottomStart, float fBottomEnd, float fLightStart,
                         float fLightEnd);
    bool BuildCliffStrips(float fSize);
    void BuildCliffFaces(BaseMap& kMap, int iPatchX, int iPatchY, bool bKeep, const TPatchDecalRecord* pDecals);
    bool m_bOverflow = false;
    BaseMap* m_pMap = nullptr;
    float m_fRoughness = 100.0f;
    std::vector<std::unique_ptr<TCliffSegment>> m_vecSegments;
    std::vector<TCliffSegment*> m_vecChains;
    std::vector<int> m_vecChainLengths;
    std::vector<bool> m_vecChainRings;
    std::vector<TSplatMesh> m_vecCliffFaces;
    int m_iStripStart = 0;
    int m_iStripColumns = 0;

    std::unique_ptr<TTerrainVertex[]> m_pVertices;
    std::unique_ptr<uint16_t[]> m_pTriangles;
    std::unique_ptr<int32_t[]> m_pLayerMap;
    std::unique_ptr<uint16_t[]> m_pAliases;
    std::vector<float> m_vecWeights;
    std::vector<TSplatMesh> m_vecSplats;
    int m_iVertexCount = 0;
    int m_iTriangleCount = 0;
    int m_iRangeX0 = 0, m_iRangeY0 = 0, m_iRangeX1 = 0, m_iRangeY1 = 0;   // inclusive
    int m_iOwnX0 = 0, m_iOwnY0 = 0, m_iOwnX1 = 0, m_iOwnY1 = 0;           // inclusive
    int m_aiWorldRect[4] = {};
    Point3 m_kConeAxis;
    float m_fConeAngle = 0.0f;
};
