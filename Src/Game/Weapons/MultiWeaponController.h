#pragma once
// CMultiWeaponController: a weapon with several muzzles ("count", 1 to 19),
// each with its own fire node and shoot animation, fired in turn
// ("alternate") or all at once ("simultaneous").
#include "Src/Game/Weapons/WeaponController.h"

class CMultiWeaponController : public CWeaponController
{
    QCLASS_DECLARE(CMultiWeaponController)

public:
    enum : int
    {
        MUZZLES = 20,
        SYNC_ALTERNATE = 0,
        SYNC_SIMULTANEOUS = 1,
    };

    bool SetVar(CQSID sidName, const CQVariant& in) override;
    void Save(CQVarObject& target, bool bFull) override;
    bool InitNodes() override;
    void StartShoot(TFixp xNow, const CTarget& kTarget) override;
    void Shoot(const CTarget& kTarget) override;
    void StopShoot(bool bKeepIdle) override;
    virtual void NextMuzzle();

    int GetMuzzleCount() const { return m_nMuzzles; }
    int GetCurMuzzle() const { return m_iCurMuzzle; }
    int GetSyncMode() const { return m_eSyncMode; }
    CGLNode* GetMuzzleNode(int i) const { return i >= 0 && i < MUZZLES ? m_apMuzzleNodes[i] : nullptr; }

protected:
    // The muzzle's node as the fire node and, without "shoot_anim", its
    // animation as the shoot animation.
    void UseMuzzle(int i);
    void StopMuzzleAnims();

    CGLNode* m_apMuzzleNodes[MUZZLES] = {};
    CQSID m_apMuzzleAnims[MUZZLES];
    int m_nMuzzles = 0;
    int m_iCurMuzzle = -1;
    int m_eSyncMode = SYNC_ALTERNATE;
    bool m_bOwnShootAnim = false;
};
