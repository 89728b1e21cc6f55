// The terrain grid's logic queries and edits. Exact heights and normals are
// TFixp operations, one rounding each, in the order written: lockstep games
// depend on every machine computing the same bits.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapLooks.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "library/foundation/CQAllocator.h"

namespace
{
// Answers height, normal, surface and water queries on the vertex grid and edits it. A point query
// finds its cell and triangle, interpolates along two cell edges at the point's row and then
// between the two results, so heights and normals share one split. The last exact height is cached
// by position, normals per vertex behind a flag bit. SetVertexHeight clears the height caches but
// leaves the normals, so an edit is followed by RefreshTerrainRect. Water is a basin number per
// vertex plus two flag bits, which painting sets and ValidateVertexFlags withdraws.
TFixp FixpAbs(TFixp x)
{
    return FixpFromBits(x.m_uBits & 0x7FFFFFFFu);
}

// d = b - a, m = d * t, a + m.
TFixp Lerp(TFixp a, TFixp b, TFixp t)
{
    // Separate steps, each rounded once. Folding them into a * (1 - t) + b * t would round
    // differently and give other bits. From 100 to 140 at 0.25: d is 40, m is 10, the result 110.
    const TFixp d = b - a;
    const TFixp m = d * t;
    return a + m;
}

Vec3 LerpVec(const Vec3& a, const Vec3& b, TFixp t)
{
    Vec3 r;
    r.z = Lerp(a.z, b.z, t);
    r.y = Lerp(a.y, b.y, t);
    r.x = Lerp(a.x, b.x, t);
    return r;
}

const TFixp& Fixp200()
{
    static const TFixp s_x = FixpFromUInt(BaseMap::CELL_SIZE);
    return s_x;
}

// Below this distance two edge abscissae count as one point, so the callers average instead of
// dividing by nearly zero.
const TFixp& FixpThreshold()
{
    static const TFixp s_x = FixpFromDouble(1e-5);
    return s_x;
}

// The fractions, cell and triangle of a point: the edge abscissae x0 and x1
// of the row fy, and which corners each edge interpolates (a, b; 0 = (0,0),
// 1 = (1,0), 2 = (0,1), 3 = (1,1)).
struct TCellPoint
{
    TFixp fx, fy;
    int ix, iy;
    TFixp x0, x1;
    int iEdge0A, iEdge0B, iEdge1A, iEdge1B;
};

// Diagonals alternate like a chessboard, by the parity of ix and iy. With cells of 200 units, (50,
// 100) lies in even cell (0,0) with fx 0.25 and fy 0.5; the sum 0.75 is below 1, so the row runs
// from x0 = 0 on the left edge to x1 = 0.5 on the diagonal. (250, 50) lies in odd cell (1,0) with
// both fractions 0.25, so it takes the upper-left triangle with x0 = 0 and x1 = 0.25.
TCellPoint LocatePoint(TFixp x, TFixp y)
{
    TCellPoint p;
    p.fx = FixpFrac(x / Fixp200());
    p.fy = FixpFrac(y / Fixp200());
    p.ix = FixpToIntTrunc(x) / BaseMap::CELL_SIZE;
    p.iy = FixpToIntTrunc(y) / BaseMap::CELL_SIZE;
    const TFixp& fy = p.fy;
    // Remainders of truncating division: -1 for negative odd numbers.
    if (p.ix % 2 == p.iy % 2)
    {
        // Even cell: the diagonal from (1,0) to (0,1). A NaN sum takes the
        // upper triangle.
        const TFixp s = p.fx + p.fy;
        if (g_fixpOne > s)
        {
            p.x0 = g_fixpZero;
            p.x1 = Lerp(g_fixpOne, g_fixpZero, fy);
            p.iEdge0A = 0, p.iEdge0B = 2, p.iEdge1A = 1, p.iEdge1B = 2;
        }
        else
        {
            // The upper-right triangle: the row starts on the diagonal, at 1 - fy, and ends on the
            // right edge.
            p.x0 = Lerp(g_fixpOne, g_fixpZero, fy);
            p.x1 = g_fixpOne;
            p.iEdge0A = 1, p.iEdge0B = 2, p.iEdge1A = 1, p.iEdge1B = 3;
        }
    }
    else if (p.fx > p.fy)
    {
        // Odd cell, lower-right triangle of the diagonal (0,0)-(1,1).
        p.x0 = Lerp(g_fixpZero, g_fixpOne, fy);
        p.x1 = g_fixpOne;
        p.iEdge0A = 0, p.iEdge0B = 3, p.iEdge1A = 1, p.iEdge1B = 3;
    }
    else
    {
        p.x0 = g_fixpZero;
        p.x1 = Lerp(g_fixpZero, g_fixpOne, fy);
        p.iEdge0A = 0, p.iEdge0B = 2, p.iEdge1A = 0, p.iEdge1B = 3;
    }
    return p;
}
} // namespace

// The upper bound is exclusive: with bounds 0 and 65, an index of 70 becomes 64.
int BaseMap::ClampVertexX(int i) const
{
    if (i < m_iVertX0)
        return m_iVertX0;
    if (i >= m_iVertX1)
        return m_iVertX1 - 1;
    return i;
}

int BaseMap::ClampVertexY(int j) const
{
    if (j < m_iVertY0)
        return m_iVertY0;
    if (j >= m_iVertY1)
        return m_iVertY1 - 1;
    return j;
}

// Needed after a change to either height layer: the caches compare positions and would not notice
// that the ground has moved.
void BaseMap::ClearHeightCaches()
{
    // A NaN x never compares equal, and -1 is never served.
    m_fRenderCacheX = std::bit_cast<float>(0x7FC00000u);
    m_fRenderCacheY = -1.0f;
    m_xExactCacheX = FixpFromBits(0x7FC00000u);
    m_xExactCacheY = FixpFromInt(-1);
}

float* BaseMap::CreateHeights2Layer()
{
    // Made on first need, and not on a map without base heights. Filled with the unset value, so
    // the base height stays in force until a vertex is given its own.
    if (!m_pfHeights2 && m_pfHeights)
    {
        const int n = GetVertexCount();
        m_pfHeights2 = static_cast<float*>(QAlloc(sizeof(float) * static_cast<size_t>(n)));
        if (m_pfHeights2)
        {
            for (int k = 0; k < n; k++)
                m_pfHeights2[k] = HEIGHTS2_UNSET;
        }
    }
    // Cleared even when the layer was there already, since the caller gets a pointer to write
    // heights through.
    ClearHeightCaches();
    return m_pfHeights2;
}

void BaseMap::FreeHeights2Layer()
{
    if (m_pfHeights2)
        QFree(m_pfHeights2);
    m_pfHeights2 = nullptr;
    ClearHeightCaches();
}

// Kinds 0 to 3 read a corner layer. Kind -2 reads the higher of base and second layer. Kinds from
// -10 down do the same where the second layer is set, and otherwise read corner layer -10 - kind:
// -12 reads layer 2, while -14 would be layer 4 and falls back to the base height. Other kinds
// give the base height.
float BaseMap::GetVertexHeight(int i, int j, int iKind) const
{
    const int k = VertexIndex(i, j);
    if (iKind >= 0 && iKind <= 3)
        return m_apfCorners[iKind][k];
    if (iKind == -2 || iKind <= -10)
    {
        if (m_pfHeights2 && m_pfHeights2[k] != HEIGHTS2_UNSET)
            return FloatMax(m_pfHeights2[k], m_pfHeights[k]);
        const int iLayer = -10 - iKind;
        if (iKind <= -10 && iLayer <= 3)
            return m_apfCorners[iLayer][k];
    }
    return m_pfHeights[k];
}

float BaseMap::GetVertexHeightByKind(int i, int j, int iKind) const
{
    // Lets through -2 to 3 and sends the rest to the base height, so kinds from -10 down do not
    // reach the corner layers here.
    if (iKind >= -2 && iKind <= 3)
        return GetVertexHeight(i, j, iKind);
    return m_pfHeights[VertexIndex(i, j)];
}

float BaseMap::GetVertexHeightMin(int i, int j) const
{
    const int k = VertexIndex(i, j);
    float fMin = m_apfCorners[0][k];
    for (int iLayer = 1; iLayer < 4; iLayer++)
    {
        if (m_apfCorners[iLayer][k] < fMin)
            fMin = m_apfCorners[iLayer][k];
    }
    return fMin;
}

// Lowest over kinds -13 to -10. Where the second layer is set the four agree on its result;
// elsewhere this is the lowest corner height.
float BaseMap::GetVertexHeightLowest(int i, int j) const
{
    float fLowest = 0.0f;
    for (int iLayer = 3; iLayer >= 0; iLayer--)
    {
        const float fValue = GetVertexHeight(i, j, -10 - iLayer);
        // Layer 3 comes first and seeds the result, since the starting 0 is no real height.
        if (iLayer == 3 || fValue <= fLowest)
            fLowest = fValue;
    }
    return fLowest;
}

TFixp BaseMap::GetGroundHeightExact(TFixp x, TFixp y)
{
    // A map without a grid stands on zero, the height a new grid starts at.
    if (!m_pfHeights)
        return g_fixpZero;
    // A negative x is not served from the cache and is computed anew.
    if (x == m_xExactCacheX && y == m_xExactCacheY && !(g_fixpZero > x))
        return m_xExactCacheHeight;
    m_xExactCacheX = x;
    m_xExactCacheY = y;

    const TCellPoint p = LocatePoint(x, y);
    const TFixp ah[4] = {
        FixpOfFloat(GetVertexHeight(p.ix, p.iy, -2)),
        FixpOfFloat(GetVertexHeight(p.ix + 1, p.iy, -2)),
        FixpOfFloat(GetVertexHeight(p.ix, p.iy + 1, -2)),
        FixpOfFloat(GetVertexHeight(p.ix + 1, p.iy + 1, -2)),
    };
    // With corner heights 0, 40 and 20 at (0,0), (1,0) and (0,1), fx 0.25 and fy 0.5: y0 is 10 on
    // the left edge, y1 is 30 on the diagonal at 0.5, and halfway between them the height is 20.
    const TFixp y0 = Lerp(ah[p.iEdge0A], ah[p.iEdge0B], p.fy);
    const TFixp y1 = Lerp(ah[p.iEdge1A], ah[p.iEdge1B], p.fy);
    TFixp xHeight;
    // The edges meet at the tip of the triangle. On the first vertex of an odd cell both fractions
    // are 0, so x0 and x1 are both 0 and the remap would divide by zero.
    if (FixpThreshold() > FixpAbs(p.x0 - p.x1))
        xHeight = (y1 + y0) / g_fixpTwo;
    else
        xHeight = FloatRemap(p.fx, p.x0, p.x1, y0, y1);
    m_xExactCacheHeight = xHeight;
    return xHeight;
}

// A normal needs the vertex and its four direct neighbours free of cliffs; across a cliff the
// height difference is no slope.
bool BaseMap::CanComputeVertexNormal(int i, int j) const
{
    const int aiOffsets[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& aiOffset : aiOffsets)
    {
        if (m_puFlags[VertexIndex(i + aiOffset[0], j + aiOffset[1])] & VF_CLIFF)
            return false;
    }
    return true;
}

// Names the axis a slope leans along when that component outweighs z. (0.8, 0.1, 0.5) is an X
// slope, (0.1, 0.2, 0.9) is none. When x and y tie, y is tried.
uint32_t BaseMap::GetVertexSlopeClass(const Point3& kNormal)
{
    const float ax = kNormal.x < 0.0f ? -kNormal.x : kNormal.x;
    const float ay = kNormal.y < 0.0f ? -kNormal.y : kNormal.y;
    const float az = kNormal.z < 0.0f ? -kNormal.z : kNormal.z;
    if (ay < ax)
        return ax > az ? static_cast<uint32_t>(VF_SLOPE_X) : 0u;
    return ay > az ? static_cast<uint32_t>(VF_SLOPE_Y) : 0u;
}

Vec3 BaseMap::GetVertexNormalExact(int i, int j)
{
    // Callers stay inside the grid; clamping keeps a stray vertex in memory.
    i = ClampVertexX(i);
    j = ClampVertexY(j);
    const int k = i + j * m_iRowStride;
    int8_t* pcPacked = m_pcNormals + 3 * k;
    if (m_puFlags[k] & VF_NORMAL_CACHED)
    {
        Vec3 kDecoded{FixpFromInt(pcPacked[0]), FixpFromInt(pcPacked[1]), FixpFromInt(pcPacked[2])};
        // Truncation to whole steps of 1/127 changes the vector's length, so it is normalised
        // again after decoding.
        Vec3Normalize(kDecoded);
        return kDecoded;
    }
    // Straight up, the answer for a vertex on or beside a cliff.
    Vec3 kNormal{g_fixpZero, g_fixpZero, g_fixpOne};
    if (CanComputeVertexNormal(i, j))
    {
        // At the rim the missing neighbour is replaced by the vertex itself. The points carry
        // their real coordinates, so a span of one cell instead of two still gives the right
        // slope.
        const int xm = i - 1 > 0 ? i - 1 : 0;
        const int xp = i + 1 < m_iCellsX ? i + 1 : m_iCellsX;
        const int ym = j - 1 > 0 ? j - 1 : 0;
        const int yp = j + 1 < m_iCellsY ? j + 1 : m_iCellsY;
        // Heights are divided by the cell size so that all three axes count in cells.
        auto h = [this](int a, int b) { return FixpOfFloat(m_pfHeights[VertexIndex(a, b)]) / Fixp200(); };
        const Vec3 P1{FixpFromInt(xm), FixpFromInt(j), h(xm, j)};
        const Vec3 P2{FixpFromInt(xp), FixpFromInt(j), h(xp, j)};
        const Vec3 P3{FixpFromInt(i), FixpFromInt(ym), h(i, ym)};
        const Vec3 P4{FixpFromInt(i), FixpFromInt(yp), h(i, yp)};
        const Vec3 U = Vec3Sub(P2, P1);
        const Vec3 V = Vec3Sub(P4, P3);
        // If the ground climbs 400 from the left neighbour to the right and is level along y, with
        // cells of 200 units, U is (2, 0, 2) and V is (0, 2, 0); the normal leans back along (-1,
        // 0, 1).
        Vec3Cross(U, V, kNormal);
    }
    uint32_t& ruFlags = m_puFlags[k];
    // The slope bits are renewed together with the normal, the old ones cleared first so that a
    // vertex cannot hold both.
    ruFlags &= ~(VF_SLOPE_X | VF_SLOPE_Y);
    ruFlags |= GetVertexSlopeClass(Point3(FloatOfFixp(kNormal.x), FloatOfFixp(kNormal.y), FloatOfFixp(kNormal.z)));
    ruFlags |= VF_NORMAL_CACHED;
    const TFixp x127 = FixpFromUInt(127);
    // Cut towards zero: 0.6 is stored as 76, from 76.2.
    pcPacked[0] = static_cast<int8_t>(FixpToIntTrunc(x127 * kNormal.x));
    pcPacked[1] = static_cast<int8_t>(FixpToIntTrunc(x127 * kNormal.y));
    pcPacked[2] = static_cast<int8_t>(FixpToIntTrunc(x127 * kNormal.z));
    return kNormal;
}

Vec3 BaseMap::GetTerrainNormalExact(TFixp x, TFixp y)
{
    const TCellPoint p = LocatePoint(x, y);
    // The cell's own vertex is clamped only to stay in memory; the + 1
    // neighbours are lowered to W and H.
    const int ix = ClampVertexX(p.ix);
    const int iy = ClampVertexY(p.iy);
    const int ix1 = p.ix + 1 < m_iCellsX ? p.ix + 1 : m_iCellsX;
    const int iy1 = p.iy + 1 < m_iCellsY ? p.iy + 1 : m_iCellsY;
    const Vec3 an[4] = {
        GetVertexNormalExact(ix, iy),
        GetVertexNormalExact(ix1, iy),
        GetVertexNormalExact(ix, iy1),
        GetVertexNormalExact(ix1, iy1),
    };
    // Same two steps as for the height, on whole vectors. The blend is not normalised here, so
    // between differing normals its length can fall below 1.
    const Vec3 kEdge0 = LerpVec(an[p.iEdge0A], an[p.iEdge0B], p.fy);
    const Vec3 kEdge1 = LerpVec(an[p.iEdge1A], an[p.iEdge1B], p.fy);
    if (FixpThreshold() > FixpAbs(p.x1 - p.x0))
    {
        return Vec3{(kEdge0.x + kEdge1.x) / g_fixpTwo, (kEdge0.y + kEdge1.y) / g_fixpTwo,
                    (kEdge0.z + kEdge1.z) / g_fixpTwo};
    }
    const TFixp t = (p.fx - p.x0) / (p.x1 - p.x0);
    return LerpVec(kEdge0, kEdge1, t);
}

void BaseMap::SetVertexHeight(int i, int j, float fHeight)
{
    // Both caches: a cached exact height at the edited point would be stale.
    ClearHeightCaches();
    i = ClampVertexX(i);
    j = ClampVertexY(j);
    float& rfHeight = m_pfHeights[i + j * m_iRowStride];
    const float fOld = rfHeight;
    rfHeight = fHeight;
    // 1000000 stands for an unknown minimum. A lower height becomes the new minimum, but when the
    // vertex that held it is raised the next lowest is unknown: with minimum 10, raising that
    // vertex to 30 sets the marker, and UpdatePatchBounds finds the true value. The maximum works
    // the same way with -1000000.
    if (fHeight < m_fMinHeight && m_fMinHeight != 1000000.0f)
        m_fMinHeight = fHeight;
    else if (fOld == m_fMinHeight)
        m_fMinHeight = 1000000.0f;
    if (fHeight > m_fMaxHeight && m_fMaxHeight != -1000000.0f)
        m_fMaxHeight = fHeight;
    else if (fOld == m_fMaxHeight)
        m_fMaxHeight = -1000000.0f;
    if (m_iPatchSize > 0 && m_iPatchesX > 0 && m_iPatchesY > 0)
    {
        int px = i / m_iPatchSize;
        int py = j / m_iPatchSize;
        // The last vertex line lies one past the last patch. With patches of 32 cells and four of
        // them, vertex 128 gives 4 and is lowered to 3.
        px = px < m_iPatchesX ? px : m_iPatchesX - 1;
        py = py < m_iPatchesY ? py : m_iPatchesY - 1;
        if (CTerrainPatch* pPatch = GetPatchAt(px, py))
        {
            // Patch bounds are only widened here; UpdatePatchBounds narrows them again.
            if (fHeight < pPatch->m_fMinHeight)
                pPatch->m_fMinHeight = fHeight;
            if (fHeight > pPatch->m_fMaxHeight)
                pPatch->m_fMaxHeight = fHeight;
        }
    }
}

// Mean over the vertex and its neighbours inside the vertex rectangle: nine in the open, four in a
// corner. The upper bounds are exclusive, hence + 2.
TFixp BaseMap::GetAverageVertexHeight(int i, int j) const
{
    const int xa = i - 1 > m_iVertX0 ? i - 1 : m_iVertX0;
    const int ya = j - 1 > m_iVertY0 ? j - 1 : m_iVertY0;
    const int xb = i + 2 < m_iVertX1 ? i + 2 : m_iVertX1;
    const int yb = j + 2 < m_iVertY1 ? j + 2 : m_iVertY1;
    TFixp xSum = g_fixpZero;
    int nCount = 0;
    for (int b = ya; b < yb; b++)
    {
        for (int a = xa; a < xb; a++)
        {
            xSum += FixpOfFloat(GetVertexHeight(a, b, -2));
            nCount++;
        }
    }
    // A vertex far outside leaves the range empty; its base height is used instead of dividing by
    // 0.
    if (nCount == 0)
        return FixpOfFloat(m_pfHeights[VertexIndex(i, j)]);
    return xSum / FixpFromInt(nCount);
}

// Measures the bounds afresh from the heights, which also replaces the unknown markers left by
// SetVertexHeight.
void BaseMap::UpdatePatchBounds()
{
    m_fMinHeight = 1000000.0f;
    m_fMaxHeight = -1000000.0f;
    const int P = m_iPatchSize;
    for (int py = m_iPatchY0; py < m_iPatchY1; py++)
    {
        for (int px = m_iPatchX0; px < m_iPatchX1; px++)
        {
            CTerrainPatch* pPatch = GetPatchAt(px, py);
            if (!pPatch)
                continue;
            float fMin = 1000000.0f;
            float fMax = -1000000.0f;
            float fTop = -1000000.0f;
            // Inclusive of the far line: neighbouring patches share their border vertices, and
            // both must count them.
            for (int j = py * P; j <= py * P + P; j++)
            {
                for (int i = px * P; i <= px * P + P; i++)
                {
                    const int k = VertexIndex(i, j);
                    const float h = m_pfHeights[k];
                    if (h < fMin)
                        fMin = h;
                    if (h > fMax)
                        fMax = h;
                    if (m_pfHeights2 && m_pfHeights2[k] > fTop)
                        fTop = m_pfHeights2[k];
                }
            }
            // The top is the higher of the base maximum and the second layer, while the minimum
            // and maximum come from the base heights alone.
            if (fMax > fTop)
                fTop = fMax;
            pPatch->m_fMinHeight = fMin;
            pPatch->m_fMaxHeight = fMax;
            pPatch->m_fMaxTop = fTop;
            if (fMin < m_fMinHeight)
                m_fMinHeight = fMin;
            if (fMax > m_fMaxHeight)
                m_fMaxHeight = fMax;
        }
    }
}

bool BaseMap::IsCliffVertex(int i, int j) const
{
    return (m_puFlags[VertexIndex(i, j)] & VF_CLIFF) != 0;
}

uint8_t BaseMap::GetVertexTerrain(int i, int j) const
{
    return m_pucTerrains[VertexIndex(i, j)];
}

CQSID BaseMap::GetVertexSurface(int i, int j) const
{
    CQSID sidType;
    IMapHost* pHost = IMapHost::GetCurrent();
    const bool bFound = pHost && pHost->GetTerrainTextureType(m_strTerrainSet.GetText(), m_iTerrainSetKind,
                                                              GetVertexTerrain(i, j), sidType);
    // Water outranks the ground texture's type. Without a host or a known type the id is empty.
    if (IsWaterVertex(i, j))
        return CQSID("water", true);
    return bFound ? sidType : CQSID();
}

bool BaseMap::IsWaterVertex(int i, int j) const
{
    // The bounds are tested before the layer is read, so a vertex outside the rectangle is simply
    // dry.
    return IsInsideVertexRect(i, j) && m_pusWater[i + j * m_iRowStride] != 0;
}

float BaseMap::GetVertexWaterLevel(int i, int j) const
{
    const uint16_t usBasin = m_pusWater[VertexIndex(i, j)];
    // A number past the list or an empty slot reads as level 0.
    if (usBasin >= m_vecWaterBasins.size() || !m_vecWaterBasins[usBasin])
        return 0.0f;
    return m_vecWaterBasins[usBasin]->GetWaterLevel();
}

TFixp BaseMap::GetVertexWaterLevelExact(int i, int j) const
{
    return FixpOfFloat(GetVertexWaterLevel(i, j));
}

namespace
{
// The 3 x 3 neighbourhood of a vertex, bounds clamped to the vertex
// rectangle (x0, y0, x1, y1); upper bounds exclusive.
struct TNeighbourhood
{
    int xa, ya, xb, yb;
};

TNeighbourhood Neighbourhood(int x, int y, int x0, int y0, int x1, int y1)
{
    return TNeighbourhood{x - 1 > x0 ? x - 1 : x0, y - 1 > y0 ? y - 1 : y0, x + 2 < x1 ? x + 2 : x1,
                          y + 2 < y1 ? y + 2 : y1};
}
} // namespace

// Makes a vertex the painted core of a basin and gives its dry neighbours the same basin as a rim:
// VF_WATER_PAINTED marks the core alone, VF_WATER_AREA the whole neighbourhood.
void BaseMap::PaintWaterVertex(int i, int j, uint16_t usBasin)
{
    if (!IsInsideVertexRect(i, j))
        return;
    const TNeighbourhood n = Neighbourhood(i, j, m_iVertX0, m_iVertY0, m_iVertX1, m_iVertY1);
    for (int b = n.ya; b < n.yb; b++)
    {
        for (int a = n.xa; a < n.xb; a++)
        {
            const uint16_t usHere = m_pusWater[a + b * m_iRowStride];
            // Looks over the neighbourhood before writing, so a refusal leaves nothing half done.
            // It keeps two basins from sharing a core's surroundings.
            if (usHere != 0 && usHere != usBasin)
                return;
        }
    }
    m_puFlags[i + j * m_iRowStride] |= VF_WATER_AREA | VF_WATER_PAINTED;
    for (int b = n.ya; b < n.yb; b++)
    {
        for (int a = n.xa; a < n.xb; a++)
        {
            const int k = a + b * m_iRowStride;
            m_puFlags[k] |= VF_WATER_AREA;
            // Counted only when a dry vertex becomes wet, so painting over the same place does not
            // count it twice. ValidateVertexFlags takes the count back when it dries one.
            if (m_pusWater[k] == 0)
            {
                m_pusWater[k] = usBasin;
                if (usBasin < m_vecWaterBasins.size() && m_vecWaterBasins[usBasin])
                {
                    m_vecWaterBasins[usBasin]->AddVertexCount(1);
                    m_vecWaterBasins[usBasin]->IncludeVertex(a, b);
                }
            }
        }
    }
}

// Lets existing water spread within a circle. It starts no water of its own: a vertex must already
// be rim and take its basin from a neighbour.
void BaseMap::PaintWaterRadius(int i, int j, int iRadius)
{
    // 64-bit bounds and distances: a large radius cannot wrap.
    const int64_t r = iRadius;
    const int xa = static_cast<int>(std::max<int64_t>(int64_t(i) - r, m_iVertX0));
    const int ya = static_cast<int>(std::max<int64_t>(int64_t(j) - r, m_iVertY0));
    const int xb = static_cast<int>(std::min<int64_t>(int64_t(i) + r + 1, m_iVertX1));
    const int yb = static_cast<int>(std::min<int64_t>(int64_t(j) + r + 1, m_iVertY1));
    bool bChanged = true;
    // Painting turns neighbours into rim and thus into new candidates, so the sweep repeats until
    // nothing is painted. PaintWaterVertex can refuse a vertex beside another basin, which stays a
    // candidate; the limit of 1024 passes ends the loop then.
    for (int iPass = 0; bChanged && iPass < 1024; iPass++)
    {
        bChanged = false;
        for (int y = ya; y < yb; y++)
        {
            for (int x = xa; x < xb; x++)
            {
                const int64_t dx = int64_t(i) - x;
                const int64_t dy = int64_t(j) - y;
                if (r < 0 || dx * dx + dy * dy > r * r)
                    continue;
                const uint32_t uFlags = m_puFlags[x + y * m_iRowStride];
                if (!(uFlags & VF_WATER_AREA) || (uFlags & VF_WATER_PAINTED))
                    continue;
                const TNeighbourhood n = Neighbourhood(x, y, m_iVertX0, m_iVertY0, m_iVertX1, m_iVertY1);
                uint16_t usBasin = 0;
                // The first basin met in row order decides.
                for (int b = n.ya; b < n.yb && !usBasin; b++)
                {
                    for (int a = n.xa; a < n.xb && !usBasin; a++)
                        usBasin = m_pusWater[a + b * m_iRowStride];
                }
                if (!usBasin || usBasin >= m_vecWaterBasins.size() || !m_vecWaterBasins[usBasin])
                    continue;
                const float fLevel = m_vecWaterBasins[usBasin]->GetWaterLevel();
                // Ground at or above the level stays dry.
                if (!(m_pfHeights[x + y * m_iRowStride] < fLevel))
                    continue;
                int nHolding = 0;
                bool bHigher = false;
                for (int b = n.ya; b < n.yb; b++)
                {
                    for (int a = n.xa; a < n.xb; a++)
                    {
                        const int k = a + b * m_iRowStride;
                        if (m_pusWater[k] == usBasin)
                            nHolding++;
                        if (m_pfHeights[k] > fLevel)
                            bHigher = true;
                    }
                }
                // Painted where water meets a shore higher than its level, or where at least five
                // vertices of the neighbourhood already hold the basin. This fills gaps and bays
                // without running out over open low ground.
                if (bHigher || nHolding > 4)
                {
                    PaintWaterVertex(x, y, usBasin);
                    bChanged = true;
                }
            }
        }
    }
}

void BaseMap::RefreshTerrainRect(const int* piRect, int32_t iValue)
{
    // The rectangle is x0, y0, x1, y1 with exclusive upper bounds; an empty one does nothing.
    if (piRect[0] >= piRect[2] || piRect[1] >= piRect[3] || m_iPatchSize <= 0)
        return;
    // Goes first because it can change border heights and cliff flags. The cliffs and then the
    // scene are brought up to date after it.
    ValidateVertexFlags(piRect, true);
    RebuildCliffs(piRect);
    IMapLooks::Get().RefreshTerrainScene(*this, piRect, iValue);
}

void BaseMap::BakeTerrainLighting()
{
    IMapLooks::Get().BakeTerrainLighting(*this);
}

// Brings flags and water back in line with the heights, in two sweeps: the first withdraws painted
// cores that no longer hold water, the second dries rims left without a core. The second reads
// neighbours' core bits, so the first has to finish the rectangle before it.
void BaseMap::ValidateVertexFlags(const int* piRect, bool bClearNormals)
{
    const int xa = std::max(piRect[0], m_iVertX0);
    const int ya = std::max(piRect[1], m_iVertY0);
    const int xb = std::min(piRect[2], m_iVertX1);
    const int yb = std::min(piRect[3], m_iVertY1);
    for (int y = ya; y < yb; y++)
    {
        for (int x = xa; x < xb; x++)
        {
            const int k = x + y * m_iRowStride;
            uint32_t& ruFlags = m_puFlags[k];
            if (ruFlags & VF_WATER_PAINTED)
            {
                const uint16_t usBasin = m_pusWater[k];
                // Ground exactly at the water level keeps its core.
                if (usBasin == 0 || m_pfHeights[k] > GetVertexWaterLevel(x, y))
                    ruFlags &= ~VF_WATER_PAINTED;
            }
            // The border lines: columns 0 and W - 1, rows 0 and H - 1.
            if (x == 0 || y == 0 || x == m_iCellsX - 1 || y == m_iCellsY - 1)
            {
                ruFlags &= ~VF_CLIFF;
                if (m_pfHeights[k] < -2000.0f)
                {
                    m_pfHeights[k] = -2000.0f;
                    // The height is written directly, past SetVertexHeight, so the caches must be
                    // cleared here.
                    ClearHeightCaches();
                }
            }
            // Makes GetVertexNormalExact compute again. A normal depends on the four neighbours'
            // heights, so the rectangle must reach one vertex beyond an edited one.
            if (bClearNormals)
                ruFlags &= ~VF_NORMAL_CACHED;
        }
    }
    for (int y = ya; y < yb; y++)
    {
        for (int x = xa; x < xb; x++)
        {
            const int k = x + y * m_iRowStride;
            if (!(m_puFlags[k] & VF_WATER_AREA))
                continue;
            const uint16_t usBasin = m_pusWater[k];
            const TNeighbourhood n = Neighbourhood(x, y, m_iVertX0, m_iVertY0, m_iVertX1, m_iVertY1);
            bool bPaintedNear = false;
            for (int b = n.ya; b < n.yb && !bPaintedNear; b++)
            {
                for (int a = n.xa; a < n.xb && !bPaintedNear; a++)
                {
                    const int kn = a + b * m_iRowStride;
                    // The neighbourhood includes the vertex itself, so a core keeps its own water.
                    // A vertex dried below is therefore no core, and drying it cannot change the
                    // answer for a later one.
                    bPaintedNear = (m_puFlags[kn] & VF_WATER_PAINTED) && m_pusWater[kn] == usBasin;
                }
            }
            if (bPaintedNear)
                continue;
            m_puFlags[k] &= ~VF_WATER_AREA;
            if (usBasin != 0)
            {
                // Undoes the count that PaintWaterVertex added for this vertex.
                if (usBasin < m_vecWaterBasins.size() && m_vecWaterBasins[usBasin])
                    m_vecWaterBasins[usBasin]->AddVertexCount(-1);
                m_pusWater[k] = 0;
            }
        }
    }
}
