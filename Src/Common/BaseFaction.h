#pragma once
// CBaseFaction: the faction base that the map's slots hold. So far what the
// map needs: initialisation with index and name (the team becomes the index),
// the team, race and flag bytes, the unit list and the "start_pos" value.
#include <cstdint>
#include <list>
#include <map>

#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/FixpVector.h"

class CBaseFaction : public CQVarList
{
    QCLASS_DECLARE(CBaseFaction)

public:
    enum : uint8_t
    {
        FACTION_EXITED = 4,
        FACTION_DROPPED = 8,
    };
    // Races 1 to 3; 0 is none.
    enum : uint8_t { RACE_NONE = 0 };

    using TUnitList = std::list<CQObject*, CQSTLAllocator<CQObject*>>;

    CBaseFaction() = default;
    ~CBaseFaction() override = default;

    // Index 1 to 12; the team number becomes the index.
    virtual void Init(uint8_t ucIndex, const char* pszName);
    virtual void SetTeam(uint8_t ucTeam) { m_ucTeam = ucTeam; }

    // The "start_pos" value; the zero point when absent.
    Vec3 GetStartPos();
    void SetStartPos(const Vec3& kPos);

    uint8_t GetIndex() const { return m_ucIndex; }
    const CQString& GetName() const { return m_strName; }
    uint8_t GetTeam() const { return m_ucTeam; }
    uint8_t GetRace() const { return m_ucRace; }
    void SetRace(uint8_t ucRace) { m_ucRace = ucRace; }
    uint8_t GetFlags() const { return m_ucFlags; }
    void SetFlags(uint8_t ucFlags) { m_ucFlags = ucFlags; }
    bool IsInitialised() const { return m_ucIndex != 0; }
    // Not owned.
    TUnitList& GetUnits() { return m_lstUnits; }
    // Faction-wide action index -> the game time of its last use.
    using TActionCooldowns = std::map<int32_t, TFixp>;
    TActionCooldowns& GetActionCooldowns() { return m_mapActionCooldowns; }

private:
    uint8_t m_ucIndex = 0;
    uint8_t m_ucTeam = 0;
    uint8_t m_ucRace = RACE_NONE;
    uint8_t m_ucFlags = 0;
    CQString m_strName;
    TUnitList m_lstUnits;
    TActionCooldowns m_mapActionCooldowns;
};

// Both factions share a non-zero team.
bool IsAllyFaction(const CBaseFaction* pA, const CBaseFaction* pB);
// Both factions have a non-zero team, and the teams differ.
bool IsEnemyFaction(const CBaseFaction* pA, const CBaseFaction* pB);
