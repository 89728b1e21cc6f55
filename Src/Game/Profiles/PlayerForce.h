#pragma once
// CPlayerForce: the part of a player profile that belongs to one race. It
// carries the commander's experience, from which the commander's level
// follows; only the humans' force keeps it in the profile.
#include <cstdint>

#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"

class CBaseFaction;

class CPlayerForce : public CQVarList
{
    QCLASS_DECLARE(CPlayerForce)

public:
    enum : int { MAX_LEVEL = 8 };

    CPlayerForce() = default;
    ~CPlayerForce() override = default;

    // Race 1 reads "commander_xp" (kept when absent); others read nothing.
    bool LoadVars(CQVarObject& kSource) override;
    // Race 1 writes "commander_xp" as an int; others write nothing.
    bool SaveVars(CQVarObject& kTarget) override;

    int GetRace() const { return m_iRace; }
    void SetRace(int iRace) { m_iRace = iRace; }
    void SetName(const char* pszName) { m_strName = pszName ? pszName : ""; }
    void SetSecondName(const char* pszName) { m_strSecondName = pszName ? pszName : ""; }
    const CQString& GetName() const { return m_strName; }
    const CQString& GetSecondName() const { return m_strSecondName; }
    uint8_t GetFactionIndex() const { return m_ucFaction; }
    void SetFactionIndex(uint8_t ucIndex) { m_ucFaction = ucIndex; }
    int GetCommanderXP() const { return m_iCommanderXP; }

    // The current map's faction at the force's index; null without a map or
    // outside the map's list.
    CBaseFaction* GetFaction() const;
    // "adv_base" B and "adv_per_level" P of "commander_experience": 0 when
    // either is missing, when x < B or when P is not positive; otherwise
    // (x - B) / P, at most 8.
    static int LevelFromXP(int iXP);
    int GetCommanderLevel() const { return LevelFromXP(m_iCommanderXP); }
    // Adds the delta and posts "COMMANDER_XP_CHANGED".
    void PostXPChanged(int iDelta);

private:
    uint8_t m_ucFaction = 1;
    int32_t m_iCommanderXP = 0;
    CQString m_strName;
    CQString m_strSecondName;
    int32_t m_iRace = 1;
};
