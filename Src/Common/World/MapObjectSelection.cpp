// Map objects as the player selects them: selectability, the selection
// redirection to an owner object, the auras an object accepts and counts,
// and the mouse-target switch.
#include "Src/Common/Controllers/SelectionParentsController.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
// The names must stay in the order of the SK_ constants below, which index this table unchecked.
const CQSID& SelectionKey(int i)
{
    static const CQSID s_asid[] = {CQSID("selectable", true), CQSID("take_auras", true),
                                   CQSID("active_auras", true), CQSID("no_mouse_targetable", true),
                                   CQSID("all", true)};
    return s_asid[i];
}
enum : int
{
    SK_SELECTABLE,
    SK_TAKE_AURAS,
    SK_ACTIVE_AURAS,
    SK_NO_MOUSE_TARGETABLE,
    SK_ALL,
};

// Presence alone counts, as a variable, a child or a readable integer; the value is ignored, so an
// entry holding 0 still matches.
bool HasEntry(CQVarObject& kObject, const CQSID& sidName)
{
    if (kObject.FindVar(sidName))
        return true;
    if (kObject.GetChild(sidName, false))
        return true;
    int_ kValue;
    return kObject.GetVar(sidName, kValue);
}
}  // namespace

// ------------------------------------------------------------- selection

void CMapObject::SelectObject(bool bSelect, bool bExclusive)
{
    IMapObjectServices& kServices = IMapObjectServices::Get();
    if (!m_pMap || !kServices.HasSelection(*m_pMap))
        return;
    // Only selecting is refused here; an object that has become unselectable can still be
    // deselected.
    if (bSelect && !IsSelectable())
        return;
    // Clearing and adding share one change bracket, and no return lies between its begin and end.
    // With bExclusive set, a deselect also empties the whole selection.
    kServices.BeginSelectionChange(*m_pMap);
    if (bExclusive)
        kServices.ClearSelection(*m_pMap);
    if (bSelect)
        kServices.AddToSelection(*this, false);
    else
        kServices.RemoveFromSelection(*this);
    kServices.EndSelectionChange(*m_pMap);
}

bool CMapObject::IsSelected()
{
    IMapObjectServices& kServices = IMapObjectServices::Get();
    return m_pMap && kServices.HasSelection(*m_pMap) && kServices.IsSelected(*this);
}

// A missing variable means selectable; only a stored zero forbids it.
bool CMapObject::IsSelectable()
{
    char_ kValue;
    if (!CWorldObject::GetVar(SelectionKey(SK_SELECTABLE), kValue))
        return true;
    return kValue.m_cValue != 0;
}

CQObject* CMapObject::CreateSelectionVisual()
{
    return IMapObjectServices::Get().CreateSelectionRecord(m_uHandle, "CCornerSelectionPart", "GameSelectionGreen");
}

// Gives the object itself when no redirection is set or the stored owner is dead or cannot be
// found. Null is a separate answer: the controller exists but that slot holds 0.
CMapObject* CMapObject::GetOwnerObject(bool bSecond)
{
    auto* pParents =
        static_cast<CSelectionParentsController*>(FindController(&CSelectionParentsController::s_ClassRecord));
    if (!pParents)
        return this;
    const uint32_t uId = bSecond ? pParents->m_uSecondParent : pParents->m_uFirstParent;
    if (!uId)
        return nullptr;
    CMapObject* pFound = CMapObject::DynamicCast(FindObjectByID(uId));
    if (!pFound || (pFound->GetStateBits() & STATE_DEAD))
        return this;
    return pFound;
}

void CMapObject::SetOwnerObjects(CMapObject* pFirst, CMapObject* pSecond)
{
    // Naming the object itself twice is the same as having no redirection, so the controller is
    // detached rather than filled.
    if (pFirst == this && pSecond == this) {
        if (CController* pParents = FindController(&CSelectionParentsController::s_ClassRecord))
            pParents->SetOwner(nullptr);
        return;
    }
    auto* pParents =
        static_cast<CSelectionParentsController*>(GetController(&CSelectionParentsController::s_ClassRecord, true));
    if (!pParents)
        return;
    // Handles are stored, not pointers, so GetOwnerObject looks the owner up afresh on each call.
    // A null argument stores 0, which it later returns as null.
    pParents->m_uFirstParent = pFirst ? pFirst->GetHandle() : 0;
    pParents->m_uSecondParent = pSecond ? pSecond->GetHandle() : 0;
}

bool CMapObject::GetNoMouseTarget(int& out)
{
    // -2 means not read yet and -1 means no value. The first call caches the result, so later
    // changes to the variable are not seen until the field is set back to -2.
    if (m_iMouseTarget == -2) {
        int_ kValue;
        m_iMouseTarget = CWorldObject::GetVar(SelectionKey(SK_NO_MOUSE_TARGETABLE), kValue) ? kValue.m_iValue : -1;
    }
    // A stored value of -1 also reads as absent, and out is left untouched.
    if (m_iMouseTarget == -1)
        return false;
    out = m_iMouseTarget;
    return true;
}

// ----------------------------------------------------------------- auras

bool CMapObject::CanTakeAura(const CQSID& sidAura)
{
    CQVarObjectPtr spTake = GetSubObject(SelectionKey(SK_TAKE_AURAS), false);
    if (!spTake)
        return false;
    // Either the aura's own name or the entry "all" is enough; without a take_auras object no aura
    // is accepted.
    return HasEntry(*spTake, sidAura) || HasEntry(*spTake, SelectionKey(SK_ALL));
}

bool CMapObject::ChangeActiveAura(bool bAdd, const CQSID& sidAura)
{
    CQVarObjectPtr spActive = GetSubObject(SelectionKey(SK_ACTIVE_AURAS), true);
    if (!spActive)
        return false;
    // A missing aura starts from 0, so the first add stores 1. Counting lets several sources hold
    // the same aura: after two adds, one removal leaves 1 and IsAuraActive still answers true.
    int iCount = 0;
    spActive->GetInt(sidAura, iCount);
    return spActive->SetInt(sidAura, bAdd ? iCount + 1 : iCount - 1);
}

bool CMapObject::IsAuraActive(const CQSID& sidAura)
{
    CQVarObjectPtr spActive = GetSubObject(SelectionKey(SK_ACTIVE_AURAS), true);
    int iCount = 0;
    return spActive && spActive->GetInt(sidAura, iCount) && iCount > 0;
}
