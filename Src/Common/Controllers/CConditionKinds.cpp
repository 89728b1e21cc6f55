// The kinds of conditions: their parameters, the references they resolve
// (objects, areas, groups, other conditions) and their truth rules.
#include <cstring>
#include <string>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Controllers/ConditionsController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/MissionMarkers.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

// Turns a condition's kind and parameters into a truth value. ParseKind reads the parameters,
// builds the sub-conditions of a composite through ParseComposite and CreateFromEntry, and lists
// what is missing; for other kinds except the flag it ends in Resolve, which looks up the objects,
// areas, groups and conditions named. EvaluateKind then picks the rule, taking references from
// RefsForEvaluation, which resolves them again when the map or its generation has changed. The
// names below stand in the order of the KIND_ values, because an index into this table is used as
// a kind.
const char* const CCondition::s_apszKinds[KIND_COUNT] = {
    "and",          "or",
    "not",          "ObjectInArea",
    "AtLeastOneInArea", "AllInArea",
    "IsAlive",      "AtLeastOneAlive",
    "AllAlive",     "NumAlive",
    "Flag",         "CheckCondition",
    "InCombat",     "AtLeastOneInCombat",
    "AllInCombat",  "ActorOnWaypoint",
    "CheckVar",     "EnemyInRange",
    "AllyInRange",  "AtLeastOneInRange",
};

namespace ConditionKinds
{
// The values index the name table in Key, so a new key needs its name at the same position there;
// K_KEYS stays last as the count.
enum EKey : int
{
    K_OBJ_NAME,
    K_AREA_NAME,
    K_GROUP_NAME,
    K_COUNT,
    K_VALUE,
    K_CONDITION,
    K_OPERATOR,
    K_TIME,
    K_WAYPOINT_NAME,
    K_VARIABLE,
    K_RANGE,
    K_TARGET_HANDLE,
    K_INDESTRUCTIBLE,
    K_CUR_HULL,
    K_IN_COMBAT,
    K_CURRENT_WAYPOINT,
    K_SIGHT,
    K_NAME,
    K_TYPE,
    K_ACTOR,
    K_KEYS
};

const CQSID& Key(EKey eKey)
{
    static const char* const s_apszNames[K_KEYS] = {
        "obj_name", "area_name", "group_name", "count",        "value",         "condition", "operator",
        "time",     "waypoint_name", "variable", "range",      "target_handle", "indestructible",
        "cur_hull", "InCombat",  "current_waypoint", "sight", "name", "type", "actor"};
    static CQSID s_asidKeys[K_KEYS];
    static bool s_bMade = false;
    // The ids are made once, at the first call, and later calls return the same entries by
    // reference.
    if (!s_bMade)
    {
        for (int i = 0; i < K_KEYS; i++)
            s_asidKeys[i] = CQSID(s_apszNames[i], true);
        s_bMade = true;
    }
    return s_asidKeys[eKey];
}

// The position is the operator's number in ParseKind and EvaluateCheckCondition; those from 3 on
// need a time.
const char* const s_apszConditionOperators[7] = {"IsTrue",         "HasBeenTrue",       "HasBeenFalse",
                                                "HasBeenTrueFor", "HasBeenFalseFor",   "HasBeenTrueWithin",
                                                "HasBeenFalseWithin"};
// Positions 2 and 5, "=" and "<>", are the two that also compare text, and both ParseKind and
// EvaluateCheckVar rely on these numbers.
const char* const s_apszCompareOperators[6] = {"<", ">", "=", "<=", ">=", "<>"};

int IndexIn(const char* const* ppszList, int n, const char* pszText)
{
    for (int i = 0; i < n; i++)
        if (std::strcmp(ppszList[i], pszText) == 0)
            return i;
    return -1;
}

// The parameter's text; false when it is absent.
bool ParamText(CQVarObject* pParams, EKey eKey, std::string& rstrOut)
{
    CQVariant* pValue = pParams ? pParams->FindVar(Key(eKey)) : nullptr;
    if (!pValue)
        return false;
    const CQString strText = pValue->GetString();
    // A parameter that is present without text gives an empty string and still counts as present.
    // When it is absent, rstrOut keeps its value, which lets a caller set a default first.
    rstrOut = strText.GetText() ? strText.GetText() : "";
    return true;
}

bool ParamFixp(CQVarObject* pParams, EKey eKey, TFixp& rxOut)
{
    CQVariant* pValue = pParams ? pParams->FindVar(Key(eKey)) : nullptr;
    // False covers both an absent parameter and one that is no number.
    return pValue && pValue->GetFixp(&rxOut);
}

bool IsAlive(const CMapObject* pObject)
{
    // A null object counts as dead, so the result of FindObject can be passed in directly.
    return pObject && (pObject->GetStateBits() & CMapObject::STATE_DEAD) == 0;
}

bool InCombat(CMapObject& kObject)
{
    int iValue = 0;
    // An object without this variable is not in combat.
    return kObject.GetInt(Key(K_IN_COMBAT), iValue) && iValue != 0;
}

bool ObjectFixp(CMapObject& kObject, EKey eKey, TFixp& rxOut)
{
    fixp kValue;
    // On failure rxOut is left alone, so calls can be chained with || to try one variable after
    // another.
    if (!kObject.GetVar(Key(eKey), kValue))
        return false;
    rxOut = kValue.m_xValue;
    return true;
}

// For these kinds obj_name names an object and defaults to the actor. CheckCondition is not among
// them: its obj_name names the owner of a condition and has its own rules in Resolve.
bool NeedsObject(int iKind)
{
    switch (iKind)
    {
    case CCondition::KIND_OBJECT_IN_AREA:
    case CCondition::KIND_IS_ALIVE:
    case CCondition::KIND_IN_COMBAT:
    case CCondition::KIND_ACTOR_ON_WAYPOINT:
    case CCondition::KIND_ENEMY_IN_RANGE:
    case CCondition::KIND_ALLY_IN_RANGE:
    case CCondition::KIND_AT_LEAST_ONE_IN_RANGE:
        return true;
    default:
        return false;
    }
}

bool NeedsArea(int iKind)
{
    return iKind == CCondition::KIND_OBJECT_IN_AREA || iKind == CCondition::KIND_AT_LEAST_ONE_IN_AREA ||
           iKind == CCondition::KIND_ALL_IN_AREA;
}

bool NeedsGroup(int iKind)
{
    // AtLeastOneInRange is not listed, as EvaluateRange looks up its group itself.
    switch (iKind)
    {
    case CCondition::KIND_AT_LEAST_ONE_IN_AREA:
    case CCondition::KIND_ALL_IN_AREA:
    case CCondition::KIND_AT_LEAST_ONE_ALIVE:
    case CCondition::KIND_ALL_ALIVE:
    case CCondition::KIND_NUM_ALIVE:
    case CCondition::KIND_AT_LEAST_ONE_IN_COMBAT:
    case CCondition::KIND_ALL_IN_COMBAT:
        return true;
    default:
        return false;
    }
}

uint32_t Generation(BaseMap* pMap)
{
    // Without a map the generation is 0, so references resolved without one stay current until a
    // map appears.
    return pMap ? pMap->GetNamedThings().GetGeneration() : 0;
}

// The waypoint of a path whose "obj_name" is the text.
bool WaypointNamed(BaseMap& kMap, const std::string& strName)
{
    for (CBehaviorPath* pPath : kMap.GetNamedThings().m_vecPaths)
    {
        if (!pPath)
            continue;
        for (int32_t iHandle : pPath->m_vecIds)
        {
            CMapObject* pWaypoint = CCondition::FindObject(static_cast<uint32_t>(iHandle));
            CQString strOwn;
            if (pWaypoint && pWaypoint->GetStr(strOwn, Key(K_OBJ_NAME)) && strOwn.GetText() &&
                strName == strOwn.GetText())
                return true;
        }
    }
    return false;
}
} // namespace ConditionKinds

using namespace ConditionKinds;

CMapObject* CCondition::FindObject(uint32_t uHandle)
{
    if (uHandle == 0)
        return nullptr;
    // Tries the table of object ids first and the world second, so a handle known to just one of
    // them is still found. Handle 0 means no object.
    if (CMapObject* pObject = CMapObject::DynamicCast(FindObjectByID(uHandle)))
        return pObject;
    return IMapWorld::Get().FindObjectById(static_cast<int32_t>(uHandle));
}

bool CCondition::IsActorBoundKind(int iKind)
{
    // These kinds read the actor or measure around it by default, so ParseKind marks them invalid
    // when the actor cannot be found.
    return iKind == KIND_CHECK_VAR || iKind == KIND_ENEMY_IN_RANGE || iKind == KIND_ALLY_IN_RANGE ||
           iKind == KIND_AT_LEAST_ONE_IN_RANGE;
}

int CCondition::KindOf(CQSID sidKind)
{
    if (sidKind.IsNull())
        return KIND_NONE;
    const CQString strKind = sidKind.GetText();
    return IndexOfKindText(strKind.GetText() ? strKind.GetText() : "");
}

BaseMap* CCondition::GetMap() const
{
    // The actor's own map comes first; a condition without an actor, or whose actor is on no map,
    // uses the host's current map. The result may be null.
    if (CMapObject* pActor = CCondition::FindObject(m_uActor))
        if (pActor->GetMap())
            return pActor->GetMap();
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

CCondition* CCondition::GetRoot()
{
    CCondition* pRoot = this;
    while (pRoot->m_pParent)
        pRoot = pRoot->m_pParent;
    return pRoot;
}

void CCondition::AddMissing(CQSID sidName)
{
    m_vecMissing.push_back(sidName);
    // A missing parameter makes the condition invalid, but not the other way round: an actor that
    // is not found clears m_bValid without adding a name.
    m_bValid = false;
}

void CCondition::AddMissing(const char* pszName)
{
    AddMissing(CQSID(pszName, true));
}

// Starts over from m_sidKind and the parameters, so it can run again after an edit. It only clears
// m_bValid and does not set it, so the flag must be true before the call for a valid result.
void CCondition::ParseKind()
{
    m_vecMissing.clear();
    m_kRefs = TRefs();
    m_uTrigger = 0;
    m_iKind = KindOf(m_sidKind);
    if (m_iKind == KIND_NONE)
    {
        // An unknown kind also loses its id; CreateFromEntry tests for this and drops the
        // condition.
        m_sidKind = CQSID();
        m_bValid = false;
        return;
    }
    CQVarList* pParams = GetParameters();
    if (m_iKind == KIND_AND || m_iKind == KIND_OR || m_iKind == KIND_NOT)
    {
        ParseComposite();
        return;
    }
    if (m_iKind == KIND_FLAG)
    {
        std::string strValue;
        // Only the exact text "true" sets a flag; any other text, or none, gives false. A flag has
        // no references, so it returns before Resolve.
        m_bValue = ParamText(pParams, K_VALUE, strValue) && strValue == "true";
        return;
    }
    if (IsActorBoundKind(m_iKind) && !CCondition::FindObject(m_uActor))
        m_bValid = false;
    if (m_iKind == KIND_NUM_ALIVE)
    {
        int iCount = 0;
        CQVariant* pCount = pParams->FindVar(Key(K_COUNT));
        if (!pCount || !pCount->GetInt(&iCount))
            AddMissing(Key(K_COUNT));
    }
    if (m_iKind == KIND_CHECK_VAR)
    {
        std::string strText;
        if (!ParamText(pParams, K_VARIABLE, strText))
            AddMissing(Key(K_VARIABLE));
        const bool bOperator = ParamText(pParams, K_OPERATOR, strText);
        const int iOperator = bOperator ? IndexIn(s_apszCompareOperators, 6, strText.c_str()) : -1;
        if (iOperator < 0)
            AddMissing(Key(K_OPERATOR));
        TFixp xValue;
        // Ordering operators need a number, while "=" and "<>" take any value, as EvaluateCheckVar
        // can compare text. A value of "red" is accepted with "=" but reported missing with "<".
        // With an unknown operator the value only has to be there.
        const bool bOrdering = iOperator >= 0 && iOperator != 2 && iOperator != 5;
        if (!pParams->FindVar(Key(K_VALUE)) || (bOrdering && !ParamFixp(pParams, K_VALUE, xValue)))
            AddMissing(Key(K_VALUE));
    }
    if (m_iKind == KIND_CHECK_CONDITION)
    {
        std::string strOperator;
        // An absent operator stands for 0, "IsTrue", the same default as in
        // EvaluateCheckCondition.
        int iOperator = 0;
        if (ParamText(pParams, K_OPERATOR, strOperator))
        {
            iOperator = IndexIn(s_apszConditionOperators, 7, strOperator.c_str());
            if (iOperator < 0)
                AddMissing(Key(K_OPERATOR));
        }
        TFixp xTime;
        // Operators 3 to 6 measure a span and need a time above 0: "HasBeenTrueFor" with time 0
        // reports the time as missing. An unknown operator is -1 and asks for none.
        if (iOperator >= 3 && !(ParamFixp(pParams, K_TIME, xTime) && xTime > FixpFromInt(0)))
            AddMissing(Key(K_TIME));
    }
    // Comes last and adds the references that cannot be found to the missing list.
    Resolve(true);
}

void CCondition::ParseComposite()
{
    // Parsing may run again on the same object, so the earlier sub-conditions are deleted before
    // the slots are filled anew.
    for (CCondition*& rpSub : m_apSubConditions)
    {
        delete rpSub;
        rpSub = nullptr;
    }
    const int nSlots = m_iKind == KIND_NOT ? 1 : SUB_CONDITIONS;
    int nUsed = 0;
    CQVarList* pParams = GetParameters();
    CQVarIterator* pChain = nullptr;
    pParams->CreateIterator(pChain);
    while (pChain)
    {
        const CQSID sidEntry = pChain->GetName();
        // These three entries describe the composite itself; each other entry is taken as a
        // sub-condition.
        if (sidEntry != Key(K_NAME) && sidEntry != Key(K_TYPE) && sidEntry != Key(K_ACTOR))
        {
            // Slots fill in the order of the entries, not by their names: if the first entry gives
            // no condition and the second does, the second lands in slot 0. An entry that fails or
            // finds no slot left, such as a second one under "not", makes the composite invalid,
            // but those already made stay.
            CCondition* pSub = nUsed < nSlots ? CreateFromEntry(m_uActor, *pChain) : nullptr;
            if (pSub)
                SetSubCondition(nUsed++, pSub);
            else
                m_bValid = false;
        }
        CQVarIterator::NextVisible(pChain);
    }
    if (nUsed == 0)
        AddMissing(CQSID::FromNumber(1));
}

CCondition* CCondition::CreateFromEntry(uint32_t uActor, const CQVarIterator& kEntry)
{
    // Sub-conditions nest through their entries; a file that nests deeper
    // than any mission does gives no condition there.
    static int s_iDepth = 0;
    // The counter is shared by all calls and tested before it is raised, so at most MAX_NESTING of
    // them are active at once.
    if (s_iDepth >= MAX_NESTING)
        return nullptr;
    struct TDepth
    {
        TDepth() { ++s_iDepth; }
        // The destructor lowers the counter on each way out, the early null returns included.
        ~TDepth() { --s_iDepth; }
    } kDepth;
    const CQSID sidName = kEntry.GetName();
    CQVarObjectPtr spChild = kEntry.GetVarObject();
    // An entry comes in two forms. An object with a "type" is a saved condition and is loaded as
    // one; otherwise the entry's own type is the kind, and its child entries or its plain value
    // supply the parameters.
    if (spChild && spChild->FindVar(Key(K_TYPE)))
    {
        CCondition* pCondition = DynamicCast(CreateObjectByName("condition"));
        if (!pCondition)
            return nullptr;
        // Set before Load, so that the actor is in place while the parameters are read.
        pCondition->m_uActor = uActor;
        pCondition->Load(*spChild);
        if (pCondition->m_sidKind.IsNull())
        {
            delete pCondition;
            return nullptr;
        }
        return pCondition;
    }
    std::string strText;
    if (!spChild)
        if (const CQVariant* pValue = kEntry.GetConstVarPtr())
        {
            const CQString strValue = pValue->GetString();
            strText = strValue.GetText() ? strValue.GetText() : "";
        }
    CQVarList* pParams = new CQVarList;
    CQVarObjectPtr spHold(pParams);
    // The entries go into a list of the new condition's own, so it does not share the one it was
    // read from.
    if (spChild)
        CopyEntries(*spChild, *pParams);
    return Create(uActor, kEntry.GetType(), sidName, strText.c_str(), pParams);
}

// Looks up what the parameters name and keeps it in m_kRefs. With bParse true, names that lead
// nowhere are added to the missing list; with false, as in an evaluation, they just leave the
// reference empty.
void CCondition::Resolve(bool bParse)
{
    BaseMap* pMap = GetMap();
    m_kRefs = TRefs();
    // The map and generation are kept with the result for RefsForEvaluation to compare. A lookup
    // that fails also counts as resolved.
    m_kRefs.m_pMap = pMap;
    m_kRefs.m_uGeneration = Generation(pMap);
    m_kRefs.m_bResolved = true;
    CQVarList* pParams = GetParameters();
    std::string strText;
    if (NeedsObject(m_iKind))
    {
        if (ParamText(pParams, K_OBJ_NAME, strText))
        {
            m_kRefs.m_uObject =
                pMap ? static_cast<uint32_t>(pMap->ResolveObjectRef(strText.c_str(), static_cast<int32_t>(m_uActor)))
                     : 0;
            // Two names may find no object without being reported: "target", which can change
            // during play, and a group's name for ActorOnWaypoint, whose members EvaluateWaypoint
            // then tries.
            const bool bGroup = m_iKind == KIND_ACTOR_ON_WAYPOINT && pMap && pMap->FindNamedGroup(strText.c_str());
            if (bParse && m_kRefs.m_uObject == 0 && strText != "target" && !bGroup)
                AddMissing(Key(K_OBJ_NAME));
        }
        else
        {
            // Without obj_name the condition is about its own actor, so the parameter is missing
            // only if there is no actor either.
            m_kRefs.m_uObject = m_uActor;
            if (bParse && m_uActor == 0)
                AddMissing(Key(K_OBJ_NAME));
        }
    }
    if (NeedsArea(m_iKind))
    {
        if (ParamText(pParams, K_AREA_NAME, strText) && pMap)
            m_kRefs.m_pArea = pMap->FindMissionArea(strText.c_str());
        if (bParse && !m_kRefs.m_pArea)
            AddMissing(Key(K_AREA_NAME));
    }
    if (NeedsGroup(m_iKind))
    {
        if (ParamText(pParams, K_GROUP_NAME, strText) && pMap)
            m_kRefs.m_pGroup = pMap->FindNamedGroup(strText.c_str());
        if (bParse && !m_kRefs.m_pGroup)
            AddMissing(Key(K_GROUP_NAME));
    }
    if (m_iKind == KIND_CHECK_CONDITION)
    {
        // The owner is the actor unless obj_name says otherwise; "Local" spells out that default
        // and "Global" means owner 0.
        uint32_t uOwner = m_uActor;
        bool bOwnerFound = true;
        if (ParamText(pParams, K_OBJ_NAME, strText) && strText != "Local")
        {
            if (strText == "Global")
                uOwner = 0;
            else
            {
                uOwner =
                    pMap ? static_cast<uint32_t>(pMap->ResolveObjectRef(strText.c_str(), static_cast<int32_t>(m_uActor)))
                         : 0;
                // An owner that is not found also comes out as 0, the number of the global list.
                // This flag keeps the lookup below from taking a global condition of the same name
                // instead.
                bOwnerFound = uOwner != 0;
                if (bParse && !bOwnerFound)
                    AddMissing(Key(K_OBJ_NAME));
            }
        }
        m_kRefs.m_uObject = uOwner;
        if (ParamText(pParams, K_CONDITION, strText) && bOwnerFound)
            m_kRefs.m_pCondition = FindObjectCondition(CQSID(strText.c_str(), false), uOwner);
        if (bParse && !m_kRefs.m_pCondition)
            AddMissing(Key(K_CONDITION));
    }
    // The waypoint is only checked here and not kept; EvaluateWaypoint compares the name with the
    // waypoint that a candidate is on.
    if (m_iKind == KIND_ACTOR_ON_WAYPOINT && bParse && ParamText(pParams, K_WAYPOINT_NAME, strText) &&
        strText != "first" && strText != "last" && strText != "any" && !(pMap && WaypointNamed(*pMap, strText)))
        AddMissing(Key(K_WAYPOINT_NAME));
}

const CCondition::TRefs& CCondition::RefsForEvaluation()
{
    // The result refers to m_kRefs itself, so the next Resolve on this condition overwrites it; a
    // caller should not hold it across one.
    BaseMap* pMap = GetMap();
    // A referenced condition is looked up by its owner and name every time:
    // its owner may have ended and taken it along.
    if (!m_kRefs.m_bResolved || !AreReferencesCached() || m_kRefs.m_pMap != pMap ||
        m_kRefs.m_uGeneration != Generation(pMap) || m_iKind == KIND_CHECK_CONDITION)
        Resolve(false);
    return m_kRefs;
}

bool CCondition::Evaluate(TFixp fTime)
{
    return EvaluateKind(fTime);
}

// The first switch takes the kinds that combine others, hold their own value or look up what they
// need in a method of their own. The rest share the references fetched after it and are decided in
// the second switch.
bool CCondition::EvaluateKind(TFixp fTime)
{
    switch (m_iKind)
    {
    case KIND_AND:
        // Sub-conditions run through Update and stop at the first false one, so those in later
        // slots are not updated in that pass. Empty slots are skipped, and with none filled the
        // result is true.
        for (CCondition* pSub : m_apSubConditions)
            if (pSub && !pSub->Update(fTime))
                return false;
        return true;
    case KIND_OR:
        // The mirror of "and": stops at the first true sub-condition, and gives false when no slot
        // is filled.
        for (CCondition* pSub : m_apSubConditions)
            if (pSub && pSub->Update(fTime))
                return true;
        return false;
    case KIND_NOT:
        return m_apSubConditions[0] ? !m_apSubConditions[0]->Update(fTime) : true;
    case KIND_FLAG:
        return m_bValue;
    case KIND_CHECK_CONDITION:
        return EvaluateCheckCondition(fTime);
    case KIND_ACTOR_ON_WAYPOINT:
        return EvaluateWaypoint();
    case KIND_CHECK_VAR:
        return EvaluateCheckVar();
    case KIND_ENEMY_IN_RANGE:
    case KIND_ALLY_IN_RANGE:
    case KIND_AT_LEAST_ONE_IN_RANGE:
        return EvaluateRange();
    case KIND_NONE:
        return false;
    default:
        break;
    }

    const TRefs& kRefs = RefsForEvaluation();
    std::string strWord;
    uint32_t uObject = kRefs.m_uObject;
    // A "target" may have changed since the references were cached.
    if ((m_iKind == KIND_OBJECT_IN_AREA || m_iKind == KIND_IS_ALIVE || m_iKind == KIND_IN_COMBAT) &&
        ParamText(GetParameters(), K_OBJ_NAME, strWord) && strWord == "target" && kRefs.m_pMap)
        uObject = static_cast<uint32_t>(kRefs.m_pMap->ResolveObjectRef("target", static_cast<int32_t>(m_uActor)));
    CMissionArea* pArea = kRefs.m_pArea;
    CNamedGroup* pGroup = kRefs.m_pGroup;

    switch (m_iKind)
    {
    case KIND_OBJECT_IN_AREA:
    {
        CMapObject* pObject = CCondition::FindObject(uObject);
        return pObject && pArea && pArea->Contains(*pObject);
    }
    case KIND_AT_LEAST_ONE_IN_AREA:
        // m_uTrigger holds the handle of the first living member found in the area, in group
        // order, and is 0 when there is none. It is cleared first so that an earlier member does
        // not linger.
        m_uTrigger = 0;
        if (!pGroup || !pArea)
            return false;
        for (int32_t iMember : pGroup->m_vecIds)
        {
            CMapObject* pMember = CCondition::FindObject(static_cast<uint32_t>(iMember));
            if (iMember != 0 && IsAlive(pMember) && pArea->Contains(*pMember))
            {
                m_uTrigger = static_cast<uint32_t>(iMember);
                return true;
            }
        }
        return false;
    case KIND_ALL_IN_AREA:
    {
        if (!pGroup || !pArea)
            return false;
        // Dead and vanished members are ignored, but one living member must be inside. With three
        // members, one dead and two inside, the count is 2 and the result true; with all three
        // dead it is 0 and the result false.
        int nInside = 0;
        for (int32_t iMember : pGroup->m_vecIds)
        {
            CMapObject* pMember = CCondition::FindObject(static_cast<uint32_t>(iMember));
            if (!IsAlive(pMember))
                continue;
            if (!pArea->Contains(*pMember))
                return false;
            nInside++;
        }
        return nInside > 0;
    }
    case KIND_IS_ALIVE:
    {
        CMapObject* pObject = CCondition::FindObject(uObject);
        if (!IsAlive(pObject))
            return false;
        // For an indestructible object the missing dead bit is not enough: its hull must also be
        // above 0. If the hull cannot be read, the object counts as alive.
        int iIndestructible = 0;
        TFixp xHull;
        if (pObject->GetInt(Key(K_INDESTRUCTIBLE), iIndestructible) && iIndestructible != 0 &&
            ObjectFixp(*pObject, K_CUR_HULL, xHull))
            return xHull > FixpFromInt(0);
        return true;
    }
    case KIND_AT_LEAST_ONE_ALIVE:
        if (!pGroup)
            return false;
        for (int32_t iMember : pGroup->m_vecIds)
            if (IsAlive(CCondition::FindObject(static_cast<uint32_t>(iMember))))
                return true;
        return false;
    case KIND_ALL_ALIVE:
        if (!pGroup)
            return false;
        // Unlike AllInArea, a member that is dead or no longer found makes this false, while a
        // group without members gives true.
        for (int32_t iMember : pGroup->m_vecIds)
            if (!IsAlive(CCondition::FindObject(static_cast<uint32_t>(iMember))))
                return false;
        return true;
    case KIND_NUM_ALIVE:
    {
        if (!pGroup)
            return false;
        // A count that is absent or not a whole number is taken as 1.
        int iCount = 1;
        if (CQVariant* pCount = GetParameters()->FindVar(Key(K_COUNT)))
            if (!pCount->GetInt(&iCount))
                iCount = 1;
        int nAlive = 0;
        // Stops once enough are found: with count 2 and members alive, dead, alive, the third one
        // decides.
        for (int32_t iMember : pGroup->m_vecIds)
            if (IsAlive(CCondition::FindObject(static_cast<uint32_t>(iMember))) && ++nAlive >= iCount)
                return true;
        // Reached with too few living members, or with a count of 0 or less, which holds even if
        // nobody is alive.
        return nAlive >= iCount;
    }
    case KIND_IN_COMBAT:
    {
        CMapObject* pObject = CCondition::FindObject(uObject);
        return pObject && InCombat(*pObject);
    }
    case KIND_AT_LEAST_ONE_IN_COMBAT:
        if (!pGroup)
            return false;
        // Members that are no longer found are passed over, here and in AllInCombat.
        for (int32_t iMember : pGroup->m_vecIds)
            if (CMapObject* pMember = CCondition::FindObject(static_cast<uint32_t>(iMember)))
                if (InCombat(*pMember))
                    return true;
        return false;
    case KIND_ALL_IN_COMBAT:
        if (!pGroup)
            return false;
        for (int32_t iMember : pGroup->m_vecIds)
            if (CMapObject* pMember = CCondition::FindObject(static_cast<uint32_t>(iMember)))
                if (!InCombat(*pMember))
                    return false;
        // One member found out of combat is enough for false, so a group with no member left to
        // find gives true.
        return true;
    default:
        return false;
    }
}

// Reads the state that the other condition has recorded and does not update it, so two conditions
// that refer to each other do not call each other without end.
bool CCondition::EvaluateCheckCondition(TFixp fTime)
{
    const TRefs& kRefs = RefsForEvaluation();
    const CCondition* pRef = kRefs.m_pCondition;
    if (!pRef)
        return false;
    // Both defaults stand when the parameter is absent, as ParamText and ParamFixp then leave
    // their output alone.
    std::string strOperator = "IsTrue";
    ParamText(GetParameters(), K_OPERATOR, strOperator);
    TFixp xTime = FixpFromInt(0);
    ParamFixp(GetParameters(), K_TIME, xTime);
    const TFixp xZero = FixpFromInt(0);
    // The time since the last change counts from 0 at the earliest: with fTime 30 and a last
    // change of -1 the span is 30, not 31.
    const TFixp xSince = fTime - (pRef->m_fLastChange > xZero ? pRef->m_fLastChange : xZero);
    switch (IndexIn(s_apszConditionOperators, 7, strOperator.c_str()))
    {
    case 0:
        return pRef->m_bValue;
    case 1:
        // A negative time means that the state has not occurred, so 0 or more is the test for "has
        // been".
        return pRef->m_fLastTrue >= xZero;
    case 2:
        return pRef->m_fLastFalse >= xZero;
    case 3:
        // The state must hold now and have held long enough: changed at 40, time 8, now 50 gives 8
        // <= 10, true.
        return pRef->m_bValue && xTime <= xSince;
    case 4:
        return !pRef->m_bValue && xTime <= xSince;
    case 5:
        // The state need not hold now, only lie close enough in the past: last true at 40, time 8,
        // now 50 gives 10 <= 8, false.
        return pRef->m_fLastTrue >= xZero && fTime - pRef->m_fLastTrue <= xTime;
    case 6:
        return pRef->m_fLastFalse >= xZero && fTime - pRef->m_fLastFalse <= xTime;
    default:
        return false;
    }
}

bool CCondition::EvaluateWaypoint()
{
    BaseMap* pMap = GetMap();
    if (!pMap)
        return false;
    CQVarList* pParams = GetParameters();
    std::string strWord;
    uint32_t uObject = m_uActor;
    const bool bNamed = ParamText(pParams, K_OBJ_NAME, strWord);
    if (bNamed)
        uObject = static_cast<uint32_t>(pMap->ResolveObjectRef(strWord.c_str(), static_cast<int32_t>(m_uActor)));
    std::vector<uint32_t> vecCandidates;
    // A living object wins over a group. Only when the name gives none is it tried as a group's
    // name, and without obj_name a dead actor ends in false.
    if (IsAlive(CCondition::FindObject(uObject)))
        vecCandidates.push_back(uObject);
    else
    {
        CNamedGroup* pGroup = bNamed ? pMap->FindNamedGroup(strWord.c_str()) : nullptr;
        if (!pGroup)
            return false;
        // Members are taken as they are; the loop below drops those that are dead or gone.
        for (int32_t iMember : pGroup->m_vecIds)
            vecCandidates.push_back(static_cast<uint32_t>(iMember));
    }
    std::string strWaypoint;
    if (!ParamText(pParams, K_WAYPOINT_NAME, strWaypoint))
        return false;
    for (uint32_t uCandidate : vecCandidates)
    {
        CMapObject* pCandidate = CCondition::FindObject(uCandidate);
        int iWaypoint = 0;
        // The variable holds the handle of a waypoint object, which has to be looked up in turn.
        if (!IsAlive(pCandidate) || !pCandidate->GetInt(Key(K_CURRENT_WAYPOINT), iWaypoint))
            continue;
        auto* pWaypoint = CBaseBehaviorWaypoint::DynamicCast(CCondition::FindObject(static_cast<uint32_t>(iWaypoint)));
        if (!pWaypoint)
            continue;
        // "any" accepts whatever waypoint a candidate is on; "first" and "last" go by its place,
        // and other texts by its obj_name. One fitting candidate is enough.
        if (strWaypoint == "any" || (strWaypoint == "first" && pWaypoint->IsFirst()) ||
            (strWaypoint == "last" && pWaypoint->IsLast()))
            return true;
        CQString strOwn;
        if (pWaypoint->GetStr(strOwn, Key(K_OBJ_NAME)) && strOwn.GetText() && strWaypoint == strOwn.GetText())
            return true;
    }
    return false;
}

bool CCondition::EvaluateCheckVar()
{
    CMapObject* pActor = CCondition::FindObject(m_uActor);
    CQVarList* pParams = GetParameters();
    std::string strVariable;
    std::string strOperator;
    if (!pActor || !ParamText(pParams, K_VARIABLE, strVariable) || !ParamText(pParams, K_OPERATOR, strOperator))
        return false;
    const int iOperator = IndexIn(s_apszCompareOperators, 6, strOperator.c_str());
    // Looked up without interning: a text with no id gives false at the test below.
    const CQSID sidVariable(strVariable.c_str(), false);
    CQVariant* pValue = pParams->FindVar(Key(K_VALUE));
    if (iOperator < 0 || sidVariable.IsNull() || !pValue)
        return false;
    fixp kOwn;
    TFixp xValue;
    // Numbers come first, when both the actor's variable and the value can be read as one. The
    // actor's value stands on the left, so 30 with "<" and a value of 50 is true.
    if (pActor->GetVar(sidVariable, kOwn) && pValue->GetFixp(&xValue))
    {
        const TFixp a = kOwn.m_xValue;
        switch (iOperator)
        {
        case 0: return a < xValue;
        case 1: return a > xValue;
        case 2: return a == xValue;
        case 3: return a <= xValue;
        case 4: return a >= xValue;
        default: return a != xValue;
        }
    }
    // What is left can only be compared as text, which has no order here, so just "=" and "<>" go
    // on.
    if (iOperator != 2 && iOperator != 5)
        return false;
    str kText;
    // A variable that the actor does not have gives false for "<>" too, not true.
    if (!pActor->GetVar(sidVariable, kText))
        return false;
    const CQString strValue = pValue->GetString();
    // A null text compares as an empty one.
    const bool bEqual = std::strcmp(kText.m_Text.GetText() ? kText.m_Text.GetText() : "",
                                    strValue.GetText() ? strValue.GetText() : "") == 0;
    return iOperator == 2 ? bEqual : !bEqual;
}

bool CCondition::EvaluateRange()
{
    BaseMap* pMap = GetMap();
    CMapObject* pActor = CCondition::FindObject(m_uActor);
    if (!pMap || !pActor)
        return false;
    CQVarList* pParams = GetParameters();
    std::string strWord;
    // The range is measured around the object named by obj_name, or around the actor without one;
    // a dead or unknown centre gives false.
    uint32_t uObject = m_uActor;
    if (ParamText(pParams, K_OBJ_NAME, strWord))
        uObject = static_cast<uint32_t>(pMap->ResolveObjectRef(strWord.c_str(), static_cast<int32_t>(m_uActor)));
    CMapObject* pObject = CCondition::FindObject(uObject);
    if (!IsAlive(pObject))
        return false;

    // The fallback when neither the parameter nor the object gives a range. A number in the
    // parameter, such as 150, is used as it is; without the parameter the object's own range
    // counts.
    const TFixp xDefault = FixpFromInt(200);
    TFixp xRange = xDefault;
    CQVariant* pRange = pParams->FindVar(Key(K_RANGE));
    TFixp xNumber;
    if (!pRange)
    {
        if (!ObjectFixp(*pObject, K_RANGE, xRange))
            xRange = xDefault;
    }
    else if (pRange->GetFixp(&xNumber))
        xRange = xNumber;
    else
    {
        const CQString strRange = pRange->GetString();
        const std::string strKind = strRange.GetText() ? strRange.GetText() : "";
        if (strKind == "sight")
        {
            // An object without a sight value falls back to its range, and then to the default.
            if (!ObjectFixp(*pObject, K_SIGHT, xRange) && !ObjectFixp(*pObject, K_RANGE, xRange))
                xRange = xDefault;
        }
        else if (strKind == "shoot")
        {
            if (!ObjectFixp(*pObject, K_RANGE, xRange))
                xRange = xDefault;
        }
        else
            xRange = xDefault;
    }
    // A range of 0 or less reaches nobody, so the search is skipped.
    if (xRange <= FixpFromInt(0))
        return false;

    CNamedGroup* pGroup = nullptr;
    uint8_t ucTeam = 0;
    if (m_iKind == KIND_AT_LEAST_ONE_IN_RANGE)
    {
        // This kind looks for members of a group and needs no team; the other two compare teams
        // and need no group.
        if (!ParamText(pParams, K_GROUP_NAME, strWord) || !(pGroup = pMap->FindNamedGroup(strWord.c_str())))
            return false;
    }
    else
    {
        CBaseFaction* pFaction = pMap->GetFaction(pObject->GetFactionIndex());
        ucTeam = pFaction ? pFaction->GetTeam() : 0;
        // Team 0 stands for no team, so the centre has neither allies nor enemies to look for.
        if (ucTeam == 0)
            return false;
    }

    const Vec3& kPos = pObject->GetPosition();
    // The iterator takes floats, so the fixed-point position and range are converted.
    const float afCentre[3] = {FixpDetail::ToFloat(kPos.x), FixpDetail::ToFloat(kPos.y), FixpDetail::ToFloat(kPos.z)};
    CMap::CObjIterator kIterator(pMap, afCentre, FixpDetail::ToFloat(xRange), FindClassByName("Actor"), true);
    while (CMapObject* pOther = kIterator.Next())
    {
        // The centre does not count as its own neighbour, and neither do the dead or those with
        // faction index 0.
        if (pOther == pObject || !IsAlive(pOther) || pOther->GetFactionIndex() == 0)
            continue;
        CBaseFaction* pFaction = pMap->GetFaction(pOther->GetFactionIndex());
        if (!pFaction || pFaction->GetTeam() == 0)
            return false;
        if (m_iKind == KIND_AT_LEAST_ONE_IN_RANGE)
        {
            // Compares handles, so the member must be the very object that the iterator found
            // within the range.
            for (int32_t iMember : pGroup->m_vecIds)
                if (iMember != 0 && static_cast<uint32_t>(iMember) == pOther->GetHandle())
                    return true;
            continue;
        }
        // The same team makes an ally and a different one an enemy, but an enemy counts only if it
        // can be targeted.
        const bool bAlly = pFaction->GetTeam() == ucTeam;
        if (m_iKind == KIND_ALLY_IN_RANGE && bAlly)
            return true;
        if (m_iKind == KIND_ENEMY_IN_RANGE && !bAlly && pOther->IsTargetable())
            return true;
    }
    return false;
}
