/*
 * Answers each integer lookup from one source only. A running host shuts out the installed store:
 * a name the host lacks gives the caller's default, even if the store holds a value for it.
 */
#include "Src/Common/Settings/AppConfig.h"

#include "Src/Common/Settings/IAppHost.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarObject.h"

namespace
{
CQVarObject* s_pConfigStore = nullptr;
}

int GetAppConfigInt(const char* pszName, int iDefault)
{
    if (IAppHost* pHost = IAppHost::GetCurrent()) {
        int_ value(0);
        return pHost->GetConfigValue(pszName, value) ? CQVariant::ToInt(value) : iDefault;
    }
    if (s_pConfigStore)
        return s_pConfigStore->GetIntDefault(CQSID(pszName, true), iDefault);
    return iDefault;
}

void SetAppConfigStore(CQVarObject* pStore)
{
    s_pConfigStore = pStore;
}
