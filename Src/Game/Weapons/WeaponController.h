#pragma once
// CWeaponController: the controller that makes a unit shoot. It binds the
// fire and aim nodes of the owner's model, reads its parameters, and on every
// phase-2 tick chooses a target from the owner's order and enemy list, turns
// the unit, times bursts and pauses and starts the shoot animation; when the
// shot's moment comes it computes damage and aim point, creates the
// projectile and starts the shot visuals. Every logic value is a TFixp and
// every random number comes from the map's generator with its call site.
//
// Fire states: 0 idle, 2 turning or not aimed, 3 firing, 4 pausing between
// bursts, 5 while an ability performs.
#include <cstdint>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Weapons/AimingController.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

class CAnimation;
class CGLNode;
class CProjectile;

class CWeaponController : public CWorldObject::CController, public IStateWeapon, public ITargetWeapon
{
    QCLASS_DECLARE(CWeaponController)

public:
    enum : int
    {
        ANIM_VARIANTS = 20,
    };

    CWeaponController();
    ~CWeaponController() override = default;

    // Setting one of the numeric fields' names also updates the field; a
    // value that does not convert changes nothing.
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase2(float fTime) override;
    void Save(CQVarObject& target, bool bFull) override;
    virtual bool RebindNodes();

    // ------------------------------------------------- new, in slot order
    virtual bool InitNodes();
    virtual bool LoadParams();
    // The chosen target, or false for none.
    virtual bool UpdateFire(CTarget& kOut);
    virtual bool CalcAim(const CTarget& kTarget);
    virtual void FaceTarget(const CTarget& kTarget);
    virtual bool SetFireState(int iState);
    virtual void StartShoot(TFixp xNow, const CTarget& kTarget);
    virtual void Shoot(const CTarget& kTarget);
    virtual void StopShoot(bool bKeepIdle);
    virtual void NextBurst();
    virtual void ApplyHaste();
    virtual void RollBursts();
    virtual bool CanCrit();

    // The map's generator with its call site; tests script it.
    virtual uint32_t Draw(const char* pszTag, int iLine);

    // IStateWeapon
    bool IsActive() override { return CController::IsActive(); }
    int UpdatePhase2(TFixp xTime) override;

    // ITargetWeapon
    CQSID GetControllerId() override { return GetId(); }
    TFixp GetMinRange() override { return m_fMinRange; }
    TFixp GetRange() override { return m_fRange; }
    int GetFaceTarget() override { return m_iFaceTarget; }
    TFixp GetLastShot() override { return m_fLastShot; }
    bool IsFiredByFightState() override { return m_pFightState != nullptr; }
    // The aim group's axes byte (3: pitch and yaw, 2: yaw alone); -1
    // without a group.
    int GetAimingMode() override;
    // Points the aim group at the candidate and returns its aiming error (0
    // when it can reach it); 0 without a group.
    TFixp AimAt(const CTarget& kTarget) override;
    TFixp GetMaxAimTime() override;

    // The damage of a shot at that distance (the proximity rule).
    TFixp DamageAtDistance(TFixp xDistance);

    CGLNode* GetFireNode() const { return m_pFireNode; }
    const CTarget& GetShotTarget() const { return m_kTarget; }
    TFixp GetPendingShot() const { return m_fPendingShot; }
    TFixp GetIdleUntil() const { return m_fIdleUntil; }
    TFixp GetTurnStart() const { return m_fTurnStart; }
    int GetShotsLeft() const { return m_nShotsLeft; }
    int GetMinBursts() const { return m_nMinBursts; }
    int GetShotsFired() const { return m_iShotsFired; }

protected:
    TFixp Now() const;
    bool OwnerMoves() const;
    // The group of the owner's aiming controller holding the aim node, else
    // the fire node; null without one.
    CAimingController::TGroup* AimGroup() const;
    // The seconds of prediction for a shot at the target: its distance over
    // the prediction speed, for a living object and a weapon with a fire node.
    TFixp PredictTime(const CTarget& kTarget) const;
    // Gives the group the best target (null: releases it) and computes its aim.
    void PointAimGroup(CTarget* pBest);
    // A ray along the aim node's (else the fire node's) forward meets the
    // target's sphere (its model's least half size), or, for a smaller or
    // model-less target, deviates at most by the aim tolerance.
    bool AimedAlongNode(const CTarget& kTarget) const;
    // The node of the path under the root, when it is a node with children.
    NiAVObject* FindWeaponNode(const char* pszKey, const char* pszDefault, bool bRequired);
    // The owner's animation of that name, or null.
    virtual CAnimation* OwnerAnim(const CQSID& sidName) const;
    TFixp ParamFixp(const char* pszName, TFixp xDefault);
    bool HasParam(const char* pszName);
    void PlayIdleFor(TFixp xLength);

    // m_eFireState, m_fLastShot, m_fFireRate, m_nMaxBursts, m_spIdleAnim,
    // m_spShootAnim and m_pFightState live in IStateWeapon.
    CGLNode* m_pFireNode = nullptr;
    CGLNode* m_pAimNode = nullptr;
    NiAVObject* m_pFireScene = nullptr;
    CQSID m_kShootAnimName;
    CQSID m_akShootAnimNames[ANIM_VARIANTS];
    CQSID m_akShootIdleNames[ANIM_VARIANTS];
    CQSID m_kMuzzleFx;
    CQVarObjectPtr m_spShakeOnHit;
    TFixp m_fRange{};
    TFixp m_fMinRange{};
    TFixp m_fAimTolerance{};
    TFixp m_fAimTolerancePitch{};
    TFixp m_fAimToleranceYaw{};
    TFixp m_fDispersion{};
    TFixp m_fFreezeTime{};
    int m_nMinBursts = 0;
    int m_nShotsLeft = 0;
    int m_nShuffleMin = 0;
    int m_nShuffleMax = 0;
    int m_nShotsBeforeShuffle = 0;
    int m_nAnimVariants = 0;
    TFixp m_fIdleUntil{};
    TFixp m_fLastUpdate{};
    TFixp m_fPendingShot{};
    TFixp m_fPredictSpeed{};
    TFixp m_fTurnStart{};
    int m_iFaceTarget = 0;
    CTarget m_kTarget;
    bool m_bBound = false;
    int m_iShotsFired = 0;
};
