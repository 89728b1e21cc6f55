/*
 * Checks objects against classes looked up by name, finds texturing properties and compares string
 * beginnings, answering null or false when something does not fit.
 */
#include "Src/Common/Data/TypedLookups.h"

#include <cstring>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQString.h"

CQObject* AsClassNamed(CQObject* pObject, const char* pszClassName)
{
    if (!pObject || !pszClassName)
        return nullptr;
    // The record is looked up on each call; an unregistered name gives null.
    const TClassRecord* pRecord = FindClassByName(pszClassName);
    return pRecord && CQObject::IsKindOf(pObject, pRecord) ? pObject : nullptr;
}

CQObject* AsFPCameraOperator(CQObject* pObject)
{
    return AsClassNamed(pObject, "CFPCameraOperator");
}

CQObject* AsFollowCameraOperator(CQObject* pObject)
{
    return AsClassNamed(pObject, "CFollowCameraOperator");
}

NiTexturingProperty* GetTexturingProperty(NiAVObject* pObject)
{
    if (!pObject)
        return nullptr;
    return DynamicCast<NiTexturingProperty>(pObject->GetPropertyByType(NiProperty::TEXTURING));
}

bool StringStartsWith(const CQString& string, const char* pszText)
{
    // An empty string that owns no block has no text buffer.
    const bool bHasBuffer = string.IsOwned() || !string.IsEmpty();
    if (!pszText)
        return !bHasBuffer;
    if (!bHasBuffer)
        return false;
    // Compares as many characters as the text has, with case: "abcdef" starts with "abc", not with
    // "ABC". An empty text matches any string with a buffer.
    return std::strncmp(string.GetText(), pszText, std::strlen(pszText)) == 0;
}
