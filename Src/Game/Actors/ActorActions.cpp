// Actor: the action list, the pending action, the weapons.
#include "Src/Common/Map/CMap.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Weapons/WeaponController.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"

namespace
{
CQSID ActionListKey(const char* pszName)
{
    return CQSID(pszName, true);
}
}  // namespace

// Builds the list from the block named by sidList in the definition's variables, or from "actions"
// when that id is null. Nothing is cleared and AddAction does not look for duplicates, so a second
// call without ClearActions would append the same actions again.
void Actor::InitActions(const CQSID& sidList)
{
    CQVarTree* pBlock = nullptr;
    if (CObjectDef* pDefinition = GetDefinition())
        if (CQVarTree* pTree = CQVarTree::DynamicCast(GetDefinitionVars()); pTree && pDefinition)
            if (TVarTreeItem* pItem = pTree->FindChild(sidList.IsNull() ? ActionListKey("actions") : sidList))
                pBlock = pItem->m_pSubtree;
    // A unit whose definition has no such block still gets Stop, and nothing else:
    // DefaultAreaAction is added just on the longer path below.
    if (!pBlock) {
        AddAction(ActionListKey("Stop"), ActionListKey("Stop"), nullptr, nullptr);
        return;
    }
    static const CQSID s_sidReinforce = ActionListKey("Reinforce");
    static const CQSID s_sidStop = ActionListKey("Stop");
    static const CQSID s_sidMove = ActionListKey("Move");
    // Reinforce goes in ahead of the block's own order, and the loop skips it so that it is not
    // added twice.
    if (pBlock->FindChild(s_sidReinforce))
        AddAction(s_sidReinforce, s_sidReinforce, nullptr, nullptr);
    bool bStop = false;
    for (int i = 0; i < pBlock->GetItemCount(); ++i) {
        TVarTreeItem* pItem = pBlock->GetItem(i);
        if (!pItem || pItem->m_sidName.IsNull() || ActionText(pItem->m_sidName)[0] == '%')
            continue;
        // A disabled entry leaves no trace, with one exception: a disabled Stop keeps bStop false,
        // so a plain Stop without value or parameters is added after the loop.
        if (pItem->m_pValue && pItem->m_pValue->ToValueText().Equals("DISABLE"))
            continue;
        if (pItem->m_sidName == s_sidReinforce)
            continue;
        if (pItem->m_sidName == s_sidMove && !IsMovable())
            continue;
        // The item's type picks the template while its name becomes the action's id, so several
        // actions can share one template.
        const CQSID sidTemplate = pItem->m_sidType.IsNull() ? pItem->m_sidName : pItem->m_sidType;
        AddAction(sidTemplate, pItem->m_sidName, pItem->m_pValue, pItem->m_pSubtree);
        if (pItem->m_sidName == s_sidStop)
            bStop = true;
    }
    if (!bStop)
        AddAction(s_sidStop, s_sidStop, nullptr, nullptr);
    AddAction(ActionListKey("DefaultAreaAction"), ActionListKey("DefaultAreaAction"), nullptr, nullptr);
}

// The two ids fill in for each other: a null action id takes the template's id as its name, and a
// null template id is looked up by the action's name. Two null ids are refused.
bool Actor::AddAction(const CQSID& sidTemplate, const CQSID& sidAction, CQVariant* pValue, CQVarObject* pParams)
{
    const CQSID sidName = sidAction.IsNull() ? sidTemplate : sidAction;
    if (sidName.IsNull())
        return false;
    const CQSID sidLookup = sidTemplate.IsNull() ? sidName : sidTemplate;
    CAction::CTemplate* pTemplate = CAction::FindTemplate(sidLookup);
    if (!pTemplate) {
        LogPrintf("ERR", "Cannot find action template %s\r\n", ActionText(sidLookup));
        return false;
    }
    CAction* pAction = pTemplate->m_pClass->m_pfnFactory ? CAction::DynamicCast(pTemplate->m_pClass->m_pfnFactory())
                                                          : nullptr;
    CMap* pMap = CMap::DynamicCast(GetMap());
    // Without a map the index is 0, so actions added then share it and FindActionById returns the
    // first of them.
    const int iIndex = pMap ? static_cast<int>(pMap->GetActionIndex(sidName)) : 0;
    LogPrintf("NET", "Add Action: %s, Unit: %s(%d), Index: %d\r\n", ActionText(sidLookup), ActionText(GetDefinitionId()),
              static_cast<int>(CMapObject::GetHandle()), iIndex);
    if (pAction) {
        // This reference is the list's own. It is taken before Init so that references added and
        // dropped in there cannot free the action; when Init fails, the owner is cleared and the
        // reference given back.
        pAction->AddRef();
        if (pAction->Init(iIndex, this, pTemplate, sidName, pValue, pParams)) {
            m_kActions.push_back(pAction);
            return true;
        }
        pAction->SetOwner(nullptr);
        pAction->Release();
    }
    LogPrintf("ERR", "Cannot create action %s\r\n", ActionText(sidName));
    LogPrintf("NET", "Cannot create action %s, Unit(%d)\r\n", ActionText(sidName), static_cast<int>(CMapObject::GetHandle()));
    return false;
}

void Actor::ClearActions()
{
    while (!m_kActions.empty()) {
        CAction* pAction = m_kActions.front();
        // Another holder, such as m_spPendingAction, can keep the action alive after it has left
        // the list, so its link to this unit is cut before the release.
        pAction->SetOwner(nullptr);
        m_kActions.pop_front();
        pAction->Release();
    }
}

void Actor::RemoveAction(const CQSID& sidName)
{
    for (auto it = m_kActions.begin(); it != m_kActions.end(); ++it) {
        if ((*it)->GetName() != sidName)
            continue;
        // The pointer is copied because erase makes the iterator invalid. The loop ends here, so
        // one call removes one action even if the name occurs twice.
        CAction* pAction = *it;
        pAction->SetOwner(nullptr);
        m_kActions.erase(it);
        pAction->Release();
        return;
    }
}

CAction* Actor::FindAction(const CQSID& sidName)
{
    for (CAction* pAction : m_kActions)
        if (pAction->GetName() == sidName)
            return pAction;
    return nullptr;
}

CAction* Actor::FindActionById(int iIndex)
{
    for (CAction* pAction : m_kActions)
        if (pAction->GetIndex() == iIndex)
            return pAction;
    return nullptr;
}

CAction* Actor::GetDefaultAction()
{
    CAction* pBest = nullptr;
    for (CAction* pAction : m_kActions) {
        if (!pAction->GetEnabledFlag() || !pAction->IsEnabled() || !pAction->GetTemplate()->m_bCanDefault)
            continue;
        // Strictly greater, so on a tie the earlier action stays: weights 5, 8, 8 give the second
        // one.
        if (!pBest || pAction->GetWeight() > pBest->GetWeight())
            pBest = pAction;
    }
    return pBest;
}

// Keeps one order with its parameters until RunPendingAction takes it. An interactive unit refuses
// a new order, but a null action still clears the old one.
void Actor::SetPendingAction(CAction* pAction, CQVarObject* pParams)
{
    if (m_bInteractive && pAction)
        return;
    CQVarList* pList = CQVarList::DynamicCast(pParams);
    if (pAction && !pList)
        pList = new CQVarList;
    // New references are taken before the old ones are dropped. Storing the action that is already
    // pending could otherwise free it in between.
    if (pAction)
        pAction->AddRef();
    if (pList)
        pList->AddRef();
    if (m_spPendingAction)
        m_spPendingAction->Release();
    if (m_spPendingParams)
        m_spPendingParams->Release();
    m_spPendingAction = pAction;
    m_spPendingParams = pAction ? pList : nullptr;
    // A clearing call stores no parameters, so the reference taken above goes straight back.
    if (!pAction && pList)
        pList->Release();
    if (!pAction)
        return;
    // A sleep without end would never see the order: it ends at the next
    // update.
    if (CLuaController* pController = GetLuaController(false))
        if (CSleepAS* pSleep = CSleepAS::DynamicCast(pController->GetCurrentState());
            pSleep && pSleep->GetEndTime() == FixpFromBits(0x7F7FFFFFu))
            pSleep->SetEndTime(Now());
}

void Actor::RunPendingAction()
{
    if (!m_spPendingAction)
        return;
    // Taken out first: a PreExec that refuses again stores it anew.
    CAction* pAction = m_spPendingAction;
    CQVarList* pParams = m_spPendingParams;
    m_spPendingAction = nullptr;
    m_spPendingParams = nullptr;
    // The locals now own the references the members held. A false result skips the steps after it,
    // but the releases below still run; an order stored anew by PreExec has its own references
    // from SetPendingAction.
    if (pAction->PreExec(pParams) && pAction->Execute(pParams))
        pAction->AfterExecute(pParams);
    pAction->Release();
    if (pParams)
        pParams->Release();
}

// ------------------------------------------------------------ weapons

CWeaponController* Actor::GetWeapon()
{
    const CQSID sidActive = m_kActiveWeapon.m_Value.m_Sid;
    // An active id that finds no weapon controller is not an error: the lookup by class below then
    // decides.
    if (!sidActive.IsNull())
        if (CWeaponController* pWeapon = CWeaponController::DynamicCast(FindControllerById(sidActive)))
            return pWeapon;
    return CWeaponController::DynamicCast(FindController(&CWeaponController::s_ClassRecord));
}

bool Actor::SetActiveWeapon(const CQSID& sidWeapon)
{
    return SetVar(ActionListKey("active_weapon"), sid(sidWeapon));
}

TFixp Actor::GetAttackRange(Actor* pTarget)
{
    static const TFixp s_xNone = FixpFromInt(-1);
    fixp kRange;
    const TFixp xRange = CGameObject::GetVar(ActionListKey("range"), kRange) ? kRange.m_xValue : s_xNone;
    if (!pTarget)
        return xRange;
    const TFixp xDistance = DistanceBetweenObjects(*this, *pTarget);
    const CQSID sidActive = m_kActiveWeapon.m_Value.m_Sid;
    TFixp xBest = s_xNone;
    for (const TControllerEntry& kEntry : GetControllers()) {
        CWeaponController* pWeapon = CWeaponController::DynamicCast(kEntry.m_pController);
        if (!pWeapon || kEntry.m_bRemoved || (!sidActive.IsNull() && pWeapon->GetId() != sidActive))
            continue;
        // Picks the longest range among weapons whose minimum the target has passed; whether the
        // target is within that range is left to the caller. At distance 50, a weapon of 0 to 100
        // beats one of 80 to 400, giving 100. If none qualifies, the "range" variable or -1 is
        // returned.
        if (pWeapon->GetMinRange() <= xDistance && pWeapon->GetRange() > xBest)
            xBest = pWeapon->GetRange();
    }
    return xBest >= TFixp{} ? xBest : xRange;
}

bool Actor::CanAttack()
{
    if (GetWeapon())
        return true;
    str kSpell;
    return CGameObject::GetVar(ActionListKey("attack_spell"), kSpell) && !kSpell.ToValueText().IsEmpty();
}
