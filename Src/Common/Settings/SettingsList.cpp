/*
 * Keeps a settings section flat by filtering what is loaded and refusing every request for a
 * child. Loaded values overwrite those of the same name and leave the rest alone.
 */
#include "Src/Common/Settings/SettingsList.h"

#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"

bool CSettingsList::LoadVars(CQVarObject& source)
{
    CQVarIterator* pChain = nullptr;
    source.CreateIterator(pChain);
    while (pChain)
    {
        const CQVariant* pValue = pChain->GetVarPtr();
        // Both pointer variants are tested, since either kind can carry an object.
        if (pValue && !ptr::DynamicCast(pValue) && !sptr::DynamicCast(pValue))
            SetVar(pChain->GetName(), *pValue);
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}

CQVarObjectPtr CSettingsList::GetChild(CQSID, bool)
{
    return CQVarObjectPtr();
}

CQSID CSettingsList::GetStoreKey()
{
    return CQSID();
}

QCLASS_REGISTER(CSettingsList, CQVarList)
