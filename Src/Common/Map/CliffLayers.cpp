// Cliff corner layers: the four per-corner heights of every vertex and the
// cliff connection codes, derived from the base heights and the cliff flag.
// Render data in hardware floats, computed in a fixed order so that every
// build writes the same bits (the base heights and cliff flags it changes
// are read by logic).
#include <cmath>

#include "Src/Common/Map/BaseMap.h"

namespace
{
// Two heights on the same level: closer than one cell.
constexpr float kCliffLevel = 200.0f;
constexpr float kCornerUnset = 3.4028235e38f;

// Neighbour offsets of the connection codes 0 to 8.
constexpr int kCliffCodeDx[9] = {0, -1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kCliffCodeDy[9] = {0, -1, -1, -1, 0, 0, 1, 1, 1};

// The three other vertices of each corner's cell, in the order tried.
struct TCliffCandidate
{
    int dx, dy;
    uint16_t usCode;
};
constexpr TCliffCandidate kCliffCandidates[4][3] = {
    {{1, 0, 5}, {0, 1, 7}, {1, 1, 8}},
    {{-1, 0, 4}, {0, 1, 7}, {-1, 1, 6}},
    {{-1, 0, 4}, {0, -1, 2}, {-1, -1, 1}},
    {{1, 0, 5}, {0, -1, 2}, {1, -1, 3}},
};

inline bool SameLevel(float a, float b)
{
    return std::fabs(a - b) < kCliffLevel;
}
}   // namespace

float BaseMap::GetAverageNearbyHeight(int i, int j, float fReference) const
{
    const int iX0 = i - 1 > m_iVertX0 ? i - 1 : m_iVertX0;
    const int iY0 = j - 1 > m_iVertY0 ? j - 1 : m_iVertY0;
    const int iX1 = i + 2 < m_iVertX1 ? i + 2 : m_iVertX1;
    const int iY1 = j + 2 < m_iVertY1 ? j + 2 : m_iVertY1;
    float fSum = 0.0f;
    int iCount = 0;
    for (int y = iY0; y < iY1; y++)
    {
        for (int x = iX0; x < iX1; x++)
        {
            const float h = m_pfHeights[x + y * m_iRowStride];
            if (SameLevel(fReference, h))
            {
                fSum += h;
                iCount++;
            }
        }
    }
    return iCount ? fSum / static_cast<float>(iCount) : fReference;
}

void BaseMap::SetCliffConnection(int i, int j, int iLayer)
{
    const int k = i + j * m_iRowStride;
    const float c = m_apfCorners[iLayer][k];
    uint16_t usCode = 0;
    for (const TCliffCandidate& kCand : kCliffCandidates[iLayer])
    {
        const int x = i + kCand.dx;
        const int y = j + kCand.dy;
        if (!IsInsideVertexRect(x, y))
            continue;
        if (SameLevel(m_pfHeights[x + y * m_iRowStride], c))
        {
            usCode = kCand.usCode;
            break;
        }
    }
    m_pusCliffCodes[k] = static_cast<uint16_t>(m_pusCliffCodes[k] | (usCode << (4 * iLayer)));
}

TGridCell BaseMap::GetCliffConnection(int i, int j, int iLayer) const
{
    const uint16_t usCode = static_cast<uint16_t>((m_pusCliffCodes[VertexIndex(i, j)] >> (4 * iLayer)) & 0xF);
    // Codes above 8 come only from damaged files: the vertex itself.
    if (usCode > 8)
        return TGridCell{i, j};
    return TGridCell{i + kCliffCodeDx[usCode], j + kCliffCodeDy[usCode]};
}

void BaseMap::RebuildCliffs(const int* piRect)
{
    if (!m_pfHeights || !m_apfCorners[0] || !m_pusCliffCodes || !m_puFlags)
        return;
    const int W = m_iCellsX;
    const int H = m_iCellsY;
    const int iVX0 = piRect[0] > 0 ? piRect[0] : 0;
    const int iVY0 = piRect[1] > 0 ? piRect[1] : 0;
    const int iVX1 = piRect[2] < W + 1 ? piRect[2] : W + 1;
    const int iVY1 = piRect[3] < H + 1 ? piRect[3] : H + 1;
    const int iCX1 = piRect[2] - 1 < W + 1 ? piRect[2] - 1 : W + 1;
    const int iCY1 = piRect[3] - 1 < H + 1 ? piRect[3] - 1 : H + 1;
    const int S = m_iRowStride;
    float* pfBase = m_pfHeights;
    float** ppfC = m_apfCorners;
    auto IsFree = [&](int k) { return (m_puFlags[k] & VF_CLIFF) == 0; };

    // Cells: which corners stay on the cell's low level.
    for (int x = iVX0; x < iCX1 && x < W; x++)
    {
        for (int y = iVY0; y < iCY1 && y < H; y++)
        {
            const int kM = x + y * S, kN = kM + 1, kO = kM + S, kP = kM + S + 1;
            const float M = pfBase[kM], N = pfBase[kN], O = pfBase[kO], P = pfBase[kP];
            float R = P;
            if (O <= R)
                R = O;
            if (N <= R)
                R = N;
            if (M <= R)
                R = M;
            bool bM, bN, bO, bP;
            if (R == M)
            {
                bM = true;
                bN = IsFree(kN) || SameLevel(N, R);
                bO = IsFree(kO) || SameLevel(O, R);
                bP = IsFree(kP) || SameLevel(P, R) || (bN && SameLevel(P, N)) || (bO && SameLevel(P, O));
            }
            else if (R == N)
            {
                bN = true;
                bM = IsFree(kM) || SameLevel(M, R);
                bP = IsFree(kP) || SameLevel(P, R);
                bO = IsFree(kO) || SameLevel(O, R) || (bM && SameLevel(O, M)) || (bP && SameLevel(O, P));
            }
            else if (R == O)
            {
                bO = true;
                bM = IsFree(kM) || SameLevel(M, R);
                bP = IsFree(kP) || SameLevel(P, R);
                bN = IsFree(kN) || SameLevel(N, R) || (bM && SameLevel(N, M)) || (bP && SameLevel(N, P));
            }
            else
            {
                bP = true;
                bN = IsFree(kN) || SameLevel(N, R);
                bO = IsFree(kO) || SameLevel(O, R);
                bM = IsFree(kM) || SameLevel(M, R) || (bN && SameLevel(M, N)) || (bO && SameLevel(M, O));
            }
            float& c0 = ppfC[0][kM];
            float& c1 = ppfC[1][kN];
            float& c3 = ppfC[3][kO];
            float& c2 = ppfC[2][kP];
            c0 = bM ? M : kCornerUnset;
            c1 = bN ? N : kCornerUnset;
            c3 = bO ? O : kCornerUnset;
            c2 = bP ? P : kCornerUnset;
            float fSum = 0.0f;
            int iCount = 0;
            for (const float f : {c0, c1, c3, c2})
            {
                if (f != kCornerUnset)
                {
                    fSum += f;
                    iCount++;
                }
            }
            const float fAvg = fSum / static_cast<float>(iCount);
            if (c0 == kCornerUnset)
                c0 = GetAverageNearbyHeight(x, y, fAvg);
            if (c1 == kCornerUnset)
                c1 = GetAverageNearbyHeight(x + 1, y, fAvg);
            if (c3 == kCornerUnset)
                c3 = GetAverageNearbyHeight(x, y + 1, fAvg);
            if (c2 == kCornerUnset)
                c2 = GetAverageNearbyHeight(x + 1, y + 1, fAvg);
        }
    }

    // The map border: corners of cells beyond the map keep the base height.
    if (iVX1 == W + 1)
    {
        for (int y = iVY0; y < iVY1; y++)
            ppfC[3][W + y * S] = ppfC[0][W + y * S] = pfBase[W + y * S];
    }
    if (iVX0 == 0)
    {
        for (int y = iVY0; y < iVY1; y++)
            ppfC[2][y * S] = ppfC[1][y * S] = pfBase[y * S];
    }
    if (iVY1 == H + 1)
    {
        for (int x = iVX0; x < iVX1; x++)
            ppfC[1][x + H * S] = ppfC[0][x + H * S] = pfBase[x + H * S];
    }
    if (iVY0 == 0)
    {
        for (int x = iVX0; x < iVX1; x++)
            ppfC[2][x] = ppfC[3][x] = pfBase[x];
    }

    // Cliff vertices: no corner above the base, the base no higher than the
    // highest corner, and the connection of each lower corner.
    for (int x = iVX0; x < iVX1; x++)
    {
        for (int y = iVY0; y < iVY1; y++)
        {
            const int k = x + y * S;
            m_pusCliffCodes[k] = 0;
            if (IsFree(k))
                continue;
            float fHighest = 0.0f;
            for (int c = 0; c < 4; c++)
            {
                if (!(ppfC[c][k] < pfBase[k]))
                    ppfC[c][k] = pfBase[k];
                if (c == 0 || ppfC[c][k] > fHighest)
                    fHighest = ppfC[c][k];
            }
            if (fHighest < pfBase[k])
                pfBase[k] = fHighest;
            for (int c = 0; c < 4; c++)
            {
                if (ppfC[c][k] < pfBase[k])
                    SetCliffConnection(x, y, c);
            }
        }
    }

    // A cliff vertex whose corners all ended at its base is no cliff.
    for (int x = iVX0; x < iVX1; x++)
    {
        for (int y = iVY0; y < iVY1; y++)
        {
            const int k = x + y * S;
            if (!IsFree(k) && ppfC[0][k] == pfBase[k] && ppfC[1][k] == pfBase[k] && ppfC[2][k] == pfBase[k] &&
                ppfC[3][k] == pfBase[k])
                m_puFlags[k] &= ~static_cast<uint32_t>(VF_CLIFF);
        }
    }

    // Cliff bottoms: two low corners that connect to the same vertex take
    // its base height.
    static constexpr int kPairs[4][2] = {{1, 2}, {0, 3}, {3, 2}, {0, 1}};
    for (int x = iVX0; x < iVX1; x++)
    {
        for (int y = iVY0; y < iVY1; y++)
        {
            const int k = x + y * S;
            if (IsFree(k))
                continue;
            const float fLimit = pfBase[k] - kCliffLevel;
            for (const auto& aPair : kPairs)
            {
                const int a = aPair[0], b = aPair[1];
                float& ca = ppfC[a][k];
                float& cb = ppfC[b][k];
                if (ca == cb || !(ca < fLimit) || !(cb < fLimit))
                    continue;
                const TGridCell kA = GetCliffConnection(x, y, a);
                const TGridCell kB = GetCliffConnection(x, y, b);
                if (!(kA == kB))
                    continue;
                ca = cb = pfBase[VertexIndex(kA.x, kA.y)];
            }
        }
    }
    ClearHeightCaches();
}
