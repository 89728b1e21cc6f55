#pragma once
// TDamageInfo: one hit, from a weapon, a projectile, an effect or a script,
// as its victim's TakeDamage applies it. It is reference-counted: whoever
// hands it on adds a reference, and the last release frees it. Its final
// amount is computed on first request from the parameter sets that
// shields and modifiers attached ("percent_absorbtion", "flat_absorbtion",
// "shield_hull_absorb", "full_absorb_chance", "reflect_percent", summed by
// name over every set); a reflection is applied to the attacker while the
// victim's amount is computed, as a copy that cannot reflect again.
#include <cstdint>

#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/TFixp.h"

class Actor;
class BaseMap;

class TDamageInfo
{
public:
    TDamageInfo(Actor* pAttacker, TFixp xAmount, const CQSID& sidKind, CQVarObject* pParams);
    // The copy's parameter tree is its own.
    TDamageInfo(const TDamageInfo& other);
    TDamageInfo& operator=(const TDamageInfo&) = delete;

    virtual int AddRef();
    // Frees the record at its last reference. A release of a record whose
    // count is already 0 is logged and changes nothing.
    virtual int Release();
    virtual int GetRefCount() const { return m_iRefCount; }

    // The attacker when its handle still names an Actor, else null.
    Actor* GetAttacker() const;
    TFixp GetFinalDamage();
    // True when the record became critical.
    bool RollCritical();
    bool HasSource(const CQSID& sidId);
    // The parameters are merged into the next numbered set and released.
    bool AddSource(const CQSID& sidId, CQVarObject* pParams);

    CQVarObject* GetParams() const { return m_spParams.Get(); }

    int m_iRefCount = 0;
    TFixp m_fFinalDamage;
    TFixp m_fAmount;
    CQSID m_kKind;
    CQVarObjectPtr m_spParams;
    int m_iNextParamSet = 1;
    uint32_t m_hAttacker = 0;
    bool m_bCritical = false;
    bool m_bReflected = false;
    bool m_bShowCritText = false;
    bool m_bWeaponShot = false;
    TFixp m_fOvertrainingFactor;

    // A draw of the current map's generator as random(a, b): a + (n mod
    // 1000001) / 1000000 x (b - a), so both ends can come out.
    static TFixp RandomRange(BaseMap* pMap, TFixp a, TFixp b, const char* pszTag, int iLine);

protected:
    virtual ~TDamageInfo() = default;

private:
    BaseMap* GetMap() const;
};
