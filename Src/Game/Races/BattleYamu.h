#pragma once
// The battle yamu: a beast with a cannon for far targets and a melee attack
// for near ones. The melee attack strikes with the head at what stands in
// front or tramples the zone beside or behind where most enemies stand,
// plays that zone's animation and, when it has run, the head or trample
// effect.
#include <cstdint>

#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Weapons/WeaponController.h"

class BattleYamu;
class CBattleYamuMeleeController;

// The attack's presentation: the animation of the object bound to the
// model node and the effect made when it ends. The default one finds the
// node by name under the model's root and creates the effect template.
class IBattleYamuHooks
{
public:
    virtual ~IBattleYamuHooks() = default;
    // Plays the animation; its length, false when there is none to play.
    virtual bool PlayAttack(BattleYamu& kYamu, const char* pszRootNode, const char* pszAnim, TFixp& xLength);
    virtual void CreateEffect(BattleYamu& kYamu, const CQSID& sidEffect);

    static IBattleYamuHooks& Get();
    // Null: the default.
    static void SetCurrent(IBattleYamuHooks* pHooks);
};

class BattleYamu : public Unit
{
    QCLASS_DECLARE(BattleYamu)

public:
    // The melee controller while the target object is within the cannon's
    // minimum range, else the cannon.
    CWeaponController* GetWeapon() override;

    // The cannon's "min_range", 700 without one.
    TFixp GetCannonMinRange();
    // The target object lies within the cannon's minimum range.
    bool IsTargetInMeleeReach();
    // The script's attack ranges: the melee or the cannon pair.
    void GetAttackRanges(TFixp& xMin, TFixp& xMax);
};

class CBattleYamuMeleeController : public CWeaponController
{
    QCLASS_DECLARE(CBattleYamuMeleeController)

public:
    enum : int
    {
        ZONE_HEAD = 0,
        ZONES = 5,
    };

    bool LoadParams() override;
    void Shoot(const CTarget& kTarget) override;
    int UpdatePhase2(TFixp xTime) override;
    using CWeaponController::UpdatePhase2;

    TFixp GetEffectTime() const { return m_fEffectTime; }
    int32_t GetAttackZone() const { return m_iAttackZone; }

    static const char* ZoneAnimation(int iZone);
    // The zone an enemy at the angle (degrees) and side counts for.
    static int ZoneOf(TFixp xAngle, TFixp xSide, TFixp xHead, TFixp xFront);
    // The zone chosen from the counts with the draws of the controller.
    int ChooseZone(const int* piCounts, bool bHasTarget);

private:
    TFixp m_fEffectTime = FixpFromInt(-1);
    int32_t m_iAttackZone = 0;
};
