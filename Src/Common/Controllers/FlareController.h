#pragma once
// CFlareController: lights the fog of war around an object for a time,
// following it as it moves. The reveal and the exploration it marks are the
// local display's; its start and expiry use the map's logic time, so every
// machine ends it in the same step (its presence keeps the owner in the
// map's updated-object list). Active, update phase 2, left out of the
// checksum record; it ends itself (4).
#include <cstdint>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Map/MapGrid.h"
#include "library/foundation/TFixp.h"

class BaseMap;
class CMapObject;

class CFlareController : public CWorldObject::CController
{
    QCLASS_DECLARE(CFlareController)

public:
    enum : uint32_t { CONTROLLER_NOT_DUMPED = 0x2 };

    CFlareController();
    CFlareController(TFixp xDuration, int iRadius, bool bTeamOnly, bool bMarkExplored);

    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase2(float fTime) override;

    // A new start time (the map's logic time) and duration; the radius stays.
    void Renew(TFixp xDuration);

    bool IsRevealing() const { return m_bReveal; }
    int GetRadius() const { return m_iRadius; }
    const TGridCell& GetCell() const { return m_kCell; }
    TFixp GetStartTime() const { return m_xStartTime; }
    TFixp GetDuration() const { return m_xDuration; }

private:
    int m_iRadius = 1;
    TFixp m_xStartTime{};
    TGridCell m_kCell{0, 0};
    CMapObject* m_pObject = nullptr;   // the owner as a map object
    BaseMap* m_pMap = nullptr;
    bool m_bTeamOnly = false;
    bool m_bMarkExplored = false;
    bool m_bReveal = true;
    TFixp m_xDuration{};
};

// Renews the object's flare, or attaches a new one with these values.
void SetFlareTarget(CWorldObject* pObject, TFixp xDuration, int iRadius, bool bTeamOnly, bool bMarkExplored);
