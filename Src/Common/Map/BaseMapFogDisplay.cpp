// The fog display: per-machine values (0 in sight, 127 explored, 255 never
// explored) blurred and faded from frame to frame. Drawing and visibility
// read them; no lockstep code does.
#include <algorithm>
#include <cstring>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"

namespace
{
// A fresh afterglow of 255 is used up in 255 / 300 = 0.85 s.
constexpr float AFTERGLOW_DECAY_PER_SECOND = 300.0f;
// Display units per update that runs, not per second: going from 255 to 127 takes 32 updates,
// however long each one lasts.
constexpr int FADE_STEP = 4;
constexpr uint8_t FOG_IN_SIGHT = 0;
constexpr uint8_t FOG_EXPLORED = 127;
constexpr uint8_t FOG_UNEXPLORED = 255;

// Must follow every change to a patch's display bytes; both BuildFogTexture and UpdateFogDisplay
// end with it.
void RefreshPatch(CTerrainPatch& kPatch)
{
    kPatch.m_fFogStamp = -1.0f;
    kPatch.m_abFogRefresh[0] = true;
    kPatch.m_abFogRefresh[1] = true;
}

// The cells a patch decays and fades: its own square, and for the last
// patch column and row the one more column and row up to W and H.
struct TPatchCells
{
    int x0, y0, x1, y1;
};

TPatchCells PatchCells(int px, int py, int P, int iPatchesX, int iPatchesY)
{
    // The upper bounds are exclusive. With patches of 16 cells and four columns, the last one
    // covers x from 48 up to but not including 65, which takes in vertex column 64.
    TPatchCells c{px * P, py * P, px * P + P, py * P + P};
    if (px == iPatchesX - 1)
        c.x1++;
    if (py == iPatchesY - 1)
        c.y1++;
    return c;
}

// A cell's target: unexplored by every viewing faction 255, else in sight
// or in afterglow 0, else 127.
void FillFogTargets(uint8_t* pTarget, int n, const uint8_t* pExplored, uint8_t ucViewingMask,
                    const uint16_t* pRevealCounts, const uint8_t* pAfterglow)
{
    for (int k = 0; k < n; k++)
    {
        // This test comes first, so a cell in sight still shows 255 while no viewing faction has
        // its explored bit. AddReveal raises counts but sets no such bit.
        if (!(pExplored[k] & ucViewingMask))
            pTarget[k] = FOG_UNEXPLORED;
        else if (pRevealCounts[k] > 0 || pAfterglow[k] > 0)
            pTarget[k] = FOG_IN_SIGHT;
        else
            pTarget[k] = FOG_EXPLORED;
    }
}

// The afterglow step of a decay pass: whole steps of 1/300 s, a full decay
// once 256/300 s or more have passed, none for a time that runs backwards.
int DecayStep(float fElapsed)
{
    const float fSteps = fElapsed * AFTERGLOW_DECAY_PER_SECOND;
    // Written as a negation so that a NaN also gives no step.
    if (!(fSteps >= 1.0f))
        return 0;
    // The cap comes before the cast, so a long pause cannot overflow the int.
    if (fSteps >= 256.0f)
        return 255;
    // The fraction is cut off: 0.025 s gives 7.5, hence 7 steps.
    return static_cast<int>(fSteps);
}
} // namespace

// Sets the display straight to its blurred targets with no fade, for moments when the whole
// picture changes, such as a new viewing faction.
void BaseMap::BuildFogTexture()
{
    if (!m_pusRevealCounts)
        return;
    const int n = GetVertexCount();
    if (m_bFogOfWar)
    {
        m_vecFogTarget.resize(n);
        m_vecFogBlur.resize(n);
        uint8_t* pTarget = m_vecFogTarget.data();
        uint8_t* pBlur = m_vecFogBlur.data();
        FillFogTargets(pTarget, n, m_pucExploration, m_ucViewingMask, m_pusRevealCounts, m_pucLastSeen);
        const int S = m_iRowStride;
        // The blur below skips the outermost vertices, which lack a neighbour on some side; this
        // copy gives them their plain target.
        std::memcpy(pBlur, pTarget, static_cast<size_t>(n));
        for (int y = 1; y < m_iCellsY; y++)
        {
            for (int x = 1; x < m_iCellsX; x++)
            {
                const int k = x + y * S;
                // The sum reads pTarget and writes pBlur, so cells already blurred do not feed
                // into later ones. An explored cell with one unexplored neighbour gets (4 * 127 +
                // 255) / 5 = 152.
                const int iSum = pTarget[k] + pTarget[k - 1] + pTarget[k + 1] + pTarget[k - S] + pTarget[k + S];
                pBlur[k] = static_cast<uint8_t>(iSum / 5);
            }
        }
        std::memcpy(m_pucFogDisplay, pBlur, static_cast<size_t>(n));
    }
    else
    {
        std::memset(m_pucFogDisplay, 0, static_cast<size_t>(n));
    }
    for (CTerrainPatch* pPatch : m_vecPatches)
    {
        if (pPatch)
            RefreshPatch(*pPatch);
    }
}

void BaseMap::DecayFog(float fTime)
{
    if (!m_bFogOfWar || !m_pucLastSeen)
        return;
    const int iStep = DecayStep(fTime - m_fFogDecayStamp);
    // The stamp stays put when no whole step has passed, so very short frames add up: 1 ms gives
    // nothing, but after 4 ms one step is due.
    if (iStep == 0)
        return;
    m_fFogDecayStamp = fTime;
    const int S = m_iRowStride;
    for (int py = 0; py < m_iPatchesY; py++)
    {
        for (int px = 0; px < m_iPatchesX; px++)
        {
            CTerrainPatch* pPatch = GetPatchAt(px, py);
            if (!pPatch || !pPatch->m_bAfterglow)
                continue;
            // Cleared first and set again by any cell that still had glow. A patch whose last glow
            // reaches 0 in this pass is therefore visited once more before it drops out.
            pPatch->m_bAfterglow = false;
            const TPatchCells c = PatchCells(px, py, m_iPatchSize, m_iPatchesX, m_iPatchesY);
            for (int y = c.y0; y < c.y1; y++)
            {
                for (int x = c.x0; x < c.x1; x++)
                {
                    uint8_t& rucGlow = m_pucLastSeen[x + y * S];
                    if (rucGlow == 0)
                        continue;
                    // Stops at 0 instead of wrapping: a glow of 5 less 7 steps becomes 0.
                    rucGlow = rucGlow < iStep ? 0 : static_cast<uint8_t>(rucGlow - iStep);
                    pPatch->m_bAfterglow = true;
                }
            }
            // The end of the glow turns a cell's target from 0 to 127, and UpdateFogDisplay only
            // looks at patches marked dirty.
            if (pPatch->m_bAfterglow)
                pPatch->m_bFogDirty = true;
        }
    }
}

void BaseMap::UpdateFogDisplay(float fTime)
{
    if (!m_bFogOfWar || !m_pusRevealCounts)
        return;
    // When time stands still or runs backwards nothing fades; the stamp is taken anew from
    // GetTime() so that later updates can run.
    if (!(m_fFogDisplayStamp < fTime))
    {
        m_fFogDisplayStamp = GetTime();
        return;
    }
    const int n = GetVertexCount();
    const int S = m_iRowStride;
    m_vecFogTarget.resize(n);
    m_vecFogBlur.resize(n);
    uint8_t* pTarget = m_vecFogTarget.data();
    uint8_t* pBlur = m_vecFogBlur.data();
    // Targets and blur are made for the whole grid, since a patch's edge cells average in cells of
    // its neighbours.
    FillFogTargets(pTarget, n, m_pucExploration, m_ucViewingMask, m_pusRevealCounts, m_pucLastSeen);
    std::memcpy(pBlur, pTarget, static_cast<size_t>(n));
    for (int y = 1; y < m_iCellsY; y++)
    {
        for (int x = 1; x < m_iCellsX; x++)
        {
            const int k = x + y * S;
            int iSum = 0;
            // dy steps by whole rows, giving the 3 by 3 block around k. Eight explored cells and
            // one unexplored give (8 * 127 + 255) / 9 = 141.
            for (int dy = -S; dy <= S; dy += S)
                iSum += pTarget[k + dy - 1] + pTarget[k + dy] + pTarget[k + dy + 1];
            pBlur[k] = static_cast<uint8_t>(iSum / 9);
        }
    }
    for (int px = 0; px < m_iPatchesX; px++)
    {
        for (int py = 0; py < m_iPatchesY; py++)
        {
            CTerrainPatch* pPatch = GetPatchAt(px, py);
            if (!pPatch)
                continue;
            const CTerrainPatch* pRight = px + 1 < m_iPatchesX ? GetPatchAt(px + 1, py) : nullptr;
            const CTerrainPatch* pBelow = py + 1 < m_iPatchesY ? GetPatchAt(px, py + 1) : nullptr;
            // The right and lower neighbours come later in this loop order, so their flags are
            // still those from before this pass.
            if (!pPatch->m_bFogDirty && !(pRight && pRight->m_bFogDirty) && !(pBelow && pBelow->m_bFogDirty))
                continue;
            // Cleared before the cells are walked. Any cell found off its target sets it again,
            // which keeps the patch fading in the next update until a pass finds nothing to
            // change.
            pPatch->m_bFogDirty = false;
            const TPatchCells c = PatchCells(px, py, m_iPatchSize, m_iPatchesX, m_iPatchesY);
            for (int y = c.y0; y < c.y1; y++)
            {
                for (int x = c.x0; x < c.x1; x++)
                {
                    const int k = x + y * S;
                    const int t = pBlur[k];
                    const int d = m_pucFogDisplay[k];
                    if (t != d)
                        pPatch->m_bFogDirty = true;
                    int iNew;
                    // Moves by 4 at most and lands on the target when closer than that: towards
                    // 127, 255 becomes 251, 129 becomes 127 and 0 becomes 4. It cannot overshoot
                    // or leave the byte range.
                    if (d >= t + FADE_STEP)
                        iNew = d - FADE_STEP;
                    else if (d > t - FADE_STEP)
                        iNew = t;
                    else
                        iNew = d + FADE_STEP;
                    m_pucFogDisplay[k] = static_cast<uint8_t>(iNew);
                }
            }
            RefreshPatch(*pPatch);
        }
    }
    m_fFogDisplayStamp = fTime;
}

void BaseMap::UpdateFrame(float fTime)
{
    // Decay runs first, so a glow that ends in this frame already counts in the targets of the
    // display update.
    DecayFog(fTime);
    UpdateFogDisplay(fTime);
    if (m_upSelection)
        m_upSelection->Update(fTime);
}

float BaseMap::GetFogAt(float x, float y) const
{
    if (!m_pucFogDisplay)
        return 0.0f;
    // The value of the one cell, without blending between cells: 0 in sight, about 0.5 explored, 1
    // never explored. Without a display layer everything reads as in sight.
    return static_cast<float>(m_pucFogDisplay[CellToIndex(PointToCell(x, y))]) / 255.0f;
}

float BaseMap::GetFogAtExact(TFixp x, TFixp y) const
{
    if (!m_pucFogDisplay)
        return 0.0f;
    return static_cast<float>(m_pucFogDisplay[CellToIndex(PointToCellExact(x, y))]) / 255.0f;
}
