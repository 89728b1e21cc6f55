#pragma once
// The mutant faction's unit classes: the worker (always a civilian), the
// stone ghost (its hits drain the victim's power and share it among its
// allies) and the guardian, whose guardian shield turns absorbed hits into
// energy charges shown as attachments, which can switch to a timed plasma
// shield and which calls up pairs of illusions of itself.
#include <cstdint>
#include <vector>

#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Weapons/Shield.h"
#include "library/foundation/CQString.h"

class Guardian;

// What the guardian shows and asks of the game around it: the charge
// attachments, the selection display, its illusions' programs and the local
// player's faction. The default one works on the object's attachments
// controller and program controller.
class IGuardianHooks
{
public:
    virtual ~IGuardianHooks() = default;
    virtual void AttachCharge(Guardian& kGuardian, const char* pszNode, const char* pszAttachment);
    virtual void RemoveCharge(Guardian& kGuardian, const char* pszNode);
    virtual void OnSelectionChanged(Guardian&) {}
    // Starts the unit program on the guardian.
    virtual void RunProgram(Guardian& kGuardian, const char* pszProgram, CQVarObject* pArgs);
    // The faction the local player commands.
    virtual int GetLocalFaction();

    static IGuardianHooks& Get();
    // Null: the default.
    static void SetCurrent(IGuardianHooks* pHooks);
};

class Worker : public Unit
{
    QCLASS_DECLARE(Worker)

public:
    int GetCategory() override { return 1; }
};

class StoneGhost : public Unit
{
    QCLASS_DECLARE(StoneGhost)

public:
    void OnDamageDealt(Actor* pVictim, TDamageInfo& kDamage) override;
};

class Guardian : public Unit
{
    QCLASS_DECLARE(Guardian)

public:
    Guardian();

    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using Unit::UpdatePhase2;
    bool Start() override;
    void UpdateTargets() override;

    virtual int GetCharges();
    virtual void SetCharges(int n);
    virtual void SwitchShield(bool bPlasma, bool bTimed);
    virtual void CreateIllusions();
    virtual void DespawnIllusions();
    virtual void DespawnIllusion();

    int GetMaxCharges() const { return m_iMaxCharges; }
    uint32_t GetMaster() const { return m_hMaster; }
    const std::vector<uint32_t>& GetIllusions() const { return m_vecIllusions; }
    TFixp GetShieldStandEnd() const { return m_fShieldStandEnd; }

private:
    // The node of charge n: the prefix followed by n as two digits.
    CQString ChargeNode(int n) const;
    void ReadChargeSettings();

    int m_iCharges = 0;
    int m_iMaxCharges = 0;
    CQString m_strChargeAttach;
    CQString m_strChargeNode;
    TFixp m_fShieldStandEnd;
    std::vector<uint32_t> m_vecIllusions;
    uint32_t m_hMaster = 0;
    TFixp m_fNoEnemyDeadline;
    TFixp m_fLifetimeEnd;
};

// The guardian's own shield: every hit it absorbs gives its guardian one
// charge; it shows no sphere effects.
class CGuardianShieldController : public CShieldController
{
    QCLASS_DECLARE(CGuardianShieldController)

public:
    bool PlayOnHit(const Vec3& kPoint) override;
    bool PlayAppear() override;
    bool PlayIdle() override;
    bool PlayDisappear() override;
    bool CanAbsorb(TDamageInfo* pDamage) override;
};
