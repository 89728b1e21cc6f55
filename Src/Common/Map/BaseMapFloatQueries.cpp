// The terrain grid's float queries: heights and normals in hardware floats,
// for drawing, lighting, effects and the float-side callers of the logic
// (BaseMapTerrain.cpp has the exact forms).
#include <bit>
#include <cmath>
#include <cstdint>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"

namespace
{
// The render form of the exact triangle choice: the edge abscissae and
// which corners (0 = (0,0), 1 = (1,0), 2 = (0,1), 3 = (1,1)) each edge joins.
struct TRenderCell
{
    // fx and fy are the position inside the cell as fractions of its side. x0 and x1 are where the
    // row at height fy meets the triangle's two edges, so fx lies between them.
    float fx, fy;
    int ix, iy;
    float x0, x1;
    int iEdge0A, iEdge0B, iEdge1A, iEdge1B;
};

// Each cell is split by one diagonal, and the diagonal alternates like a chessboard. Cells whose
// column and row have equal parity are cut from (1,0) to (0,1), the others from (0,0) to (1,1).
TRenderCell LocateRender(float x, float y)
{
    TRenderCell p;
    p.fx = std::fmod(x / 200.0f, 1.0f);
    p.fy = std::fmod(y / 200.0f, 1.0f);
    p.ix = FloatToIntTrunc(x) / BaseMap::CELL_SIZE;
    p.iy = FloatToIntTrunc(y) / BaseMap::CELL_SIZE;
    const float fy = p.fy;
    if (p.ix % 2 == p.iy % 2)
    {
        // For fx = 0.25, fy = 0.25 the row runs from x0 = 0 to x1 = 0.75, so callers blend a third
        // of the way from edge 0 to edge 1.
        if (p.fx + p.fy < 1.0f)
        {
            p.x0 = 0.0f;
            p.x1 = 1.0f + (0.0f - 1.0f) * fy;
            p.iEdge0A = 0, p.iEdge0B = 2, p.iEdge1A = 1, p.iEdge1B = 2;
        }
        else
        {
            p.x0 = 1.0f + (0.0f - 1.0f) * fy;
            p.x1 = 1.0f;
            p.iEdge0A = 1, p.iEdge0B = 2, p.iEdge1A = 1, p.iEdge1B = 3;
        }
    }
    else if (p.fx > p.fy)
    {
        p.x0 = 0.0f + (1.0f - 0.0f) * fy;
        p.x1 = 1.0f;
        p.iEdge0A = 0, p.iEdge0B = 3, p.iEdge1A = 1, p.iEdge1B = 3;
    }
    else
    {
        p.x0 = 0.0f;
        p.x1 = 0.0f + (1.0f - 0.0f) * fy;
        p.iEdge0A = 0, p.iEdge0B = 2, p.iEdge1A = 0, p.iEdge1B = 3;
    }
    return p;
}

float RenderLerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

Point3 LerpPoint(const Point3& a, const Point3& b, float t)
{
    return Point3(RenderLerp(a.x, b.x, t), RenderLerp(a.y, b.y, t), RenderLerp(a.z, b.z, t));
}
} // namespace

float BaseMap::GetTerrainHeight(float x, float y)
{
    // Only an exact repeat of the last query hits this one-entry cache. The test on x keeps a
    // negative stored abscissa from ever matching.
    if (x == m_fRenderCacheX && y == m_fRenderCacheY && x >= 0.0f)
        return m_fRenderCacheHeight;
    m_fRenderCacheX = x;
    m_fRenderCacheY = y;
    const TRenderCell p = LocateRender(x, y);
    // The array follows the corner numbers of TRenderCell, while the last argument counts round
    // the cell, so slots 2 and 3 pass 3 and 2.
    const float ac[4] = {
        GetVertexHeight(p.ix, p.iy, 0),
        GetVertexHeight(p.ix + 1, p.iy, 1),
        GetVertexHeight(p.ix, p.iy + 1, 3),
        GetVertexHeight(p.ix + 1, p.iy + 1, 2),
    };
    const float y0 = RenderLerp(ac[p.iEdge0A], ac[p.iEdge0B], p.fy);
    const float y1 = RenderLerp(ac[p.iEdge1A], ac[p.iEdge1B], p.fy);
    float fHeight;
    // At a triangle's tip both edges meet and the division below would be 0/0, as at fx = fy = 0
    // in a cell of unequal parity.
    if (std::fabs(p.x1 - p.x0) < 1e-5f)
        fHeight = (y0 + y1) * 0.5f;
    else
    {
        const float t = (p.fx - p.x0) / (p.x1 - p.x0);
        fHeight = y0 + (y1 - y0) * t;
    }
    m_fRenderCacheHeight = fHeight;
    return fHeight;
}

Point3 BaseMap::GetVertexNormal(int i, int j)
{
    i = ClampVertexX(i);
    j = ClampVertexY(j);
    const int k = i + j * m_iRowStride;
    // Normals are built on first use. The call's result is dropped because the packed bytes are
    // read from m_pcNormals just below.
    if (!(m_puFlags[k] & VF_NORMAL_CACHED))
        GetVertexNormalExact(i, j);
    const int8_t* pcPacked = m_pcNormals + 3 * k;
    Point3 kNormal(static_cast<float>(pcPacked[0]), static_cast<float>(pcPacked[1]), static_cast<float>(pcPacked[2]));
    kNormal.Unitize();
    return kNormal;
}

Point3 BaseMap::GetTerrainNormal(float x, float y)
{
    const TRenderCell p = LocateRender(x, y);
    const int ix = ClampVertexX(p.ix);
    const int iy = ClampVertexY(p.iy);
    // The last vertex index is m_iCellsX, one past the last cell, so the far corner stops there.
    const int ix1 = p.ix + 1 < m_iCellsX ? p.ix + 1 : m_iCellsX;
    const int iy1 = p.iy + 1 < m_iCellsY ? p.iy + 1 : m_iCellsY;
    const Point3 an[4] = {GetVertexNormal(ix, iy), GetVertexNormal(ix1, iy), GetVertexNormal(ix, iy1),
                          GetVertexNormal(ix1, iy1)};
    const Point3 kEdge0 = LerpPoint(an[p.iEdge0A], an[p.iEdge0B], p.fy);
    const Point3 kEdge1 = LerpPoint(an[p.iEdge1A], an[p.iEdge1B], p.fy);
    if (std::fabs(p.x1 - p.x0) < 1e-5f)
        return Point3((kEdge0.x + kEdge1.x) * 0.5f, (kEdge0.y + kEdge1.y) * 0.5f, (kEdge0.z + kEdge1.z) * 0.5f);
    const float t = (p.fx - p.x0) / (p.x1 - p.x0);
    // The blend is not unitized again, so between differing normals its length can be below 1.
    return LerpPoint(kEdge0, kEdge1, t);
}
