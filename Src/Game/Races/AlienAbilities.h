#pragma once
// The alien ability classes: a reflecting shield that switches itself off
// "deactivate_delay" seconds after it came on; the plasma seed, which makes
// an effect at its owner every interval for its time, then a final one,
// and leaves (taking a dummy owner with it); the frenzy, which turns every
// "threshold" of damage taken into one more frenzy effect and a bigger
// model until no damage came for "reset_time"; and the shifting ray, which
// moves the units gathered around the faction's commander to a point.
#include <cstdint>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Races/Aliens.h"
#include "Src/Game/Weapons/DamageMonitor.h"
#include "Src/Game/Weapons/Shield.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

class CReflectController : public CShieldController
{
    QCLASS_DECLARE(CReflectController)

public:
    void SetActive(bool bOn) override;
    int UpdatePhase2(float fTime) override;

    TFixp GetDeactivateTime() const { return m_xDeactivateTime; }

private:
    TFixp m_xDeactivateTime = FixpFromInt(-1);
};

class CPlasmaSeedController : public CWorldObject::CController
{
    QCLASS_DECLARE(CPlasmaSeedController)

public:
    CPlasmaSeedController();
    ~CPlasmaSeedController() override;

    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    int UpdatePhase2(float fTime) override;
    void Save(CQVarObject& target, bool bFull) override;

    virtual void ShowVisual(bool bOn);

    void SetDummy(bool bOn) { m_bDummy = bOn; }
    bool IsDummy() const { return m_bDummy; }
    TFixp GetNextEffectTime() const { return m_xNextEffectTime; }
    TFixp GetEndTime() const { return m_xEndTime; }

private:
    TFixp m_xNextEffectTime;
    TFixp m_xEffectInterval;
    TFixp m_xEndTime{};
    CQSID m_sidEffect;
    CQSID m_sidFinalEffect;
    CQString m_strVisualPoint;
    CQString m_strVisual;
    int m_iVisualNoOrientation = 0;
    // The caster's data-expression context.
    TVarContextSave m_kContext;
    bool m_bDummy = false;
};

class CFrenzyController : public CDamageMonitor
{
    QCLASS_DECLARE(CFrenzyController)

public:
    CFrenzyController();
    ~CFrenzyController() override;

    // Refused for a "threshold" of 0 or less: no damage could use it up.
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    void OnDamageTaken(Actor* pAttacker, TFixp xAmount, TDamageInfo& kDamage) override;
    int UpdatePhase2(float fTime) override;

    // The amount turns into applications, one a threshold.
    void OnDamage(Actor* pActor, TFixp xAmount);
    int UpdateLogic(TFixp xNow);

    TFixp GetAccumulated() const { return m_xAccumulated; }
    int GetApplicationCount() const;
    const CEffectApplications& GetApplications() const { return m_kApplications; }

private:
    void ApplyTextureVar(const char* pszVar);

    TFixp m_xThreshold;
    TFixp m_xResetTime;
    int m_iMaxApplications = 0;
    CQSID m_sidEffect;
    CQVarObjectPtr m_spEffectTemplate;
    TFixp m_xLastDamageTime;
    TFixp m_xAccumulated{};
    CEffectApplications m_kApplications;
    TFixp m_xScaleStep{};
    TFixp m_xBaseScale;
};

class CShiftingRayAction : public CAction
{
    QCLASS_DECLARE(CShiftingRayAction)

public:
    bool PreExec(CQVarList* pParams) override;
    bool Execute(CQVarList* pParams) override;
    bool IsEnabled() override;
    bool IsVisible(bool bAll) override;
    bool IsInRange(const Vec3& kPoint) override;

    // The point is within the action's ranges of the commander's surface
    // (0 = no limit).
    bool IsPointInRangeOf(Actor& kCommander, const Vec3& kPoint);
};

CPlasmaSeedController* CastToPlasmaSeedController(CQObject* pObject);
