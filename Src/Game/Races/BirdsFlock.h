#pragma once
// A flock of birds that circle a point, from time to time land near it and
// rise again: flying -> landing -> landed -> flying. The map spawns, steps
// and deletes it; its birds are map objects of their own.
#include <cstdint>

#include "Src/Game/Actors/SpecialStateHosts.h"
#include "Src/Game/GameMap/TickParts.h"
#include "Src/Game/Races/BoidsFlock.h"
#include "library/foundation/CQSID.h"

class BaseMap;

class CBirdsFlock : public CBoidsFlock, public IFlock, public IBirdsFlock
{
    QCLASS_DECLARE(CBirdsFlock)

public:
    enum : uint32_t
    {
        FLOCK_FLY = 1,
        FLOCK_LAND = 2,
        FLOCK_WALK = 4,
    };
    enum : int
    {
        FLOCK_FLYING = 0,
        FLOCK_LANDING = 1,
        FLOCK_LANDED = 2,
    };

    CBirdsFlock() = default;
    explicit CBirdsFlock(BaseMap* pMap) : m_pMap(pMap) {}
    ~CBirdsFlock() override = default;

    void DumpChecksum(CQVarObject& kOut) override;
    // False when two or more birds lack a three-part "offset" or the
    // definition is missing.
    virtual bool Init(const CQSID& sidDefinition, const Vec3& kPosition);
    virtual void Update();

    // IFlock, for the map's spawning: the definition is the index into the
    // game database's flock definitions.
    int GetMemberCount() override { return static_cast<int>(m_lstBoids.size()); }
    void Update(TFixp xTime) override;
    bool Init(int iDefinition, const Vec3& kPosition) override;
    void WriteChecksum(CQVarObject& kTarget, bool bDetailed) override;

    // IBirdsFlock.
    Vec3 GetTarget() override { return m_kFlockPoint; }
    void SetTarget(const Vec3& kTarget) override { m_kFlockPoint = kTarget; }
    TFixp GetLeaveTime() override { return m_xEndOfFlight; }

    void SetMap(BaseMap* pMap) { m_pMap = pMap; }
    BaseMap* GetMap() const { return m_pMap; }
    const Vec3& GetFlockPoint() const { return m_kFlockPoint; }
    const Vec3& GetLandingPoint() const { return m_kLandingPoint; }
    uint32_t GetFlags() const { return m_uFlags; }
    int GetState() const { return m_iState; }
    TFixp GetNextPhaseTime() const { return m_xNextPhaseTime; }
    TFixp GetEndOfFlight() const { return m_xEndOfFlight; }
    TFixp Now() const;

protected:
    BaseMap* m_pMap = nullptr;
    Vec3 m_kFlockPoint{};
    Vec3 m_kLandingPoint{};
    uint32_t m_uFlags = 0;
    int m_iState = FLOCK_LANDED;
    TFixp m_xNextPhaseTime{};
    TFixp m_xEndOfFlight = FixpFromInt(-1);
};
