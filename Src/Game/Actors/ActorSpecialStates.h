#pragma once
// The states of single unit kinds: the rocket barrage and the shield stance
// (entered by name, CDefaultAS), the flight of a bird, the rain of fire of the mutant ability
// object, the officer teleport into a faction slot and the repair drone's
// flight. The unit classes they need are reached through
// ISpecialStateHosts.
#include <cstdint>
#include <list>

#include "Src/Game/Actors/ActorStates.h"
#include "library/foundation/CQString.h"

class BaseMap;
class CShieldController;
class IRepairDrone;
struct lua_State;

// The states that scripts enter by name; Start reads its arguments from
// argument 3 of the Lua call.
class CDefaultAS : public CActorState
{
    QCLASS_DECLARE(CDefaultAS)

public:
    explicit CDefaultAS(const char* pszName) : CActorState(pszName) {}
    virtual int Start(CLuaController* pController, lua_State* L);
    using CActorState::Start;
};

// Fires the "rockets" controller at a point until the time, the rockets'
// power or the rockets themselves run out.
class barrage : public CDefaultAS
{
    QCLASS_DECLARE(barrage)

public:
    barrage();
    int Start(CLuaController* pController, lua_State* L) override;
    void UpdateLogic(TFixp xTime) override;
    void Cancel() override;
    using CDefaultAS::Start;

    TFixp GetEndTime() const { return m_fEndTime; }
    const Vec3& GetTargetPoint() const { return m_kTarget; }

protected:
    TFixp m_fEndTime;   // -FLT_MAX: not running; FLT_MAX: no limit
    Vec3 m_kTarget{};
};

// Raises the definition's "shield" and holds fire until cancelled.
class shield_stance : public CDefaultAS
{
    QCLASS_DECLARE(shield_stance)

public:
    shield_stance() : CDefaultAS("shield_stance") {}
    ~shield_stance() override;
    int Start(CLuaController* pController, lua_State* L) override;
    void UpdateLogic(TFixp xTime) override;
    // Takes off the shield the stance raised, never a shield of the unit's
    // own.
    void Cancel() override;
    using CDefaultAS::Start;

protected:
    CShieldController* m_pShield = nullptr;   // one reference while raised
};

// The flight of one bird of a flock until its time is up or it reaches
// where it was going.
class CBirdAS : public CActorState
{
    QCLASS_DECLARE(CBirdAS)

public:
    CBirdAS() : CActorState("bird") {}
    virtual int Start(CLuaController* pController, uint32_t hBird, TFixp xDuration);
    void UpdateLogic(TFixp xTime) override;
    using CActorState::Start;

protected:
    // The farthest of four border points from the flock's old target, drawn
    // from the map's generator; false when none counts.
    bool PickBorderTarget(BaseMap& kMap, const Vec3& kOld, Vec3& kOut);

    uint32_t m_hBird = 0;
    TFixp m_fStartTime{};
    TFixp m_fDuration{};
};

// One visual strike of a rain of fire; its effect lands after the model's
// animation.
struct TRainOfFireEvent
{
    TFixp m_fFireTime{};
    TFixp m_fEndTime{};
    Vec3 m_kPos{};
    CQString m_strModel;
    CQSID m_sidMapAnim;
    CQSID m_sidEffect;
    bool m_bFired = false;
};

class CRainOfFireAS : public CActorState
{
    QCLASS_DECLARE(CRainOfFireAS)

public:
    CRainOfFireAS() : CActorState("rainoffire") {}
    // No results without a rain-of-fire object with parameters.
    virtual int Start(CLuaController* pController, uint32_t hSource);
    void UpdateLogic(TFixp xTime) override;
    using CActorState::Start;

    const std::list<TRainOfFireEvent>& GetEvents() const { return m_lstEvents; }
    TFixp GetLastEndTime() const { return m_fLastEndTime; }

protected:
    uint32_t m_hSource = 0;
    TFixp m_fStartTime{};
    TFixp m_fLastEndTime{};
    std::list<TRainOfFireEvent> m_lstEvents;
};

// Brings a new officer into one of the faction's ten slots after the
// duration; paid at the start, refunded when cancelled before the end.
class CTeleportOfficerAS : public CActorState
{
    QCLASS_DECLARE(CTeleportOfficerAS)

public:
    CTeleportOfficerAS();
    ~CTeleportOfficerAS() override;
    // "INVALID_SLOT" or "NOT_RES" when it cannot start; else suspends.
    virtual int Start(CLuaController* pController, int iSlot, const CQString& strUnit);
    void UpdateLogic(TFixp xTime) override;
    void Cancel() override;
    // "cur_progress" is the time elapsed, "max_progress" the duration.
    bool GetVar(CQSID sidName, CQVariant& out) override;
    using CActorState::Start;
    using CQVarObject::GetVar;

    int GetSlot() const { return m_iSlot; }
    bool IsDone() const { return m_bDone; }
    bool IsPaid() const { return m_bPaid; }

protected:
    // Only for the local player's actor: ui.argAction, ui.argSlot and
    // ui.argValue (when not negative) around "UNIT_TELEPORTOFFICER".
    void PostTeleportOfficerEvent(const char* pszAction, int iValue);
    void RemoveProgress();

    TFixp m_fEndTime{};
    TFixp m_fStartTime{};
    TFixp m_fDuration;
    void* m_pProgress = nullptr;   // the progress gauge
    int32_t m_iSlot = 0;
    bool m_bDone = false;
    bool m_bPaid = false;
    CQString m_strUnit;
    int m_aiCost[2] = {};
};

// Flies a repair drone between its owner and the damaged units near it.
class CRepairDroneAS : public CActorState
{
    QCLASS_DECLARE(CRepairDroneAS)

public:
    CRepairDroneAS();
    virtual int Start(CLuaController* pController, uint32_t hDrone);
    void UpdateLogic(TFixp xTime) override;
    void Cancel() override;
    using CActorState::Start;

    // Whether an owner at that health ratio with that many drones calls
    // for one more.
    static bool OwnerNeedsDrone(TFixp xRatio, int nDrones);

protected:
    void Retarget(IRepairDrone& kDrone, uint32_t hTarget);

    uint32_t m_hDrone = 0;
    TFixp m_fLastRepair{};
    TFixp m_fEndTime;
};
