// Starting locations of a generated map: one vertex per player, apart from
// each other, off the edge and the water and on flat ground, placed in the
// mask's start zones, on a ring around the centre, or by the fallback that
// always succeeds; then levelled and stored as each faction's "start_pos".
#include <cstdint>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/RandomMap/RandomMapDraws.h"
#include "Src/Common/World/BaseFaction.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQNoise.h"
#include "library/foundation/CQRandom.h"

namespace RandomMap
{
namespace
{
// RandomRange over signed bounds, each draw tagged.
int DrawRange(BaseMap& kMap, int iLow, int iHigh, int iLine)
{
    CTaggedDraws kDraws(kMap, TAG_RANDOM_MAP, iLine);
    // The high bound goes first. The jitter passes a negative low bound, which crosses as unsigned
    // and is turned back into a signed number by the outer cast.
    return static_cast<int>(RandomRange(static_cast<uint32_t>(iHigh), kDraws, static_cast<uint32_t>(iLow)));
}

struct TPoint
{
    int x = 0;
    int y = 0;
};

// Kept squared so that comparisons need no root, and in 64 bits so that the products have room.
// Points 30 and 40 apart on the two axes give 2500, which is below a squared minimum of 4096.
int64_t SquaredDistance(const TPoint& a, const TPoint& b)
{
    const int64_t dx = a.x - b.x;
    const int64_t dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Setup has to succeed first; then one of the Place methods fills m_aStore from player 0 upwards,
// and Finish reads it. Candidates are compared only with players before them in the current pass,
// so entries left by a failed attempt do no harm and are overwritten.
class CStartPlacer
{
public:
    explicit CStartPlacer(BaseMap& kMap) : m_kMap(kMap) {}

    bool Setup()
    {
        m_nPlayers = m_kMap.CountPlayers();
        if (m_nPlayers <= 0)
            return false;
        if (!m_kMap.IsBaseMap())
        {
            // The candidate tests ask the mesh for open ground through GetHeightRange, so it is
            // made ready before any placing starts.
            if (!m_kMap.GetNavMesh())
                m_kMap.BuildNavMesh(true);
            m_kMap.RemoveNavIslands();
        }
        // Only read after a lookup reports success, so a parameter that is absent leaves the
        // member's default in place.
        int32_t iValue = 0;
        if (GetCommonParam("starting_location_radius", iValue))
            m_iRadius = iValue;
        if (GetCommonParam("starting_location_outer_radius", iValue))
            m_iOuter = iValue;
        if (GetParam(m_nPlayers, "min_player_dist", iValue))
            m_iMinDist = iValue;
        if (GetCommonParam("starting_location_max_height_difference", iValue))
            m_iMaxDiff = iValue;
        m_iOuter2 = static_cast<int64_t>(m_iOuter) * m_iOuter;
        m_iMinDist2 = static_cast<int64_t>(m_iMinDist) * m_iMinDist;
        m_iCellsX = m_kMap.GetCellsX();
        m_iCellsY = m_kMap.GetCellsY();
        m_cx = m_iCellsX / 2;
        m_cy = m_iCellsY / 2;
        // Half the map must hold twice the radius on both axes. With radius 16 that takes at least
        // 64 cells each way; a smaller map gets no starting locations.
        if (m_cx < 2 * m_iRadius || m_cy < 2 * m_iRadius)
            return false;
        for (TPoint& p : m_aStore)
            p = TPoint{};
        m_iStartAngle = static_cast<int>(m_kMap.GetRandom(TAG_RANDOM_MAP, 118) % 361u);
        // Whole degrees: seven players get a step of 51 and a jitter of 8 either way. The player
        // count was checked to be positive above.
        m_iStep = 360 / m_nPlayers;
        m_iJitter = m_iStep / 6;
        // Two players on opposite sides, each at half the minimum distance from the centre, are
        // just the minimum apart.
        m_iHalfDist = m_iMinDist / 2;
        m_xEdge = FixpFromInt(m_cx - m_iOuter);
        return true;
    }

    // Passes over every player, each given up to nTries candidates; true
    // once one pass places them all.
    template <class Candidate>
    bool PlaceInPasses(int nPasses, int nTries, Candidate&& fnCandidate)
    {
        for (int iPass = 0; iPass < nPasses; iPass++)
        {
            // Each pass starts again from player 0, because an early location may be what leaves
            // no room for a later player.
            int i = 0;
            for (; i < m_nPlayers; i++)
            {
                int iTry = 0;
                for (; iTry < nTries; iTry++)
                {
                    TPoint p;
                    if (fnCandidate(i, p))
                    {
                        m_aStore[i] = p;
                        break;
                    }
                }
                // No candidate was accepted for this player. Leaving here keeps i below
                // m_nPlayers, which marks the pass as failed.
                if (iTry == nTries)
                    break;
            }
            if (i == m_nPlayers)
                return true;
        }
        return false;
    }

    // Draws points from the whole map less a margin of the outer radius: with 256 cells and a
    // radius of 20, between 20 and 236 on each axis.
    bool PlaceInZones()
    {
        return PlaceInPasses(30, 30, [this](int i, TPoint& p) {
            // Separate statements fix the order of the two draws, x before y; swapping them would
            // change the map that a given random sequence produces.
            p.x = DrawRange(m_kMap, m_iOuter, m_iCellsX - m_iOuter, 161);
            p.y = DrawRange(m_kMap, m_iOuter, m_iCellsY - m_iOuter, 162);
            return IsZoneCandidate(i, p);
        });
    }

    bool PlaceOnRing()
    {
        return PlaceInPasses(40, 40, [this](int i, TPoint& p) {
            // Players are spread evenly from the random start angle: four players starting at 50
            // degrees aim for 50, 140, 230 and 320.
            p = RingCandidate(i, i * m_iStep + m_iStartAngle);
            return IsRingCandidate(i, p);
        });
    }

    // Drops the water and flatness tests and keeps only the distance. Each refusal lowers the
    // squared minimum by one, and at 0 no candidate can be too close, so the loop ends.
    void PlaceFallback()
    {
        int iAngle = m_iStartAngle;
        // No two vertices of the map lie further apart than its diagonal: a
        // larger minimum starts there, instead of failing one retry per unit
        // of its square on the way down.
        const int64_t iReach2 = int64_t(m_iCellsX) * m_iCellsX + int64_t(m_iCellsY) * m_iCellsY + 1;
        int64_t iMin2 = m_iMinDist2 < iReach2 ? m_iMinDist2 : iReach2;
        for (int i = 0; i < m_nPlayers; i++)
        {
            for (;;)
            {
                const TPoint p = RingCandidate(i, iAngle);
                bool bClose = false;
                for (int j = 0; j < i && !bClose; j++)
                    bClose = SquaredDistance(p, m_aStore[j]) < iMin2;
                if (bClose)
                {
                    // The lowered minimum stays in force for the players that follow. The retry
                    // keeps the angle but draws a new radius and, after the first player, a new
                    // jitter.
                    iMin2--;
                    continue;
                }
                m_aStore[i] = p;
                iAngle += m_iStep;
                break;
            }
        }
    }

    void Finish()
    {
        m_kMap.SetStartShuffle(false);
        FixpNoise kNoise(m_kMap.BindRandom(TAG_RANDOM_MAP, 211));
        kNoise.Init();
        kNoise.Init();
        // All sites are levelled before any height is read below, so a neighbour's ramp cannot
        // change a position that is already stored.
        for (int i = 0; i < m_nPlayers; i++)
            FlattenSite(m_kMap, m_aStore[i].x, m_aStore[i].y, m_iRadius, m_iOuter, &kNoise);
        const TFixp x200 = FixpFromInt(200);
        for (int i = 0; i < m_nPlayers; i++)
        {
            // Factions count from 1, so player 0 is faction 1. A missing faction stores no
            // position, though its site has been levelled.
            CBaseFaction* pFaction = m_kMap.GetFaction(static_cast<uint8_t>(i + 1));
            if (!pFaction)
                continue;
            const float fHeight = m_kMap.GetVertexHeight(m_aStore[i].x, m_aStore[i].y, -2);
            // A vertex is 200 world units, so vertex 128 becomes 25600.
            pFaction->SetStartPos(Vec3{FixpFromInt(m_aStore[i].x) * x200, FixpFromInt(m_aStore[i].y) * x200,
                                       FixpOfFloat(fHeight)});
        }
        uint32_t* puFlags = m_kMap.GetFlags();
        const int nVertices = m_kMap.GetVertexCount();
        const uint32_t uClear = BaseMap::VF_NORMAL_CACHED | BaseMap::VF_SLOPE_X | BaseMap::VF_SLOPE_Y;
        // Clears the normal and slope flags on the whole map, so that the normals requested below
        // do not rest on the ground as it was before levelling.
        for (int k = 0; puFlags && k < nVertices; k++)
            puFlags[k] &= ~uClear;
        int aiRect[4];
        m_kMap.GetVertexRect(aiRect);
        for (int x = aiRect[0]; x < aiRect[2]; x++)
            for (int y = aiRect[1]; y < aiRect[3]; y++)
                m_kMap.GetVertexNormal(x, y);
    }

    const TPoint& Location(int i) const { return m_aStore[i]; }

private:
    // A missing faction counts as team 0, which matches no start zone.
    uint8_t Team(int i) const
    {
        const CBaseFaction* pFaction = m_kMap.GetFaction(static_cast<uint8_t>(i + 1));
        return pFaction ? pFaction->GetTeam() : 0;
    }

    bool IsFlat(const TPoint& p, int iRadius) const
    {
        // A centre on closed ground comes back as the largest float and so fails the limit.
        const float fRange = GetHeightRange(m_kMap, p.x, p.y, iRadius);
        // Unordered fails.
        return fRange <= FloatOfFixp(FixpFromInt(m_iMaxDiff));
    }

    bool IsZoneCandidate(int i, const TPoint& p) const
    {
        // A point off the map has no flags and therefore lies in no zone.
        const uint32_t uFlags = m_kMap.IsInsideVertexRect(p.x, p.y) ? m_kMap.GetFlags()[m_kMap.VertexIndex(p.x, p.y)]
                                                                      : 0u;
        const uint8_t ucTeam = Team(i);
        // Zones exist for teams 1 and 2 only. One player of another team makes every zone pass
        // fail, and the ring is tried instead.
        const bool bZone = ((uFlags & VF_ZONE_TEAM1) && ucTeam == 1) || ((uFlags & VF_ZONE_TEAM2) && ucTeam == 2);
        if (!bZone)
            return false;
        for (int j = 0; j < i; j++)
        {
            // Opponents keep the minimum distance; team-mates need only twice the outer radius, so
            // that their sites do not overlap. With the defaults, 50 vertices apart is enough for
            // team-mates (2500 against 1600) but not for opponents (2500 against 4096).
            const int64_t d2 = SquaredDistance(p, m_aStore[j]);
            if ((Team(j) != ucTeam && d2 < m_iMinDist2) || d2 < 4 * m_iOuter2)
                return false;
        }
        // Comes last because it walks a whole disc. The outer radius is used here, whereas the
        // ring asks for flat ground within the inner one.
        return IsFlat(p, m_iOuter);
    }

    // Ring steps 1 to 5 at the angle; later players get the jitter.
    TPoint RingCandidate(int i, int iAngle)
    {
        int a = iAngle;
        // The first player takes no jitter and no draw for it.
        if (i > 0)
            a += DrawRange(m_kMap, -m_iJitter, m_iJitter, 191);
        const TFixp c = FixpCos(DegToRadExact(FixpFromInt(a)));
        const TFixp s = FixpSin(DegToRadExact(FixpFromInt(a)));
        const TFixp xAbsC = c < 0 ? -c : c;
        const TFixp xAbsS = s < 0 ? -s : s;
        // At least about 0.7 at any angle, so it can be divided by. Edge reach over this value is
        // the distance to the side of a square: a reach of 108 gives 108 at 0 degrees and about
        // 152 at 45.
        const TFixp xLarger = xAbsS < xAbsC ? xAbsC : xAbsS;
        // The range is clamped when the map is too small for the distance:
        // the location then stays at the edge reach, inside the map.
        int iMax = FixpToInt(m_xEdge / xLarger);
        iMax = iMax < 0 ? 0 : iMax;
        // Keeps the lower bound from passing the upper one when the map is too small for half the
        // minimum distance.
        const int iMin = m_iHalfDist < iMax ? m_iHalfDist : iMax;
        const int r = DrawRange(m_kMap, iMin, iMax, 196);
        TPoint p;
        p.x = m_cx + FixpToInt(FixpFromInt(r) * c);
        p.y = m_cy + FixpToInt(FixpFromInt(r) * s);
        return p;
    }

    // The minimum distance holds between all players here, team-mates included. The tests run from
    // cheap to costly: distances, then water, then flatness.
    bool IsRingCandidate(int i, const TPoint& p) const
    {
        for (int j = 0; j < i; j++)
        {
            const int64_t d2 = SquaredDistance(p, m_aStore[j]);
            if (d2 < m_iMinDist2)
            {
                DebugPrintf("MakeStartingLocations: attempt to place starting location too close to an existing one "
                            "(%d)\n",
                            ISqrt(static_cast<int>(d2)));
                return false;
            }
        }
        const uint16_t* pusWater = m_kMap.GetWaterLayer();
        if (pusWater)
        {
            for (int vx = p.x - m_iOuter; vx <= p.x + m_iOuter; vx++)
            {
                for (int vy = p.y - m_iOuter; vy <= p.y + m_iOuter; vy++)
                {
                    if (!m_kMap.IsInsideVertexRect(vx, vy))
                        continue;
                    const int64_t dx = vx - p.x;
                    const int64_t dy = vy - p.y;
                    // One vertex with water strictly inside the outer radius refuses the location.
                    // Vertices off the map were skipped and do not count against it.
                    if (dx * dx + dy * dy < m_iOuter2 && pusWater[m_kMap.VertexIndex(vx, vy)] != 0)
                        return false;
                }
            }
        }
        return IsFlat(p, m_iRadius);
    }

    BaseMap& m_kMap;
    int m_nPlayers = 0;
    // This and the next three are the defaults for absent parameters: two radii and a distance in
    // vertices, then a height difference. Setup recomputes the squares below from the final
    // values.
    int m_iRadius = 16;
    int m_iOuter = 20;
    int m_iMinDist = 64;
    int m_iMaxDiff = 500;
    int64_t m_iOuter2 = 400;
    int64_t m_iMinDist2 = 4096;
    int m_iCellsX = 0;
    int m_iCellsY = 0;
    int m_cx = 0;
    int m_cy = 0;
    int m_iStartAngle = 0;
    int m_iStep = 0;
    int m_iJitter = 0;
    int m_iHalfDist = 0;
    TFixp m_xEdge = FixpFromInt(0);
    // One entry per faction slot: CountPlayers reaches twelve.
    TPoint m_aStore[BaseMap::FACTION_SLOTS];
};
}  // namespace

// Tries the strictest placement first and loosens step by step. Once Setup succeeds, Finish runs
// whichever method placed the players, since the fallback cannot fail.
void MakeStartingLocations(BaseMap& kMap)
{
    CStartPlacer kPlacer(kMap);
    if (!kPlacer.Setup())
        return;
    // Without start zones the zone passes are skipped entirely and take no random numbers.
    bool bPlaced = kMap.HasStartZones() && kPlacer.PlaceInZones();
    if (!bPlaced)
        bPlaced = kPlacer.PlaceOnRing();
    if (!bPlaced)
    {
        DebugPrintf("RNDMAP: Could not place starting locations!!!\r\n");
        kPlacer.PlaceFallback();
    }
    kPlacer.Finish();
}

bool IsRectFree(BaseMap& kMap, const int* piRect, uint32_t uMask)
{
    const uint32_t* puFlags = kMap.GetFlags();
    if (!puFlags)
        return true;
    // A single vertex with any bit of the mask makes the rectangle not free. A map without flags
    // counted as free above.
    return ForEachVertexInRect(kMap, piRect, [&](int i) { return !(puFlags[i] & uMask); });
}

// Sets the flag that a later IsRectFree finds when its mask includes VF_OCCUPIED. The other flags
// of each vertex are kept.
void MarkRectOccupied(BaseMap& kMap, const int* piRect)
{
    uint32_t* puFlags = kMap.GetFlags();
    if (!puFlags)
        return;
    ForEachVertexInRect(kMap, piRect, [&](int i) {
        puFlags[i] |= VF_OCCUPIED;
        return true;
    });
}
}  // namespace RandomMap
