#pragma once
// The aura kinds units carry: more experience for allies in range
// (CXPBoostAuraController), healing at an interval (CRestoreAura), stat
// changes while in range (CStatChangeAura) and gameplay effects while in
// range (CEffectAura), optionally without stacking between auras of one id.
// The aura base finds the objects and calls the enter and leave hooks.
#include <cstdint>
#include <list>
#include <vector>

#include "Src/Common/Controllers/AuraController.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"

class CEffect;
class CEffectApplications;
class CMapObject;

// The non-stackable effect auras' lists by aura id; emptied when a map ends.
CEffectApplications& SharedAuraApplications(const CQSID& sidAura);
void ClearSharedAuraApplications();

class CXPBoostAuraController : public CAuraController
{
    QCLASS_DECLARE(CXPBoostAuraController)

public:
    void OnTargetEnter(CMapObject& kObject, const CQSID& sidName) override;
    void OnTargetLeave(CMapObject& kObject, const CQSID& sidName) override;
};

class CRestoreAura : public CAuraController
{
    QCLASS_DECLARE(CRestoreAura)

public:
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    void UpdateTargets(TFixp xTime, bool bForce) override;

    TFixp m_fLastRestore{};
    TFixp m_fAmount{};
};

class CStatChangeAura : public CAuraController
{
    QCLASS_DECLARE(CStatChangeAura)

public:
    struct TStatChange
    {
        CQSID m_sidStat;
        TFixp m_fPercent{};
        TFixp m_fAbsolute{};
    };

    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    bool CanAffect(CMapObject& kObject, const CQSID& sidName) override;
    void OnTargetEnter(CMapObject& kObject, const CQSID& sidName) override;
    void OnTargetLeave(CMapObject& kObject, const CQSID& sidName) override;

    // A stat text: "15" is absolute, "15 %" a percent; false for a text that
    // does not start with a number.
    static bool ParseStatText(const char* pszText, TStatChange& kOut);

    std::vector<TStatChange> m_vecStats;
};

// The effect aura's debug log lines (off by default).
bool& EffectAuraDebugLog();

class CEffectAura : public CAuraController
{
    QCLASS_DECLARE(CEffectAura)

public:
    ~CEffectAura() override;
    bool CanAffect(CMapObject& kObject, const CQSID& sidName) override;
    void OnTargetEnter(CMapObject& kObject, const CQSID& sidName) override;
    void OnTargetLeave(CMapObject& kObject, const CQSID& sidName) override;
    void SetOwner(CWorldObject* pOwner) override;

private:
    CEffectApplications& ListFor(const CQSID& sidAura);
    CEffectApplications* m_pOwnList = nullptr;   // owned, made on first use
};
