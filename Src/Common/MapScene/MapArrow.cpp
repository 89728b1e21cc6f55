/*
 * Ties an arrow's visibility to a named condition. Start reads the name and attaches a controller
 * if the condition can be found at that moment; otherwise the arrow gets none. The controller's
 * UpdatePhase2 then asks the arrow for the condition afresh and sets "hidden" only when it differs
 * from the wanted state.
 */
#include "Src/Common/MapScene/MapArrow.h"

#include "Src/Common/Controllers/CCondition.h"
#include "library/foundation/CQScalarVariants.h"

CMapArrow::CMapArrow()
{
    SetStateBits(GetStateBits() | STATE_SILENT);
}

bool CMapArrow::Start()
{
    if (!CGameObject::Start())
        return false;
    GetSID(CQSID("visible_condition", true), m_sidCondition, false);
    if (!m_sidCondition.IsNull() && GetCondition())
    {
        auto* pController = new CMapArrowController;
        // This reference keeps the controller alive during Attach.
        pController->AddRef();
        pController->Attach(this, nullptr);
        pController->Release();
    }
    return true;
}

CCondition* CMapArrow::GetCondition() const
{
    return m_sidCondition.IsNull() ? nullptr : FindObjectCondition(m_sidCondition, GetHandle());
}

CMapArrowController::CMapArrowController()
{
    m_uFlags |= CONTROLLER_PHASE2;
}

int CMapArrowController::UpdatePhase2(float /*fTime*/)
{
    CMapArrow* pArrow = CMapArrow::DynamicCast(m_pOwner);
    CCondition* pCondition = pArrow ? pArrow->GetCondition() : nullptr;
    // When the condition is gone, the arrow keeps the visibility it last had.
    if (!pCondition)
        return RESULT_NONE;
    const bool bHidden = !pCondition->GetValue();
    if (pArrow->IsHidden() == bHidden)
        return RESULT_NONE;
    // The map object's "hidden" refreshes its visibility and updates its
    // scene node.
    pArrow->SetVar(CQSID("hidden", true), int_(bHidden ? 1 : 0));
    return RESULT_BUSY;
}

QCLASS_REGISTER(CMapArrow, CGameObject)
QCLASS_REGISTER(CMapArrowController, CWorldObject::CController)
