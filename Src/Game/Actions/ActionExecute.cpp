// The three steps of an action (PreExec, Execute, AfterExecute) and what it
// writes into an event on the issuing side.
#include <algorithm>

#include <lua.hpp>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actions/ActionKinds.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptState.h"

namespace
{
CQSID ExecKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The faction of the "faction" parameter, null without one.
CBaseFaction* ActionParamFaction(BaseMap* pMap, CQVarList* pParams)
{
    char_ kSlot;
    // Slot 0 counts as no faction, so a value of 0 gives null just as a missing parameter does.
    if (!pMap || !pParams || !pParams->GetVar(ExecKey("faction"), kSlot) || kSlot.m_cValue == 0)
        return nullptr;
    return pMap->GetFaction(static_cast<uint8_t>(kSlot.m_cValue));
}

// Copies a definition block into the parameters; "stat" values are
// evaluated under the owner's context.
void CopyActionBlock(CQVarObjectPtr spBlock, CQVarList& kParams)
{
    CQVarTree* pTree = CQVarTree::DynamicCast(spBlock.Get());
    if (!pTree)
        return;
    for (int i = 0; i < pTree->GetItemCount(); ++i) {
        TVarTreeItem* pItem = pTree->GetItem(i);
        if (!pItem || pItem->m_sidName.IsNull() || !pItem->m_pValue)
            continue;
        if (pItem->m_sidType == ExecKey("stat")) {
            fixp kValue;
            if (pTree->GetVar(pItem->m_sidName, kValue))
                kParams.SetVar(pItem->m_sidName, kValue);
        } else {
            kParams.SetVar(pItem->m_sidName, *pItem->m_pValue);
        }
    }
}
// The method of the game-logic environment's "map" table with the map table
// and a table of the parameters ("h" as the actor's script table).
void CallMapFunction(const char* pszFunction, CQVarList& kParams)
{
    lua_State* L = CLuaController::GetScriptState();
    if (!L)
        return;
    // The stack goes back to this height at the end, whatever the lookup has pushed and whether or
    // not the function was found.
    const int iTop = lua_gettop(L);
    GetGlobalTableField(L, "map", pszFunction);
    if (lua_isfunction(L, -1)) {
        lua_getglobal(L, "map");
        PushProgramArgs(L, &kParams, true, nullptr);
        CallScript(L, 2, 0, nullptr);
    }
    lua_settop(L, iTop);
}

bool PointInsideMap(const Vec3& kPoint, BaseMap& kMap)
{
    // Zero is inside and the far edge outside: on a map 100 wide, x may run from 0 to just below
    // 100. The height z is not tested.
    const TFixp xZero{};
    return kPoint.x >= xZero && kPoint.y >= xZero && kPoint.x < FixpFromDouble(kMap.GetWorldWidth()) &&
           kPoint.y < FixpFromDouble(kMap.GetWorldHeight());
}
}  // namespace

bool IActionServices::IsConstructionSite(Actor& kActor)
{
    const TClassRecord* pRecord = FindClassByName("CConstruction");
    return pRecord && CQObject::IsKindOf(&kActor, pRecord);
}

void IActionServices::DestroyObject(Actor& kActor)
{
    LogPrintf("NET", "CMapObject::Destroy: %s(%d)\r\n", __FILE__, __LINE__);
    kActor.Done();
}

// Answers whether the action may run now and charges nothing; power, money and cooldown are dealt
// with in AfterExecute, once Execute has succeeded.
bool CAction::PreExec(CQVarList* pParams)
{
    LogPrintf("NET", "CAction::PreExec!\r\n");
    if (m_pOwnerActor && !m_pOwnerActor->IsInteractive()) {
        // The command is not lost: the owner keeps the action and its parameters as pending, while
        // this run ends with false.
        m_pOwnerActor->SetPendingAction(this, pParams);
        LogPrintf("NET", "CAction::PreExec:!IsInteractive!\r\n");
        return false;
    }
    // The larger value decides: with m_nPower 30 and m_nMinPower 50, an owner at 40 is refused,
    // though AfterExecute would take only 30. Current power is cut to a whole number first, so
    // 49.9 counts as 49.
    const int iNeed = std::max(m_nPower, m_nMinPower);
    if (iNeed != 0 && m_pOwnerActor && FixpToIntTrunc(m_pOwnerActor->GetCurPower()) < iNeed) {
        LogPrintf("NET", "CAction::PreExec:Power, Power %d, ActorPower: %d\r\n", iNeed,
                  FixpToIntTrunc(m_pOwnerActor->GetCurPower()));
        return false;
    }
    // An actor's action carries its own cooldown. A global one has a time stamp in the faction
    // instead, which is why only global actions go on to the checks below.
    if (!IsGlobal())
        return m_fCooldownLeft <= TFixp{};
    CBaseFaction* pFaction = ActionParamFaction(GetMap(), pParams);
    if (!pFaction)
        return true;
    // The map holds the time of the last use. With a cooldown of 30 and a use at 100, a try at 120
    // fails and one at 130 passes. No entry means no cooldown.
    auto it = pFaction->GetActionCooldowns().find(m_nIndex);
    if (it != pFaction->GetActionCooldowns().end() && Now() - it->second < m_fCooldown)
        return false;
    CRes kCost;
    if (GetCost(kCost) && IActionServices::Get().GetStock(*pFaction, 1) < kCost.m_iRes)
        return false;
    return true;
}

// Spawns an object at the point if the template names one, merges the program and function blocks
// into the parameters, then calls the function and starts the program. The result is normally
// true; false makes the event skip AfterExecute, so that step charges nothing.
bool CAction::Execute(CQVarList* pParams)
{
    CVarContextScope kContext(m_pOwnerActor);
    IActionServices& kServices = IActionServices::Get();
    bool bResult = !DefFlag("execute_force_fail");
    if (m_kName == ExecKey("Boom")) {
        // The owner ends once the event has finished its steps.
        if (m_pOwnerActor) {
            kServices.Explode(*m_pOwnerActor, m_pOwnerActor->GetPosition());
            m_bEndOwner = true;
        }
        return true;
    }
    CQString text;
    Vec3 kPoint{};
    const bool bPoint = pParams->GetXPoint3(ExecKey("pt"), &kPoint.x);
    if (bPoint && m_pTemplate->GetStr(text, ExecKey("spawn")) && !text.IsEmpty()) {
        char_ kSlot;
        // The faction parameter wins over the owner's faction; with neither, the object is created
        // for slot 0.
        const int iFaction = pParams->GetVar(ExecKey("faction"), kSlot) ? static_cast<uint8_t>(kSlot.m_cValue)
                             : m_pOwnerActor                            ? m_pOwnerActor->GetFaction()
                                                                        : 0;
        CMapObject::Create(CQSID(text.GetText(), true), kPoint, iFaction, nullptr, nullptr, nullptr, 0);
    }
    if (m_pTemplate->m_sidProgram.IsNull() && m_pTemplate->m_sidFunction.IsNull())
        return bResult;
    LogPrintf("NET", "Data.GetPoint -> (%s, %s, %s), %s\r\n", FixpToText(kPoint.x).GetText(), FixpToText(kPoint.y).GetText(),
              FixpToText(kPoint.z).GetText(), ActionText(m_pTemplate->m_sidProgram));
    if (m_pTemplate->m_iCharges != 0)
        pParams->SetVar(ExecKey("charges"), int_(m_pTemplate->m_iCharges));
    // The order decides between equal names: the function block is copied last and replaces values
    // of the program block, and both replace what the event brought along, charges included.
    if (!m_pTemplate->m_sidProgram.IsNull())
        CopyActionBlock(m_pTemplate->GetChild(ExecKey("program"), false), *pParams);
    if (!m_pTemplate->m_sidFunction.IsNull())
        CopyActionBlock(m_pTemplate->GetChild(ExecKey("function"), false), *pParams);
    pParams->SetVar(ExecKey("action"), str(CQString(ActionText(m_pTemplate->m_sidName))));
    // The area object is handed on by its obj_name, not by its handle. If it is gone or has no
    // name, nothing is added.
    CMapObject* pArea = m_hAreaObject ? CMapObject::DynamicCast(FindObjectByID(m_hAreaObject)) : nullptr;
    if (pArea && pArea->GetStr(text, ExecKey("obj_name")) && !text.IsEmpty())
        pParams->SetVar(ExecKey("area_object"), str(text));
    // With an owner the function is called on that actor; without one it is looked up in the
    // script's map table.
    if (!m_pTemplate->m_sidFunction.IsNull()) {
        if (m_pOwnerActor)
            m_pOwnerActor->CallProgram(ActionText(m_pTemplate->m_sidFunction), pParams, 0);
        else
            CallMapFunction(ActionText(m_pTemplate->m_sidFunction), *pParams);
    }
    if (!m_pTemplate->m_sidProgram.IsNull() && m_pOwnerActor)
        m_pOwnerActor->RunProgram(m_pTemplate->m_sidProgram, pParams);
    const bool bLocalOwner =
        m_pOwnerActor && m_pOwnerActor->GetFaction() == IGameObjectServices::Get().GetLocalPlayerSlot();
    if (m_hAreaObject != 0 && bLocalOwner)
        kServices.RefreshSpecialButtons();
    // CancelProduction stands last in the condition because it acts as well as answers: it must
    // run only for a Stop with an owner. If it cancelled something, the construction site branch
    // below is not reached.
    if (m_kName == ExecKey("Stop") && m_pOwnerActor && kServices.CancelProduction(*m_pOwnerActor)) {
        const bool bSelected = m_pOwnerActor->IsSelected();
        if (bSelected)
            kServices.UpdateSelectedFlags();
        m_pOwnerActor->UpdateBossInfo();
        if (bSelected && bLocalOwner)
            IUIEvents::Send("BUILDING_UPGRADECANCEL", {});
        return true;
    }
    // Whether the site is selected is this machine's own state: every
    // machine refunds and removes it alike.
    if (m_kName == ExecKey("Stop") && m_pOwnerActor && kServices.IsConstructionSite(*m_pOwnerActor)) {
        // The refund needs the site, so it comes first. The site itself is destroyed by the event
        // after the steps, through m_bEndOwner, and returning false skips AfterExecute.
        RefundConstructionSite(*m_pOwnerActor);
        m_bEndOwner = true;
        return false;
    }
    return bResult;
}

// Charges for a run that succeeded: power from the owner, the cost from the faction, then the
// cooldown. An owner's action pays its cost here only if its definition sets auto_spend, a global
// one without that flag too.
void CAction::AfterExecute(CQVarList* pParams)
{
    if (m_nPower != 0 && m_pOwnerActor)
        m_pOwnerActor->UsePower(FixpFromInt(m_nPower));
    BaseMap* pMap = GetMap();
    CBaseFaction* pFaction = m_pOwnerActor ? m_pOwnerActor->GetFactionObject() : nullptr;
    if (!pFaction && IsGlobal())
        pFaction = ActionParamFaction(pMap, pParams);
    int_ kAutoSpend;
    if ((ReadDef("auto_spend", kAutoSpend) && kAutoSpend.m_iValue != 0) || IsGlobal()) {
        CRes kCost;
        if (GetCost(kCost) && pFaction)
            IActionServices::Get().PayCost(*pFaction, kCost);
    }
    if (IsGlobal()) {
        if (CBaseFaction* pNamed = ActionParamFaction(pMap, pParams))
            pFaction = pNamed;
        if (pFaction) {
            // PreExec compares later tries with this stamp. Without a faction there is nowhere to
            // put it, and the code goes on to the action's own cooldown.
            pFaction->GetActionCooldowns()[m_nIndex] = Now();
            return;
        }
    }
    // With this flag the cooldown has to be started elsewhere; CSpellAction::Init sets it for the
    // casting state.
    if (DefFlag("delay_cooldown"))
        return;
    StartCooldown();
}

// Runs on the issuing side and gathers what Execute will need. An instant action sends no point
// and no target, at most the handle of its area object.
bool CAction::WriteEventArgs(CQVarList* pParams)
{
    BaseMap* pMap = GetMap();
    // This starts the action's own cooldown at once on the issuing side. For a global action with
    // a faction, PreExec goes by the faction's time stamps and not by this one.
    if (IsGlobal() && !DefFlag("delay_cooldown") && ShiftingRayDisplayStarts())
        StartCooldown();
    if (!m_pTemplate->m_bInstant) {
        if (CMapObject* pTarget = m_hTarget ? CMapObject::DynamicCast(FindObjectByID(m_hTarget)) : nullptr) {
            if (pMap && !PointInsideMap(pTarget->GetPosition(), *pMap))
                LogPrintf("NET", "Action %s target obj outside map: %d:%s(%d), pt: (%s,%s,%s), ",
                          ActionText(m_kName), static_cast<int>(pTarget->GetHandle()),
                          ActionText(pTarget->GetDefinitionId()), pTarget->GetFaction(),
                          FixpToText(pTarget->GetPosition().x).GetText(), FixpToText(pTarget->GetPosition().y).GetText(),
                          FixpToText(pTarget->GetPosition().z).GetText());
            // A fog proxy stands for the object it shows.
            if (CFOWProxyGameObject* pProxy = CFOWProxyGameObject::DynamicCast(pTarget))
                pTarget = pProxy->m_hSource ? CMapObject::DynamicCast(FindObjectByID(pProxy->m_hSource)) : nullptr;
            // A dead target, or a proxy whose source has vanished, is sent as handle 0 rather than
            // left out, so the receiver can tell a lost target from none.
            const bool bGone = !pTarget || (pTarget->GetStateBits() & CMapObject::STATE_DEAD) != 0;
            pParams->SetVar(ExecKey("h"), int_(static_cast<int32_t>(bGone ? 0 : pTarget->GetHandle())));
        }
        // A point outside the map is only logged; it is sent unchanged.
        if (pMap && !PointInsideMap(m_kTargetPoint, *pMap))
            LogPrintf("NET", "Action %s target pt outside map: %d:%s(%d), pt: (%s,%s,%s), ", ActionText(m_kName),
                      m_pOwnerActor ? static_cast<int>(m_pOwnerActor->CMapObject::GetHandle()) : 0,
                      m_pOwnerActor ? ActionText(m_pOwnerActor->GetDefinitionId()) : "",
                      m_pOwnerActor ? m_pOwnerActor->GetFaction() : 0, FixpToText(m_kTargetPoint.x).GetText(),
                      FixpToText(m_kTargetPoint.y).GetText(), FixpToText(m_kTargetPoint.z).GetText());
        CQVarObject::SetXPoint3(m_kTargetPoint.x, m_kTargetPoint.y, m_kTargetPoint.z, *pParams, ExecKey("pt"));
    } else if (m_hAreaObject != 0) {
        pParams->SetVar(ExecKey("h"), int_(static_cast<int32_t>(m_hAreaObject)));
    }
    if (IsGlobal())
        pParams->SetVar(ExecKey("faction"), char_(static_cast<int8_t>(IGameObjectServices::Get().GetLocalPlayerSlot())));
    return true;
}

// Answers true for an action of another class. A CShiftingRayAction needs the local player's
// commander and a target within range of it, measured in three dimensions. Both limits are
// inclusive, and one of zero or less is ignored: with 10 and 50, distance 50 passes and 51 does
// not.
bool CAction::ShiftingRayDisplayStarts()
{
    const TClassRecord* pRecord = FindClassByName("CShiftingRayAction");
    if (!pRecord || !CQObject::IsKindOf(this, pRecord))
        return true;
    BaseMap* pMap = GetMap();
    CFaction* pFaction = pMap ? CFaction::DynamicCast(pMap->GetFaction(
                                    static_cast<uint8_t>(IGameObjectServices::Get().GetLocalPlayerSlot())))
                              : nullptr;
    Unit* pCommander = pFaction ? pFaction->GetCommander() : nullptr;
    if (!pCommander)
        return false;
    const Vec3& kAt = static_cast<Actor*>(pCommander)->GetPosition();
    const TFixp dx = m_kTargetPoint.x - kAt.x;
    const TFixp dy = m_kTargetPoint.y - kAt.y;
    const TFixp dz = m_kTargetPoint.z - kAt.z;
    const TFixp xDistance = FixpSqrt(dx * dx + dy * dy + dz * dz);
    if (m_fMinRange > TFixp{} && xDistance < m_fMinRange)
        return false;
    return !(m_fMaxRange > TFixp{} && xDistance > m_fMaxRange);
}
