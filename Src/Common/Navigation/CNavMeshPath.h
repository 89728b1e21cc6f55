#pragma once
// Paths over the navigation mesh: the result record, the A* search state
// and the queries movement runs on a finished path. Cell units throughout.
#include <cstdint>
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"

struct TNavPathPoint
{
    float x, y, z;
    uint32_t poly;   // the polygon the point belongs to, 0 when none
    uint32_t edge;   // the edge the path entered that polygon through, 0 at the ends
};

// Made by CNavMesh::FindPath, freed by its caller with FreeNavPath.
struct TNavPath
{
    TNavPathPoint* points;
    uint32_t count;
};

TNavPath* AllocNavPath(uint32_t uCount);
void FreeNavPath(TNavPath* pPath);

// Costs are thousandths of a cell.
struct TNavSearchNode
{
    TNavSearchNode* prev;     // closed list
    TNavSearchNode* next;
    uint32_t g, h, f;
    TNavSearchNode* parent;   // null for the start node
    uint32_t poly;
    uint32_t edge;            // the parent polygon's edge into poly, 0 for the start
    uint32_t heapSlot;        // position in the open heap + 1, 0 when not open
    uint32_t id;              // number in the search's pool, kept in the polygon's data
    uint64_t stamp;           // insertion order: the newest comes first among equal f
};

// The nodes of one search, allocated in blocks and freed together.
class CNavSearchPool
{
public:
    explicit CNavSearchPool(uint32_t uLimit) : m_uLimit(uLimit) {}
    ~CNavSearchPool();
    CNavSearchPool(const CNavSearchPool&) = delete;
    CNavSearchPool& operator=(const CNavSearchPool&) = delete;
    // A zeroed node with its id, null when the limit or memory runs out.
    TNavSearchNode* Alloc();
    TNavSearchNode* Get(uint32_t uId) const;
    uint32_t Count() const { return m_uCount; }

private:
    static constexpr uint32_t BLOCK = 256;
    std::vector<TNavSearchNode*> m_vecBlocks;
    uint32_t m_uCount = 0;
    uint32_t m_uLimit;
};

struct TNavSuccessor
{
    uint32_t poly, edge, cost;
};

// The state of one FindPath call.
struct TNavSearch
{
    explicit TNavSearch(uint32_t uNodeLimit) : pool(uNodeLimit) {}
    CNavSearchPool pool;
    std::vector<TNavSuccessor> successors;
    uint32_t pathCost = 0;
    std::vector<TNavSearchNode*> result;   // goal side first
    uint32_t startPoly = 0, goalPoly = 0;
    TNavPoint startPoint{}, goalPoint{};
    // Binary heap on (f ascending, stamp descending): pops in the order of a
    // list sorted by f where each insertion goes before its equals.
    std::vector<TNavSearchNode*> open;
    uint64_t nextStamp = 0;
    TNavSearchNode* closedHead = nullptr;   // most recently closed first
    uint32_t closedCount = 0;
    uint32_t steps = 0;
    uint32_t elapsed = 0;
    bool outOfNodes = false;
};

float DistanceSq2D(const TNavPoint& a, const TNavPoint& b);
// The line-walk filter of paths: only open polygons, and no crossing within
// one cell of a corner of ground that is not open.
bool PathWalkFilter(CNavMesh* pMesh, uint32_t uPoly, uint32_t uEdge, uint32_t uNextPoly, const TNavPoint& kPoint,
                    void* pUserData);
// The horizontal distance from the position to the path; with an accept
// radius the first segment from the end within it wins. The outputs may be
// null; *pfRemaining is minus the path length left after the point.
float PathNearestPoint(const TNavPath& path, const TNavPoint& kPosition, float fAcceptRadius, TNavPoint* pOutPoint,
                       float* pfOutRemaining, uint32_t* puOutSegment);
// The point at that length from the start (negative: from the end); the last
// point beyond the path's length.
TNavPoint PathPointAtDistance(const TNavPath& path, float fDistance);
