/*
 * Runs a unit on the map: its faction, hull and power, its movement parameters and the variables
 * it answers by name. GetVar and SetVar are the common way in; they serve some names from member
 * fields and pass others to the movement parameters, the base class or the statistics chain. Init
 * brings the actor onto its map and joins its faction, OnModelReady copies the definition's
 * statistics into the fields, Start reads spawn and interaction settings, and Done takes back the
 * faction, script table and minimap entries. The faction number, the held movement parameters and
 * the attack target are shared by many methods, so a change to one of them should go through the
 * method that keeps its side effects in step.
 */
#include "Src/Game/Actors/Actor.h"

#include <algorithm>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapMinimap.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Movement/MovementParams.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Game/Actions/ActionSequence.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorUtilities.h"
#include "Src/Game/Actors/FactionView.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Actors/UnitNotifications.h"
#include "Src/Game/Effects/TempStatsController.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapUI.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Weapons/AimingController.h"
#include "engine/scene/collision/CQBroadphaseShape.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQVarList.h"

namespace
{
// Stands for "unset" in this code: an attack target whose x has exactly these bits has no point,
// and the negated value starts the time fields earlier than any map time.
const TFixp kFltMax = FixpFromBits(0x7F7FFFFFu);

CQSID Key(const char* pszName)
{
    return CQSID(pszName, true);
}

bool ReadFixp(const CQVariant& in, TFixp& out)
{
    return in.GetFixp(&out);
}

// The result of GetInt is ignored, so a failed conversion that leaves iValue alone reads as 0,
// which the callers below take as "off".
int ReadInt(const CQVariant& in)
{
    int iValue = 0;
    in.GetInt(&iValue);
    return iValue;
}

// Default program hook: starts the named program on the actor without arguments. ResetProgram goes
// through the hook, so replacing it redirects the idle program.
void ProgramNone(Actor& kActor, const char* pszProgram)
{
    kActor.RunProgram(CQSID(pszProgram, true), nullptr);
}

// Default script table hook. Start calls it with true to create the actor's table and Done with
// false.
void ScriptTableNone(Actor& kActor, bool bCreate)
{
    RegisterActorScriptTable(CLuaController::GetScriptState(), kActor, bCreate);
}
}  // namespace

// The hook is a local static returned by reference: it is set up on first use, whatever the order
// of static initialisation, and is replaced by assigning to the result. It holds one function for
// all actors.
Actor::TProgramHook& Actor::ProgramHook()
{
    static TProgramHook s_pfnHook = &ProgramNone;
    return s_pfnHook;
}

Actor::TScriptTableHook& Actor::ScriptTableHook()
{
    static TScriptTableHook s_pfnHook = &ScriptTableNone;
    return s_pfnHook;
}

Actor::Actor()
    : m_kFaction(m_pEntries, "faction"),
      m_fNoPowerRegenUntil(-kFltMax),
      m_fNoHullRegenUntil(-kFltMax),
      m_fLastDamageTime(-kFltMax),
      m_kTurnAnimThreshold(m_pEntries, "turn_anim_threshold"),
      m_kActiveWeapon(m_pEntries, "active_weapon"),
      m_kAttackable(m_pEntries, "attackable"),
      m_kMovable(m_pEntries, "movable"),
      m_kTargetPriority(m_pEntries, "target_priority"),
      m_fHealthSpawnPerc(FixpFromInt(100)),
      m_fSpawnMinDistance(FixpFromInt(50)),
      m_fSpawnMaxDistance(FixpFromInt(150)),
      m_fSpawnPossibility(FixpFromInt(100))
{
    m_kTurnAnimThreshold.m_Value.m_xValue = FixpFromInt(15);
    // IsTargetable refuses only the value 0, so -1 leaves a unit attackable until its "attackable"
    // variable says otherwise.
    m_kAttackable.m_Value.m_iValue = -1;
    m_uStateWord |= STATE_NO_TERRAIN_SNAP;
    m_iMouseTarget = 0;
    // No target: neither a handle nor a point.
    m_kAttackTarget.m_kPoint.x = kFltMax;
}

Actor::~Actor()
{
    ForgetMoveAnimation();
    delete m_pActionSequence;
    HideHealthBar();
    ClearActions();
    SetPendingAction(nullptr, nullptr);
    // The list is reference counted and may outlive the actor if someone else holds it, so its
    // back pointer is cleared before this actor's reference is given up.
    if (m_pTargetList) {
        m_pTargetList->SetOwner(nullptr);
        m_pTargetList->Release();
        m_pTargetList = nullptr;
    }
}

// ------------------------------------------------------------ faction

CBaseFaction* Actor::GetFactionObject() const
{
    // Faction numbers count from 1 and the vector from 0. With three factions, number 3 gives
    // element 2, number 4 gives null, and 0 means no faction. An actor without a map has no
    // faction object either, so callers must check for null.
    const int iFaction = m_kFaction.m_Value.m_iValue;
    if (iFaction <= 0 || !m_pMap)
        return nullptr;
    BaseMap::TFactionVector& vecFactions = m_pMap->GetFactionVector();
    if (static_cast<size_t>(iFaction) > vecFactions.size())
        return nullptr;
    return vecFactions[static_cast<size_t>(iFaction - 1)];
}

uint8_t Actor::GetTeam() const
{
    CBaseFaction* pFaction = GetFactionObject();
    return pFaction ? IFactionView::Get().GetTeam(*pFaction) : 0;
}

bool Actor::SetFaction(int iIndex)
{
    // An unchanged number does nothing, not even register the unit. Init therefore sets the field
    // to 0 before it calls this method.
    if (iIndex == m_kFaction.m_Value.m_iValue)
        return true;
    // The selection is dropped while the unit still has its old faction, and comes back below only
    // if the new number is the local player's slot.
    const bool bWasSelected = IsSelected();
    if (bWasSelected)
        SelectObject(false, false);
    // Must come before the field is written: GetFactionObject reads the field, so afterwards the
    // old faction could no longer be found and would keep the unit registered.
    if (CBaseFaction* pOld = GetFactionObject())
        IFactionView::Get().Unregister(*pOld, *this);
    m_kFaction.m_Value.m_iValue = iIndex;
    // The index is narrowed to one byte. Init masks its argument and SetVar refuses values outside
    // 0 to 255, so both stores of the number agree.
    SetFactionIndex(static_cast<uint8_t>(iIndex));
    if (CBaseFaction* pNew = GetFactionObject())
        IFactionView::Get().Register(*pNew, *this);
    if (m_pModel)
        ApplyFactionColor(g_afUseFactionColor);
    if (bWasSelected && iIndex == IGameObjectServices::Get().GetLocalPlayerSlot())
        SelectObject(true, false);
    return true;
}

bool Actor::IsAIControlled()
{
    int_ kValue;
    // The unit's own "ai" variable outranks its faction: an explicit 0 switches AI control off
    // even where the faction has it enabled.
    if (CGameObject::GetVar(Key("ai"), kValue))
        return kValue.m_iValue != 0;
    CBaseFaction* pFaction = GetFactionObject();
    return pFaction && IFactionView::Get().IsAIEnabled(*pFaction);
}

// A weighted sum for comparing units. With damage 30, armor 5 and hull 200, a unit that can attack
// scores 30 + 10 + 200/20 = 50; one that cannot scores 30 + 10 + 200/200 = 41. It uses the maximum
// hull, so wounds do not lower the score.
TFixp Actor::GetStrength()
{
    fixp kDamage;
    TFixp xStrength{};
    if (CGameObject::GetVar(Key("damage"), kDamage))
        xStrength = kDamage.m_xValue;
    xStrength += FixpFromInt(2) * m_fArmor;
    xStrength += m_fHull / FixpFromInt(CanAttack() ? 20 : 200);
    return xStrength;
}

int Actor::GetTargetPriority(Actor*)
{
    return m_kTargetPriority.m_Value.m_iValue;
}

bool Actor::IsTargetable()
{
    // Both the maximum and the current hull must be positive, so a unit whose statistics have not
    // been read yet cannot be targeted.
    return m_fHull > TFixp{} && !IsDead() && m_fCurHull > TFixp{} && m_kAttackable.m_Value.m_iValue != 0;
}

bool Actor::IsMachine()
{
    int_ kMachine;
    return CGameObject::GetVar(Key("machine"), kMachine) && kMachine.m_iValue != 0;
}

void Actor::AddPower(TFixp xAmount)
{
    m_fCurPower = m_fCurPower + xAmount;
    if (m_fCurPower > m_fMaxPower)
        m_fCurPower = m_fMaxPower;
    NotifyUnitPower(*this);
}

void Actor::SetHealth(TFixp xHealth)
{
    // Keeps the current hull between 0 and the maximum: with a maximum of 200, 250 becomes 200 and
    // -5 becomes 0. A maximum of 0 means it is not known yet, and then there is no upper limit.
    // The notification goes out after the limits are applied, so listeners read the final value.
    m_fCurHull = xHealth < TFixp{} ? TFixp{} : xHealth;
    if (m_fHull != TFixp{} && m_fCurHull > m_fHull)
        m_fCurHull = m_fHull;
    NotifyUnitHealth(*this);
}

void Actor::SetPower(TFixp xPower)
{
    m_fCurPower = xPower < TFixp{} ? TFixp{} : xPower;
    if (m_fCurPower > m_fMaxPower)
        m_fCurPower = m_fMaxPower;
    NotifyUnitPower(*this);
}

void Actor::UpdateBossInfo()
{
    NotifyBossInfo(*this);
}

// ------------------------------------------------------------ targets

void Actor::ClearTarget()
{
    m_kOrderTarget = CTarget();
    m_bHasOrderTarget = false;
}

const CTarget* Actor::GetTarget()
{
    return m_bHasOrderTarget ? &m_kOrderTarget : nullptr;
}

const CTarget* Actor::GetTargetPoint() const
{
    // A target exists if it has a handle or a point. Only x marks a missing point, and its bits
    // are compared, so the constructor and ClearAttackTargets must write exactly kFltMax there.
    // The pointer returned is to the member itself and shows later changes.
    if (!m_kAttackTarget.m_uHandle && m_kAttackTarget.m_kPoint.x.m_uBits == kFltMax.m_uBits)
        return nullptr;
    return &m_kAttackTarget;
}

CTargetList* Actor::GetTargetList(bool bCreate)
{
    // CreateParams stores the new list in m_pTargetList itself, so its result is not needed here.
    // Without bCreate the method may return null.
    if (!m_pTargetList && bCreate)
        CreateParams(&CTargetList::s_ClassRecord);
    return m_pTargetList;
}

// ------------------------------------------------------------ parameters

CWorldObject::TParams* Actor::FindParams(const TClassRecord* pRecord)
{
    // A request for any class derived from the movement parameters gets the held object, whatever
    // its exact class. If none is held yet, the base class does the search.
    if (pRecord && IsClassDerivedFrom(pRecord, &TMovementParams::s_ClassRecord) && m_spMovementParams)
        return m_spMovementParams;
    if (pRecord == &CTargetList::s_ClassRecord)
        return m_pTargetList;
    return CGameObject::FindParams(pRecord);
}

CWorldObject::TParams* Actor::CreateParams(const TClassRecord* pRecord)
{
    CVarContextScope context(this);
    if (pRecord && IsClassDerivedFrom(pRecord, &TMovementParams::s_ClassRecord)) {
        // Movement parameters need a model and a movable unit. EnsureMovementParams passes this
        // refusal on, so its callers must cope with null.
        if (!m_pModel || !IsMovable())
            return nullptr;
        m_spMovementParams = TMovementParams::DynamicCast(CGameObject::CreateParams(pRecord));
        return m_spMovementParams;
    }
    if (pRecord == &CTargetList::s_ClassRecord) {
        // One list per actor, never shared through the definition.
        if (!m_pTargetList) {
            // The actor takes its own reference here, which the destructor gives back.
            m_pTargetList = new CTargetList(this);
            m_pTargetList->AddRef();
        }
        return m_pTargetList;
    }
    return CGameObject::CreateParams(pRecord);
}

// Looks in three places: the held pointer, the parameters the base class finds, and at last newly
// created ones. CreateParams fills m_spMovementParams as a side effect. The result is null if
// there are none and the unit has no model or cannot move.
TMovementParams* Actor::EnsureMovementParams()
{
    if (!m_spMovementParams)
        m_spMovementParams = TMovementParams::DynamicCast(CWorldObject::FindParams(&TMovementParams::s_ClassRecord));
    if (!m_spMovementParams)
        CreateParams(&TMovementParams::s_ClassRecord);
    return m_spMovementParams;
}

CWorldObject::CController* Actor::GetMovementController()
{
    // Done first because the choice of behaviors below depends on the movement type held in these
    // parameters.
    EnsureMovementParams();
    CController* pController = CWorldObject::GetMovementController();
    if (!pController && IsMovable())
        pController = CWorldObject::GetController(&CMovementController::s_ClassRecord, true);
    if (CMovementController* pMove = CMovementController::DynamicCast(pController)) {
        if (m_spMovementParams) {
            // Kinds from MOVEMENT_FLY upwards ask for behavior 1 and lower ones for 2; every kind
            // but MOVEMENT_CRAWL also asks for 5. The returned behaviors are not used, so the
            // calls count only for their effect on the controller.
            const int iKind = m_spMovementParams->m_iMovementType;
            if (iKind >= MOVEMENT_FLY)
                pMove->GetBehavior(1, false);
            else
                pMove->GetBehavior(2, false);
            if (iKind != MOVEMENT_CRAWL)
                pMove->GetBehavior(5, false);
        }
    }
    return pController;
}

void Actor::SetMovable(bool bOn)
{
    // Asks the base class, since the actor's own GetMovementController may create a controller,
    // which is unwanted when movement is being switched off.
    CController* pMove = CWorldObject::GetMovementController();
    if (bOn) {
        if (!pMove)
            CWorldObject::GetController(&CMovementController::s_ClassRecord, true);
        SetVar(Key("movable"), int_(1));
        // The check keeps a repeated call from adding a second Move action.
        if (!FindAction(Key("Move")))
            AddAction(Key("Move"), Key("Move"), nullptr, nullptr);
    } else {
        if (pMove)
            pMove->SetOwner(nullptr);
        SetVar(Key("movable"), int_(0));
        RemoveAction(Key("Move"));
    }
    RefreshRallyMarkers();
}

// ------------------------------------------------------------ variables

bool Actor::GetVar(CQSID sidName, CQVariant& out)
{
    CVarContextScope context(this);
    // The keys are static so that they are built on the first call only; this lookup runs for
    // every variable read.
    static const CQSID s_sidSight = Key("sight");
    static const CQSID s_sidHull = Key("hull");
    static const CQSID s_sidCurHull = Key("cur_hull");
    static const CQSID s_sidCurPower = Key("cur_power");
    static const CQSID s_sidArmor = Key("armor");
    static const CQSID s_sidFaction = Key("faction");
    static const CQSID s_sidMovementParams = Key("movement_params");
    static const CQSID s_sidTargetPriority = Key("target_priority");
    static const CQSID s_sidHitPointsPercent = Key("hit_points_percent");
    static const CQSID s_sidEnergyPercent = Key("energy_percent");
    static const CQSID s_sidTargetHandle = Key("target_handle");
    static const CQSID s_sidSpeed = Key("speed");
    static const CQSID s_sidSpeedMod = Key("speed_mod");
    static const CQSID s_sidInteractive = Key("interactive");
    static const CQSID s_sidMission = Key("mission");
    static const CQSID s_sidSpecialLocation = Key("special_location");

    if (sidName == s_sidSight) {
        fixp kBase;
        if (!CGameObject::GetVar(sidName, kBase))
            return false;
        const CQSID sidKind = m_pMap ? m_pMap->GetKind() : CQSID();
        const int iFaction = m_kFaction.m_Value.m_iValue;
        // On mission and special_location maps, factions 0 to 3 see half as far again: a base
        // sight of 10 becomes 15 for faction 2 and stays 10 for faction 4. The factor is applied
        // on reading only, so the stored value stays plain.
        if ((sidKind == s_sidMission || sidKind == s_sidSpecialLocation) && iFaction >= 0 && iFaction <= 3)
            kBase.m_xValue = kBase.m_xValue * FixpFromDouble(1.5);
        return out.AssignFrom(kBase);
    }
    if (sidName == s_sidHull)
        return out.AssignFrom(fixp(m_fHull));
    if (sidName == s_sidCurHull)
        return out.AssignFrom(fixp(m_fCurHull));
    if (sidName == s_sidCurPower)
        return out.AssignFrom(fixp(m_fCurPower));
    if (sidName == s_sidArmor)
        return out.AssignFrom(fixp(m_fArmor));
    if (sidName == s_sidFaction)
        return out.AssignFrom(int_(m_kFaction.m_Value.m_iValue));
    if (sidName == s_sidMovementParams)
        return CGameObject::GetVar(sidName, out);
    if (sidName == s_sidTargetPriority)
        return out.AssignFrom(int_(GetTargetPriority(nullptr)));
    // Adding 0.5 before truncation rounds to the nearest whole percent: 100 of 150 gives 66.67 +
    // 0.5, read as 67, and 50 of 150 gives 33. A maximum of 0 is answered with 0 before the
    // division is reached.
    if (sidName == s_sidHitPointsPercent) {
        if (m_fHull == TFixp{})
            return out.AssignFrom(fixp(TFixp{}));
        return out.AssignFrom(int_(FixpToIntTrunc(FixpFromInt(100) * m_fCurHull / m_fHull + FixpFromDouble(0.5))));
    }
    if (sidName == s_sidEnergyPercent) {
        if (m_fMaxPower == TFixp{})
            return out.AssignFrom(fixp(TFixp{}));
        return out.AssignFrom(int_(FixpToIntTrunc(FixpFromInt(100) * m_fCurPower / m_fMaxPower + FixpFromDouble(0.5))));
    }
    if (sidName == s_sidTargetHandle)
        return out.AssignFrom(int_(static_cast<int32_t>(m_kAttackTarget.m_uHandle)));
    // The movement parameters hold the speed with speed_mod worked in, as the "speed" branch of
    // SetVar does, so it is divided out here: a held 12 at speed_mod 150 reads as 8. Without
    // movement parameters the name takes the general path below.
    if (sidName == s_sidSpeed && m_spMovementParams) {
        const TFixp xSpeed = m_spMovementParams->m_xSpeed;
        if (xSpeed == TFixp{})
            return out.AssignFrom(fixp(xSpeed));
        fixp kMod;
        const TFixp xMod = GetVar(s_sidSpeedMod, kMod) ? kMod.m_xValue : FixpFromInt(100);
        return out.AssignFrom(fixp(xSpeed / (xMod / FixpFromInt(100))));
    }
    // From here the first source that knows the name wins: movement parameters, then the base
    // class, then the temporary statistics chain. The definition is asked directly only when there
    // is no statistics controller.
    if (m_spMovementParams && m_spMovementParams->GetParam(sidName, out))
        return true;
    if (CGameObject::GetVar(sidName, out))
        return true;
    if (CTempStatsController* pStats = GetTempStats()) {
        fixp kStat;
        CQVarObject* pChain = pStats->GetStatsChain();
        if (pChain && pChain->GetVar(sidName, kStat))
            return out.AssignFrom(kStat);
    } else if (CQVarObject* pDefinition = GetDefinitionVars()) {
        fixp kStat;
        if (pDefinition->GetVar(sidName, kStat))
            return out.AssignFrom(kStat);
    }
    // Reached when no source has the name. 100 is the neutral percentage, so speed sums work for
    // units that never had a modifier.
    if (sidName == s_sidSpeedMod)
        return out.AssignFrom(int_(100));
    if (sidName == s_sidInteractive)
        return out.AssignFrom(int_(m_bInteractive ? 1 : 0));
    return false;
}

bool Actor::SetVar(CQSID sidName, const CQVariant& in)
{
    static const CQSID s_sidMovementParams = Key("movement_params");
    static const CQSID s_sidSpeed = Key("speed");
    // The movement parameters get the first chance at a name; one they accept never reaches the
    // branches below. The two excluded names need their own handling: one replaces the parameters,
    // the other has to be scaled first.
    if (sidName != s_sidMovementParams && sidName != s_sidSpeed && m_pModel && IsMovable()) {
        if (TMovementParams* pParams = EnsureMovementParams()) {
            if (pParams->SetParam(this, sidName, in)) {
                // Looked up again after the write, so that the held pointer follows the parameters
                // the actor has now.
                m_spMovementParams =
                    TMovementParams::DynamicCast(CWorldObject::FindParams(&TMovementParams::s_ClassRecord));
                return true;
            }
        }
    }
    TFixp xValue{};
    if (sidName == s_sidMovementParams) {
        // Only a smart pointer variant that holds movement parameters is accepted. The member
        // changes after the base class has stored the value, so a refusal leaves the old
        // parameters in use.
        const sptr* pHeld = sptr::DynamicCast(&in);
        TMovementParams* pParams = pHeld ? TMovementParams::DynamicCast(pHeld->m_pObject) : nullptr;
        if (!pParams || !CGameObject::SetVar(sidName, in))
            return false;
        m_spMovementParams = pParams;
        return true;
    }
    if (sidName == s_sidSpeed) {
        if (!ReadFixp(in, xValue))
            return false;
        // speed_mod is a percentage, and a limit of 0 means no limit. With speed 10, speed_mod 200
        // and speed_mod_hi 150, the parameters receive 10 * 150 / 100 = 15, while the variable
        // below keeps the plain 10.
        TFixp xMod = GetVarOrDefault(this, FixpFromInt(100), "speed_mod");
        const TFixp xHi = GetVarOrDefault(this, TFixp{}, "speed_mod_hi");
        const TFixp xLo = GetVarOrDefault(this, TFixp{}, "speed_mod_lo");
        if (xHi != TFixp{} && xMod > xHi)
            xMod = xHi;
        if (xLo != TFixp{} && xMod < xLo)
            xMod = xLo;
        // New parameters are made only for a movable unit with a model. Any other unit uses those
        // it already holds, and with none just the variable is stored.
        if (TMovementParams* pParams = m_pModel && IsMovable() ? EnsureMovementParams() : m_spMovementParams) {
            pParams->SetParam(this, sidName, fixp(xValue * xMod / FixpFromInt(100)));
            m_spMovementParams = TMovementParams::DynamicCast(CWorldObject::FindParams(&TMovementParams::s_ClassRecord));
        }
        return CGameObject::SetVar(sidName, fixp(xValue));
    }
    if (sidName == Key("faction")) {
        int iValue = 0;
        // The number has to fit the single byte that SetFaction passes on; a value outside 0 to
        // 255 is refused before anything changes.
        if (!in.GetInt(&iValue) || iValue < 0 || iValue >= 256)
            return false;
        if (!SetFaction(iValue))
            return false;
        return CGameObject::SetVar(sidName, in);
    }
    if (sidName == Key("hull")) {
        if (!ReadFixp(in, xValue))
            return false;
        // Sets the maximum and the current hull together, so the unit is at full health
        // afterwards; "cur_hull" sets the current value alone.
        m_fHull = m_fCurHull = xValue;
        return true;
    }
    if (sidName == Key("hp_multiplier")) {
        // Stored first, so that the recalculation runs with the new multiplier in place.
        const bool bStored = CGameObject::SetVar(sidName, in);
        RecalcStats();
        return bStored;
    }
    if (sidName == Key("cur_hull")) {
        if (!ReadFixp(in, xValue))
            return false;
        m_fCurHull = (m_fHull != TFixp{} && xValue > m_fHull) ? m_fHull : xValue;
        return true;
    }
    if (sidName == Key("cur_power"))
        return ReadFixp(in, m_fCurPower);
    // Here "power" is the regeneration rate. The current amount is "cur_power" and the maximum is
    // "battery", the same mapping that OnModelReady uses.
    if (sidName == Key("power"))
        return ReadFixp(in, m_fPowerRegen);
    if (sidName == Key("battery")) {
        if (!ReadFixp(in, xValue))
            return false;
        m_fMaxPower = m_fCurPower = xValue;
        NotifyUnitPower(*this);
        return true;
    }
    if (sidName == Key("icon")) {
        const bool bStored = CGameObject::SetVar(sidName, in);
        NoticeIconChanged();
        return bStored;
    }
    if (sidName == Key("armor"))
        return ReadFixp(in, m_fArmor);
    if (sidName == Key("indestructible")) {
        m_bIndestructible = ReadInt(in) != 0;
        return CGameObject::SetVar(sidName, in);
    }
    if (sidName == Key("movable")) {
        // Stored before the controller is dealt with, because GetMovementController adds one only
        // if IsMovable holds. The other branch asks the base class, so that nothing is created
        // just to be removed.
        const bool bStored = CGameObject::SetVar(sidName, in);
        if (ReadInt(in))
            GetMovementController();
        else if (CController* pController = CWorldObject::GetMovementController())
            RemoveController(pController);
        return bStored;
    }
    if (sidName == Key("reset_prg")) {
        ResetProgram();
        return true;
    }
    if (sidName == Key("aim_at")) {
        int iHandle = 0;
        // The value may be a handle or a text reference, which the map resolves relative to this
        // actor. A target that is missing or dead ends up as handle 0.
        if (!in.GetInt(&iHandle) && m_pMap)
            iHandle = m_pMap->ResolveObjectRef(in.ToValueText().GetText(), static_cast<int32_t>(GetHandle()));
        CMapObject* pAimed = iHandle > 0 ? CMapObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(iHandle)))
                                         : nullptr;
        const bool bLive = pAimed && !(pAimed->GetStateBits() & CMapObject::STATE_DEAD);
        AimEveryEntryAt(*this, bLive ? pAimed->GetHandle() : 0u);
        return true;
    }
    if (sidName == Key("mad")) {
        const uint32_t uBits = GetStateBits();
        SetStateBits(ReadInt(in) ? (uBits | STATE_MAD) : (uBits & ~uint32_t(STATE_MAD)));
        return CGameObject::SetVar(sidName, in);
    }
    if (sidName == Key("interactive")) {
        // The field is set before the pending action runs, so that the action meets the new state.
        m_bInteractive = ReadInt(in) != 0;
        RunPendingAction();
        return CGameObject::SetVar(sidName, in);
    }
    if (sidName == Key("actions_disabled")) {
        m_bActionsDisabled = ReadInt(in) != 0;
        return CGameObject::SetVar(sidName, in);
    }
    return CGameObject::SetVar(sidName, in);
}

void Actor::NoticeIconChanged()
{
    CGameMap* pGameMap = CGameMap::DynamicCast(m_pMap);
    if (!pGameMap)
        return;
    // The argument is set only for the length of the selection call and cleared before the UI is
    // unlocked, so later selection changes do not pass for icon changes. Without a UI the
    // selection is still refreshed.
    IGameMapUI* pUI = IGameMapHost::Get().GetUI();
    if (pUI) {
        pUI->Lock();
        pUI->SetArgBool("argIconChanged", true);
    }
    pGameMap->OnSelectionChanged(true);
    if (pUI) {
        pUI->SetArgNil("argIconChanged");
        pUI->Unlock();
    }
}

void Actor::ResetProgram()
{
    // The targets are cleared even for a unit that is dead or has no model or handle; only the
    // program start needs all three. A missing or empty "prg_idle" falls back to PrgIdle.
    ClearAttackTargets();
    if (IsDead() || !m_pModel || !CMapObject::GetHandle())
        return;
    CQString strProgram("PrgIdle");
    str kName;
    if (CGameObject::GetVar(Key("prg_idle"), kName) && !kName.ToValueText().IsEmpty())
        strProgram = kName.ToValueText();
    ProgramHook()(*this, strProgram.GetText());
}

// ------------------------------------------------------------ life

bool Actor::SetDefinition(const CQSID& sidId)
{
    // Without game data, or for an unknown id, null is bound as the definition and the method
    // returns false. The faction number is part of the lookup.
    CObjectDef* pDef = g_Data ? g_Data->GetObjectDef(sidId, m_kFaction.m_Value.m_iValue) : nullptr;
    BindDefinition(pDef);
    // The temporary statistics build their chain over the definition's
    // "stats", so they come once the definition is bound.
    if (pDef && !GetTempStats())
        CreateController(&CTempStatsController::s_ClassRecord);
    return pDef != nullptr;
}

CTempStatsController* Actor::GetTempStats() const
{
    // Controllers marked as removed can still be in the list, so they are skipped; otherwise a
    // statistics controller on its way out would block a new one.
    for (const TControllerEntry& kEntry : m_lstControllers)
        if (!kEntry.m_bRemoved)
            if (CTempStatsController* pStats = CTempStatsController::DynamicCast(kEntry.m_pController))
                return pStats;
    return nullptr;
}

CQVarObjectPtr Actor::GetChild(CQSID sidName, bool bCreate)
{
    static const CQSID s_sidStats = Key("stats");
    // "stats" leads to the temporary statistics chain if there is one, so readers of that child
    // see temporary changes as well as the definition's values.
    if (sidName == s_sidStats)
        if (CTempStatsController* pStats = GetTempStats())
            if (CQVarObject* pChain = pStats->GetStatsChain())
                return CQVarObjectPtr(pChain);
    return CGameObject::GetChild(sidName, bCreate);
}

bool Actor::FindStatVar(const CQSID& sidName, CQVariant& out)
{
    // The object's own variables win over the temporary statistics, and these over the base class
    // lookup.
    if (m_pOwnVars && m_pOwnVars->GetVar(sidName, out))
        return true;
    if (CTempStatsController* pStats = GetTempStats()) {
        if (CQVarObject* pChain = pStats->GetStatsChain())
            if (pChain->GetVar(sidName, out))
                return true;
    }
    return CGameObject::GetVar(sidName, out);
}

TFixp Actor::Now() const
{
    return m_pMap ? m_pMap->GetLogicTime() : TFixp{};
}

void Actor::ClearAttackTargets()
{
    m_kAttackTarget = CTarget();
    m_kAttackTarget.m_uHandle = 0;
    // Writes the marker that GetTargetPoint tests for; the target just made by CTarget() is not
    // relied on for it.
    m_kAttackTarget.m_kPoint = Vec3{kFltMax, TFixp{}, TFixp{}};
    if (m_pTargetList)
        m_pTargetList->Clear();
}

bool Actor::Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iFaction)
{
    // Set directly at first, so that code run by the base Init already sees the faction number,
    // though the unit is not registered yet.
    m_kFaction.m_Value.m_iValue = iFaction & 0xFF;
    m_bInitialising = true;
    const bool bDone = CGameObject::Init(pMap, kPos, pszModel, iFaction);
    if (bDone) {
        // Controllers join once the object is on its map.
        if (GetDefinition() && !GetTempStats())
            CreateController(&CTempStatsController::s_ClassRecord);
        // Back to 0 so that SetFaction sees a change and registers the unit; with the number left
        // in place it would return at once. For faction 0 it still does, which is right as there
        // is no faction to join.
        m_kFaction.m_Value.m_iValue = 0;
        m_bInitialising = false;
        SetFaction(iFaction & 0xFF);
        // Deletes the sequence of an earlier Init, if any. The new one loads from the definition,
        // so the definition has to be bound by now.
        delete m_pActionSequence;
        m_pActionSequence = new CActionSequence(*this);
        m_pActionSequence->Load(GetDefinitionVars());
    } else {
        m_bInitialising = false;
    }
    return bDone;
}

bool Actor::LoadVars(CQVarObject& kTree)
{
    CQVarObjectPtr spStored = kTree.GetChild(Key("$vars"), false);
    int_ kFaction;
    // The saved faction is taken over before the base class loads the rest, so that loading runs
    // under the right number. Values that do not fit a byte are ignored.
    if (spStored && spStored->GetVar(Key("faction"), kFaction) && kFaction.m_iValue >= 0 && kFaction.m_iValue < 256) {
        m_kFaction.m_Value.m_iValue = kFaction.m_iValue;
        SetFactionIndex(static_cast<uint8_t>(kFaction.m_iValue));
    }
    if (!CGameObject::LoadVars(kTree))
        return false;
    // Dead units are left out of their faction. Done makes the same test before it unregisters, so
    // the two have to stay alike.
    if (!IsDead())
        if (CBaseFaction* pFaction = GetFactionObject())
            IFactionView::Get().Register(*pFaction, *this);
    str kName;
    if (spStored && spStored->GetVar(Key("name"), kName) && !kName.ToValueText().IsEmpty())
        CGameObject::SetVar(Key("name_var"), kName);
    return true;
}

bool Actor::OnModelReady()
{
    if (!m_spMovementParams)
        m_spMovementParams = TMovementParams::DynamicCast(CWorldObject::FindParams(&TMovementParams::s_ClassRecord));
    if (!CGameObject::OnModelReady())
        return false;
    AttachAimingController();
    // Statistics of the definition and the object.
    fixp kValue;
    // The maximum hull is the definition's value times hp_multiplier, which counts as 1 if absent:
    // 200 with a multiplier of 1.5 gives 300.
    if (CGameObject::GetVar(Key("hull"), kValue)) {
        const TFixp xMultiplier = GetVarOrDefault(this, FixpFromInt(1), "hp_multiplier");
        m_fHull = m_fCurHull = kValue.m_xValue * xMultiplier;
    }
    // Has to follow the hull, which sets the current value to full and supplies the limit: with a
    // maximum of 300, a stored 350 becomes 300 and a stored 120 stays.
    if (CGameObject::GetVar(Key("cur_hull"), kValue))
        m_fCurHull = (m_fHull != TFixp{} && kValue.m_xValue > m_fHull) ? m_fHull : kValue.m_xValue;
    if (CGameObject::GetVar(Key("power"), kValue))
        m_fPowerRegen = kValue.m_xValue;
    if (CGameObject::GetVar(Key("hp_gen"), kValue))
        m_fHullRegen = kValue.m_xValue;
    if (CGameObject::GetVar(Key("battery"), kValue))
        m_fMaxPower = m_fCurPower = kValue.m_xValue;
    if (CGameObject::GetVar(Key("armor"), kValue))
        m_fArmor = kValue.m_xValue;
    return true;
}

void Actor::AttachAimingController()
{
    for (const TControllerEntry& e : GetControllers())
        if (CAimingController* pOld = e.m_bRemoved ? nullptr : CAimingController::DynamicCast(e.m_pController)) {
            // An aiming controller that is already attached is told about the model and kept, so a
            // second call for a new model does not add another.
            pOld->IsModelReady(nullptr);
            return;
        }
    // Only actors with aimable parts keep one.
    CAimingController* pAim = new CAimingController;
    // This reference keeps the controller alive through SetOwner(nullptr), which may drop the last
    // other one, until the Release below. A controller that finds no groups is detached again.
    pAim->AddRef();
    if (pAim->Attach(this, nullptr) && !pAim->GetGroups())
        pAim->SetOwner(nullptr);
    pAim->Release();
}

bool Actor::Start()
{
    char_ kChar;
    if (CGameObject::GetVar(Key("indestructible"), kChar))
        m_bIndestructible = kChar.m_cValue != 0;
    // The script table is made before the base Start, so that anything started there can already
    // use it.
    ScriptTableHook()(*this, true);
    const bool bStarted = CGameObject::Start();
    // The minimap lists the actors it shows: those of the map's start are
    // listed when its picture is made, those made later here.
    if (bStarted && m_pMap && m_pMap->GetMinimap())
        AddMinimapActor(*m_pMap->GetMinimap(), this);
    InitActions(CQSID());
    fixp kValue;
    if (CGameObject::GetVar(Key("spawn_min_distance"), kValue))
        m_fSpawnMinDistance = kValue.m_xValue;
    if (CGameObject::GetVar(Key("spawn_max_distance"), kValue))
        m_fSpawnMaxDistance = kValue.m_xValue;
    if (CGameObject::GetVar(Key("spawn_possibility"), kValue))
        m_fSpawnPossibility = kValue.m_xValue;
    int_ kInt;
    if (CGameObject::GetVar(Key("charge_minions"), kInt))
        SetVar(Key("max_energy_charges"), kInt);
    if (CGameObject::GetVar(Key("no_mouse_targetable"), kInt))
        m_iMouseTarget = kInt.m_iValue;
    // Read from the definition alone, unlike the settings around it, so a variable on the object
    // itself does not change it.
    if (CQVarObject* pDefinition = GetDefinitionVars())
        if (pDefinition->GetVar(Key("create_fow_proxy"), kChar))
            m_bCreateFowProxy = kChar.m_cValue != 0;
    if (CGameObject::GetVar(Key("interactive"), kInt))
        m_bInteractive = kInt.m_iValue != 0;
    if (CGameObject::GetVar(Key("actions_disabled"), kChar))
        m_bActionsDisabled = kChar.m_cValue != 0;
    return bStarted;
}

void Actor::RegisterInMap()
{
    if (IsRegistered())
        return;
    CGameObject::RegisterInMap();
}

void Actor::Done()
{
    // The map must not keep a pointer to a boss that is leaving. BOSS_END is sent only while the
    // map's boss flag is not set.
    if (m_pMap && m_pMap->GetBoss() == this) {
        m_pMap->SetBoss(nullptr);
        if (!m_pMap->GetBossFlag())
            IUIEvents::Send("BOSS_END", {});
    }
    if (!IsDead())
        if (CBaseFaction* pFaction = GetFactionObject())
            IFactionView::Get().Unregister(*pFaction, *this);
    ScriptTableHook()(*this, false);
    delete m_pActionSequence;
    // Cleared because the destructor deletes the sequence as well and runs after Done.
    m_pActionSequence = nullptr;
    ForgetMoveAnimation();
    ClearActions();
    HideHealthBar();
    if (m_pMap && m_pMap->GetMinimap())
        RemoveMinimapActor(*m_pMap->GetMinimap(), this);
    CGameObject::Done();
    delete m_pBroadphaseBox;
    m_pBroadphaseBox = nullptr;
}

void Actor::OnStarting()
{
    // A unit gets one box at most, however often this runs, and silent objects and those of size
    // zero get none.
    if (m_pBroadphaseBox || (GetStateBits() & CMapObject::STATE_SILENT) != 0)
        return;
    TFixp xSize{};
    GetSize(xSize);
    if (xSize != TFixp{})
        m_pBroadphaseBox = new CQSAAB;
}

void Actor::StopMoving()
{
    CMovementController* pMove = CMovementController::DynamicCast(CWorldObject::GetMovementController());
    if (!pMove)
        return;
    const TFixp xUnset = FixpFromBits(0x7F7FFFFFu);
    CMovementBehavior* pBehavior = pMove->GetBehavior(MOVEBEHAVIOR_GROUND_UNIT, false);
    // The kind is checked before the static_cast below, since the behavior returned need not be
    // the ground one. Movement without it is stopped by an unset destination.
    if (!pBehavior || pBehavior->GetKind() != MOVEBEHAVIOR_GROUND_UNIT) {
        pMove->SetDestination(Vec3{xUnset, xUnset, xUnset});
        pMove->MarkVelocityChanged();
        return;
    }
    auto* pGround = static_cast<CGroundUnitBehavior*>(pBehavior);
    if (pGround->m_kTarget.HasPoint()) {
        const Vec3 kLeft = Vec3Sub(pGround->m_kTarget.m_kPoint, GetPosition());
        // The dot product is the squared distance left, so the reserved cell is released only if
        // the unit stops more than one unit short: an offset of (3, 4, 0) gives 25 and releases
        // it.
        if (Vec3Dot(kLeft, kLeft) > g_fixpOne)
            pMove->ReleaseReservedCell();
    }
    pGround->SetDest(CTarget());
}

bool Actor::GetActorValues(TFixp& xHull, TFixp& xPower) const
{
    xHull = m_fCurHull;
    xPower = m_fCurPower;
    return true;
}

QCLASS_REGISTER(Actor, CGameObject)
