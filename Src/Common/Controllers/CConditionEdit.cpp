// The map editor's operations on conditions: the values offered for a
// parameter, the check of typed text, and the changes it applies (a
// parameter, a sub-condition, a kind, a "not" wrapped or unwrapped, a
// sub-condition deleted).
#include <cstring>
#include <memory>
#include <string>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Controllers/ConditionsController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQValueScanner.h"
#include "library/foundation/CQVariant.h"

namespace ConditionEdit
{
// Conditions form a tree: "and", "or" and "not" hold sub-conditions in slots, and a root hangs in
// its owner's list. ListChoices and ValidateText apply the same rules on kinds, one to offer texts
// and one to check them, and leave the tree as it is. SetParameter makes the change: ReplaceWith
// swaps a node in its slot or list, and RewritePath rebuilds the saved parameters from the changed
// node up to the root. The edited condition may be deleted on the way, so a caller must go on with
// the pointer that SetParameter returns.
const char* const s_apszCompare[6] = {"<", ">", "=", "<=", ">=", "<>"};
const char* const s_apszOperators[7] = {"IsTrue",         "HasBeenTrue",       "HasBeenFalse",
                                       "HasBeenTrueFor", "HasBeenFalseFor",   "HasBeenTrueWithin",
                                       "HasBeenFalseWithin"};

bool InList(const char* const* ppszList, int n, const char* pszText)
{
    for (int i = 0; i < n; i++)
        if (std::strcmp(ppszList[i], pszText) == 0)
            return true;
    return false;
}

void AppendTexts(std::vector<CQString>& rvecOut, const char* const* ppszList, int n)
{
    for (int i = 0; i < n; i++)
        rvecOut.emplace_back(ppszList[i]);
}

bool IsComposite(int iKind)
{
    return iKind == CCondition::KIND_AND || iKind == CCondition::KIND_OR || iKind == CCondition::KIND_NOT;
}

// The kinds that change into each other in place.
bool IsInPlacePair(int a, int b)
{
    using C = CCondition;
    // A pair is listed once and tested both ways. SetParameter keeps the object and its parameters
    // for these pairs, so a group_name survives a change from AtLeastOneAlive to NumAlive. A
    // change that is not listed, such as AllInCombat to NumAlive, builds a new condition with
    // empty parameters.
    static const int s_aiPairs[][2] = {
        {C::KIND_AND, C::KIND_OR},
        {C::KIND_AT_LEAST_ONE_IN_AREA, C::KIND_ALL_IN_AREA},
        {C::KIND_AT_LEAST_ONE_ALIVE, C::KIND_ALL_ALIVE},
        {C::KIND_AT_LEAST_ONE_ALIVE, C::KIND_NUM_ALIVE},
        {C::KIND_ALL_ALIVE, C::KIND_NUM_ALIVE},
        {C::KIND_AT_LEAST_ONE_ALIVE, C::KIND_AT_LEAST_ONE_IN_COMBAT},
        {C::KIND_AT_LEAST_ONE_ALIVE, C::KIND_ALL_IN_COMBAT},
        {C::KIND_AT_LEAST_ONE_IN_COMBAT, C::KIND_ALL_IN_COMBAT},
        {C::KIND_AT_LEAST_ONE_IN_COMBAT, C::KIND_ALL_ALIVE},
        {C::KIND_ALL_IN_COMBAT, C::KIND_ALL_ALIVE},
        {C::KIND_ENEMY_IN_RANGE, C::KIND_ALLY_IN_RANGE},
    };
    for (const auto& kPair : s_aiPairs)
        if ((kPair[0] == a && kPair[1] == b) || (kPair[0] == b && kPair[1] == a))
            return true;
    return false;
}

// The name of a sub-condition in its slot: "#1" to "#5", or "condition"
// under a "not".
CQSID SlotName(const CCondition& kParent, int iSlot)
{
    if (kParent.GetKindIndex() == CCondition::KIND_NOT)
        return CQSID("condition", true);
    // Slots count from 0 and names from 1, so slot 0 is "#1".
    return CQSID::FromNumber(iSlot + 1);
}

// The slot that a parameter name names, or -1.
int SlotOfName(const CCondition& kCondition, const char* pszName)
{
    if (kCondition.GetKindIndex() == CCondition::KIND_NOT)
        return std::strcmp(pszName, "condition") == 0 ? 0 : -1;
    // The "#" may be left out: "#3" and "3" both give slot 2, while "6" and "#12" give -1.
    const char* p = pszName[0] == '#' ? pszName + 1 : pszName;
    if (p[0] >= '1' && p[0] <= '5' && p[1] == 0)
        return p[0] - '1';
    return -1;
}

void AppendNames(std::vector<CQString>& rvecOut, const CConditionsController::TConditionList* pList, CQSID sidSkip)
{
    // An owner without a list adds no names.
    if (!pList)
        return;
    for (const CCondition* pCondition : *pList)
        if (pCondition->GetName() != sidSkip)
            rvecOut.push_back(pCondition->GetName().GetText());
}

template <class T>
void AppendThingNames(std::vector<CQString>& rvecOut, const std::vector<T*>& vecThings)
{
    for (T* pThing : vecThings)
    {
        CQString strName;
        // Null entries and things without a readable name are left out of the choices.
        if (pThing && pThing->GetStr(strName, CQSID("name", true)))
            rvecOut.push_back(strName);
    }
}
} // namespace ConditionEdit

using namespace ConditionEdit;

bool CCondition::CanBeRemoved() const
{
    // A root can go only if it is a "not" with a sub-condition to take its place; otherwise the
    // owner's list would be left with a hole.
    return m_pParent != nullptr || (m_iKind == KIND_NOT && m_apSubConditions[0] != nullptr);
}

bool CCondition::ListChoices(const char* pszParameter, const char* pszSecond, std::vector<CQString>& rvecOut)
{
    const std::string strParameter = pszParameter ? pszParameter : "";
    const bool bSecond = pszSecond && *pszSecond;
    BaseMap* pMap = GetMap();
    if (strParameter == "condition")
    {
        if (!bSecond && CanBeRemoved())
            rvecOut.emplace_back("<delete>");
        for (int i = 0; i < KIND_COUNT; i++)
        {
            // Choosing "not" on a "not" means unwrapping it, so it is offered only for the
            // condition itself and only where it has a parent or a sub-condition.
            if (i == KIND_NOT && m_iKind == KIND_NOT)
            {
                if (!bSecond && (m_pParent || m_apSubConditions[0]))
                    rvecOut.emplace_back(s_apszKinds[i]);
                continue;
            }
            // A condition is not offered its own kind, but a sub-condition may have the same kind
            // as its parent, such as an "and" within an "and".
            if (!bSecond && i == m_iKind)
                continue;
            // A flag stands only as a root, neither as a sub-condition nor in the place of one.
            if (i == KIND_FLAG && (bSecond || m_pParent))
                continue;
            if (IsActorBoundKind(i) && m_uActor == 0)
                continue;
            rvecOut.emplace_back(s_apszKinds[i]);
        }
        return true;
    }
    if (strParameter == "operator")
        AppendTexts(rvecOut, s_apszCompare, 6);
    else if (strParameter == "CheckCondition")
        AppendTexts(rvecOut, s_apszOperators, 7);
    else if (strParameter == "bool")
    {
        rvecOut.emplace_back("true");
        rvecOut.emplace_back("false");
    }
    else if (strParameter == "variable")
    {
        rvecOut.emplace_back("hit_points_percent");
        rvecOut.emplace_back("energy_percent");
    }
    else if (strParameter == "obj_name")
    {
        if (m_iKind == KIND_CHECK_CONDITION)
            rvecOut.emplace_back("Global");
        if (m_uActor != 0)
        {
            rvecOut.emplace_back(m_iKind == KIND_CHECK_CONDITION ? "Local" : "self");
            rvecOut.emplace_back("target");
        }
        if (pMap)
            for (const auto& kEntry : pMap->GetNamedThings().m_vecNamedObjects)
                rvecOut.emplace_back(kEntry.first.c_str());
    }
    else if (strParameter == "range")
    {
        rvecOut.emplace_back("shoot");
        rvecOut.emplace_back("sight");
        rvecOut.emplace_back("melee");
    }
    else if (strParameter == "group_name")
    {
        rvecOut.emplace_back("PlayerUnits");
        rvecOut.emplace_back("PlayerBosses");
        if (pMap)
            AppendThingNames(rvecOut, pMap->GetNamedThings().m_vecGroups);
    }
    else if (strParameter == "area_name")
    {
        if (pMap)
            AppendThingNames(rvecOut, pMap->GetNamedThings().m_vecAreas);
    }
    else if (strParameter == "condition_name")
    {
        const CQSID sidRoot = GetRoot()->GetName();
        uint32_t uOwner = m_uActor;
        if (m_iKind == KIND_CHECK_CONDITION)
        {
            // For a CheckCondition the names come from the owner that its obj_name gives.
            // Resolve(false) refreshes that owner without recording missing parameters.
            Resolve(false);
            uOwner = m_kRefs.m_uObject;
        }
        // The owner's own conditions come before the global ones, which are listed under owner 0.
        // The root's name is skipped in both lists, so that a condition is not offered a reference
        // to its own tree.
        if (uOwner != 0)
            AppendNames(rvecOut, CConditionsController::Get(uOwner, false), sidRoot);
        AppendNames(rvecOut, CConditionsController::Get(0, false), sidRoot);
    }
    else if (strParameter == "waypoint_name")
    {
        rvecOut.emplace_back("first");
        rvecOut.emplace_back("last");
        rvecOut.emplace_back("any");
        // A null path counts as one without waypoints, and a handle that finds no object or no
        // name is passed over.
        if (pMap)
            for (CBehaviorPath* pPath : pMap->GetNamedThings().m_vecPaths)
                for (int32_t iHandle : pPath ? pPath->m_vecIds : std::vector<int32_t>())
                {
                    CQString strName;
                    CMapObject* pWaypoint = CCondition::FindObject(static_cast<uint32_t>(iHandle));
                    if (pWaypoint && pWaypoint->GetStr(strName, CQSID("obj_name", true)))
                        rvecOut.push_back(strName);
                }
    }
    else
        return false;
    // True says that the parameter is known, even if the list stayed empty, as it does for
    // area_name without a map.
    return true;
}

bool CCondition::ValidateText(const char* pszParameter, const char* pszSecond, const char* pszText)
{
    const std::string strParameter = pszParameter ? pszParameter : "";
    const std::string strText = pszText ? pszText : "";
    const bool bSecond = pszSecond && *pszSecond;
    if (strParameter == "condition")
    {
        // These tests must stay in step with ListChoices, or an offered kind would be refused
        // here.
        if (strText == "<delete>")
            return !bSecond && CanBeRemoved();
        const int iKind = IndexOfKindText(strText.c_str());
        if (iKind == KIND_NONE)
            return false;
        if (iKind == KIND_NOT && m_iKind == KIND_NOT)
            return !bSecond && CanBeRemoved();
        if (iKind == KIND_FLAG)
            return !bSecond && !m_pParent;
        if (IsActorBoundKind(iKind) && m_uActor == 0)
            return false;
        return bSecond || iKind != m_iKind;
    }
    if (strParameter == "operator")
        return InList(s_apszCompare, 6, strText.c_str());
    if (strParameter == "CheckCondition")
        return InList(s_apszOperators, 7, strText.c_str());
    if (strParameter == "bool")
        return strText == "true" || strText == "false";
    if (strParameter == "range")
    {
        // An empty range is accepted like the three words.
        if (strText.empty() || strText == "sight" || strText == "shoot" || strText == "melee")
            return true;
        TTextCursor kCursor(strText.c_str());
        std::unique_ptr<CQVariant> spValue(ParseVariant(kCursor));
        TFixp xValue;
        // Other text must be one value with nothing left after it, and a number above 0; a plain 0
        // is refused.
        return spValue && kCursor.AtEnd() && spValue->GetFixp(&xValue) && xValue > FixpFromInt(0);
    }
    // Texts for the remaining parameters pass unchecked; a name that leads nowhere shows up later,
    // when parsing records it as missing.
    return true;
}

int CCondition::IndexOfKindText(const char* pszText)
{
    // The match is exact, case included, and the index found is itself the KIND_ value.
    for (int i = 0; i < KIND_COUNT; i++)
        if (std::strcmp(s_apszKinds[i], pszText) == 0)
            return i;
    return KIND_NONE;
}

// Puts pNew where this condition stands, but does not delete this condition: the caller deletes it
// or hangs it elsewhere. A null pNew is only for a condition with a parent, since AppendNames uses
// the entries of an owner's list without a null test.
void CCondition::ReplaceWith(CCondition* pNew)
{
    if (CCondition* pParent = m_pParent)
    {
        for (CCondition*& rpSlot : pParent->m_apSubConditions)
            if (rpSlot == this)
            {
                rpSlot = pNew;
                if (pNew)
                    pNew->m_pParent = pParent;
                break;
            }
        // The link is cut so that this condition can be wrapped or deleted without pointing at its
        // old parent.
        m_pParent = nullptr;
        return;
    }
    if (CConditionsController::TConditionList* pList = CConditionsController::Get(m_uActor, false))
        for (CCondition*& rpListed : *pList)
            if (rpListed == this)
            {
                rpListed = pNew;
                // The generation goes up only when the list itself changed; a swap in a parent's
                // slot does not raise it.
                CConditionsController::RaiseGeneration(GetMap());
                break;
            }
    if (pNew)
        pNew->m_pParent = nullptr;
}

// Works from the changed condition upwards, because a composite stores a saved copy of its
// sub-conditions: the lower level must be finished before the one above saves it.
void CCondition::RewritePath()
{
    for (CCondition* p = this; p; p = p->m_pParent)
    {
        p->MarkChanged();
        if (!IsComposite(p->m_iKind))
            continue;
        // Starting from an empty list drops the entries of sub-conditions that are gone.
        CQVarList* pParams = new CQVarList;
        CQVarObjectPtr spHold(pParams);
        bool bAny = false;
        for (int i = 0; i < SUB_CONDITIONS; i++)
            if (CCondition* pSub = p->m_apSubConditions[i])
            {
                // Names follow the slots, and gaps are not closed: with "#2" deleted, the others
                // stay "#1" and "#3".
                pSub->m_sidName = SlotName(*p, i);
                CQVarObjectPtr spEntry = pParams->GetChild(SlotName(*p, i), true);
                if (spEntry)
                    pSub->Save(*spEntry);
                bAny = true;
            }
        p->m_spParameters = spHold;
        p->m_vecMissing.clear();
        // A composite is valid here as soon as one slot is filled; an empty one reports its first
        // slot as missing, as ParseComposite does.
        p->m_bValid = bAny;
        if (!bAny)
            p->m_vecMissing.push_back(CQSID::FromNumber(1));
    }
}

// With a parameter name the text is its new value, or the kind of a sub-condition to add; without
// one the text is a kind or "<delete>" for this condition. Returns the condition that now stands
// in this place, or null after a deletion. Text that cannot be applied returns this condition
// unchanged.
CCondition* CCondition::SetParameter(const char* pszParameter, const char* pszText)
{
    const std::string strParameter = pszParameter ? pszParameter : "";
    const std::string strText = pszText ? pszText : "";

    if (!strParameter.empty())
    {
        if (!IsComposite(m_iKind))
        {
            TTextCursor kCursor(strText.c_str());
            std::unique_ptr<CQVariant> spValue(ParseVariant(kCursor));
            if (!spValue)
                return this;
            GetParameters()->SetVar(CQSID(strParameter.c_str(), true), *spValue);
            // Parsing again with the same kind and name brings the references and the missing list
            // up to date; RewritePath then carries the value into the copies that the parents
            // hold.
            Parse(m_uActor, m_sidKind, m_sidName, nullptr, GetParameters());
            RewritePath();
            return this;
        }
        const int iNamed = SlotOfName(*this, strParameter.c_str());
        if (iNamed < 0)
            return this;
        // The name only has to be a possible slot. The new sub-condition goes into the first free
        // one: "#4" with only slot 0 used fills slot 1 and becomes "#2". A full composite stays as
        // it is.
        int iFree = -1;
        for (int i = 0; i < (m_iKind == KIND_NOT ? 1 : SUB_CONDITIONS) && iFree < 0; i++)
            if (!m_apSubConditions[i])
                iFree = i;
        if (iFree < 0)
            return this;
        CCondition* pSub = Create(m_uActor, CQSID(), SlotName(*this, iFree), strText.c_str(), nullptr);
        if (!pSub)
            return this;
        SetSubCondition(iFree, pSub);
        RewritePath();
        return this;
    }

    const bool bDelete = strText == "<delete>";
    const int iNew = bDelete ? KIND_NONE : IndexOfKindText(strText.c_str());
    // A kind's name is one of a fixed list and may be interned; any other
    // text only if something interned it already.
    const CQSID sidNew(strText.c_str(), iNew != KIND_NONE);
    if (sidNew.IsNull() && !bDelete)
        return this;

    if (!bDelete && iNew != KIND_NONE && IsInPlacePair(m_iKind, iNew))
    {
        m_sidKind = sidNew;
        m_iKind = iNew;
        // Cleared references are looked up again for the new kind at the next evaluation.
        m_kRefs = TRefs();
        RewritePath();
        return this;
    }

    // Unwrapping a "not": its sub-condition takes its place.
    CCondition* pNot = nullptr;
    // A "not" is unwrapped either from itself, by "not" or "<delete>", or from its sub-condition,
    // by choosing "not" there.
    if (m_iKind == KIND_NOT && (iNew == KIND_NOT || bDelete) && m_apSubConditions[0])
        pNot = this;
    else if (iNew == KIND_NOT && m_pParent && m_pParent->m_iKind == KIND_NOT)
        pNot = m_pParent;
    if (pNot)
    {
        // The sub-condition is detached first, so that it is no longer in the "not" when that is
        // deleted. It takes over the name, which keeps references by name working.
        CCondition* pSub = pNot->DetachSubCondition(0);
        pSub->m_sidName = pNot->m_sidName;
        // Read before ReplaceWith, which clears the link to the parent.
        CCondition* pAbove = pNot->m_pParent;
        pNot->ReplaceWith(pSub);
        delete pNot;
        if (pAbove)
            pAbove->RewritePath();
        else
            pSub->MarkChanged();
        return pSub;
    }

    if (bDelete)
    {
        CCondition* pParent = m_pParent;
        if (!pParent)
            return this;
        // The slot is emptied and the parents saved without it before the object goes.
        ReplaceWith(nullptr);
        pParent->RewritePath();
        delete this;
        return nullptr;
    }
    if (iNew == KIND_NONE)
        return this;

    CQVarList* pParams = new CQVarList;
    CQVarObjectPtr spHold(pParams);
    // Created before the tree is touched, so a failure leaves the old condition in place. It keeps
    // the old name but starts without parameters.
    CCondition* pNew = Create(m_uActor, sidNew, m_sidName, nullptr, pParams);
    if (!pNew)
        return this;
    ReplaceWith(pNew);
    // "not" wraps what was there, and "and" or "or" wraps only a plain condition: IsAlive changed
    // to "and" becomes its "#1", while a "not" changed to "and" is deleted with what it holds. A
    // flag is not wrapped, as it may not be a sub-condition.
    const bool bWrap = iNew == KIND_NOT || ((iNew == KIND_AND || iNew == KIND_OR) && !IsComposite(m_iKind));
    if (bWrap && m_iKind != KIND_FLAG)
        pNew->SetSubCondition(0, this);
    else
        delete this;
    pNew->RewritePath();
    return pNew;
}
