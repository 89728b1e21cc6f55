#pragma once
// What the special actor states need of the unit classes that start them:
// the birds and their flocks, the rain-of-fire object, the repair drone,
// the officer slots and the models the rain of fire shows. ISpecialStateHosts finds them on a map
// object; the default one finds a rain of fire or a repair drone that is
// the object itself and no bird, counts a unit's linked drones, gives models
// no timing and creates the strike effects through the gameplay effects.
#include <cstdint>
#include <vector>

#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

class Actor;
class CMapObject;

// The rain-of-fire object's parameters: each range is {low, high}.
struct TRainOfFireParams
{
    TFixp m_afRadius[2] = {};
    TFixp m_afStrikeDelay[2] = {};
    TFixp m_afFirstDelay[2] = {};
    int m_aiCount[2] = {};
    std::vector<CQString> m_vecLaunchModels;
    std::vector<CQSID> m_vecLaunchEffects;
    std::vector<CQString> m_vecStrikeModels;
    std::vector<CQSID> m_vecStrikeEffects;
};

class IRainOfFire
{
public:
    virtual ~IRainOfFire() = default;
    // False when the object has no parameters.
    virtual bool GetParams(TRainOfFireParams& kOut) = 0;
    // The unit that made it; 0 without one.
    virtual uint32_t GetOwnerHandle() = 0;
};

class IRepairDrone
{
public:
    virtual ~IRepairDrone() = default;
    // The unit that launched it.
    virtual uint32_t GetOwnerHandle() = 0;
    // The launcher's "repairdrones_time_to_live" (60), "repairdrones_tick_time"
    // (2) and "repairdrones_heal_radius" (300).
    virtual TFixp GetTimeToLive() = 0;
    virtual TFixp GetTickTime() = 0;
    virtual TFixp GetHealRadius() = 0;
    virtual bool IsFinished() = 0;
    virtual uint32_t GetTargetHandle() = 0;
    virtual void ClearTarget() = 0;
    virtual void SetTarget(uint32_t hTarget) = 0;
    virtual void Repair(Actor& kTarget) = 0;
    // A damaged ally to fly to; 0 for none.
    virtual uint32_t FindTargets() = 0;
};

class IBirdsFlock
{
public:
    virtual ~IBirdsFlock() = default;
    // The point the flock's birds fly to.
    virtual Vec3 GetTarget() = 0;
    virtual void SetTarget(const Vec3& kTarget) = 0;
    // -1: leave now.
    virtual TFixp GetLeaveTime() = 0;
};

class IBird
{
public:
    virtual ~IBird() = default;
    // 0 flying with the flock, 1 the second mode with its sub-modes 0 and 1.
    virtual int GetMode() = 0;
    virtual int GetSubMode() = 0;
    virtual IBirdsFlock* GetFlock() = 0;
    virtual Vec3 GetOffset() = 0;
    virtual Vec3 GetWaypoint() = 0;
    virtual void SetWaypoint(const Vec3& kPoint) = 0;
    // 0: none.
    virtual TFixp GetTimeValue() = 0;
    // The height above the exact ground is below 300, and below 10.
    virtual bool IsBelowHigh() = 0;
    virtual bool IsBelowLow() = 0;
};

class ISpecialStateHosts
{
public:
    virtual ~ISpecialStateHosts() = default;

    // The object itself when it is a bird.
    virtual IBird* FindBird(CMapObject& kObject);
    // The object itself when it is a rain of fire.
    virtual IRainOfFire* FindRainOfFire(CMapObject& kObject);
    // The object's own drone side, when it is a repair drone.
    virtual IRepairDrone* FindRepairDrone(CMapObject& kObject);
    // How many drones attend the unit: its linked objects.
    virtual int CountAttendingDrones(Actor& kActor);

    // The model's animation length, and the map animation that goes with it
    // (null when none).
    virtual TFixp GetModelTiming(const CQString& /*strModel*/, CQSID& sidMapAnim)
    {
        sidMapAnim = CQSID();
        return TFixp{};
    }
    // Shows a model once at the point (presentation only).
    virtual void PlayModel(const CQString& /*strModel*/, const Vec3& /*kAt*/) {}
    // The effect of that template, made by the creator at the point.
    virtual void CreateEffect(CMapObject& kCreator, const CQSID& sidEffect, const Vec3& kAt);

    // Officer slots of the actor's faction (0 to 9): taken or free.
    virtual bool IsOfficerSlotTaken(Actor& kActor, int iSlot);
    // The unit's cost in resources and points; false when it has none.
    virtual bool GetUnitCost(const CQString& /*strUnit*/, int& iRes, int& iPoints)
    {
        iRes = iPoints = 0;
        return false;
    }
    // The faction's stock of res (1) or points (2).
    virtual int GetStock(Actor& kActor, int iWhich);
    virtual void PayCost(Actor& kActor, int iRes, int iPoints, bool bRefund);
    virtual void NotifyNotEnoughRes(Actor&) {}
    // Creates the officer for the actor's faction at its place, puts it in
    // the slot and charges its unit cost; null when nothing was made.
    virtual Actor* BringOfficer(Actor&, int /*iSlot*/, const CQString& /*strUnit*/) { return nullptr; }

    static ISpecialStateHosts& Get();
    static void SetCurrent(ISpecialStateHosts* pHosts);
};
