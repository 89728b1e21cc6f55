// The three steps of an action (PreExec, Execute, AfterExecute) and what it
// writes into an event on the issuing side.
#include <algorithm>

#include "Src/Common/BaseFaction.h"
#include "Src/Common/GameObjectServices.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/VarContext.h"
#include "Src/Game/Action.h"
#include "Src/Game/Actor.h"
#include "Src/Game/ActorRelations.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"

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
    // Slot 0 counts as no faction, so a missing parameter and an explicit zero both give null.
    if (!pMap || !pParams || !pParams->GetVar(ExecKey("faction"), kSlot) || kSlot.m_cValue == 0)
        return nullptr;
    // The slot is stored in a signed char, and the cast restores its upper half: slot 200, written
    // as -56, is looked up as 200 again.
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
        // GetVar on the tree resolves the stat to a number, which the raw value would not be. A
        // stat that yields no number is left out.
        if (pItem->m_sidType == ExecKey("stat")) {
            fixp kValue;
            if (pTree->GetVar(pItem->m_sidName, kValue))
                kParams.SetVar(pItem->m_sidName, kValue);
        } else {
            kParams.SetVar(pItem->m_sidName, *pItem->m_pValue);
        }
    }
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

// Decides whether Execute may run and spends nothing. False can also mean postponed: an actor that
// is not interactive is handed the action and its parameters through SetPendingAction.
bool CAction::PreExec(CQVarList* pParams)
{
    LogPrintf("NET", "CAction::PreExec!\r\n");
    if (m_pOwnerActor && !m_pOwnerActor->IsInteractive()) {
        m_pOwnerActor->SetPendingAction(this, pParams);
        LogPrintf("NET", "CAction::PreExec:!IsInteractive!\r\n");
        return false;
    }
    // The larger of the two is needed, though AfterExecute spends m_nPower alone: with power 20
    // and min_power 50 the actor must hold 50 and loses 20. Fractions are cut, so 49.9 fails.
    const int iNeed = std::max(m_nPower, m_nMinPower);
    if (iNeed != 0 && m_pOwnerActor && FixpToIntTrunc(m_pOwnerActor->GetCurPower()) < iNeed) {
        LogPrintf("NET", "CAction::PreExec:Power, Power %d, ActorPower: %d\r\n", iNeed,
                  FixpToIntTrunc(m_pOwnerActor->GetCurPower()));
        return false;
    }
    // An action that is not global has its own countdown. A global action object is shared by the
    // factions, so its last use is looked up in the faction named by the parameters.
    if (!IsGlobal())
        return m_fCooldownLeft <= TFixp{};
    CBaseFaction* pFaction = ActionParamFaction(GetMap(), pParams);
    if (!pFaction)
        return true;
    // The map holds the time of last use: used at 100 with a cooldown of 30, the action is refused
    // until the time reaches 130.
    auto it = pFaction->GetActionCooldowns().find(m_nIndex);
    if (it != pFaction->GetActionCooldowns().end() && Now() - it->second < m_fCooldown)
        return false;
    CRes kCost;
    if (GetCost(kCost) && IActionServices::Get().GetStock(*pFaction, 1) < kCost.m_iRes)
        return false;
    return true;
}

bool CAction::Execute(CQVarList* pParams)
{
    // CopyActionBlock relies on this scope to evaluate "stat" entries for the owner, so it must
    // stay open until the blocks are copied.
    CVarContextScope kContext(m_pOwnerActor);
    bool bResult = !DefFlag("execute_force_fail");
    if (m_kName == ExecKey("Boom")) {
        // The owner ends once the event has finished its steps.
        if (m_pOwnerActor)
            m_bEndOwner = true;
        return true;
    }
    if (!m_pTemplate->m_sidProgram.IsNull() || !m_pTemplate->m_sidFunction.IsNull()) {
        if (m_pTemplate->m_iCharges != 0)
            pParams->SetVar(ExecKey("charges"), int_(m_pTemplate->m_iCharges));
        // Order decides which value wins on equal names: the blocks come after "charges" and can
        // replace it, the function block follows the program block, and "action" is written last.
        if (!m_pTemplate->m_sidProgram.IsNull())
            CopyActionBlock(m_pTemplate->GetChild(ExecKey("program"), false), *pParams);
        if (!m_pTemplate->m_sidFunction.IsNull())
            CopyActionBlock(m_pTemplate->GetChild(ExecKey("function"), false), *pParams);
        pParams->SetVar(ExecKey("action"), str(CQString(ActionText(m_pTemplate->m_sidName))));
        if (!m_pTemplate->m_sidProgram.IsNull() && m_pOwnerActor)
            m_pOwnerActor->RunProgram(m_pTemplate->m_sidProgram, pParams);
    }
    // Stopping a construction site gives back the cost stored on the owner, not this action's
    // cost, and returns false although the stop takes effect through m_bEndOwner.
    if (m_kName == ExecKey("Stop") && m_pOwnerActor && IActionServices::Get().IsConstructionSite(*m_pOwnerActor)) {
        CQString text;
        CRes kCost;
        if (m_pOwnerActor->GetStr(text, ExecKey("cost")) && !text.IsEmpty()) {
            TTextCursor cursor(text.GetText());
            CRes::Parse(cursor, kCost);
        }
        if (CBaseFaction* pFaction = m_pOwnerActor->GetFactionObject())
            IActionServices::Get().Refund(*pFaction, kCost);
        m_bEndOwner = true;
        return false;
    }
    return bResult;
}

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
        // The stamp goes to the faction named in the parameters, the same one PreExec looks up.
        // The return below then skips StartCooldown.
        if (CBaseFaction* pNamed = ActionParamFaction(pMap, pParams))
            pFaction = pNamed;
        if (pFaction) {
            pFaction->GetActionCooldowns()[m_nIndex] = Now();
            return;
        }
    }
    if (DefFlag("delay_cooldown"))
        return;
    StartCooldown();
}

bool CAction::WriteEventArgs(CQVarList* pParams)
{
    // For a global action AfterExecute stamps the faction and returns before StartCooldown, so the
    // countdown that ReportCooldown reads is started here.
    if (IsGlobal() && !DefFlag("delay_cooldown"))
        StartCooldown();
    if (!m_pTemplate->m_bInstant) {
        // A target that was chosen but is gone by now is sent as handle 0, while without a target
        // "h" is left out. The point is written in both cases.
        if (m_hTarget != 0) {
            CMapObject* pTarget = CMapObject::DynamicCast(FindObjectByID(m_hTarget));
            pParams->SetVar(ExecKey("h"), int_(static_cast<int32_t>(pTarget ? pTarget->GetHandle() : 0)));
        }
        CQVarObject::SetXPoint3(m_kTargetPoint.x, m_kTargetPoint.y, m_kTargetPoint.z, *pParams, ExecKey("pt"));
    } else if (m_hAreaObject != 0) {
        pParams->SetVar(ExecKey("h"), int_(static_cast<int32_t>(m_hAreaObject)));
    }
    if (IsGlobal())
        pParams->SetVar(ExecKey("faction"), char_(static_cast<int8_t>(IGameObjectServices::Get().GetLocalPlayerSlot())));
    return true;
}
