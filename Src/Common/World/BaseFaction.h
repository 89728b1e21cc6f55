#pragma once
// CBaseFaction: one side of a map: its index (slot 1 to 12), team, race,
// name, colour, start point and resource stock, held in a property list that
// loads and saves with the map. "team" (a char) and "name" (a str) are bound
// entries of the list. The game's faction derives from it.
#include <cstdint>
#include <list>
#include <map>

#include "Src/Common/Data/CRes.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/FixpVector.h"

struct lua_State;

class CBaseFaction : public CQVarList
{
    QCLASS_DECLARE(CBaseFaction)

public:
    // The faction's stock: every change reaches the owner's OnResChanged.
    class CFactRes : public CRes
    {
        QCLASS_DECLARE(CFactRes)

    public:
        explicit CFactRes(CBaseFaction* pOwner = nullptr) : m_pOwner(pOwner) {}
        CFactRes(const CFactRes&) = delete;
        CFactRes& operator=(const CFactRes&) = delete;
        void OnChanged() override;

        CBaseFaction* m_pOwner;
    };

    // Player flags (bit 0 human, bit 1 computer, then these two).
    enum : uint8_t
    {
        FACTION_HUMAN = 1,
        FACTION_COMPUTER = 2,
        FACTION_EXITED = 4,
        FACTION_DROPPED = 8,
    };
    // Races 1 to 3; 0 is none.
    enum : uint8_t { RACE_NONE = 0 };

    using TUnitList = std::list<CQObject*, CQSTLAllocator<CQObject*>>;

    CBaseFaction();
    ~CBaseFaction() override = default;

    TVarEntry* GetFirstEntry() override { return m_pEntries; }
    // "index" (a char) of the entry becomes index and team; then the list
    // (which may set "team" and "name"); then the entry's own "start_pos".
    bool LoadVars(CQVarObject& kSource) override;
    // The list, then "index" as a char.
    bool SaveVars(CQVarObject& kTarget) override;

    virtual void Update(TFixp /*xTime*/) {}
    // The front-end's byte (1 for the lobby's factions); nothing reads it.
    virtual void SetFlag(uint8_t ucFlag) { m_ucFlag = ucFlag; }
    // "index" and the stock under the child "res".
    virtual void ExportState(CQVarObject& kTarget);
    // Index 1 to 12; the team becomes the index.
    virtual void Init(uint8_t ucIndex, const char* pszName);
    // Posts the engine event "CBaseFaction::RES_CHANGED" (BaseFactionDraw.cpp).
    virtual void OnResChanged();
    // Writes "team".
    virtual void SetTeam(uint8_t ucTeam);
    // Stores the race, then "start_res" and "unit_points" of the database's
    // "pvp" child of the race ("common" for others) into res and points.
    virtual void SetRace(uint8_t ucRace);
    virtual bool IsAIEnabled(bool /*bCheckMap*/) { return true; }
    virtual bool IsDefeated() { return false; }

    void SetName(const char* pszName);
    // The "start_pos" value; the zero point when absent.
    Vec3 GetStartPos();
    void SetStartPos(const Vec3& kPos);
    // "color", else the interface's player colour of the index (the state's
    // ui.PlayerColors; null: the application's interface state).
    void GetColor(float afOut[3], lua_State* pState = nullptr);
    using CQVarObject::GetColor;
    // Stores "color" and has every object of the current map apply its
    // faction colour again.
    void SetColor(float r, float g, float b);

    uint8_t GetIndex() const { return m_ucIndex; }
    const CQString& GetName() const { return m_kName.m_Value.m_Text; }
    uint8_t GetTeam() const { return static_cast<uint8_t>(m_kTeam.m_Value.m_cValue); }
    uint8_t GetRace() const { return m_ucRace; }
    uint8_t GetFlag() const { return m_ucFlag; }
    // Player flags.
    uint8_t GetFlags() const { return m_ucFlags; }
    void SetFlags(uint8_t ucFlags) { m_ucFlags = ucFlags; }
    bool IsInitialised() const { return m_ucIndex != 0; }
    CFactRes& GetRes() { return m_kRes; }
    // Not owned.
    TUnitList& GetUnits() { return m_lstUnits; }
    // Faction-wide action index -> the game time of its last use.
    using TActionCooldowns = std::map<int32_t, TFixp>;
    TActionCooldowns& GetActionCooldowns() { return m_mapActionCooldowns; }

protected:
    void StoreRace(uint8_t ucRace) { m_ucRace = ucRace; }
    void StoreIndex(uint8_t ucIndex) { m_ucIndex = ucIndex; }

private:
    TVarEntry* m_pEntries = nullptr;
    CFactRes m_kRes;
    uint8_t m_ucFlag = 0;
    TVarMember<char_> m_kTeam;
    uint8_t m_ucIndex = 0;
    TVarMember<str> m_kName;
    uint8_t m_ucRace = RACE_NONE;
    uint8_t m_ucFlags = 0;
    TUnitList m_lstUnits;
    TActionCooldowns m_mapActionCooldowns;
};

// Both factions exist and share a non-zero team.
bool IsAllyFaction(const CBaseFaction* pA, const CBaseFaction* pB);
// Both factions exist, have non-zero teams, and the teams differ.
bool IsEnemyFaction(const CBaseFaction* pA, const CBaseFaction* pB);
// The "pvp" child of the race ("humans", "mutants", "aliens", else
// "common"), or null without a database.
CQVarObjectPtr PvpSection(int iRace);
