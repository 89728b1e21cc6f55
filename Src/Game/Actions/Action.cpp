/*
 * Builds action templates from the loaded database and drives the actions made from them: whether
 * they can be used, where they may be aimed and what is shown meanwhile. FindTemplate keeps one
 * template per definition, and Init copies its numbers into an action, owned by an actor or, for
 * those from CreateGlobalActions, by nobody. UpdateEnabledState sets m_bEnabled and
 * m_bTargetAvailable, which the aiming and display code reads. Aiming runs from BeginTargeting
 * through repeated UpdateTargeting calls to Cancel. Stock, selection, cursor and feedback are
 * reached through the replaceable IActionServices.
 */
#include "Src/Game/Actions/Action.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "Src/Common/Controllers/ObjectConditions.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptState.h"

namespace
{
// Marks "no ground under the cursor": the default GetCursorGroundPoint returns it in x, y and z,
// and UpdateTargeting compares x with it. Both places must use the same value.
const TFixp kActionFltMax = FixpFromBits(0x7F7FFFFFu);

CQSID ActKey(const char* pszName)
{
    return CQSID(pszName, true);
}

IActionServices g_ActionDefaultServices;
IActionServices* g_pActionServices = nullptr;

// The templates made from the loaded database. Each holds its definition, so a
// definition's address names one template until they are cleared.
std::vector<CAction::CTemplate*>& ActionTemplates()
{
    static std::vector<CAction::CTemplate*> s_lstTemplates;
    return s_lstTemplates;
}

// The list owns one reference per entry, taken in CreateGlobalActions and given back in
// ClearGlobalActions.
std::vector<CAction*>& GlobalActionList()
{
    static std::vector<CAction*> s_lstActions;
    return s_lstActions;
}

// Pairs a word of the "tags" and "tags2" texts with its mask bit.
struct TActionTagWord
{
    const char* m_pszWord;
    uint32_t m_uBit;
};
// ParseTags compares words exactly, including case, and ignores a word that is not in this table.
// A new tag needs a row here and a test in IsValidTarget.
const TActionTagWord s_aActionTagWords[] = {
    {"location", CAction::TAG_LOCATION},
    {"object", CAction::TAG_OBJECT},
    {"enemy", CAction::TAG_ENEMY},
    {"construction", CAction::TAG_CONSTRUCTION},
    {"xenolite", CAction::TAG_XENOLITE},
    {"items", CAction::TAG_ITEMS},
    {"self", CAction::TAG_SELF},
    {"ally", CAction::TAG_ALLY},
    {"repairable", CAction::TAG_REPAIRABLE},
    {"healable", CAction::TAG_HEALABLE},
    {"repairable_unit", CAction::TAG_REPAIRABLE_UNIT},
    {"unit", CAction::TAG_UNIT},
    {"id", CAction::TAG_ID},
    {"consumer", CAction::TAG_CONSUMER},
    {"consumable", CAction::TAG_CONSUMABLE},
    {"chargeable", CAction::TAG_CHARGEABLE},
    {"linkable", CAction::TAG_LINKABLE},
    {"teleport", CAction::TAG_TELEPORT},
    {"movable", CAction::TAG_MOVABLE},
    {"area_object", CAction::TAG_AREA_OBJECT},
    {"organic", CAction::TAG_ORGANIC},
    {"switch", CAction::TAG_SWITCH},
};

// The words of a comma-separated list, trimmed.
std::vector<std::string> SplitActionWords(const char* pszText)
{
    std::vector<std::string> lstWords;
    std::string strText = pszText ? pszText : "";
    size_t uStart = 0;
    while (true) {
        const size_t uComma = strText.find(',', uStart);
        std::string strWord = strText.substr(uStart, uComma == std::string::npos ? std::string::npos : uComma - uStart);
        const size_t uFirst = strWord.find_first_not_of(" \t\r\n");
        const size_t uLast = strWord.find_last_not_of(" \t\r\n");
        // Empty words are kept so that positions stay countable: "a,,b" gives three words and an
        // empty text gives one empty word. The button check in Create depends on this count.
        lstWords.push_back(uFirst == std::string::npos ? std::string() : strWord.substr(uFirst, uLast - uFirst + 1));
        if (uComma == std::string::npos)
            break;
        uStart = uComma + 1;
    }
    return lstWords;
}

// An empty word becomes the null id, which callers can test with IsNull, and not the id of an
// empty text.
CQSID ActionWordSid(const std::string& strWord)
{
    return strWord.empty() ? CQSID() : CQSID(strWord.c_str(), true);
}

bool ActionReadText(CQVarObject& kVars, const char* pszKey, CQString& out)
{
    return kVars.GetStr(out, ActKey(pszKey));
}

// Leaves out untouched when the key is missing, so the default already in a template field
// survives. False means "not found", not "flag is off".
bool ActionReadFlag(CQVarObject& kVars, const char* pszKey, bool& out)
{
    int iValue = 0;
    if (!kVars.GetInt(ActKey(pszKey), iValue))
        return false;
    out = iValue != 0;
    return true;
}

bool ActionReadSid(CQVarObject& kVars, const char* pszKey, CQSID& out)
{
    CQString text;
    // An empty text counts as missing, so the field keeps its earlier value.
    if (!ActionReadText(kVars, pszKey, text) || text.IsEmpty())
        return false;
    out = CQSID(text.GetText(), true);
    return true;
}

TFixp ActionDistance3D(const Vec3& a, const Vec3& b)
{
    const TFixp dx = a.x - b.x;
    const TFixp dy = a.y - b.y;
    const TFixp dz = a.z - b.z;
    return FixpSqrt(dx * dx + dy * dy + dz * dz);
}

// The feedback object's "state", the null id without one.
CQSID FeedbackState(CMapObject& kFeedback)
{
    sid kState;
    return kFeedback.GetVar(ActKey("state"), kState) ? kState.m_Sid : CQSID();
}

// A null object or an unregistered class name gives false, so callers can pass the result of a
// failed cast without checking it first.
bool ActionIsClassNamed(CQObject* pObject, const char* pszClass)
{
    const TClassRecord* pRecord = FindClassByName(pszClass);
    return pRecord && pObject && CQObject::IsKindOf(pObject, pRecord);
}
}  // namespace

// ------------------------------------------------------------ services

int IActionServices::GetStock(CBaseFaction& kFaction, int iResource)
{
    // Resource 1 is m_iRes and any other number reads m_iPoints; the calls in UpdateEnabledState
    // use 1 and 2.
    return iResource == 1 ? kFaction.GetRes().m_iRes : kFaction.GetRes().m_iPoints;
}

// A CFaction does its own bookkeeping, while a plain base faction is charged directly. The direct
// path does not compare stock with cost, so the stock can drop below zero; affordability has to be
// checked beforehand.
void IActionServices::PayCost(CBaseFaction& kFaction, const CRes& kCost)
{
    if (CFaction* pFaction = CFaction::DynamicCast(&kFaction)) {
        pFaction->PayCost(kCost);
        return;
    }
    kFaction.GetRes().m_iRes -= kCost.m_iRes;
    kFaction.GetRes().m_iPoints -= kCost.m_iPoints;
    // Called after both amounts are changed, so whatever reacts to it sees the final pair.
    kFaction.GetRes().OnChanged();
}

// Mirrors PayCost, with the same split between CFaction and a plain base faction, so that a refund
// goes through the same bookkeeping as the payment.
void IActionServices::Refund(CBaseFaction& kFaction, const CRes& kCost)
{
    if (CFaction* pFaction = CFaction::DynamicCast(&kFaction)) {
        pFaction->RefundCost(kCost);
        return;
    }
    kFaction.GetRes().m_iRes += kCost.m_iRes;
    kFaction.GetRes().m_iPoints += kCost.m_iPoints;
    kFaction.GetRes().OnChanged();
}

bool IActionServices::IsDefeated(CBaseFaction& kFaction)
{
    return kFaction.IsDefeated();
}

void IActionServices::CountCommand(CBaseFaction& kFaction)
{
    kFaction.SetInt(ActKey("commands"), kFaction.GetIntDefault(ActKey("commands"), 0) + 1);
}

bool IActionServices::ArePlayerActionsHidden(BaseMap* pMap)
{
    const CMap* pGameMap = CMap::DynamicCast(pMap);
    return pGameMap && pGameMap->ArePlayerActionsHidden();
}

void IActionServices::ShowErrorMessage(const char* pszTextId)
{
    LogPrintf("UI", "%s\r\n", pszTextId);
}

Vec3 IActionServices::GetCursorGroundPoint()
{
    const TFixp xNone = kActionFltMax;
    return Vec3{xNone, xNone, xNone};
}

CMapObject* IActionServices::CreateFeedbackObject(const CQSID& sidDefinition, const Vec3& kPos)
{
    // A class that does not make an asynchronous object would take a
    // synchronised number on this machine only.
    const TClassRecord* pRecord = nullptr;
    if (g_Data)
        if (CObjectDef* pDef = g_Data->GetObjectDef(sidDefinition, 0))
            pRecord = pDef->m_pClass;
    // The definition's class is kept if it derives from CAsyncGameObject or is exactly
    // CVisualFeedback. Otherwise, also when the definition or the database is missing, the object
    // is made as a plain CAsyncGameObject.
    if (!pRecord || !IsClassDerivedFrom(pRecord, &CAsyncGameObject::s_ClassRecord))
        if (const TClassRecord* pFeedback = FindClassByName("CVisualFeedback"); !pFeedback || pRecord != pFeedback)
            pRecord = &CAsyncGameObject::s_ClassRecord;
    return CMapObject::Create(sidDefinition, kPos, 0, nullptr, nullptr, pRecord, 0);
}

void IActionServices::DestroyFeedbackObject(CMapObject& kObject)
{
    DestroyMapObject(&kObject);
}

uint32_t IActionServices::DrawFeedbackNumber()
{
    CQRandom* pRandom = IGameMapHost::Get().GetAppRandom();
    // Without a generator the number is 0, and PlaySoundFeedback then settles on the first sound
    // that exists, given positive weights.
    return pRandom ? pRandom->Next() : 0;
}

IActionServices& IActionServices::Get()
{
    return g_pActionServices ? *g_pActionServices : g_ActionDefaultServices;
}

// The pointer is stored without taking ownership, so the object must outlive its use here. Null
// brings the default services back.
void IActionServices::SetCurrent(IActionServices* pServices)
{
    g_pActionServices = pServices;
}

// ------------------------------------------------------------ template

CAction::CTemplate::~CTemplate()
{
    if (m_pDefinition)
        m_pDefinition->Release();
}

// The caller receives one reference and must release it. The template in turn holds a reference on
// the definition, which its destructor gives back, so m_pDefinition stays valid as long as the
// template does.
CAction::CTemplate* CAction::CTemplate::Create(const CQSID& sidName, const CQSID& sidType, CQVarTree* pDefinition)
{
    if (!pDefinition)
        return nullptr;
    CTemplate* pTemplate = new CTemplate;
    pTemplate->AddRef();
    pDefinition->AddRef();
    pTemplate->m_pDefinition = pDefinition;
    pTemplate->m_sidName = sidName;
    pTemplate->m_pClass = &CAction::s_ClassRecord;
    // A type name is accepted if it names a class derived from CAction that has a factory. With a
    // null, unknown or unsuitable type the template stays a plain CAction.
    if (!sidType.IsNull() && sidType != ActKey("action")) {
        const TClassRecord* pRecord = FindClassByName(ActionText(sidType));
        if (pRecord && IsClassDerivedFrom(pRecord, &CAction::s_ClassRecord) && pRecord->m_pfnFactory)
            pTemplate->m_pClass = pRecord;
    }
    CQVarTree& kDef = *pDefinition;
    ActionReadSid(kDef, "program", pTemplate->m_sidProgram);
    ActionReadSid(kDef, "function", pTemplate->m_sidFunction);
    CQString text;
    if (ActionReadText(kDef, "tags", text))
        pTemplate->m_uTags = ParseTags(text.GetText());
    if (ActionReadText(kDef, "tags2", text))
        pTemplate->m_uTags2 = ParseTags(text.GetText());
    if (ActionReadText(kDef, "button", text)) {
        const std::vector<std::string> lstWords = SplitActionWords(text.GetText());
        // Both parts are needed: "a, b" fills the two ids, while one or three words leave them as
        // they were.
        if (lstWords.size() == 2) {
            pTemplate->m_asidButton[0] = ActionWordSid(lstWords[0]);
            pTemplate->m_asidButton[1] = ActionWordSid(lstWords[1]);
        }
    }
    int aiIcon[2] = {0, 0};
    if (kDef.GetInt2(ActKey("icon"), aiIcon)) {
        // Icon cells are counted from one in the definition and from zero here, so "3, 1" is
        // stored as 2 and 0.
        pTemplate->m_aiIcon[0] = aiIcon[0] - 1;
        pTemplate->m_aiIcon[1] = aiIcon[1] - 1;
    }
    ActionReadFlag(kDef, "can_default", pTemplate->m_bCanDefault);
    kDef.GetInt(ActKey("weight"), pTemplate->m_iWeight);
    ActionReadFlag(kDef, "instant", pTemplate->m_bInstant);
    ActionReadFlag(kDef, "visible", pTemplate->m_bVisible);
    ActionReadFlag(kDef, "single_sel", pTemplate->m_bSingleSel);
    ActionReadFlag(kDef, "multi_sel", pTemplate->m_bMultiSel);
    kDef.GetInt(ActKey("charges"), pTemplate->m_iCharges);
    kDef.GetInt(ActKey("min_charges"), pTemplate->m_iMinCharges);
    ActionReadSid(kDef, "cursor", pTemplate->m_sidCursor);
    ActionReadSid(kDef, "cursor_ctrl", pTemplate->m_sidCursorCtrl);
    ActionReadFlag(kDef, "submenu", pTemplate->m_bSubmenu);
    if (ActionReadText(kDef, "cost", text) && !text.IsEmpty()) {
        TTextCursor cursor(text.GetText());
        CRes::Parse(cursor, pTemplate->m_kCost);
        pTemplate->m_bHasCost = true;
    }
    return pTemplate;
}

bool CAction::CTemplate::GetVar(CQSID sidName, CQVariant& out)
{
    return m_pDefinition && m_pDefinition->GetVar(sidName, out);
}

// Writes go into the shared definition, so a change is visible to the other actions that use the
// same template.
bool CAction::CTemplate::SetVar(CQSID sidName, const CQVariant& in)
{
    return m_pDefinition && m_pDefinition->SetVar(sidName, in);
}

CQVariant* CAction::CTemplate::FindVar(CQSID sidName)
{
    return m_pDefinition ? m_pDefinition->FindVar(sidName) : nullptr;
}

CQVarObjectPtr CAction::CTemplate::GetChild(CQSID sidName, bool bCreate)
{
    return m_pDefinition ? m_pDefinition->GetChild(sidName, bCreate) : CQVarObjectPtr();
}

// Joins the bits of the known words: "enemy, unit" gives TAG_ENEMY | TAG_UNIT. A null or empty
// text gives 0, which UpdateEnabledState reads as "needs no target" when both masks are 0.
uint32_t CAction::ParseTags(const char* pszWords)
{
    uint32_t uMask = 0;
    for (const std::string& strWord : SplitActionWords(pszWords))
        for (const TActionTagWord& kWord : s_aActionTagWords)
            if (strWord == kWord.m_pszWord)
                uMask |= kWord.m_uBit;
    return uMask;
}

CAction::CTemplate* CAction::FindTemplate(const CQSID& sidName)
{
    if (sidName.IsNull() || !g_Data || !g_Data->GetRoot())
        return nullptr;
    CQVarTree* pRoot = g_Data->GetRoot();
    TVarTreeItem* pItem = nullptr;
    // The search stops at the first entry that has the name, a subtree and an action type. An
    // entry with the same name but another type is passed over, so it does not hide the action.
    for (int i = 0; i < pRoot->GetItemCount() && !pItem; ++i) {
        TVarTreeItem* pCandidate = pRoot->GetItem(i);
        if (!pCandidate || pCandidate->m_sidName != sidName || !pCandidate->m_pSubtree)
            continue;
        if (pCandidate->m_sidType == ActKey("action"))
            pItem = pCandidate;
        else if (const TClassRecord* pRecord = FindClassByName(ActionText(pCandidate->m_sidType)))
            if (IsClassDerivedFrom(pRecord, &CAction::s_ClassRecord))
                pItem = pCandidate;
    }
    if (!pItem)
        return nullptr;
    // Name and subtree must both match: after the database is replaced, the same name can lead to
    // another definition and then needs a new template.
    for (CTemplate* pTemplate : ActionTemplates())
        if (pTemplate->m_pDefinition == pItem->m_pSubtree && pTemplate->m_sidName == sidName)
            return pTemplate;
    CTemplate* pTemplate = CTemplate::Create(sidName, pItem->m_sidType, pItem->m_pSubtree);
    // The reference from Create stays with the cache, so the returned pointer is borrowed. Whoever
    // keeps it must call AddRef, as Init does.
    if (pTemplate)
        ActionTemplates().push_back(pTemplate);
    return pTemplate;
}

// Gives back just the cache's references. An action that still holds a template keeps it alive,
// together with its definition, until the action releases it.
void CAction::ClearTemplates()
{
    for (CTemplate* pTemplate : ActionTemplates())
        pTemplate->Release();
    ActionTemplates().clear();
}

// ------------------------------------------------------- faction-wide actions

void CAction::ClearGlobalActions()
{
    for (CAction* pAction : GlobalActionList())
        pAction->Release();
    GlobalActionList().clear();
}

void CAction::CreateGlobalActions()
{
    // Clearing first makes a repeated call rebuild the list, where otherwise a second set would be
    // added to it.
    ClearGlobalActions();
    if (!g_Data || !g_Data->GetRoot())
        return;
    CQVarTree* pRoot = g_Data->GetRoot();
    for (int i = 0; i < pRoot->GetItemCount(); ++i) {
        TVarTreeItem* pItem = pRoot->GetItem(i);
        int iId = 0;
        // Entries with an id of at least GLOBAL_INDEX become faction-wide actions. That id is
        // later m_nIndex, the key of the cooldown map in the factions, so it should be unique.
        if (!pItem || !pItem->m_pSubtree || !pItem->m_pSubtree->GetInt(ActKey("id"), iId) || iId < GLOBAL_INDEX)
            continue;
        CTemplate* pTemplate = FindTemplate(pItem->m_sidName);
        if (!pTemplate || !pTemplate->m_pClass->m_pfnFactory)
            continue;
        CAction* pAction = CAction::DynamicCast(pTemplate->m_pClass->m_pfnFactory());
        if (!pAction)
            continue;
        pAction->AddRef();
        // On success the list takes over the reference from AddRef; on failure it is released
        // here, which lets go of the object.
        if (pAction->Init(iId, nullptr, pTemplate, pItem->m_sidName, nullptr, nullptr))
            GlobalActionList().push_back(pAction);
        else
            pAction->Release();
    }
}

const std::vector<CAction*>& CAction::GetGlobalActions()
{
    return GlobalActionList();
}

// With two actions of the same index the one that comes first in the database is returned.
CAction* CAction::FindGlobalAction(int iIndex)
{
    for (CAction* pAction : GlobalActionList())
        if (pAction->m_nIndex == iIndex)
            return pAction;
    return nullptr;
}

// ------------------------------------------------------------ action

CAction::CAction()
{
    m_uFlags |= CONTROLLER_PHASE2;
}

CAction::~CAction()
{
    DropFeedback();
    if (m_pTemplate) {
        // Runs before the template is released, because cancelling may lead back into Cancel,
        // whose UpdateCursor reads m_pTemplate.
        CancelIfCurrent();
        m_pTemplate->Release();
    }
}

// Prefers the owner's map and falls back to the current host's map, which is the way for global
// actions. The result can be null, so callers check it.
BaseMap* CAction::GetMap() const
{
    if (m_pOwnerActor && m_pOwnerActor->GetMap())
        return m_pOwnerActor->GetMap();
    return IMapHost::GetCurrent() ? IMapHost::GetCurrent()->GetCurrentMap() : nullptr;
}

// Time is the map's logic time, and 0 without a map; cooldown stamps and comparisons must both
// come from here.
TFixp CAction::Now() const
{
    BaseMap* pMap = GetMap();
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

bool CAction::ReadDef(const char* pszKey, CQVariant& out) const
{
    return m_pTemplate && m_pTemplate->GetVar(ActKey(pszKey), out);
}

// A key that is missing, one that cannot be read as an integer and a stored 0 all give false.
bool CAction::DefFlag(const char* pszKey) const
{
    int_ kValue;
    return ReadDef(pszKey, kValue) && kValue.m_iValue != 0;
}

// Returning false can leave the action partly set up, with the template already referenced; the
// destructor releases it. The caller is expected to drop such an action, as CreateGlobalActions
// does.
bool CAction::Init(int iIndex, CWorldObject* pOwner, CTemplate* pTemplate, const CQSID& sidName, CQVariant*,
                   CQVarObject*)
{
    if (!pTemplate)
        return false;
    m_nIndex = iIndex;
    m_kName = sidName;
    SetId(sidName);
    // Initialising again with the same template leaves the reference count alone. With another
    // one, the new template is referenced before the old one is let go.
    if (m_pTemplate != pTemplate) {
        pTemplate->AddRef();
        if (m_pTemplate)
            m_pTemplate->Release();
        m_pTemplate = pTemplate;
    }
    m_pOwnerActor = CastToActor(pOwner);
    // Values in the definition may depend on the owner, so this scope has to be open before the
    // ReadDef calls below.
    CVarContextScope kContext(pOwner);
    if (m_pOwnerActor && m_pOwnerActor->AreActionsDisabled())
        return false;
    m_nWeight = pTemplate->m_iWeight;
    int_ kPerc;
    fixp kValue;
    // A percentage takes precedence over a fixed "power" and is cut to a whole number: 25 percent
    // of a maximum of 190 is 47.5, stored as 47. Without an owner there is no maximum, so "power"
    // is read.
    if (m_pOwnerActor && ReadDef("power_perc", kPerc))
        m_nPower = FixpToIntTrunc(FixpMulInt(kPerc.m_iValue, m_pOwnerActor->GetMaxPower()) / FixpFromInt(100));
    else if (ReadDef("power", kValue))
        m_nPower = FixpToIntTrunc(kValue.m_xValue);
    if (ReadDef("min_power", kValue))
        m_nMinPower = FixpToIntTrunc(kValue.m_xValue);
    if (ReadDef("cooldown", kValue))
        m_fCooldown = kValue.m_xValue;
    if (ReadDef("min_range", kValue))
        m_fMinRange = kValue.m_xValue;
    if (ReadDef("max_range", kValue))
        m_fMaxRange = kValue.m_xValue;
    if (ReadDef("aoe_radius", kValue))
        m_fAoeRadius = kValue.m_xValue;
    // The word "$actionparam" in the button's second place stands for the action's own name; any
    // other id is taken as written.
    m_kParam = pTemplate->m_asidButton[1] == ActKey("$actionparam") ? sidName : pTemplate->m_asidButton[1];
    if (!Attach(pOwner, pTemplate))
        return false;
    m_bForceRange = DefFlag("force_range");
    // m_pDefinition needs no null check because Create refuses to make a template without one.
    if (TVarTreeItem* pSounds = pTemplate->m_pDefinition->FindChild(ActKey("sound_feedback"));
        pSounds && pSounds->m_pSubtree) {
        for (int i = 0; i < pSounds->m_pSubtree->GetItemCount() && m_nSoundFeedbackCount < SOUND_FEEDBACK_MAX; ++i) {
            TVarTreeItem* pEntry = pSounds->m_pSubtree->GetItem(i);
            const int iWeight = pEntry && pEntry->m_pValue ? CQVariant::ToInt(*pEntry->m_pValue) : 0;
            // An entry with weight 0 is skipped before it takes a slot, so the limit of
            // SOUND_FEEDBACK_MAX counts just the usable ones.
            if (iWeight == 0)
                continue;
            m_akSoundFeedback[m_nSoundFeedbackCount] = pEntry->m_sidName;
            m_anSoundFeedbackWeight[m_nSoundFeedbackCount] = iWeight;
            ++m_nSoundFeedbackCount;
        }
    }
    // Has to come last: it reads the power values and the template set above.
    UpdateEnabledState();
    return true;
}

// An explicit point wins over the object's position, and with neither the point is a default Vec3.
// An object that is not a CMapObject sets handle 0 and counts as no target.
void CAction::SetTarget(CWorldObject* pObject, const Vec3* pPoint)
{
    CMapObject* pMapObject = CMapObject::DynamicCast(pObject);
    m_hTarget = pMapObject ? pMapObject->GetHandle() : 0;
    if (pPoint)
        m_kTargetPoint = *pPoint;
    else if (pMapObject)
        m_kTargetPoint = pMapObject->GetPosition();
    else
        m_kTargetPoint = Vec3{};
}

int CAction::UpdatePhase2(float)
{
    // The time passed is taken from the logic clock and not from the parameter. With 5 left, a
    // stamp of 100 and a time of 102, 3 remain and the stamp becomes 102; moving it keeps the same
    // span from being subtracted twice.
    if (m_fCooldownLeft > TFixp{}) {
        const TFixp xNow = Now();
        m_fCooldownLeft -= xNow - m_fCooldownStamp;
        m_fCooldownStamp = xNow;
        if (m_fCooldownLeft < TFixp{})
            m_fCooldownLeft = TFixp{};
    }
    return RESULT_NONE;
}

// The stamp must be set with the remaining time, since UpdatePhase2 subtracts whatever has passed
// since the stamp.
void CAction::StartCooldown()
{
    m_fCooldownLeft = m_fCooldown;
    m_fCooldownStamp = Now();
}

// True means ready to use. Otherwise the player is told by message and sound, so this belongs to a
// player's attempt and not to a silent check.
bool CAction::ReportCooldown()
{
    if (m_fCooldownLeft <= TFixp{})
        return true;
    IActionServices& kServices = IActionServices::Get();
    kServices.ShowErrorMessage("err_actiononcooldown");
    kServices.PlayInterfaceSound("data/speech/advisor/cooldown.wav", 4);
    return false;
}

// Tests the minimum range alone; the maximum is checked in UpdateTargeting. A point at exactly
// m_fMinRange is still too close, and an action without an owner or minimum accepts any point.
bool CAction::IsInRange(const Vec3& kPoint)
{
    if (!m_pOwnerActor || m_fMinRange <= TFixp{})
        return true;
    return DistanceToObject3D(kPoint, *m_pOwnerActor) > m_fMinRange;
}

// Applies just to actions whose owner belongs to the local player, so an action without an owner
// is not hidden by this switch.
bool CAction::HiddenForPlayer() const
{
    return IActionServices::Get().ArePlayerActionsHidden(GetMap()) && m_pOwnerActor &&
           m_pOwnerActor->GetFaction() == IGameObjectServices::Get().GetLocalPlayerSlot();
}

bool CAction::HiddenInPve() const
{
    // Asked for every action of every selected unit each frame: the keys
    // are made once.
    static const CQSID s_sidHide = ActKey("hide_in_pve");
    static const CQSID s_sidMission = ActKey("mission");
    static const CQSID s_sidSpecial = ActKey("special_location");
    BaseMap* pMap = GetMap();
    int_ kHide;
    // The common case, a definition without the key, leaves here before the map kind is compared.
    if (!pMap || !m_pTemplate || !m_pTemplate->GetVar(s_sidHide, kHide) || kHide.m_iValue == 0)
        return false;
    return pMap->GetKind() == s_sidMission || pMap->GetKind() == s_sidSpecial;
}

bool CAction::IsEnabled()
{
    if (m_pOwnerActor && m_pOwnerActor->AreActionsDisabled())
        return false;
    if (HiddenForPlayer() || HiddenInPve())
        return false;
    // The stricter of the two numbers applies: charges 1 with min_charges 3 asks for 3. For such
    // an action the count decides the result, m_bEnabled is not consulted, and an owner without a
    // "charges" variable gives false.
    const int iCharges = std::max(m_pTemplate ? m_pTemplate->m_iCharges : 0, m_pTemplate ? m_pTemplate->m_iMinCharges : 0);
    if (m_pOwnerActor && iCharges != 0) {
        int_ kCharges;
        return m_pOwnerActor->GetVar(ActKey("charges"), kCharges) && kCharges.m_iValue >= iCharges;
    }
    return m_bEnabled;
}

bool CAction::IsVisible(bool bAll)
{
    IActionServices& kServices = IActionServices::Get();
    if (m_pOwnerActor) {
        // While the upgrade named by "depends" is still unfinished on the owner, this action stays
        // hidden, even with bAll set.
        const CQSID sidDepends = GetDepends();
        CAction* pUpgrade = sidDepends.IsNull() ? nullptr : m_pOwnerActor->FindAction(sidDepends);
        if (pUpgrade && kServices.IsUnfinishedUpgrade(*pUpgrade))
            return false;
    }
    if (HiddenForPlayer())
        return false;
    if (m_pOwnerActor && m_pOwnerActor->AreActionsDisabled())
        return false;
    // bAll skips the visible flag, the selection size, the PvE rule and the faction test. The
    // script check and the upgrade state below still apply.
    if (!bAll) {
        if (!m_pTemplate || !m_pTemplate->m_bVisible)
            return false;
        const size_t uSelected = kServices.GetSelection().size();
        if (m_pTemplate->m_bSingleSel && uSelected > 1)
            return false;
        if (m_pTemplate->m_bMultiSel && uSelected < 2)
            return false;
        if (HiddenInPve())
            return false;
        // "Reinforce" has its own rule, which includes the test for the local player's faction, so
        // the general test is in the other branch.
        if (m_kName == ActKey("Reinforce")) {
            if (!IsReinforceVisible())
                return false;
        } else if (m_pOwnerActor && m_pOwnerActor->GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot()) {
            return false;
        }
    }
    // The remaining checks read the owner, and CheckVisibleScript uses it without testing, so an
    // action without an owner has to leave here.
    if (!m_pOwnerActor)
        return true;
    CQString strCheck;
    if (m_pTemplate && m_pTemplate->GetStr(strCheck, ActKey("lua_check_visible")) && !strCheck.IsEmpty() &&
        !CheckVisibleScript(strCheck.GetText()))
        return false;
    // Only "Stop" shows while the unit upgrades.
    if (m_kName != ActKey("Stop"))
        if (CLuaController* pController = m_pOwnerActor->GetLuaController(false))
            if (ActionIsClassNamed(pController->GetCurrentState(), "CUpgradeAS"))
                return false;
    return true;
}

bool CAction::IsReinforceVisible()
{
    if (!m_pOwnerActor)
        return true;
    CFaction* pFaction = CFaction::DynamicCast(m_pOwnerActor->GetFactionObject());
    // Reinforcing belongs to the faction's commander; the action stays hidden on its other actors.
    if (!pFaction || !pFaction->GetCommander() || static_cast<Actor*>(pFaction->GetCommander()) != m_pOwnerActor)
        return false;
    if (m_pOwnerActor->GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot())
        return false;
    bool bState = false;
    // A condition set for this object decides either way. Without one the action shows just on
    // maps of the kind "special_location".
    if (FindObjectCondition(ActKey("ReinforceVisible"), m_pOwnerActor->CMapObject::GetHandle(), bState))
        return bState;
    BaseMap* pMap = GetMap();
    return pMap && pMap->GetKind() == ActKey("special_location");
}

// Needs an owner and a template, which IsVisible checks before the call. An owner without a script
// thread makes the action hidden, not visible.
bool CAction::CheckVisibleScript(const char* pszFunction)
{
    CLuaController* pController = m_pOwnerActor->GetLuaController(false);
    lua_State* T = pController ? pController->GetThread() : nullptr;
    if (!T)
        return false;
    CQVarList* pArgs = new CQVarList;
    // This reference keeps the arguments alive across the script call and is given back by the
    // Release below.
    pArgs->AddRef();
    pArgs->SetVar(ActKey("action"), str(CQString(ActionText(m_pTemplate->m_sidName))));
    CQString strArea;
    if (CMapObject* pArea = m_hAreaObject ? CMapObject::DynamicCast(FindObjectByID(m_hAreaObject)) : nullptr)
        if (pArea->GetStr(strArea, ActKey("obj_name")) && !strArea.IsEmpty())
            pArgs->SetVar(ActKey("area_object"), str(strArea));
    const int iTop = lua_gettop(T);
    // The stack must have grown before its top is read; otherwise an older value would be taken
    // for the script's answer. Restoring the top afterwards removes whatever the call left there.
    const bool bVisible = CallActorScriptMethod(pController, pszFunction, pArgs, 1) && lua_gettop(T) > iTop &&
                          lua_toboolean(T, -1) != 0;
    lua_settop(T, iTop);
    pArgs->Release();
    return bVisible;
}

// An owner's faction pays, even if that turns out to be null. Without an owner, a global action is
// charged to the local player's faction, so the result is a view from this machine.
CBaseFaction* CAction::GetPayingFaction() const
{
    if (m_pOwnerActor)
        return m_pOwnerActor->GetFactionObject();
    if (!IsGlobal())
        return nullptr;
    BaseMap* pMap = GetMap();
    return pMap ? pMap->GetFaction(IGameObjectServices::Get().GetLocalPlayerSlot()) : nullptr;
}

// Starts from "not usable" and leaves at the first test that fails, so both flags are false on an
// early exit. Notify sends an update when m_bEnabled differs from its value before the call.
void CAction::UpdateEnabledState()
{
    const bool bOld = m_bEnabled;
    m_bEnabled = false;
    m_bTargetAvailable = false;
    if (HiddenForPlayer())
        return;
    auto Notify = [&]() {
        if (m_bEnabled != bOld)
            PostUpdate();
    };
    const int iNeed = std::max(m_nPower, m_nMinPower);
    if (m_pOwnerActor && (FixpToIntTrunc(m_pOwnerActor->GetCurPower()) < iNeed || m_pOwnerActor->IsIncapacitated()))
        return Notify();
    // This action is refused at full hull, and also without an owner.
    if (m_kName == ActKey("VitalitySurgeAction") &&
        (!m_pOwnerActor || m_pOwnerActor->GetCurHull() >= m_pOwnerActor->GetHull()))
        return Notify();
    if (m_kName == ActKey("Reinforce") && !CanReinforce())
        return Notify();
    CBaseFaction* pFaction = GetPayingFaction();
    if (!pFaction || IActionServices::Get().IsDefeated(*pFaction))
        return Notify();
    CRes kCost;
    if (GetCost(kCost)) {
        IActionServices& kServices = IActionServices::Get();
        // A price of 0 is not compared with the stock, so a faction whose stock is -5 can still
        // use an action that costs nothing of that resource.
        if ((kCost.m_iRes > 0 && kCost.m_iRes > kServices.GetStock(*pFaction, 1)) ||
            (kCost.m_iPoints > 0 && kCost.m_iPoints > kServices.GetStock(*pFaction, 2)))
            return Notify();
    }
    std::vector<CQSID> lstRequirements;
    if (!GetRequirements(lstRequirements))
        return Notify();
    m_bEnabled = true;
    // Reported before the target is examined, because the location test below can return early and
    // the enabled state is already settled.
    Notify();
    const uint32_t uTags = m_pTemplate->m_uTags;
    const uint32_t uTags2 = m_pTemplate->m_uTags2;
    // A location outside the map leaves the action enabled but without a usable target. The
    // borders themselves count as inside.
    if (((uTags | uTags2) & TAG_LOCATION) != 0) {
        BaseMap* pMap = GetMap();
        const float fX = static_cast<float>(FixpToDouble(m_kTargetPoint.x));
        const float fY = static_cast<float>(FixpToDouble(m_kTargetPoint.y));
        if (!pMap || fX < 0.0f || fY < 0.0f || fX > pMap->GetWorldWidth() || fY > pMap->GetWorldHeight())
            return;
    }
    if (uTags == 0 && uTags2 == 0)
        m_bTargetAvailable = true;
    else
        m_bTargetAvailable = IsValidTarget(uTags, nullptr) || IsValidTarget(uTags2, nullptr);
}

bool CAction::CanReinforce()
{
    if (!IsVisible(false))
        return false;
    // Starts as true so that a missing condition does not block; just a condition that exists and
    // is false does.
    bool bState = true;
    if (m_pOwnerActor && FindObjectCondition(ActKey("ReinforceEnabled"), m_pOwnerActor->CMapObject::GetHandle(), bState) &&
        !bState)
        return false;
    CBaseFaction* pFaction = m_pOwnerActor ? m_pOwnerActor->GetFactionObject() : nullptr;
    std::vector<uint32_t> lstReinforcements;
    // If the services supply no list, the action is allowed. A list that is supplied but has no
    // gap, or is empty, refuses it below.
    if (!pFaction || !IActionServices::Get().GetReinforcements(*pFaction, lstReinforcements))
        return true;
    // Something to reinforce: an entry that is missing or dead.
    for (uint32_t hEntry : lstReinforcements) {
        CMapObject* pEntry = hEntry ? CMapObject::DynamicCast(FindObjectByID(hEntry)) : nullptr;
        // A handle of 0, a handle that no longer finds an object and a dead object all count as a
        // gap.
        if (!pEntry || (pEntry->GetStateBits() & CMapObject::STATE_DEAD) != 0)
            return true;
    }
    return false;
}

// Fills out with the template's price and adds the power need, the larger of power and min_power.
// True means something is above zero, so an action that costs just power also returns true.
// Without a paying faction out is left untouched.
bool CAction::GetCost(CRes& out)
{
    if (!GetPayingFaction() || !m_pTemplate)
        return false;
    out = m_pTemplate->m_kCost;
    out.m_iPower = std::max(m_nPower, m_nMinPower);
    out.OnChanged();
    return out.m_iRes > 0 || out.m_iPoints > 0 || out.m_iSpare > 0 || out.m_iPower > 0 || out.m_iTime > 0;
}

bool CAction::HasRequiredObject(const CQSID& sidDefinition)
{
    // A faction that is not a CFaction cannot count its units, so the requirement is treated as
    // unmet.
    CFaction* pFaction = CFaction::DynamicCast(GetPayingFaction());
    return pFaction && pFaction->CountUnitsOfDef(sidDefinition) > 0;
}

// Appends to the list without clearing it. False means the owner's level is below
// "xp_level_required"; the ids are added even then.
bool CAction::GetRequirements(std::vector<CQSID>& lstOut)
{
    if (m_pTemplate)
        lstOut.insert(lstOut.end(), m_pTemplate->m_lstRequirements.begin(), m_pTemplate->m_lstRequirements.end());
    int_ kLevel;
    if (m_pOwnerActor && ReadDef("xp_level_required", kLevel) && kLevel.m_iValue > m_pOwnerActor->GetLevel())
        return false;
    return true;
}

CQSID CAction::GetDepends()
{
    CQString text;
    return m_pTemplate && m_pTemplate->GetStr(text, ActKey("depends")) && !text.IsEmpty() ? CQSID(text.GetText(), true)
                                                                                        : CQSID();
}

bool CAction::IsSubMenu()
{
    return m_pTemplate && m_pTemplate->m_bSubmenu;
}

// Bits within one mask must hold together, while the template's two masks are alternatives. A mask
// of 0 means "test the object against the template's masks" and needs an explicit object.
bool CAction::IsValidTarget(uint32_t uMask, CWorldObject* pObject)
{
    if (uMask == 0) {
        if (!pObject || !m_pTemplate)
            return false;
        // Empty masks are skipped because passing 0 on would enter this branch again without end.
        return (m_pTemplate->m_uTags != 0 && IsValidTarget(m_pTemplate->m_uTags, pObject)) ||
               (m_pTemplate->m_uTags2 != 0 && IsValidTarget(m_pTemplate->m_uTags2, pObject));
    }
    CWorldObject* pTarget = pObject;
    // Without an explicit object the stored target is tested. It may be null from here on, and the
    // tests below have to allow for that.
    if (!pTarget && m_hTarget != 0)
        pTarget = CWorldObject::DynamicCast(FindObjectByID(m_hTarget));
    Actor* pActor = CastToActor(pTarget);
    CFOWProxyGameObject* pProxy = CFOWProxyGameObject::DynamicCast(pTarget);
    auto Has = [uMask](uint32_t uBit) { return (uMask & uBit) != 0; };
    auto Targetable = [pActor]() { return pActor && pActor->IsTargetable(); };
    if (Has(TAG_ENEMY)) {
        // A proxy is judged by the faction and the targetable flag it carries from its source. One
        // with source faction 0 goes through the ordinary actor test instead.
        if (pProxy && pProxy->m_ucSourceFaction != 0) {
            BaseMap* pMap = GetMap();
            CBaseFaction* pOwnerFaction = m_pOwnerActor ? m_pOwnerActor->GetFactionObject() : nullptr;
            if (!pMap || !IsEnemyFaction(pOwnerFaction, pMap->GetFaction(pProxy->m_ucSourceFaction)) ||
                !pProxy->m_bSourceTargetable)
                return false;
        } else if (!(pActor && IsEnemy(m_pOwnerActor, pActor) && Targetable())) {
            return false;
        }
    }
    // Asks for a damaged building on the owner's side, so one at full hull is refused.
    if (Has(TAG_REPAIRABLE) && !(pActor && ActionIsClassNamed(pActor, "Building") && IsAlly(m_pOwnerActor, pActor) &&
                                 pActor->GetCurHull() < pActor->GetHull()))
        return false;
    if (Has(TAG_REPAIRABLE_UNIT) && !(CastToUnit(pActor) && IsAlly(m_pOwnerActor, pActor) &&
                                      ObjectHasTag(pActor, ActKey("bot")) && pActor->GetCurHull() < pActor->GetHull()))
        return false;
    if (Has(TAG_ALLY) && !(pActor && IsAlly(m_pOwnerActor, pActor) && Targetable()))
        return false;
    // Unlike the repair tags this does not look at the hull, so an unhurt organic ally is accepted
    // too.
    if (Has(TAG_HEALABLE) && !(CastToUnit(pActor) && IsAlly(m_pOwnerActor, pActor) && ObjectHasTag(pActor, ActKey("organic"))))
        return false;
    if (Has(TAG_ORGANIC) && !(CastToUnit(pActor) && ObjectHasTag(pActor, ActKey("organic"))))
        return false;
    if (Has(TAG_CONSTRUCTION) && !ActionIsClassNamed(pTarget, "CConstruction"))
        return false;
    if (Has(TAG_XENOLITE)) {
        if (pProxy) {
            if (pProxy->m_sidSourceDefinition != ActKey("Xenolite"))
                return false;
        } else if (!ActionIsClassNamed(pTarget, "CXenolite") ||
                   (pActor->GetFaction() != 0 && (!m_pOwnerActor || pActor->GetFaction() != m_pOwnerActor->GetFaction()))) {
            return false;
        }
    }
    if (Has(TAG_CONSUMABLE) && !(ActionIsClassNamed(pActor, "Alien") && pActor->IsConsumable() && !IsEnemy(m_pOwnerActor, pActor)))
        return false;
    if (Has(TAG_CONSUMER) && !(pActor && pActor->IsConsumer() && !IsEnemy(m_pOwnerActor, pActor)))
        return false;
    // Both ends are checked: the owner must have a charge to give, and the target must be able to
    // take one more.
    if (Has(TAG_CHARGEABLE) && !(m_pOwnerActor && m_pOwnerActor->GetEnergyCharges() != 0 && ActionIsClassNamed(pActor, "Alien") &&
                                 pActor->IsChargeTarget() && pActor->CanAddEnergyCharge() && !IsEnemy(m_pOwnerActor, pActor)))
        return false;
    if (Has(TAG_LINKABLE)) {
        int_ kLinkable;
        if (!(ActionIsClassNamed(pActor, "Alien") && pActor->GetVar(ActKey("linkable"), kLinkable) && kLinkable.m_iValue != 0 &&
              !IsEnemy(m_pOwnerActor, pActor)))
            return false;
    }
    if (Has(TAG_TELEPORT))
        return false;
    if (Has(TAG_MOVABLE) && !(pActor && pActor->IsMovable()))
        return false;
    if (Has(TAG_AREA_OBJECT) && !(pTarget && IActionServices::Get().HasAreaDefaultAction(*pTarget, m_pOwnerActor)))
        return false;
    if (Has(TAG_SWITCH) && !ActionIsClassNamed(pTarget, "Switch"))
        return false;
    if (Has(TAG_ID)) {
        CQString text;
        CMapObject* pMapObject = CMapObject::DynamicCast(pTarget);
        // A construction site is refused even if its definition id matches "target_id".
        if (!pMapObject || !m_pTemplate->GetStr(text, ActKey("target_id")) || text.IsEmpty() ||
            pMapObject->GetDefinitionId() != CQSID(text.GetText(), true) || ActionIsClassNamed(pTarget, "CConstruction"))
            return false;
    }
    if (Has(TAG_ITEMS) && !(pProxy ? pProxy->m_bSourceIsArtifact : ActionIsClassNamed(pTarget, "artifact")))
        return false;
    // With this bit the answer is given here, so the "immune_to" block below is not consulted.
    if (Has(TAG_UNIT))
        return CastToUnit(pTarget) != nullptr;
    // No target is acceptable unless the mask demands an object. This lets an action with just
    // TAG_LOCATION pass with a bare point.
    if (!pTarget)
        return !Has(TAG_OBJECT);
    // Immunity is listed under the action's name, either as a plain value or as a block of its
    // own; its content is not read.
    if (CQVarObjectPtr spImmune = pTarget->GetChild(ActKey("immune_to"), false))
        if (spImmune->FindVar(m_kName) || spImmune->GetChild(m_kName, false))
            return false;
    return true;
}

// Runs repeatedly while aiming: it picks the target, works out m_bTargetAvailable, moves the
// feedback and returns a score. The score is lower for an action that is cooling down or disabled.
int CAction::UpdateTargeting()
{
    IActionServices& kServices = IActionServices::Get();
    if (!m_pTemplate->m_bInstant) {
        m_hTarget = kServices.GetCursorObject();
        m_kTargetPoint = kServices.GetCursorGroundPoint();
        CMapObject* pTarget = m_hTarget ? CMapObject::DynamicCast(FindObjectByID(m_hTarget)) : nullptr;
        // If the object under the cursor has an owner object, that one becomes the target, so
        // handle and pointer are changed together.
        if (pTarget)
            if (CMapObject* pOwnerObject = pTarget->GetOwnerObject(true); pOwnerObject && pOwnerObject != pTarget) {
                pTarget = pOwnerObject;
                m_hTarget = pTarget->GetHandle();
            }
        if (pTarget) {
            // Below an alpha of 0.51 a target counts as hardly visible. A proxy is then dropped
            // just with "requires_vision"; another object is dropped unless "ignore_vision" is set
            // or it is an actor under AI control. The point stays in either case.
            const bool bFaint = pTarget->GetAlpha() < 0.51f;
            if (CFOWProxyGameObject::DynamicCast(pTarget)) {
                if (DefFlag("requires_vision") && bFaint)
                    m_hTarget = 0;
            } else if (bFaint && !DefFlag("ignore_vision")) {
                Actor* pActor = CastToActor(pTarget);
                if (!pActor || !pActor->IsAIControlled())
                    m_hTarget = 0;
            }
        }
    }
    // Must precede the checks below: it computes m_bTargetAvailable afresh, and they can just turn
    // it off.
    UpdateEnabledState();
    if (m_fCooldownLeft > TFixp{})
        m_bTargetAvailable = false;
    // The maximum range limits aiming only if the definition sets "force_range" and gives a range
    // above zero.
    if (m_bForceRange && m_pOwnerActor && m_fMaxRange > TFixp{} &&
        ActionDistance3D(m_kTargetPoint, m_pOwnerActor->GetPosition()) > m_fMaxRange)
        m_bTargetAvailable = false;
    if (!IsInRange(m_kTargetPoint))
        m_bTargetAvailable = false;
    const bool bGround = m_kTargetPoint.x != kActionFltMax;
    if (CMapObject* pFeedback = GetFeedback()) {
        if (!bGround) {
            pFeedback->SetVar(ActKey("state"), sid(ActKey("invisible")));
        } else {
            // A wanted state is applied one update after it was first wanted.
            const CQSID sidWanted = ActKey(m_bTargetAvailable ? "drag_active" : "drag_inactive");
            // The position follows the cursor under the same condition, so the feedback also stays
            // put for the one update in which the wanted state changes.
            if (m_kFeedbackState == sidWanted) {
                pFeedback->SetPos(m_kTargetPoint);
                if (FeedbackState(*pFeedback) != sidWanted)
                    pFeedback->SetVar(ActKey("state"), sid(sidWanted));
            }
            m_kFeedbackState = sidWanted;
        }
    }
    if (m_hDecal)
        kServices.UpdateFeedbackDecal(m_hDecal, bGround, m_kTargetPoint);
    // A remaining cooldown of 4.7 gives -4. If the action is also disabled, 2 more are subtracted,
    // since a running cooldown has already cleared m_bTargetAvailable, and the result is -6.
    int iScore = m_fCooldownLeft > TFixp{} ? -FixpToIntTrunc(m_fCooldownLeft) : 0;
    if (!IsEnabled())
        return iScore - (m_bTargetAvailable ? 1 : 2);
    CQString text;
    // With "missing_hp" the more damaged owner scores higher: 60 of 100 hull adds 40.
    if (m_pOwnerActor && m_pTemplate->GetStr(text, ActKey("multi_chooser")) && text.Equals("missing_hp"))
        iScore += FixpToIntTrunc(m_pOwnerActor->GetHull() - m_pOwnerActor->GetCurHull());
    return iScore;
}

void CAction::PostUpdate()
{
    IUIEvents::TArgs lstArgs;
    // The event goes out even if no button shows this action, just without the argument.
    if (const int iButton = IActionServices::Get().FindActionButton(*this); iButton > 0)
        lstArgs.emplace_back("argAction", static_cast<double>(iButton));
    IUIEvents::Send("ACTION_UPDATE", lstArgs);
}

void CAction::UpdateCursor(bool bOnlyWithTarget)
{
    IActionServices& kServices = IActionServices::Get();
    if ((bOnlyWithTarget && !m_bTargetAvailable) || !kServices.DrivesGameCursor() || !m_pTemplate)
        return;
    // The Ctrl cursor wins if the definition has one; otherwise the plain cursor is used even with
    // Ctrl held, and a general one comes last.
    if (kServices.IsControlDown() && !m_pTemplate->m_sidCursorCtrl.IsNull())
        kServices.SetGameCursor(m_pTemplate->m_sidCursorCtrl);
    else if (!m_pTemplate->m_sidCursor.IsNull())
        kServices.SetGameCursor(m_pTemplate->m_sidCursor);
    else
        kServices.SetGameCursor(ActKey(m_bPending ? "hand" : "ingame"));
}

// Looks the object up by handle on each call, so one destroyed elsewhere gives null and not a
// stale pointer.
CMapObject* CAction::GetFeedback() const
{
    return m_hFeedback ? CMapObject::DynamicCast(FindObjectByID(m_hFeedback)) : nullptr;
}

// Makes this action the one being aimed. When it follows another action it takes over that
// action's feedback object and decal; without a predecessor it creates its own from the
// definition.
void CAction::BeginTargeting(CAction* pPrevious)
{
    if (pPrevious == this)
        return;
    IActionServices& kServices = IActionServices::Get();
    if (pPrevious) {
        // What this action showed would be lost under the previous one's.
        if (pPrevious->m_hFeedback || pPrevious->m_hDecal)
            DropFeedback();
        if (pPrevious->m_hFeedback)
            m_hFeedback = pPrevious->m_hFeedback;
        if (pPrevious->m_hDecal)
            m_hDecal = pPrevious->m_hDecal;
        // Has to happen before Cancel, whose DropFeedback would otherwise destroy the objects that
        // were just handed over.
        pPrevious->m_hFeedback = 0;
        pPrevious->m_hDecal = nullptr;
        pPrevious->Cancel();
    }
    if (!m_bPending) {
        m_bPending = true;
        PostUpdate();
        UpdateCursor(false);
    }
    if (pPrevious)
        return;
    CQString strName;
    if (!GetFeedback() && GetStr(strName, ActKey("feedback")) && !strName.IsEmpty()) {
        const Vec3 kAt = m_pOwnerActor ? m_pOwnerActor->GetPosition() : m_kTargetPoint;
        if (CMapObject* pFeedback = kServices.CreateFeedbackObject(CQSID(strName.GetText(), true), kAt)) {
            m_hFeedback = pFeedback->GetHandle();
            // Stays invisible until UpdateTargeting has found a ground point and wanted the same
            // state twice in a row.
            pFeedback->SetVar(ActKey("state"), sid(ActKey("invisible")));
            if (ActionIsClassNamed(pFeedback, "CVisualFeedback"))
                pFeedback->SetVar(ActKey("radius"), fixp(m_fAoeRadius));
        }
    }
    if (!m_hDecal && m_pTemplate->GetStr(strName, ActKey("decal")) && !strName.IsEmpty()) {
        m_hDecal = kServices.CreateFeedbackDecal(CQSID(strName.GetText(), true), m_kTargetPoint);
        m_kTargetPoint = kServices.GetCursorGroundPoint();
    }
}

void CAction::Cancel()
{
    UpdateCursor(true);
    // An update is sent just when the action really was pending, so cancelling twice is quiet the
    // second time.
    if (m_bPending) {
        m_bPending = false;
        PostUpdate();
    }
    DropFeedback();
}

void CAction::DropFeedback()
{
    // Makes repeated calls harmless; Cancel and the destructor both come through here.
    if (!m_hFeedback && !m_hDecal)
        return;
    IActionServices& kServices = IActionServices::Get();
    // Not the owner's map: the action may outlive its owner.
    BaseMap* pMap = IMapHost::GetCurrent() ? IMapHost::GetCurrent()->GetCurrentMap() : nullptr;
    // While the map is being torn down the object is not destroyed from here; the handle is simply
    // forgotten. The decal is removed in either case.
    if (CMapObject* pFeedback = GetFeedback(); pFeedback && !(pMap && pMap->IsTearingDown())) {
        LogPrintf("NET", "CMapObject::Destroy: %s(%d)\r\n", __FILE__, __LINE__);
        kServices.DestroyFeedbackObject(*pFeedback);
    }
    m_hFeedback = 0;
    if (m_hDecal)
        kServices.RemoveFeedbackDecal(m_hDecal);
    m_hDecal = nullptr;
}

bool CAction::IsFeedbackDone()
{
    CMapObject* pFeedback = GetFeedback();
    return pFeedback && FeedbackState(*pFeedback) == ActKey("success");
}

// Compares with this action first, so another action that the selection has pending is left alone.
void CAction::CancelIfCurrent()
{
    IActionServices& kServices = IActionServices::Get();
    if (kServices.GetSelectionPendingAction() == this)
        kServices.CancelSelectionPendingAction();
}

void CAction::PlaySoundFeedback(CWorldObject* pObject)
{
    CGameObject* pTarget = CGameObject::DynamicCast(pObject ? pObject : m_pOwnerActor);
    if (!pTarget || m_nSoundFeedbackCount == 0)
        return;
    CQVarObjectPtr spSet = pTarget->GetSoundSet();
    if (!spSet)
        return;
    bool abHas[SOUND_FEEDBACK_MAX] = {};
    int iSum = 0;
    CQString strPath;
    for (int i = 0; i < m_nSoundFeedbackCount; ++i) {
        // Just sounds that the target's set really contains add to the sum, so a missing one
        // cannot be drawn.
        abHas[i] = spSet->GetStr(strPath, m_akSoundFeedback[i]) && !strPath.IsEmpty();
        if (abHas[i])
            iSum += m_anSoundFeedbackWeight[i];
    }
    if (iSum == 0)
        return;
    const int iDraw = static_cast<int>(IActionServices::Get().DrawFeedbackNumber() % static_cast<uint32_t>(iSum + 1));
    int iRunning = 0;
    int iChosen = -1;
    for (int i = 0; i < m_nSoundFeedbackCount && iChosen < 0; ++i) {
        if (!abHas[i])
            continue;
        // Adds up weights until the draw is reached: with weights 3 and 1, a draw of 3 picks the
        // first sound and a draw of 4 the second.
        iRunning += m_anSoundFeedbackWeight[i];
        if (iRunning >= iDraw)
            iChosen = i;
    }
    Actor* pActor = CastToActor(pTarget);
    // Heard just for an interactive actor of the local player's own faction. The number has been
    // drawn by then, so the generator advances even if nothing plays.
    if (iChosen < 0 || !pActor || !pActor->IsInteractive() ||
        pActor->GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot())
        return;
    pTarget->PlayEventSound(ActionText(m_akSoundFeedback[iChosen]), 6);
}

void CAction::Save(CQVarObject& target, bool bFull)
{
    CWorldObject::CController::Save(target, bFull);
    target.SetVar(ActKey("sid"), str(CQString(ActionText(m_kName))));
    target.SetVar(ActKey("index"), int_(m_nIndex));
    // Sums the last-use times of a global action over the factions, so stamps of 120 and 95 give
    // 215. Other actions store 0, and empty faction slots are skipped.
    TFixp xHash{};
    if (IsGlobal())
        if (BaseMap* pMap = GetMap())
            for (CBaseFaction* pFaction : pMap->GetFactionVector())
                if (pFaction) {
                    auto it = pFaction->GetActionCooldowns().find(m_nIndex);
                    if (it != pFaction->GetActionCooldowns().end())
                        xHash += it->second;
                }
    target.SetVar(ActKey("cooldown_hash"), fixp(xHash));
}

QCLASS_REGISTER(CAction, CWorldObject::CController)
QCLASS_REGISTER_NAMED(CAction::CTemplate, CQVarList, "CAction::CTemplate")
