#pragma once
// Farm: a composite building whose decals are its fields. It lays out work
// spots on a circle around each field ("farm_consts"), hands them out one at
// a time and counts the food transport routes it serves up to a limit.
#include <cstdint>
#include <vector>

#include "Src/Game/Buildings/Building.h"

class Farm : public CompositeBuilding
{
    QCLASS_DECLARE(Farm)

public:
    struct TSpot
    {
        TFixp x{};
        TFixp y{};
        TFixp z{};
        bool m_bOccupied = false;
    };
    struct TRoutes
    {
        int m_iCurrent = 0;
        int m_iMaximum = 1;
        int m_iFoodPerTransport = 0;
        int m_iSpare = 0;
    };

    Farm();

    // The composite building's, then the spots, then the fields fade in.
    void AddParts(const std::vector<uint32_t>& vecHandles, const std::vector<TPart>& vecParts) override;

    // "spots_per_field" spots (2) on a circle of "spots_radius" (100)
    // around each field; angle 0 points to +y.
    virtual void BuildSpots();
    // False outside [0, count) or when taken.
    virtual bool OccupySpot(int iIndex);
    virtual void FreeSpot(int iIndex);
    // Spot 0 for an index out of range (the zero point without spots).
    virtual Vec3 GetSpot(int iIndex);
    // The nearest free spot to the object (the farm without one); -1 and
    // the point unchanged when none is free.
    virtual int FindFreeSpot(CMapObject* pFrom, Vec3& rkOut);
    // One more route, at most the maximum.
    virtual void AddRoute();

    int GetSpotCount() const { return static_cast<int>(m_vecSpots.size()); }
    const TRoutes& GetRoutes() const { return m_kRoutes; }

private:
    std::vector<TSpot> m_vecSpots;
    TRoutes m_kRoutes;
};
