#pragma once
// A boid: an actor that steers by the flocking rules (separation, alignment,
// cohesion) and a height band. It does not move itself: the kind-8
// behaviour of its movement controller asks it for the steering vector each
// step. All quantities are TFixp; the neighbours follow the flock's list.
#include <cstdint>
#include <vector>

#include "Src/Common/Movement/MoveActorState.h"
#include "Src/Game/Actors/Actor.h"

class CBoidsFlock;

class CBoid : public Actor, public IMoveLinkSource
{
    QCLASS_DECLARE(CBoid)

public:
    enum : uint32_t
    {
        RULE_SEPARATION = 0x1,
        RULE_ALIGNMENT = 0x2,
        RULE_COHESION = 0x4,
        RULE_ALTITUDE = 0x8,
        RULES_BOID = 0xf,
    };
    // Separation, cohesion and alignment radius, base force, maximum force,
    // altitude, in this order.
    struct TParams6
    {
        TFixp m_xSeparationRadius = FixpFromInt(200);
        TFixp m_xCohesionRadius = FixpFromInt(500);
        TFixp m_xAlignmentRadius = FixpFromInt(500);
        TFixp m_xBaseForce = FixpFromInt(50);
        TFixp m_xMaxForce = FixpFromInt(200);
        TFixp m_xAltitude = FixpFromInt(500);
    };
    struct TNeighbour
    {
        CBoid* m_pBoid;
        TFixp m_xDistance;
    };

    CBoid();
    ~CBoid() override;

    void Done() override;
    bool Start() override;
    void DumpChecksum(CQVarObject& kOut, bool bVerbose) override;
    // The members of a flock do not flap in step: every running sequence
    // takes a drawn phase.
    void SpreadSequencePhases();

    virtual void SetFlock(CBoidsFlock* pFlock);
    virtual void SetParams(const TParams6& kParams) { m_kParams = kParams; }
    virtual TParams6& GetParams() { return m_kParams; }
    using Actor::GetParams;
    virtual void SetRuleFlags(uint32_t uFlags) { m_uRuleFlags = uFlags; }
    virtual Vec3 Steer();
    // The largest float for null or this boid.
    virtual TFixp DistanceTo(CBoid* pOther);
    virtual void UpdateNeighbours();
    virtual Vec3 Separation();
    virtual Vec3 Alignment();
    virtual Vec3 Cohesion();
    virtual Vec3 Altitude();

    // The kind-8 behaviour adds the steering vector to the controller's force.
    void GetLinkedForce(CWorldObject& kMover, Vec3& out) override;
    void GetFlockingVelocity(CWorldObject& kMover, Vec3& out) override;

    CBoidsFlock* GetBoidsFlock() const { return m_pFlock; }
    uint32_t GetRuleFlags() const { return m_uRuleFlags; }
    const std::vector<TNeighbour>& GetNeighbours() const { return m_vecNeighbours; }
    CBoid* GetNearest() const { return m_pNearest; }
    TFixp GetNearestDistance() const { return m_xNearestDistance; }

    // The altitude rule with the given maximum force.
    Vec3 AltitudeWith(TFixp xMaxForce);
    // The velocity the rules average (the movement controller's).
    Vec3 BoidVelocity();

protected:
    CBoidsFlock* m_pFlock = nullptr;          // not owned
    std::vector<TNeighbour> m_vecNeighbours;  // rebuilt every step
    CBoid* m_pNearest = nullptr;
    TFixp m_xNearestDistance;
    TParams6 m_kParams;
    uint32_t m_uRuleFlags = RULES_BOID;
};

// The map's simulation draw lo + (n mod 1000001) / 1000000 x (hi - lo),
// logged with the caller's source file and line.
TFixp BoidRandomRange(BaseMap* pMap, TFixp xLow, TFixp xHigh, const char* pszFile, int iLine);
