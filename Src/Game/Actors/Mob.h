#pragma once
// Mob: a creature unit spawned by the missions. It keeps its spawn time and
// its running program across a state import, its herd (the co-spawns), the
// number of its spawns or respawns, and where it died.
#include <cstdint>
#include <string>
#include <vector>

#include "Src/Game/Actors/Unit.h"
#include "library/foundation/CQVarObject.h"

class CBehaviorPath;

class Mob : public Unit
{
    QCLASS_DECLARE(Mob)

public:
    // What a mob's death reaches outside the map: the mission's campaign
    // events, the game's count of killed bosses, and the report of a drop
    // id the database lacks (logged, on the console and posted once per id
    // to the interface, never a box that would stall the step).
    class IHost
    {
    public:
        virtual ~IHost() = default;
        virtual void PostCampaignEvent(const char* pszKind, const char* pszText);
        virtual void CountBossKill() {}
        virtual void ReportMissingDrop(int iDropId);
        static IHost& Get();
        // Not owned; null restores the default.
        static void SetCurrent(IHost* pHost);
    };

    Mob() = default;
    ~Mob() override = default;

    // "path_direction" (the path's "direction") and the path defaults go to
    // the path of the behavior waypoint; "sight" in combat is
    // "sight_incombat" when set; "respawn_count" and "current_waypoint".
    bool GetVar(CQSID sidName, CQVariant& out) override;
    // "path" first heads for the named path's waypoint nearest the mob;
    // the path variables are written to the behavior waypoint's path.
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    // The actor's death, then the mob's: the last of its herd to die, the
    // boss's "BK" event, the drop, the death spot and "PrgDie".
    bool OnDeath() override;
    // The corpse handling, then the placeholder that takes the handle when
    // the mob can come back.
    void FinishDeath() override;
    // The actor's start; without a behavior waypoint a "path" picks one. A
    // living mob with "auto_activate_clones" above 0
    // then gets its clone controller (one at most).
    bool Start() override;
    // The actor's load; the mob keeps the variables as the recipe of its
    // copies and replacements, its position as home, and becomes a template
    // (dead, spawning copies) when "spawn_min_interval" is above 0.
    bool LoadVars(CQVarObject& kTree) override;
    // The attacker becomes an enemy of the herd, of the mob and of the
    // actors around it (all of them enemies of the attacker that agree on
    // the "animal" tag); false when the mob has no target list or already
    // knew the attacker for about as long.
    // The actor's priority for the local player's team, for mobs, for a
    // fighting mob and for a harmless mob whose fighting herd mate fights;
    // -1 otherwise, which tells other actors to leave the mob alone.
    int GetTargetPriority(Actor* pObserver) override;
    bool RememberAttacker(Actor* pAttacker, TFixp xAlertRadius, TFixp xThreat, TFixp xDuration) override;
    // The actor's state (also of a dead mob), then the mob's life: its
    // bits, its recipe, waypoints, herd, times, counts and places.
    bool ExportState(CQVarObject& kVars) override;
    // The actor's import, then the mob's, with its times moved by how far
    // the map's time is from the saved state's; the dead and started bits
    // and the model's place in the scene follow the saved ones.
    bool ImportState(CQVarObject& kVars) override;
    // Spawning, respawning and despawning; 4 removes the mob from the map.
    int32_t UpdatePhase2(TFixp xTime) override;
    // The synchronised groups act once every member waits.
    int32_t UpdatePhase3(TFixp xTime) override;

    bool IsTemplate() const { return m_bIsTemplate; }
    bool IsActive() const { return !IsDead() && IsStarted(); }
    const Vec3& GetHomePosition() const { return m_kHome; }
    CQVarObject* GetLoadVars() const { return m_spLoadVars.Get(); }
    // One copy of a template at its home; null when none was made.
    Mob* Spawn();
    // A dead placeholder takes the mob's handle; the mob keeps none.
    Mob* Despawn();
    // Whether the mob may ever come back (copies never do).
    bool CanRespawn();
    // The template's spawn rule; true when it spawned.
    bool CheckSpawn(bool bSync);
    // The despawn rule; true when the mob left (it is then removed).
    bool CheckDespawn(bool bSync);
    // Asks the "despawn_prg" method of the mob's script; a result other
    // than nil or false refuses and ends despawning for good.
    bool ConfirmDespawn();
    // The actor's update; then a mob idling with enemies in its list calls
    // its script's "onEnemySeen", one fighting without any
    // "onNoEnemiesInSight".
    void UpdateTargets() override;
    // The placeholder's respawn rule; true when it stands again.
    bool CheckRespawn(bool bSync);
    // The placeholder made by the last despawn, resolved by its handle.
    Mob* GetReplacement() const;
    bool IsSpawnWaiting() const { return m_bSpawnWaiting; }
    bool IsRespawnWaiting() const { return m_bRespawnWaiting; }
    bool IsDespawnWaiting() const { return m_bDespawnWaiting; }
    TFixp GetDeathTime() const { return m_xDeathTime; }

    TFixp GetSpawnTime() const { return m_xSpawnTime; }
    void SetSpawnTime(TFixp xTime) { m_xSpawnTime = xTime; }

    // The herd's handles; for a template, the copies it spawned.
    std::vector<uint32_t>& GetCoSpawns() { return m_vecCoSpawns; }
    // The herd: the members of the named group that "co_spawns" named at
    // the start (looked up on each use), else the co-spawns.
    std::vector<uint32_t> GetHerd() const;
    const std::string& GetHerdGroup() const { return m_strHerdGroup; }
    int32_t GetSpawnCount() const { return m_iSpawnCount; }
    void SetSpawnCount(int32_t iCount) { m_iSpawnCount = iCount; }
    // Set when the mob was the last of its co-spawns to die.
    bool IsLastDead() const { return m_bLastDead; }
    void SetLastDead(bool bLastDead) { m_bLastDead = bLastDead; }
    const Vec3& GetDeathSpot() const { return m_kDeathSpot; }
    void SetDeathSpot(const Vec3& kSpot) { m_kDeathSpot = kSpot; }

    // The waypoint of the behaviour path the mob heads for, the one it
    // stands at (0: none) and whether it walks the path backwards.
    uint32_t GetBehaviorWaypoint() const { return m_hBehaviorWaypoint; }
    void SetBehaviorWaypoint(uint32_t hWaypoint) { m_hBehaviorWaypoint = hWaypoint; }
    uint32_t GetCurrentWaypoint() const { return m_hCurrentWaypoint; }
    void SetCurrentWaypoint(uint32_t hWaypoint) { m_hCurrentWaypoint = hWaypoint; }
    bool IsReversePath() const { return m_bReversePath; }
    void SetReversePath(bool bReverse) { m_bReversePath = bReverse; }
    // Game time of a template's last full spawn evaluation.
    TFixp GetLastSpawnCheck() const { return m_xLastSpawnCheck; }
    void SetLastSpawnCheck(TFixp xTime) { m_xLastSpawnCheck = xTime; }

    // The path of the behavior waypoint, or null.
    CBehaviorPath* GetBehaviorPath() const;

    // Brings the mob back at the point: alive, registered with its faction,
    // in the scene, started (once), moved there, running "PrgRespawn".
    void Respawn(const Vec3& kPoint);

private:
    // The living objects of the sync group named by the variable ("co_spawns":
    // the herd); false when one is a mob without the flag. A missing group
    // holds nothing back.
    Mob* MoveToPlaceholder(uint32_t hMove);
    // Links the mob with the living, friendly mobs around it on the same
    // waypoint within both of their "co_spawns" radii.
    void GatherHerd();
    // Beside the first living co-spawn that can fight, once its reanimation
    // time is up and none of them is fighting; true when it stands again.
    bool Reanimate(TFixp xNow);
    bool SyncGroupReady(const char* pszVar, bool Mob::*pFlag, bool bLivingOnly);

    CQVarObjectPtr m_spLoadVars;
    uint32_t m_hReplacement = 0;
    uint32_t m_hDeathHandle = 0;
    std::string m_strHerdGroup;
    TFixp m_xDeathTime = FixpFromBits(0xFF7FFFFFu);
    bool m_bIsTemplate = false;
    bool m_bCanDespawn = true;
    bool m_bDespawned = false;
    bool m_bSpawnWaiting = false;
    bool m_bRespawnWaiting = false;
    bool m_bDespawnWaiting = false;
    Vec3 m_kHome{};
    TFixp m_xSpawnTime = FixpFromBits(0xFF7FFFFFu);
    uint32_t m_hBehaviorWaypoint = 0;
    uint32_t m_hCurrentWaypoint = 0;
    bool m_bReversePath = false;
    // Minus the largest float: the next evaluation is not held back.
    TFixp m_xLastSpawnCheck = FixpFromBits(0xFF7FFFFFu);
    std::vector<uint32_t> m_vecCoSpawns;
    int32_t m_iSpawnCount = 0;
    bool m_bLastDead = false;
    Vec3 m_kDeathSpot{};
    // Set when an imported state despawned the mob: its next update takes
    // it off the map.
    bool m_bLeaveMap = false;
};
