// The owner's side of controllers: the list in descending priority, the
// phase mask, the three update passes and the post-update, and making
// controllers from class records, saved types and definition blocks.
#include <cassert>
#include <iterator>

#include "Src/Common/Controllers/ControllerRegistry.h"
#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/World/WorldObject.h"
#include "library/foundation/CQLog.h"

namespace
{
// The controller whose update a pass is calling.
CWorldObject::CController* s_pRunningController = nullptr;

void DefaultRunningControllerAssert(const char* pszMessage)
{
    (void)pszMessage;
    assert(!"Deleting current controller!");
}
TRunningControllerAssert s_pfnRunningControllerAssert = &DefaultRunningControllerAssert;

// The running controller is taken out of a list: it stays there, marked,
// until its step returns. An error, not the end of the process.
void ReportRunningControllerRemoval(CWorldObject& kOwner, CWorldObject::CController& kController)
{
    char szOwner[256];
    kOwner.ToString(szOwner, sizeof(szOwner));
    char szId[256];
    kController.GetId().ToString(szId, sizeof(szId));
    LogPrintf("ERR", "Deleting current controller! %s: %s \"%s\"\r\n", szOwner, kController.GetClass()->m_pszName,
              szId);
#ifndef NDEBUG
    // Passing null to SetRunningControllerAssert turns the hook off; the log entry above is
    // written either way.
    if (s_pfnRunningControllerAssert)
        s_pfnRunningControllerAssert("Deleting current controller!");
#endif
}

int StepController(CWorldObject::CController& kController, int iPhase, float fTime)
{
    switch (iPhase) {
    case 1:
        return kController.UpdatePhase1(fTime);
    case 2:
        return kController.UpdatePhase2(fTime);
    default:
        return kController.UpdatePhase3(fTime);
    }
}
}  // namespace

TRunningControllerAssert SetRunningControllerAssert(TRunningControllerAssert pfnHook)
{
    TRunningControllerAssert pfnOld = s_pfnRunningControllerAssert;
    s_pfnRunningControllerAssert = pfnHook;
    return pfnOld;
}

// Non-null only during a step made by RunPhase; PostUpdate does not set it.
CWorldObject::CController* CWorldObject::GetRunningController()
{
    return s_pRunningController;
}

// ------------------------------------------------------------------- making

CWorldObject::CController* CWorldObject::CreateController(const TClassRecord* pRecord)
{
    if (!pRecord || !pRecord->m_pfnFactory || !IsClassDerivedFrom(pRecord, &CController::s_ClassRecord))
        return nullptr;
    CQObject* pMade = pRecord->m_pfnFactory();
    CController* pController = CController::DynamicCast(pMade);
    // An object of another class has no references yet, so it is deleted directly instead of
    // released.
    if (!pController) {
        delete pMade;
        return nullptr;
    }
    // Held while it attaches, so that a failed Attach frees it.
    pController->AddRef();
    const bool bAttached = pController->Attach(this, nullptr);
    if (!bAttached) {
        pController->Release();
        return nullptr;
    }
    // The list's reference keeps it now (none: it was freed).
    if (pController->Release() == 0)
        return nullptr;
    // The caller gets an uncounted pointer: it must take its own reference if it needs the
    // controller after the owner lets go.
    return pController;
}

CWorldObject::CController* CWorldObject::RestoreController(const CQSID& sidType, const CQSID& sidId,
                                                          CQVarObject* pParams)
{
    // Types come from saved files: only registered controller classes whose
    // index is below 1000 are made.
    if (sidType.IsNull() || sidType.IsNumeric())
        return nullptr;
    TClassRecord* pRecord = FindClassById(sidType);
    if (!pRecord || pRecord->m_uIndex < 1 || pRecord->m_uIndex > 999)
        return nullptr;
    if (!IsClassDerivedFrom(pRecord, &CController::s_ClassRecord) || !pRecord->m_pfnFactory)
        return nullptr;
    CQObject* pMade = pRecord->m_pfnFactory();
    CController* pController = CController::DynamicCast(pMade);
    if (!pController) {
        delete pMade;
        return nullptr;
    }
    pController->AddRef();
    // Set before Attach, so the id is already in place when the owner's hook and list receive the
    // controller.
    pController->SetId(sidId);
    if (!pController->Attach(this, pParams)) {
        // The failed Attach may already have linked the controller, so it is taken out of the list
        // before the local reference goes.
        pController->SetOwner(nullptr);
        pController->Release();
        return nullptr;
    }
    if (pController->Release() == 0)
        return nullptr;
    return pController;
}

bool CWorldObject::CreateControllersFromVars()
{
    CQVarObjChain* pChain = nullptr;
    CQVarObjectPtr spChain;
    CQVarObject* pSource = GetDefinitionVars();
    // With instance variables the source is a chain of the definition and instance blocks;
    // otherwise it is the definition block alone, which may be null. spChain keeps the chain alive
    // while pSource and the iterator use it.
    if (m_spInstanceVars) {
        pChain = new CQVarObjChain(GetDefinitionVars(), m_spInstanceVars.Get());
        spChain = CQVarObjectPtr(pChain);
        pSource = pChain;
    }
    if (pSource) {
        CQVarIterator* pIterator = nullptr;
        pSource->CreateIterator(pIterator);
        while (pIterator) {
            const CQSID sidType = pIterator->GetType();
            // Entries without a type are skipped. The others may still be something else than
            // controllers; RestoreController returns null for those and the loop goes on.
            if (!sidType.IsNull()) {
                CQVarObjectPtr spParams = pIterator->GetVarObject();
                RestoreController(sidType, pIterator->GetName(), spParams.Get());
            }
            CQVarIterator::NextVisible(pIterator);
        }
    }
    // Runs even when there were no variables, and after the loop, so a rule can find the
    // controllers restored above.
    WalkControllerRegistry(this);
    return true;
}

// --------------------------------------------------------------- the list

void CWorldObject::AddController(CController* pController)
{
    if (!pController)
        return;
    const int iPriority = pController->GetPriority();
    auto it = m_lstControllers.begin();
    // Stops at the first entry that is not greater, so a newcomer goes ahead of its equals: adding
    // priority 0 to a list of 5, 0 gives 5, new 0, old 0.
    while (it != m_lstControllers.end() && it->m_pController->GetPriority() > iPriority)
        ++it;
    pController->AddRef();
    m_lstControllers.insert(it, TControllerEntry{pController, false});
}

bool CWorldObject::RemoveController(CController* pController)
{
    if (!pController)
        return false;
    for (auto it = m_lstControllers.begin(); it != m_lstControllers.end(); ++it) {
        // A marked entry counts as gone already, so removing the same controller twice within its
        // step returns false and does not release it again.
        if (it->m_pController != pController || it->m_bRemoved)
            continue;
        // The movement links are not counted: they go with the controller.
        if (m_pMovementController == pController)
            m_pMovementController = nullptr;
        if (m_pOrientationController == pController)
            m_pOrientationController = nullptr;
        if (pController == s_pRunningController) {
            ReportRunningControllerRemoval(*this, *pController);
            // RunPhase still uses this entry once the step returns, so it is only marked here. Its
            // reference also keeps the controller alive until its own code has finished; RunPhase
            // then erases and releases it.
            it->m_bRemoved = true;
            return true;
        }
        m_lstControllers.erase(it);
        pController->Release();
        return true;
    }
    return false;
}

bool CWorldObject::RemoveControllerById(const CQSID& sidId)
{
    if (sidId.IsNull())
        return false;
    CController* pController = FindControllerById(sidId);
    if (!pController)
        return false;
    // Detached as SetOwner does it, so that the mask, the hooks and the
    // controller's owner link all follow; the running-controller guard of
    // RemoveController applies.
    pController->SetOwner(nullptr);
    return true;
}

// Matches derived classes as well, and returns the first match in list order: the highest
// priority, and the latest added among equals.
CWorldObject::CController* CWorldObject::FindController(const TClassRecord* pRecord)
{
    for (const TControllerEntry& entry : m_lstControllers)
        if (!entry.m_bRemoved && CQObject::IsKindOf(entry.m_pController, pRecord))
            return entry.m_pController;
    return nullptr;
}

CWorldObject::CController* CWorldObject::FindControllerById(const CQSID& sidId)
{
    // A controller has a null id until SetId is called, so searching for one would return an
    // arbitrary unnamed controller.
    if (sidId.IsNull())
        return nullptr;
    for (const TControllerEntry& entry : m_lstControllers)
        if (!entry.m_bRemoved && entry.m_pController->GetId() == sidId)
            return entry.m_pController;
    return nullptr;
}

CWorldObject::CController* CWorldObject::GetController(const TClassRecord* pRecord, bool bCreate)
{
    if (CController* pFound = FindController(pRecord))
        return pFound;
    return bCreate ? CreateController(pRecord) : nullptr;
}

void CWorldObject::OnControllerAttached(CController*) {}

void CWorldObject::OnControllerDetached(CController* pController)
{
    // The cached pointers never outlive the controller's attachment.
    if (pController == m_pAttachments)
        m_pAttachments = nullptr;
    if (pController == m_pAnimationController)
        m_pAnimationController = nullptr;
}

void CWorldObject::AddPhaseBits(CController* pController, bool bOn)
{
    if (!bOn) {
        // Several controllers can share a phase bit, so it cannot simply be cleared: if one wants
        // 0x30000000 and another 0x20000000, dropping the first must leave 0x20000000.
        RecomputePhaseBits(pController);
        return;
    }
    if (pController)
        m_uStateWord |= pController->GetFlags() & PHASE_MASK;
}

void CWorldObject::RecomputePhaseBits(CController* pExcept)
{
    uint32_t uMask = 0;
    // pExcept has to be named because SetOwner and SetActive call this while that controller is
    // still in the list.
    for (const TControllerEntry& entry : m_lstControllers)
        if (!entry.m_bRemoved && entry.m_pController != pExcept && entry.m_pController->IsActive())
            uMask |= entry.m_pController->GetFlags() & PHASE_MASK;
    // Only the phase bits are replaced; the rest of the state word is kept.
    m_uStateWord = (m_uStateWord & ~uint32_t(PHASE_MASK)) | uMask;
}

// ------------------------------------------------------------- the passes

int CWorldObject::RunPhase(int iPhase, float fTime)
{
    // Phases 1, 2 and 3 give 0x10000000, 0x20000000 and 0x40000000, the CONTROLLER_PHASE values.
    const uint32_t uBit = 1u << (27 + iPhase);
    if (!(m_uStateWord & uBit))
        return 0;
    int iResult = 0;
    auto it = m_lstControllers.begin();
    while (it != m_lstControllers.end()) {
        CController* pController = it->m_pController;
        // The mask only says that some controller wants this phase. Once it is set, each active
        // controller is stepped whatever its own bits, and the base class's update returns 0.
        if (it->m_bRemoved || !pController->IsActive()) {
            ++it;
            continue;
        }
        s_pRunningController = pController;
        const int r = StepController(*pController, iPhase, fTime);
        // Cleared before the detach below, so that RemoveController erases the entry at once
        // instead of marking it.
        s_pRunningController = nullptr;
        // Taken out during its own step: unlinked now, the pass goes on.
        auto itNext = std::next(it);
        if (it->m_bRemoved) {
            m_lstControllers.erase(it);
            // This may delete the controller; the null pointer then keeps a result of 3 or 4 from
            // detaching it again.
            pController->Release();
            pController = nullptr;
        }
        // Results 5 and 6 leave the pass immediately, reported as 4 and 6, without touching the
        // list again.
        if (r == 5)
            return 4;
        if (r == 6)
            return 6;
        // One non-zero result is enough for the pass to report 1, even if later controllers return
        // 0.
        if (r != 0)
            iResult = 1;
        // The controllers further down the list miss this phase for this update.
        if (r == 2)
            return iResult;
        // The iterator moves on first, because SetOwner(nullptr) erases the entry it stood on.
        it = itNext;
        if ((r == 3 || r == 4) && pController)
            pController->SetOwner(nullptr);
    }
    return iResult;
}

int CWorldObject::UpdatePhase1(float fTime)
{
    return RunPhase(1, fTime);
}

int CWorldObject::UpdatePhase2(float fTime)
{
    return RunPhase(2, fTime);
}

int CWorldObject::UpdatePhase3(float fTime)
{
    return RunPhase(3, fTime);
}

void CWorldObject::PostUpdate(float fTime)
{
    if (!(m_uStateWord & CController::CONTROLLER_POST_UPDATE))
        return;
    for (auto it = m_lstControllers.begin(); it != m_lstControllers.end();) {
        CController* pController = it->m_pController;
        // Advanced before the call, so a controller can detach itself in its PostUpdate: with no
        // running controller set, its entry is erased at once.
        ++it;
        if (pController->IsActive())
            pController->PostUpdate(fTime);
    }
}
