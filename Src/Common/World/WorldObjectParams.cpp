/*
 * Finds, creates and fills parameter records, which live as sptr values inside a variable object,
 * their host. A search goes from the object's own variables to the definition and then the model,
 * and the first record of the wanted class is returned. When none exists and creation is allowed,
 * the class factory makes one, which reads the same sources in reverse order so that the most
 * specific value is written last. The record then attaches itself to the last source that supplied
 * a value, and that host's reference keeps it alive.
 */
#include "Src/Common/World/WorldObjectParams.h"

#include "Src/Common/Data/TModelData.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"

namespace
{
// Offers every visible value of the source to the record; true when the
// record took one of them.
bool OfferParams(CWorldObject::TParams& kParams, CQVarObject& kSource)
{
    bool bTaken = false;
    CQVarIterator* pChain = nullptr;
    kSource.CreateIterator(pChain);
    while (pChain) {
        // The loop does not stop at the first value taken, since one source can fill several
        // parameters.
        if (const CQVariant* pValue = pChain->GetConstVarPtr())
            if (kParams.SetParam(nullptr, pChain->GetName(), *pValue))
                bTaken = true;
        CQVarIterator::NextVisible(pChain);
    }
    return bTaken;
}

// The record an sptr value of the source holds, when it is of the class.
CWorldObject::TParams* FindParamsIn(CQVarObject* pSource, const TClassRecord* pRecord)
{
    if (!pSource)
        return nullptr;
    CWorldObject::TParams* pFound = nullptr;
    CQVarIterator* pChain = nullptr;
    pSource->CreateIterator(pChain);
    while (pChain) {
        if (const sptr* pHeld = sptr::DynamicCast(pChain->GetConstVarPtr()))
            if (CQObject::IsKindOf(pHeld->m_pObject, pRecord))
                if ((pFound = CWorldObject::TParams::DynamicCast(pHeld->m_pObject)) != nullptr)
                    break;
        CQVarIterator::NextVisible(pChain);
    }
    // After a break the chain is still open and has to be freed here; after a full pass pChain is
    // null.
    CQVarIterator::FreeChain(pChain);
    return pFound;
}
}  // namespace

bool CWorldObject::TParams::ReadFrom(CWorldObject& kObject)
{
    CQVarObject* pSource = nullptr;
    // Model, definition, object: a later source overrides an earlier one.
    TModelData* pModel = kObject.GetModel();
    if (pModel && pModel->m_spVars && OfferParams(*this, *pModel->m_spVars))
        pSource = pModel->m_spVars.Get();
    if (CQVarObject* pDefinitionVars = kObject.GetDefinitionVars())
        if (OfferParams(*this, *pDefinitionVars))
            pSource = pDefinitionVars;
    // The values come from the own list, but the host is the object itself.
    if (CQVarList* pOwn = kObject.GetOwnVars())
        if (OfferParams(*this, *pOwn))
            pSource = &kObject;
    // No source supplied a value, so the record goes to the definition if there is one, otherwise
    // to the object.
    if (!pSource)
        pSource = GetShared(kObject);
    AttachTo(pSource);
    return true;
}

CWorldObject::TParams* CWorldObject::TParams::AttachTo(CQVarObject* pHost)
{
    // Without a host, or with the present one, there is nothing to do. The check also avoids
    // setting the same value again.
    if (!pHost || pHost == m_pHost)
        return this;
    TParams* pRecord = this;
    // A record has one host. If it already has one, a clone goes to the new host and the original
    // stays where it is.
    if (m_pHost) {
        pRecord = Clone();
        if (!pRecord)
            return nullptr;
    }
    pRecord->m_pHost = pHost;
    // The host's value holds the record's reference.
    pHost->SetVar(pRecord->m_sidName, sptr(pRecord));
    return pRecord;
}

bool CWorldObject::TParams::GetParam(const CQSID&, CQVariant&)
{
    return false;
}

// The base record refuses every value, so a class that does not override this ends up with the
// host from GetShared.
bool CWorldObject::TParams::SetParam(CQVarObject*, const CQSID&, const CQVariant&)
{
    return false;
}

CQVarObject* CWorldObject::TParams::GetShared(CWorldObject& kObject)
{
    if (CQVarObject* pDefinitionVars = kObject.GetDefinitionVars())
        return pDefinitionVars;
    return &kObject;
}

// ------------------------------------------------------------ owner side

CWorldObject::TParams* CWorldObject::FindParams(const TClassRecord* pRecord)
{
    // The most specific first: object, definition, model.
    if (TParams* pFound = FindParamsIn(m_pOwnVars, pRecord))
        return pFound;
    if (TParams* pFound = FindParamsIn(GetDefinitionVars(), pRecord))
        return pFound;
    return FindParamsIn(m_pModel ? m_pModel->m_spVars.Get() : nullptr, pRecord);
}

CWorldObject::TParams* CWorldObject::GetParams(const TClassRecord* pRecord, bool bCreate)
{
    if (TParams* pFound = FindParams(pRecord))
        return pFound;
    return bCreate ? CreateParams(pRecord) : nullptr;
}

CWorldObject::TParams* CWorldObject::CreateParams(const TClassRecord* pRecord)
{
    if (!pRecord || !pRecord->m_pfnFactory)
        return nullptr;
    CQObject* pMade = pRecord->m_pfnFactory();
    TParams* pParams = TParams::DynamicCast(pMade);
    if (!pParams) {
        // The factory made an object of some other class, which nobody else holds yet.
        delete pMade;
        return nullptr;
    }
    // Held while it reads; afterwards the host's value holds it.
    pParams->AddRef();
    const bool bRead = pParams->ReadFrom(*this);
    // The count left after this release tells whether a host took the record. At 0 no host holds
    // it, so the pointer must not be handed out.
    const uint32_t uHolders = pParams->Release();
    return bRead && uHolders > 0 ? pParams : nullptr;
}

QCLASS_REGISTER_ABSTRACT_NAMED(CWorldObject::TParams, CQObject, "CWorldObject::TParams")
