/*
 * Looks up "bind" in the properties of a key's string id; an id without properties gives empty
 * text.
 */
#include "Src/Game/Data/KeyBinding.h"

#include "library/foundation/CQSID.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

CQString GetKeyBinding(const CQSID& sidKey)
{
    static const CQSID s_sidBind("bind");
    CQString text;
    if (CQVarList* pList = sidKey.GetProperties<CQVarList>(false))
        pList->GetStr(text, s_sidBind);
    return text;
}
