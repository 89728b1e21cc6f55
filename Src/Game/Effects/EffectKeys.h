#pragma once
// Reading effect keys from one variable object; false when the key is
// missing (the output then keeps its value).
#include "library/foundation/CQString.h"
#include "library/foundation/CQTagsVariant.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/TFixp.h"

namespace EffectKeys
{
bool ReadFixp(CQVarObject* pVars, const char* pszKey, TFixp& x);
bool ReadInt(CQVarObject* pVars, const char* pszKey, int& i);
bool ReadBool(CQVarObject* pVars, const char* pszKey, bool& b);
bool ReadText(CQVarObject* pVars, const char* pszKey, CQString& s);
bool ReadId(CQVarObject* pVars, const char* pszKey, CQSID& sid);
CQVarObjectPtr Child(CQVarObject* pVars, const char* pszKey);
// A non-empty expression parsed from the key's value.
bool ReadTags(CQVarObject* pVars, const char* pszKey, tags& out);
}  // namespace EffectKeys
