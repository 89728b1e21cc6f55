#pragma once
// The navigation mesh of a map: convex polygons over the terrain with shared
// vertices, directed edge rings (counter-clockwise, interior on the left) and
// neighbour links. Coordinates are cell units (world / 200). Every element is
// numbered from 1 in its array; 0 means none. Numbers stay put until
// compaction.
//
// Positions and side tests are binary32 arithmetic; lengths, square roots and
// angles go through the deterministic TFixp routines, so a mesh is the same
// bits on every build.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/CQObject.h"

struct TNavPoint
{
    float x, y, z;
};

// A free vertex has z = FLT_MAX and the next free number in the bits of x.
struct TNavVertex
{
    float x, y, z;
    uint32_t firstUse;   // newest use first
};

// One polygon that starts an edge at a vertex; poly 0 in a free entry.
struct TNavVertexUse
{
    uint32_t poly;
    uint32_t next;
};

// A free edge has vertex 0 and the next free edge in next.
struct TNavEdge
{
    uint32_t vertex;   // start; the end is the start of next
    uint32_t next;
    uint32_t link;     // polygon across this edge, 0 on the border
};

struct TNavPoly
{
    uint16_t flags;
    uint8_t slope;      // 5-degree steps of the plane's inclination
    uint8_t aspect;     // 10-degree steps of the downhill direction
    uint32_t firstEdge; // the next free polygon in a free one
    uint32_t data;      // scratch of a running search or flood fill
};

struct TNavAnchor
{
    float x, y, z;
    uint32_t poly;
};

// Polygon flag bits.
enum : uint16_t
{
    NAVPOLY_REMOVED = 0x01,
    NAVPOLY_SIMPLIFY = 0x02,
    NAVPOLY_MERGE = 0x04,
    NAVPOLY_BLOCKED = 0x08,
    NAVPOLY_ANCHOR = 0x10,
    NAVPOLY_OPEN_SET = 0x20,
    NAVPOLY_CLOSED_SET = 0x40,
    NAVPOLY_POCKET = 0x80,
    NAVPOLY_HIGHLIGHT = 0x100,
    // What a new, split or moved polygon keeps of the flags it is given.
    NAVPOLY_KEEP_MASK = 0xff98,
};

// Build options.
enum : uint32_t
{
    NAVOPT_KEEP_BORDER = 0x01,   // no removal of border vertices
    NAVOPT_NO_SPREAD = 0x04,     // no neighbour marks on add, no split-and-merge
};

// The point that stands for "no point".
extern const TNavPoint g_kNavInvalidPoint;

class CNavMesh;
struct TNavPath;
struct TNavSearch;
// Line-walk callback: (mesh, polygon, edge, next polygon, point, user data);
// false stops the walk.
using TNavWalkCallback = bool (*)(CNavMesh* pMesh, uint32_t uPoly, uint32_t uEdge, uint32_t uNextPoly,
                                  const TNavPoint& kPoint, void* pUserData);
// Where the mesh's shielded-crash texts go; the default is the debugger output.
using TNavReportHook = void (*)(const char* pszText);
TNavReportHook NavMeshSetReportHook(TNavReportHook pfnHook);
void NavMeshReport(const char* pszText);

class CNavMesh : public CQObject
{
public:
    CNavMesh() = default;
    ~CNavMesh() override;
    // The text dump, cut to fit the buffer.
    char* ToString(char* pszBuffer, size_t uBufferSize) const override;
    // The whole text dump.
    std::string ToString() const;

    // Element access by number (1 .. array size).
    TNavVertex& GetVertex(uint32_t n);
    const TNavVertex& GetVertex(uint32_t n) const;
    TNavVertexUse& GetUse(uint32_t n);
    const TNavVertexUse& GetUse(uint32_t n) const;
    TNavEdge& GetEdge(uint32_t n);
    const TNavEdge& GetEdge(uint32_t n) const;
    TNavPoly& GetPoly(uint32_t n);
    const TNavPoly& GetPoly(uint32_t n) const;
    TNavPoint GetNavVertex(uint32_t uEdge) const;
    TNavPoint GetEdgeEnd(uint32_t uEdge) const;
    TNavPoint EdgeMidpoint(uint32_t uEdge) const;
    float EdgeLength(uint32_t uEdge) const;
    bool IsPolyLive(uint32_t n) const;
    static bool IsVertexFree(const TNavVertex& kVertex);

    // Allocation through the free lists.
    uint32_t AllocVertex();
    uint32_t AddVertex(const TNavPoint& kPoint);
    void FreeVertex(uint32_t n);
    uint32_t AllocVertexUse(uint32_t uPoly, uint32_t uNext);
    void FreeVertexUse(uint32_t n);
    // Unlinks and frees the first use of uPoly in the list at uHead; returns
    // the new head.
    uint32_t RemoveVertexUse(uint32_t uHead, uint32_t uPoly);
    // At the head of the vertex's list.
    void AddVertexUse(uint32_t uVertex, uint32_t uPoly);
    // Removes a use of uPoly from the vertex's list; false when it has none.
    bool RemoveUseOf(uint32_t uVertex, uint32_t uPoly);
    uint32_t AllocEdge(uint32_t uVertex, uint32_t uNext, uint32_t uLink);
    void FreeEdge(uint32_t n);
    uint32_t AllocPoly();
    // Frees the ring, its uses and vertices left without use; neighbours'
    // links to n are the caller's to mend.
    void FreePoly(uint32_t n);

    // Marks.
    void MarkPoly(uint32_t n, uint16_t usBits);
    void MarkNeighbours(uint32_t n, uint16_t usBits);
    void UnmarkPoly(uint32_t n);
    void Protect(uint32_t n);
    bool IsProtected(uint32_t n) const;
    void ClearProtected();

    // Topology.
    uint32_t FindEdgeTo(uint32_t uPoly, uint32_t uVertex) const;
    uint32_t FindEdgeLinkingTo(uint32_t uPoly, uint32_t uOther) const;
    // The polygon other than uPoly with an edge from uEdge's end back to its
    // start; its edge goes to *puTwinEdge. 0 when none.
    uint32_t FindTwin(uint32_t uEdge, uint32_t uPoly, uint32_t* puTwinEdge) const;
    // The edge of uPoly from vertex a to vertex b, 0 when none.
    uint32_t FindEdgeFromTo(uint32_t uPoly, uint32_t uFrom, uint32_t uTo) const;
    uint32_t PrevEdge(uint32_t uEdge) const;
    uint32_t RingLength(uint32_t uPoly) const;
    bool CanJoin(uint32_t uP, uint32_t uQ) const;
    bool NavPolyIsOpen(uint32_t n) const;

    // Building and optimisation.
    void ClassifyNormal(const TNavPoint& kP1, const TNavPoint& kP2, const TNavPoint& kP3, uint8_t& ucSlope,
                        uint8_t& ucAspect) const;
    uint32_t AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint16_t usFlags);
    void LinkPoly(uint32_t n);
    bool TryRemoveVertex(uint32_t uPoly, uint32_t uPrev, uint32_t uCur, bool bForce);
    uint32_t SimplifyPoly(uint32_t n);
    uint32_t TryMerge(uint32_t uP, uint32_t uPrev, uint32_t uCur, bool bDryRun, float* pfLengthSum);
    uint32_t MergeThree(uint32_t uP, uint32_t uCur, uint32_t uPrev, bool bDryRun, float* pfLengthSum);
    uint32_t SplitAndMerge(uint32_t uP, uint32_t uEdge, uint32_t uY, float* pfLengthSum);
    uint32_t TryMergeAll(uint32_t n, bool bDryRun, float* pfLengthSum);
    void MarkPocket(uint32_t n);
    uint32_t OptimizePoly(uint32_t n);
    uint32_t OptimizePass();
    uint32_t Optimize();
    // The new vertex's number.
    uint32_t SplitEdge(const TNavPoint& kPoint, uint32_t uPoly, uint32_t uEdge);
    static bool ConvexCorner(const TNavPoint& kY, const TNavPoint& kV, const TNavPoint& kZ);

    // Point location and line walking.
    bool WalkLine(const TNavPoint& kFrom, const TNavPoint& kTo, TNavWalkCallback pfnCallback, void* pUserData,
                  uint32_t uStartPoly);
    uint32_t FindPoly(const TNavPoint& kPoint, uint32_t uHintPoly, const TNavPoint& kHintPoint);
    void FindStartPoly(const TNavPoint& kPoint, uint32_t uHintPoly, const TNavPoint& kHintPoint,
                       uint32_t& uStartPoly, TNavPoint& kStartPoint) const;
    bool PointInPoly(uint32_t n, const TNavPoint& kPoint) const;
    bool PointInPolyEdges(uint32_t n, const TNavPoint& kPoint, bool bCheckBounds) const;
    void PolyBounds(uint32_t n, TNavPoint& kMin, TNavPoint& kMax) const;
    static bool InBounds(const TNavPoint& kPoint, const TNavPoint& kMin, const TNavPoint& kMax);
    // Exit of the ray (from, d) from a convex polygon, not back into uPrev.
    bool PolyExit(uint32_t uPoly, const TNavPoint& kFrom, const TNavPoint& kDir, uint32_t uPrev, TNavPoint& kExit,
                  uint32_t& uExitEdge, uint32_t& uExitVertex, float& fT) const;
    static bool SegmentRayIntersect(const TNavPoint& kA, const TNavPoint& kB, const TNavPoint& kOrigin,
                                    const TNavPoint& kDir, TNavPoint& kPoint);
    void AddAnchor(const TNavPoint& kPoint);
    void UpdatePolyAnchors(uint32_t n);
    void ResolveAnchors();

    // Path search (CNavMeshPath.cpp). Points in cell units; *ppOutPath gets
    // a new path (FreeNavPath) or null. True when the goal polygon was
    // reached and the destination lay in an open polygon.
    bool FindPath(const TNavPoint& kDestination, const TNavPoint& kStart, float fRadius, TNavPath** ppOutPath,
                  uint32_t uStartPoly);
    bool SearchPolys(TNavSearch& search);
    void SmoothPath(TNavPath& path);
    // Moves a point out of a blocked polygon onto the best edge of an open
    // neighbour; true when the polygon was open already.
    bool MoveToOpenPoly(uint32_t& uPoly, TNavPoint& kPoint, const TNavPoint& kReference, float fRadius) const;
    // A search that would need more nodes than this ends as unreachable
    // (0: no bound but memory).
    void SetSearchNodeLimit(uint32_t uLimit) { m_uSearchNodeLimit = uLimit; }
    // When set, every search appends the polygon of each node it takes from
    // the open list.
    void SetSearchTrace(std::vector<uint32_t>* pTrace) { m_pSearchTrace = pTrace; }

    // Obstacle cutting (CNavMeshCut.cpp). Outlines are convex and counter-
    // clockwise, in cell units; the map's size is in world units.
    bool CutPolyByLine(uint32_t uPoly, const TNavPoint& kPoint, const TNavPoint& kDir, uint32_t& uLeft,
                       uint32_t& uRight);
    bool CutPolyByOutline(uint32_t uPoly, const std::vector<TNavPoint>& vecOutline, std::vector<uint32_t>& vecOutside,
                          uint32_t& uInside);
    uint32_t CutOutline(const std::vector<TNavPoint>& vecOutline, std::vector<uint32_t>& vecInside,
                        std::vector<uint32_t>& vecOutside, float fMapWidth, float fMapHeight);

    // Flood fills running on the mesh (CNavMeshWave.cpp); a search must not
    // run meanwhile.
    uint32_t m_uActiveWaves = 0;

    // Compaction, in this order.
    void CompactVertexUses();
    void CompactVertices();
    void CompactEdges();
    void CompactPolys();
    void Compact();

    // Counters.
    uint32_t m_uOptions = 0;
    uint32_t m_uOptimizePasses = 0;
    uint32_t m_uChangeCount = 0;
    uint32_t m_uCutPasses = 0;
    uint32_t m_uBuildTime = 0;
    uint32_t m_uUseLive = 0, m_uUseHigh = 0, m_uUseFree = 0;
    uint32_t m_uVertexLive = 0, m_uVertexHigh = 0, m_uVertexFree = 0;
    uint32_t m_uEdgeLive = 0, m_uEdgeHigh = 0, m_uEdgeFree = 0;
    uint32_t m_uPolyLive = 0, m_uPolyHigh = 0, m_uPolyFree = 0;
    uint32_t m_uPendingCount = 0;
    uint32_t m_auProtected[3] = {0, 0, 0};
    uint32_t m_uLastSearchSteps = 0;
    uint32_t m_uLastSearchTime = 0;

    const std::vector<TNavVertexUse>& GetUses() const { return m_vecUses; }
    const std::vector<TNavVertex>& GetVertices() const { return m_vecVertices; }
    const std::vector<TNavEdge>& GetEdges() const { return m_vecEdges; }
    const std::vector<TNavPoly>& GetPolys() const { return m_vecPolys; }
    std::vector<TNavAnchor>& GetAnchors() { return m_vecAnchors; }
    const std::vector<TNavAnchor>& GetAnchors() const { return m_vecAnchors; }
    std::vector<TNavPoint>& GetDebugPath() { return m_vecDebugPath; }
    const std::vector<TNavPoint>& GetDebugPath() const { return m_vecDebugPath; }

private:
    struct TChordTrial;
    bool FindSplitThrough(uint32_t uP, uint32_t uEdge, const TNavPoint& kY, uint32_t& uEnd, bool& bInserted,
                          uint32_t& uCrossed);
    uint32_t FindSplitInside(uint32_t uEdge) const;
    bool TrySplit(uint32_t uP, uint32_t uEdge, uint32_t uEnd, float* pfLengthSum, uint32_t& uResult);
    // Gives every edge of uNew's ring the uses and twin links of the new
    // polygon in place of the old ones.
    void AdoptRing(uint32_t uNew, const uint32_t* puOld, int nOld);
    void RelinkTwin(uint32_t uEdge, uint32_t uNewLink);
    void MovePoly(uint32_t uFrom, uint32_t uTo);

    std::vector<TNavVertexUse> m_vecUses;
    std::vector<TNavVertex> m_vecVertices;
    std::vector<TNavEdge> m_vecEdges;
    std::vector<TNavPoly> m_vecPolys;
    std::vector<TNavPoint> m_vecDebugPath;
    std::vector<TNavAnchor> m_vecAnchors;
    uint32_t m_uSearchNodeLimit = 0;
    std::vector<uint32_t>* m_pSearchTrace = nullptr;
};
