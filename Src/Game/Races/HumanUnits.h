#pragma once
// The human faction's own units: the repair drone that circles and repairs
// a damaged allied machine, the controller that launches and spawns the
// drones, the constructor with its nano restore and nano fix, the judge that
// turns kills into promotion stars, and the trooper.
#include <cstdint>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Movement/MoveActorState.h"
#include "Src/Game/Actors/SpecialStateHosts.h"
#include "Src/Game/Actors/Unit.h"

// What one launch of drones reads from the launching unit.
struct TRepairDroneParams
{
    int m_iNumber = 3;
    bool m_bRepairEachOther = false;
    int m_iMaxDronesPerTarget = 3;   // 0: no limit
    TFixp m_xTimeToLive = FixpFromInt(60);
    TFixp m_xRepairPerTick = FixpFromInt(20);
    TFixp m_xTickTime = FixpFromInt(2);
    TFixp m_xHealRadius = FixpFromInt(300);
    CQSID m_sidBeam;
    CQSID m_sidBeamSource;
    TFixp m_xBeamTimeLife;
    CQSID m_sidAppearAnim;
    TFixp m_xAppearDelay{};

    TRepairDroneParams();
    void Read(CQVarObject& kVars);
};

class RepairDrone : public Unit, public IRepairDrone, public IMoveLinkSource
{
    QCLASS_DECLARE(RepairDrone)

public:
    RepairDrone() = default;
    ~RepairDrone() override = default;

    bool Start() override;
    void Done() override;

    // The sum of keep distance, circle, separate, cohere and hover.
    virtual Vec3 GetSteering();
    virtual Vec3 SteerKeepDistance();
    virtual Vec3 SteerCircle();
    virtual Vec3 SteerSeparate();
    virtual Vec3 SteerWander();
    virtual Vec3 SteerCohere();
    virtual Vec3 SteerHover();
    virtual void SetRepairTarget(Actor* pTarget);
    virtual void ClearRepairTarget();
    virtual void RepairTick(Actor* pTarget);

    // A damaged allied machine near the master, or null.
    static Actor* FindTargets(RepairDrone* pDrone);

    // IRepairDrone, for the repair-drone state.
    uint32_t GetOwnerHandle() override { return m_hMaster; }
    TFixp GetTimeToLive() override { return m_kParams.m_xTimeToLive; }
    TFixp GetTickTime() override { return m_kParams.m_xTickTime; }
    TFixp GetHealRadius() override { return m_kParams.m_xHealRadius; }
    bool IsFinished() override { return m_bRecalled; }
    uint32_t GetTargetHandle() override { return m_hTarget; }
    void ClearTarget() override { ClearRepairTarget(); }
    void SetTarget(uint32_t hTarget) override;
    void Repair(Actor& kTarget) override { RepairTick(&kTarget); }
    uint32_t FindTargets() override;

    // IMoveLinkSource: the kind-9 behaviour moves the drone at its steering.
    void GetLinkedForce(CWorldObject& kMover, Vec3& out) override;
    void GetFlockingVelocity(CWorldObject& kMover, Vec3& out) override;

    void SetMaster(uint32_t hMaster) { m_hMaster = hMaster; }
    void SetParams(const TRepairDroneParams& kParams) { m_kParams = kParams; }
    const TRepairDroneParams& GetParams() const { return m_kParams; }
    void SetPhase(TFixp xPhase) { m_xPhase = xPhase; }
    TFixp GetPhase() const { return m_xPhase; }
    void SetSpeeds(TFixp xMin, TFixp xMax)
    {
        m_xMinSpeed = xMin;
        m_xMaxSpeed = xMax;
    }
    TFixp GetMinSpeed() const { return m_xMinSpeed; }
    TFixp GetMaxSpeed() const { return m_xMaxSpeed; }
    void SetHoverBand(TFixp xMin, TFixp xMax)
    {
        m_xHoverMin = xMin;
        m_xHoverMax = xMax;
    }
    TFixp GetHoverAltitude() const { return m_xHoverAltitude; }
    void Recall() { m_bRecalled = true; }
    bool IsRecalled() const { return m_bRecalled; }
    void SetAppearAnim(const CQSID& sid) { m_sidAppearAnim = sid; }

private:
    // The target actor, and the master when it is a unit.
    Actor* TargetActor() const;
    Unit* MasterUnit() const;

    uint32_t m_hMaster = 0;
    uint32_t m_hTarget = 0;
    // A copy of the launch's block: the drone may outlive its launcher.
    TRepairDroneParams m_kParams;
    TFixp m_xMinSpeed = FixpFromInt(50);
    TFixp m_xMaxSpeed = FixpFromInt(200);
    TFixp m_xPhase{};
    TFixp m_xHoverAltitude{};
    TFixp m_xHoverMin{};
    TFixp m_xHoverMax{};
    bool m_bRecalled = false;
    CQSID m_sidAppearAnim;
};

class CRepairDronesController : public CWorldObject::CController
{
    QCLASS_DECLARE(CRepairDronesController)

public:
    CRepairDronesController();
    ~CRepairDronesController() override = default;

    int UpdatePhase2(float fTime) override;
    // Every listed drone still there is recalled; the list empties.
    virtual void Recall();
    virtual void LaunchDrones(CQVarObject* pVars);

    const TRepairDroneParams& GetParams() const { return m_kParams; }
    const std::vector<uint32_t>& GetDrones() const { return m_Drones; }
    const std::vector<Vec3>& GetLaunchPoints() const { return m_LaunchPoints; }
    TFixp GetSpawnTime() const { return m_xSpawnTime; }

private:
    std::vector<uint32_t> m_Drones;
    TRepairDroneParams m_kParams;
    std::vector<Vec3> m_LaunchPoints;
    TFixp m_xSpawnTime;
};

class Constructor : public Unit
{
    QCLASS_DECLARE(Constructor)

public:
    // One heal pulse with a beam; the health given.
    static TFixp StartNanoRestore(Unit* pConstructor, Actor* pTarget);
    static TFixp StartNanoFix(Unit* pConstructor, Actor* pTarget);
};

class Judge : public Unit
{
    QCLASS_DECLARE(Judge)

public:
    bool GainKillXP(const char* pszKind, TFixp xAmount, bool bShared) override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using Unit::UpdatePhase2;
    void ApplyLevel() override {}
    void BuildStatsText(lua_State* L) override;

    // 0 to 4 from the points and "promote_xp_cost".
    int GetStars();
    void Promote(Actor* pTarget);

    TFixp GetPoints() const { return m_xPoints; }
    void SetPoints(TFixp x) { m_xPoints = x; }
    TFixp GetReadyTime() const { return m_xReadyTime; }

private:
    TFixp m_xPoints{};
    TFixp m_xReadyTime{};
};

class Trooper : public Unit
{
    QCLASS_DECLARE(Trooper)
};

// The unit's drone controller (made and attached when missing); null
// without a map object.
CRepairDronesController* GetRepairDronesController(Actor& kUnit);
