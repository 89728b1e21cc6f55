/*
 * Supplies the default behaviour of controllers: variables that fall back to the owner,
 * attachment, activation and saving. Attach stores the parameters and the active flag first and
 * calls SetOwner last, because SetOwner adds phase bits to the owner according to that flag.
 * SetOwner and SetActive change the controller's fields and the owner's list or phase mask
 * together, so overrides need to call the base version to keep the two sides in step.
 */
#include "Src/Common/Controllers/WorldObjectController.h"

#include "Src/Common/Vars/VarContext.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"

CWorldObject::CController::~CController() = default;

CQObject* CWorldObject::CController::CreateInstance()
{
    return new CController;
}

CQVarObject* CWorldObject::CController::GetOrCreateParams()
{
    if (!m_spParams)
        m_spParams = CQVarObjectPtr(new CQVarTree);
    return m_spParams.Get();
}

bool CWorldObject::CController::GetVar(CQSID sidName, CQVariant& out)
{
    // The saved context must be restored on every path, so no early return may be put between
    // entering and leaving it; the owner's lookup runs inside it too.
    TVarContextSave save;
    EnterControllerVarContext(this, save);
    bool bFound = m_spParams && m_spParams->GetVar(sidName, out);
    if (!bFound && m_pOwner)
        bFound = m_pOwner->GetVar(sidName, out);
    LeaveVarContext(save);
    return bFound;
}

bool CWorldObject::CController::SetVar(CQSID sidName, const CQVariant& in)
{
    CQVarObject* pParams = GetOrCreateParams();
    return pParams && pParams->SetVar(sidName, in);
}

CQVarObjectPtr CWorldObject::CController::GetChild(CQSID sidName, bool bCreate)
{
    // Even a plain lookup creates the parameter block. bCreate only decides about the child inside
    // it, and the owner's child is never created from here.
    CQVarObject* pParams = GetOrCreateParams();
    CQVarObjectPtr spOwn = pParams ? pParams->GetChild(sidName, bCreate) : CQVarObjectPtr();
    CQVarObjectPtr spOwner = m_pOwner ? m_pOwner->GetChild(sidName, false) : CQVarObjectPtr();
    if (!spOwn && !spOwner)
        return CQVarObjectPtr();
    return CQVarObjectPtr(new CQVarObjChain(spOwner.Get(), spOwn.Get()));
}

bool CWorldObject::CController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (m_spParams.Get() != pParams)
        m_spParams = CQVarObjectPtr(pParams);
    static const CQSID s_sidActive("active", true);
    int iActive = 0;
    if (pParams && pParams->GetInt(s_sidActive, iActive))
        SetActive(iActive != 0);
    SetOwner(pOwner);
    return true;
}

void CWorldObject::CController::SetActive(bool bOn)
{
    if (IsActive() == bOn)
        return;
    if (bOn)
        m_uFlags |= CONTROLLER_ACTIVE;
    else
        m_uFlags &= ~uint32_t(CONTROLLER_ACTIVE);
    // The flag has already changed, so switching on adds this controller's phases and switching
    // off rebuilds the mask from the others.
    if (m_pOwner)
        m_pOwner->AddPhaseBits(this, bOn);
}

void CWorldObject::CController::SetId(const CQSID& sidId)
{
    m_sidId = sidId;
}

CQSID CWorldObject::CController::GetId() const
{
    return m_sidId;
}

void CWorldObject::CController::SetOwner(CWorldObject* pOwner)
{
    if (pOwner == m_pOwner)
        return;
    // The old owner's list may hold the only reference.
    const bool bHold = GetRefCount() == 1;
    if (bHold)
        AddRef();
    if (CWorldObject* pOld = m_pOwner) {
        if (IsActive())
            pOld->AddPhaseBits(this, false);
        pOld->OnControllerDetached(this);
        pOld->RemoveController(this);
    }
    // Switched between the two halves, so GetOwner still names the old owner in its detach hook
    // and already names the new one in its attach hook.
    m_pOwner = pOwner;
    if (pOwner) {
        pOwner->OnControllerAttached(this);
        pOwner->AddController(this);
        if (IsActive())
            pOwner->AddPhaseBits(this, true);
    }
    // If the old list held the only reference and no new owner took one, this deletes the
    // controller; no member may be touched after it.
    if (bHold)
        Release();
}

CWorldObject* CWorldObject::CController::GetOwner() const
{
    return m_pOwner;
}

int CWorldObject::CController::GetPriority() const
{
    return 0;
}

int CWorldObject::CController::UpdatePhase1(float)
{
    return 0;
}

int CWorldObject::CController::UpdatePhase2(float)
{
    return 0;
}

int CWorldObject::CController::UpdatePhase3(float)
{
    return 0;
}

void CWorldObject::CController::PostUpdate(float) {}

CQObject* CWorldObject::CController::OnModelChanging(TModelData*)
{
    return nullptr;
}

bool CWorldObject::CController::OnModelChanged(TModelData*, CQObject*)
{
    return true;
}

void CWorldObject::CController::Save(CQVarObject& target, bool bFull)
{
    if (bFull) {
        static const CQSID s_sidId("id", true);
        static const CQSID s_sidType("type", true);
        char szId[256];
        m_sidId.ToString(szId, sizeof(szId));
        target.SetVar(s_sidId, str(CQString(szId)));
        target.SetVar(s_sidType, str(CQString(GetClass()->m_pszName)));
    }
    static const CQSID s_sidActive("active", true);
    target.SetVar(s_sidActive, char_(IsActive() ? 1 : 0));
}

QCLASS_REGISTER_EX(CWorldObject::CController, CQVarObject, "CWorldObject::CController",
                   &CWorldObject::CController::CreateInstance)
