/*
 * Lays out work spots around the fields of a farm, lends them out by index and counts transport
 * routes up to a limit. The settings are read from "farm_consts" in the global data, with the
 * defaults in the code when that data is absent. AddParts rebuilds the spots once the base class
 * has taken the parts. A worker asks FindFreeSpot, claims the index with OccupySpot and returns it
 * with FreeSpot; finding a spot does not reserve it.
 */
#include "Src/Game/Buildings/Farm.h"

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"

namespace
{
CQSID FarmKey(const char* pszName)
{
    return CQSID(pszName, true);
}

int FarmInt(const char* pszKey, int iDefault)
{
    int i = iDefault;
    if (g_Data)
        g_Data->GetInt(FarmKey(pszKey), FarmKey("farm_consts"), i);
    return i;
}

TFixp FarmFixp(const char* pszKey, TFixp xDefault)
{
    TFixp x = xDefault;
    if (g_Data)
        g_Data->GetFixp(FarmKey(pszKey), FarmKey("farm_consts"), x);
    return x;
}
}  // namespace

Farm::Farm()
{
    m_kRoutes.m_iMaximum = FarmInt("food_routes_for_kai_transport", 1);
    m_kRoutes.m_iFoodPerTransport = FarmInt("food_per_kai_transport", 0);
}

void Farm::AddParts(const std::vector<uint32_t>& vecHandles, const std::vector<TPart>& vecParts)
{
    CompositeBuilding::AddParts(vecHandles, vecParts);
    BuildSpots();
    StartFade(FixpDetail::ToFloat(FarmFixp("decals_fadein", FixpFromInt(1))), 0.0f, 1.0f);
}

void Farm::BuildSpots()
{
    // A rebuild also forgets which spots were occupied, so indices handed out before it refer to
    // the new layout.
    m_vecSpots.clear();
    int n = FarmInt("spots_per_field", 2);
    if (n < 0)
        n = 0;
    const TFixp r = FarmFixp("spots_radius", FixpFromInt(100));
    m_vecSpots.reserve(GetParts().size() * static_cast<size_t>(n));
    for (const TPart& kField : GetParts())
        for (int k = 0; k < n; ++k) {
            // With n = 2 the angles are 0 and 180 degrees, so the spots lie at +r and -r in y.
            // With n = 0 the loop never gets here to divide.
            const TFixp a = FixpFromInt(360 * k) / FixpFromInt(n) * g_fixpPi / FixpFromInt(180);
            TSpot kSpot;
            kSpot.x = kField.m_x + FixpSin(a) * r;
            kSpot.y = kField.m_y + FixpCos(a) * r;
            kSpot.z = m_pMap ? m_pMap->GetGroundHeightExact(kSpot.x, kSpot.y) : TFixp{};
            m_vecSpots.push_back(kSpot);
        }
}

bool Farm::OccupySpot(int iIndex)
{
    if (iIndex < 0 || iIndex >= GetSpotCount() || m_vecSpots[static_cast<size_t>(iIndex)].m_bOccupied)
        return false;
    m_vecSpots[static_cast<size_t>(iIndex)].m_bOccupied = true;
    return true;
}

void Farm::FreeSpot(int iIndex)
{
    if (iIndex >= 0 && iIndex < GetSpotCount())
        m_vecSpots[static_cast<size_t>(iIndex)].m_bOccupied = false;
}

Vec3 Farm::GetSpot(int iIndex)
{
    if (m_vecSpots.empty())
        return Vec3{};
    const TSpot& k = m_vecSpots[iIndex >= 0 && iIndex < GetSpotCount() ? static_cast<size_t>(iIndex) : 0];
    return Vec3{k.x, k.y, k.z};
}

int Farm::FindFreeSpot(CMapObject* pFrom, Vec3& rkOut)
{
    const Vec3 kFrom = pFrom ? pFrom->GetPosition() : GetPosition();
    int iBest = -1;
    TFixp xBest{};
    for (int i = 0; i < GetSpotCount(); ++i) {
        const TSpot& k = m_vecSpots[static_cast<size_t>(i)];
        if (k.m_bOccupied)
            continue;
        const TFixp dx = k.x - kFrom.x;
        const TFixp dy = k.y - kFrom.y;
        const TFixp dz = k.z - kFrom.z;
        const TFixp d = FixpSqrt(dx * dx + dy * dy + dz * dz);
        // The strict comparison keeps the lowest index when two free spots are equally far.
        if (iBest < 0 || d < xBest) {
            iBest = i;
            xBest = d;
        }
    }
    if (iBest >= 0)
        rkOut = GetSpot(iBest);
    return iBest;
}

void Farm::AddRoute()
{
    if (m_kRoutes.m_iCurrent < m_kRoutes.m_iMaximum)
        ++m_kRoutes.m_iCurrent;
}

QCLASS_REGISTER(Farm, CompositeBuilding)
