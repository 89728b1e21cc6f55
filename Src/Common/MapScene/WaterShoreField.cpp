// The shore field of a water basin: how close each vertex of the basin's
// rectangle lies to the basin's rim (0 to 15), a running index along the
// rim, and the unit direction toward the nearest rim vertex.
#include <cmath>
#include <cstdint>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CWaterBasin.h"

namespace
{
constexpr int kReach = 15;
constexpr int kKernelSide = 2 * kReach + 1;

// Distance and direction for each offset from a rim vertex to a target up to 15 steps away on
// either axis. The direction points back from the target to the rim. Offset (3, 4) lies at (4 +
// 15) * 31 + (3 + 15) = 607 with distance 5 and direction (-0.6, -0.8).
struct TShoreKernel
{
    float afDistance[kKernelSide * kKernelSide];
    float afDirection[kKernelSide * kKernelSide][2];

    TShoreKernel()
    {
        for (int oy = -kReach; oy <= kReach; oy++)
        {
            for (int ox = -kReach; ox <= kReach; ox++)
            {
                const int k = (oy + kReach) * kKernelSide + (ox + kReach);
                const float d = std::sqrt(static_cast<float>(ox * ox + oy * oy));
                afDistance[k] = d;
                // The centre offset has length 0, so it gets a zero direction instead of a
                // division by zero.
                afDirection[k][0] = d > 0.0f ? -static_cast<float>(ox) / d : 0.0f;
                afDirection[k][1] = d > 0.0f ? -static_cast<float>(oy) / d : 0.0f;
            }
        }
    }
};

const TShoreKernel& ShoreKernel()
{
    static const TShoreKernel s_kKernel;
    return s_kKernel;
}

// Neighbour directions 0 to 7.
constexpr int kNeighbourX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
// The directions run round the vertex from (-1, -1), and d and (d + 4) % 8 are opposite. The chain
// walk depends on this order when it picks between several neighbours.
constexpr int kNeighbourY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
} // namespace

// Returns the clamped vertex count of the bounds even when nothing is built, and 0 only tells of a
// missing basin or empty bounds. The result is therefore no sign of success. The steps depend on
// each other: mark the rim, number it, spread distances from it, turn them into nearness, then
// average directions.
int BaseMap::BuildShoreField(uint16_t usBasin)
{
    if (usBasin >= m_vecWaterBasins.size() || !m_vecWaterBasins[usBasin])
        return 0;
    CWaterBasin& kBasin = *m_vecWaterBasins[usBasin];
    const int32_t* piBounds = kBasin.GetBounds();
    const int x0 = piBounds[0];
    const int y0 = piBounds[1];
    const int x1 = piBounds[2];
    const int y1 = piBounds[3];
    const int64_t iWidth = int64_t(x1) - x0;
    const int64_t iHeight = int64_t(y1) - y0;
    const int64_t n64 = iWidth * iHeight;
    const int n = n64 > 0x7FFFFFFF ? 0x7FFFFFFF : (n64 < -0x7FFFFFFF ? -0x7FFFFFFF : static_cast<int>(n64));
    if (iWidth <= 0 || iHeight <= 0 || n64 > int64_t(m_iCellsX) * m_iCellsY)
        return n;
    // The bounds come from the map file: a rectangle reaching outside the
    // grid builds nothing.
    if (!m_pusWater || !m_puFlags || x0 < 0 || y0 < 0 || x1 > m_iCellsX + 1 || y1 > m_iCellsY + 1)
        return n;
    const int w = static_cast<int>(iWidth);
    const int h = static_cast<int>(iHeight);
    std::vector<uint8_t> vecShoreCell(static_cast<size_t>(n), 0);
    std::vector<float> vecChain(static_cast<size_t>(n), -1.0f);
    std::vector<float>& vecShore = kBasin.GetShoreArray();
    std::vector<float>& vecDirection = kBasin.GetDirectionArray();
    // Both arrays hold two floats per vertex: nearness and rim index in one, direction x and y in
    // the other.
    vecShore.assign(2 * static_cast<size_t>(n), 0.0f);
    vecDirection.assign(2 * static_cast<size_t>(n), 0.0f);
    auto Water = [&](int i, int j) { return m_pusWater[(x0 + i) + (y0 + j) * m_iRowStride]; };
    auto Inside = [&](int i, int j) { return i >= 0 && i < w && j >= 0 && j < h; };

    for (int j = 0; j < h; j++)
    {
        for (int i = 0; i < w; i++)
        {
            const int k = j * w + i;
            const bool bWater = Water(i, j) == usBasin;
            const uint32_t uFlags = m_puFlags[(x0 + i) + (y0 + j) * m_iRowStride];
            // A rim vertex is one of this basin whose VF_WATER_PAINTED flag is not set.
            vecShoreCell[k] = bWater && !(uFlags & VF_WATER_PAINTED);
            // Until the flip further down this slot holds a distance. Water starts at 15, the
            // limit of the search, and vertices outside the basin at 0, so these end up at 15 like
            // the rim.
            vecShore[2 * k] = bWater ? 15.0f : 0.0f;
        }
    }

    // Rim chains: walk to one end, then number back along the rim.
    auto Neighbour = [&](int i, int j, int d, auto&& pred) {
        const int a = i + kNeighbourX[d];
        const int b = j + kNeighbourY[d];
        return Inside(a, b) && vecShoreCell[b * w + a] && pred(vecChain[b * w + a]);
    };
    for (int j = 0; j < h; j++)
    {
        for (int i = 0; i < w; i++)
        {
            if (!vecShoreCell[j * w + i] || vecChain[j * w + i] != -1.0f)
                continue;
            int ci = i;
            int cj = j;
            for (;;)
            {
                // In vecChain -1 means not visited, -2 walked but not numbered, and 0 or more is
                // the final index.
                vecChain[cj * w + ci] = -2.0f;
                int d = 7;
                while (d >= 0 && !Neighbour(ci, cj, d, [](float c) { return c == -1.0f; }))
                    d--;
                if (d < 0)
                    break;
                ci += kNeighbourX[d];
                cj += kNeighbourY[d];
            }
            // Numbering starts where the walk stopped, and the index restarts at 0 for each chain.
            // For three rim vertices in a row at i = 0, 1, 2 the walk ends at 2, so they get the
            // indices 2, 1, 0.
            float fIndex = 0.0f;
            for (;;)
            {
                vecChain[cj * w + ci] = fIndex;
                fIndex += 1.0f;
                int d = 0;
                while (d < 8 && !Neighbour(ci, cj, d, [](float c) { return c < 0.0f; }))
                    d++;
                if (d == 8)
                    break;
                ci += kNeighbourX[d];
                cj += kNeighbourY[d];
            }
        }
    }

    // Nearest rim vertex within reach.
    const TShoreKernel& kKernel = ShoreKernel();
    for (int sj = 0; sj < h; sj++)
    {
        for (int si = 0; si < w; si++)
        {
            const int s = sj * w + si;
            if (!vecShoreCell[s])
                continue;
            // The window is cut to the rectangle with exclusive ends, which keeps the kernel index
            // within its 31 by 31 entries.
            const int ta0 = si - kReach > 0 ? si - kReach : 0;
            const int tb0 = sj - kReach > 0 ? sj - kReach : 0;
            const int ta1 = si + kReach + 1 < w ? si + kReach + 1 : w;
            const int tb1 = sj + kReach + 1 < h ? sj + kReach + 1 : h;
            for (int tj = tb0; tj < tb1; tj++)
            {
                for (int ti = ta0; ti < ta1; ti++)
                {
                    if (Water(ti, tj) != usBasin)
                        continue;
                    const int t = tj * w + ti;
                    const int k = (tj - sj + kReach) * kKernelSide + (ti - si + kReach);
                    // The start value of 15 rejects the window's corners, such as offset (15, 15)
                    // at about 21.2. On equal distances the rim vertex scanned later wins.
                    if (kKernel.afDistance[k] > vecShore[2 * t])
                        continue;
                    vecShore[2 * t] = kKernel.afDistance[k];
                    vecShore[2 * t + 1] = vecChain[s];
                    vecDirection[2 * t] = kKernel.afDirection[k][0];
                    vecDirection[2 * t + 1] = kKernel.afDirection[k][1];
                }
            }
        }
    }

    for (int k = 0; k < n; k++)
        vecShore[2 * k] = 15.0f - vecShore[2 * k];

    // Rim vertices take the mean direction of their neighbours off the rim.
    for (int j = 0; j < h; j++)
    {
        for (int i = 0; i < w; i++)
        {
            const int k = j * w + i;
            if (!vecShoreCell[k])
                continue;
            float fx = 0.0f;
            float fy = 0.0f;
            float fCount = 0.0f;
            for (int d = 0; d < 8; d++)
            {
                const int a = i + kNeighbourX[d];
                const int b = j + kNeighbourY[d];
                // Rim vertices and vertices outside the basin both hold 15 by now, so this test
                // leaves only water off the rim. Because the loop writes rim vertices alone, it
                // never reads a direction it has already changed.
                if (!Inside(a, b) || !(vecShore[2 * (b * w + a)] < 15.0f))
                    continue;
                fx += vecDirection[2 * (b * w + a)];
                fy += vecDirection[2 * (b * w + a) + 1];
                fCount += 1.0f;
            }
            // The mean is not brought back to length 1: (1, 0) and (0, 1) give (0.5, 0.5). Without
            // a neighbour off the rim the direction becomes zero.
            if (fCount > 0.01f)
            {
                fx /= fCount;
                fy /= fCount;
            }
            vecDirection[2 * k] = fx;
            vecDirection[2 * k + 1] = fy;
        }
    }
    return n;
}
