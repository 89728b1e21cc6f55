#pragma once
// CFaction: the game's faction. Actors register with it when they start and
// unregister when they leave; it keeps its units by role, fills the
// commander and officer slots, spends and refunds resources and unit points,
// pays the resource givers once per second, decides whether a computer
// player drives it and whether it is defeated, grants commander experience,
// shares a combined enemy list between allies and tells the interface
// (IUIEvents) about all of it.
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/GameMap/TickParts.h"

class Actor;
class BaseMap;
class CMap;
class CPlayerForce;
class CQVarTree;
class Unit;

// What the faction asks of the game around the map: the local player, the
// application's live-game flag, the multiplayer game and its lockstep queue,
// the fog of war and the unit programs. The default answers for a
// single-player game without interface; the application installs its own.
class IFactionHost
{
public:
    virtual ~IFactionHost() = default;
    // 1-based; 0 when there is none.
    virtual int GetLocalPlayerSlot();
    virtual bool IsLiveGame() { return false; }
    virtual bool IsMultiplayer() { return false; }
    virtual bool IsLockstepStarted() { return false; }
    // The lockstep queue's stored value of a player slot (0-based).
    virtual int32_t GetLockstepPlayerValue(int /*iSlot*/) { return 0; }
    // The map's fog of war anew, after its shared-sight mask changed.
    virtual void RebuildFog(BaseMap& kMap);
    // Runs the named unit program on the actor ("PrgDespawn").
    virtual void RunProgram(Actor& kActor, const char* pszProgram);

    static IFactionHost& Get();
    // Not owned; null restores the default.
    static void SetCurrent(IFactionHost* pHost);
};

// The game map steps it and sums its checksum (ITickedFaction).
class CFaction : public CBaseFaction, public ITickedFaction
{
    QCLASS_DECLARE(CFaction)

public:
    enum : int
    {
        OFFICER_SLOTS = 10,
        RES_CAP = 1000,
        // CFaction::AddRes and SubRes: which counter.
        RES = 1,
        POINTS = 2,
    };
    using TActorList = std::list<Actor*, CQSTLAllocator<Actor*>>;
    // The production queue's registration handler: (actor, 1 = registered,
    // 0 = unregistered, context).
    using TUnitHandler = void (*)(Actor* pActor, int iRegistered, void* pContext);

    CFaction();
    ~CFaction() override;

    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;
    void Update(TFixp xNow) override;
    void Init(uint8_t ucIndex, const char* pszName) override;
    void OnResChanged() override;
    void SetTeam(uint8_t ucTeam) override;
    // SetRaceData.
    void SetRace(uint8_t ucRace) override;
    bool IsAIEnabled(bool bCheckMap) override;
    bool IsDefeated() override;
    // "res", "points" and "units"; detailed also "refunds" and "givers".
    void WriteChecksum(CQVarObject& kTarget, bool bDetailed) override;

    // The base's race, then the "pvp" child's "res_tick_time",
    // "max_res", "unit_points" and "unit_point_lag_time" (race 0: nothing).
    void SetRaceData(uint8_t ucRace);
    CPlayerForce* GetPlayerForce() const { return m_pPlayerForce; }
    // Race 0, then the force's race when one is given.
    void SetPlayerForce(CPlayerForce* pForce);
    // An owned copy when both are given, else none.
    void SetMissionBlob(const void* pData, uint32_t uLength);
    const std::vector<uint8_t>& GetMissionBlob() const { return m_vecMissionBlob; }

    void Register(Actor* pActor);
    void Unregister(Actor* pActor);

    // 1 res, 2 points; 0 changes nothing. After AddRes res is capped at 1000.
    void AddRes(int iWhich, int iAmount);
    void SubRes(int iWhich, int iAmount);
    void PayCost(const CRes& kCost);
    void RefundCost(const CRes& kCost);
    // {res, points, pointsMax} into the script state.
    void PushResources(lua_State* pState);

    int CountUnitsOfDef(CQSID sidDefinition) const;
    bool IsCommanderOrOfficer(const Actor* pActor) const;
    int GetOfficerCount() const;
    int GetMaxOfficerSlots();
    void UpdateOfficerCost(Actor* pActor);
    void AddCommanderXP(Actor* pVictim);
    void AddGlobalUpgrade(int32_t iId);
    bool HasGlobalUpgrade(int32_t iId) const;
    CTargetList& GetTeamTargets();

    int AddUnitListener(TUnitHandler pfnHandler, void* pContext);
    void RemoveUnitListener(int iId);

    Unit* GetCommander() const { return m_pCommander; }
    // The computer player's wanted army: definition name -> count; null
    // until one is chosen.
    CQVarTree* GetAIBuildList() const { return m_pAIBuildList; }
    // Holds a reference to the new list and releases the old one.
    void SetAIBuildList(CQVarTree* pList);
    Actor* GetOfficer(int iSlot) const { return iSlot >= 0 && iSlot < OFFICER_SLOTS ? m_apOfficers[iSlot] : nullptr; }
    void SetOfficerAssignment(bool bOn) { m_bOfficerAssignment = bOn; }
    const TActorList& GetRadarUnits() const { return m_lstRadar; }
    // False when it was listed already.
    bool AddRadarUnit(Actor* pActor);
    const TActorList& GetResourceGivers() const { return m_lstGivers; }
    const TActorList& GetWorkers() const { return m_lstWorkers; }
    // Per definition name, in name order: the handles, oldest first.
    const std::map<std::string, std::vector<uint32_t>>& GetMaintainedGroups() const { return m_mapMaintained; }
    const std::vector<TFixp>& GetRefunds() const { return m_vecRefunds; }
    uint32_t GetTeamTargetsStamp() const { return m_uTeamStamp; }
    int GetMaxRes() const { return m_iMaxRes; }
    int GetMaxPoints() const { return m_iMaxPoints; }
    TFixp GetPointLagTime() const { return m_xPointLag; }
    TFixp GetResTickTime() const { return m_xResTick; }
    uint32_t m_uBuildingScore = 0;
    // The end-of-game statistics: nine blocks of counters c0 to c5 (damage
    // dealt, damage taken, healing given, healing received, enemies killed,
    // own units killed) and the number of command events executed.
    enum : int { OUTCOME_BLOCKS = 9, OUTCOME_COUNTERS = 6 };
    int32_t m_aiOutcomeCounters[OUTCOME_BLOCKS][OUTCOME_COUNTERS] = {};
    uint32_t m_uCommandCount = 0;

private:
    struct TListener
    {
        int m_iId;
        TUnitHandler m_pfnHandler;
        void* m_pContext;
    };
    void Post(const char* pszEvent, const std::vector<std::pair<std::string, double>>& args);
    bool IsLocalPlayers() const;
    void PostOfficer(const char* pszEvent, int iSlot, const Actor* pActor);
    void PostCommander(bool bDead);
    void PostWorkers();
    void NotifyListeners(Actor* pActor, int iRegistered);

    CPlayerForce* m_pPlayerForce = nullptr;
    CQVarList* m_pInitialForces = nullptr;  // owned, made on first use
    CQVarTree* m_pAIBuildList = nullptr;    // owned
    Unit* m_pCommander = nullptr;
    Actor* m_apOfficers[OFFICER_SLOTS] = {};
    int m_iMaxOfficerSlots = 0;
    bool m_bOfficerAssignment = true;
    TActorList m_lstRadar;
    TActorList m_lstGivers;
    TActorList m_lstWorkers;
    std::map<std::string, std::vector<uint32_t>> m_mapMaintained;
    std::vector<int32_t> m_vecGlobalUpgrades;
    CTargetList m_kTeamTargets;
    TFixp m_xTeamExpiry;
    uint32_t m_uTeamStamp = 0;
    std::vector<TListener> m_vecListeners;
    TFixp m_xResTick{};
    TFixp m_xLastResTick{};
    int m_iMaxRes = 0;
    int m_iMaxPoints = 0;
    TFixp m_xPointLag;
    std::vector<TFixp> m_vecRefunds;
    std::vector<uint8_t> m_vecMissionBlob;
};
