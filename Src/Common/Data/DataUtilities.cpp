/*
 * Turns "{name=value}" text into variables of a CQVarObject, collects tag ids for definitions and
 * wraps type-checked lookups on scene objects. ParsePropertyGroups and MergePropertyGroups both
 * run ReadGroupsInto, which looks for each '{' and hands the shared cursor to ReadGroup for one
 * pair; the first collects into a new list, the second writes into an object the caller supplies.
 * Both tag readers go through AddTag, which keeps null and repeated ids out of the set.
 */
#include "Src/Common/Data/DataUtilities.h"

#include <strings.h>

#include <cstring>

#include "Src/Common/World/WorldObject.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiBooleanExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiStringExtraData.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVariant.h"
#include "library/script/CQVariantLiteral.h"

namespace
{
// One "{name=value}" group after the '{'; false when it holds no valid pair
// (the cursor is then past the group's '}' all the same).
bool ReadGroup(TTextCursor& cursor, CQSID& sidName, CQVariant*& rpValue)
{
    rpValue = nullptr;
    while (IsBlankChar(cursor.Peek()))
        cursor.Advance();
    const char* pNameBegin = cursor.m_pPos;
    while (!cursor.AtEnd() && cursor.Peek() != '=' && cursor.Peek() != '}')
        cursor.Advance();
    const char* pNameEnd = cursor.m_pPos;
    while (pNameEnd > pNameBegin && IsBlankChar(pNameEnd[-1]))
        --pNameEnd;
    if (cursor.Peek() != '=')
    {
        // A group without '=', such as "{abc}", stops the name scan on its '}'. Stepping over it
        // here lets the next group be read normally.
        cursor.Advance();
        return false;
    }
    cursor.Advance();
    while (IsBlankChar(cursor.Peek()))
        cursor.Advance();
    // A nameless "{=5}" or an empty "{a=}" never reaches the literal parser, so rpValue stays null
    // and the pair is refused below.
    if (pNameEnd > pNameBegin && cursor.Peek() != '}' && !cursor.AtEnd())
        rpValue = ParseVariantLiteral(cursor);
    // Whatever the literal left before the group's end is passed over.
    while (!cursor.AtEnd() && cursor.Peek() != '}')
        cursor.Advance();
    cursor.Advance();
    // Tested only after the cursor has moved past the group, so a bad value costs its own pair and
    // not the ones after it.
    if (!rpValue)
        return false;
    const CQString name = CQString::FromBuffer(pNameBegin, static_cast<int>(pNameEnd - pNameBegin));
    sidName = CQSID(name.GetText(), true);
    if (sidName.IsNull())
    {
        // ReadGroupsInto deletes the value only after a true result, so a refused name has to free
        // it here.
        delete rpValue;
        rpValue = nullptr;
        return false;
    }
    return true;
}

// Every group of the text into the object; the number of pairs stored.
int ReadGroupsInto(TTextCursor& cursor, CQVarObject& target)
{
    // For "{a=1} x {b} {c=2}" the count ends at 2: the loose x is skipped and {b} has no '='.
    int nStored = 0;
    for (;;)
    {
        while (!cursor.AtEnd() && cursor.Peek() != '{')
            cursor.Advance();
        if (cursor.AtEnd())
            return nStored;
        cursor.Advance();
        CQSID sidName;
        CQVariant* pValue = nullptr;
        if (!ReadGroup(cursor, sidName, pValue))
            continue;
        if (target.SetVar(sidName, *pValue))
            ++nStored;
        // SetVar was given only a reference, so the parsed variant is still owned here and is
        // deleted whether or not it was stored.
        delete pValue;
    }
}
}  // namespace

bool CObjectDefTags::HasTag(const CQSID& tag) const
{
    for (const CQSID& sidTag : m_Tags)
    {
        if (sidTag == tag)
            return true;
    }
    return false;
}

// The first addition fixes a tag's place: adding b, a, b leaves b, a. The duplicate check is a
// linear search through HasTag.
void AddTag(CQSID sidTag, CObjectDefTags& set)
{
    if (!sidTag.IsNull() && !set.HasTag(sidTag))
        set.m_Tags.push_back(sidTag);
}

bool AddTagsFromText(const char* pszText, CObjectDefTags& set)
{
    // A null text is read as an empty one: one pass, nothing added, and still true.
    const char* p = pszText ? pszText : "";
    for (;;)
    {
        const char* pComma = std::strchr(p, ',');
        const char* pEnd = pComma ? pComma : p + std::strlen(p);
        const char* pBegin = p;
        while (pBegin < pEnd && IsBlankChar(*pBegin))
            ++pBegin;
        while (pEnd > pBegin && IsBlankChar(pEnd[-1]))
            --pEnd;
        // In " red , ,blue" the middle piece trims to nothing and is dropped, so only red and blue
        // are interned.
        if (pEnd > pBegin)
            AddTag(CQSID(CQString::FromBuffer(pBegin, static_cast<int>(pEnd - pBegin)).GetText(), true), set);
        if (!pComma)
            return true;
        p = pComma + 1;
    }
}

bool AddTagsFromObject(CQVarObject& object, CObjectDefTags& set)
{
    CQVarIterator* pChain = nullptr;
    object.CreateIterator(pChain);
    while (pChain)
    {
        AddTag(pChain->GetName(), set);
        // NextVisible changes pChain itself, and the loop ends once that is null.
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}

CQVarList* ParsePropertyGroups(TTextCursor& cursor)
{
    CQVarList* pList = new CQVarList;
    if (ReadGroupsInto(cursor, *pList) > 0)
        return pList;
    // With no pair stored the list is deleted, so callers get null instead of an empty list.
    delete pList;
    return nullptr;
}

CQVarList* ParsePropertyGroups(const char* pszText)
{
    TTextCursor cursor(pszText);
    return ParsePropertyGroups(cursor);
}

bool MergePropertyGroups(const char* pBegin, const char* pEnd, CQVarObject& target)
{
    TTextCursor cursor(pBegin, pEnd);
    return ReadGroupsInto(cursor, target) > 0;
}

CQObject* AsWorldObject(CQObject* pObject)
{
    return CQObject::IsKindOf(pObject, &CWorldObject::s_ClassRecord) ? pObject : nullptr;
}

NiBooleanExtraData* GetBooleanExtraData(NiObjectNET* pObject, const CQSID& sidName)
{
    return pObject ? DynamicCast<NiBooleanExtraData>(pObject->GetExtraData(sidName)) : nullptr;
}

NiStringExtraData* GetStringExtraData(NiObjectNET* pObject, const CQSID& sidName)
{
    return pObject ? DynamicCast<NiStringExtraData>(pObject->GetExtraData(sidName)) : nullptr;
}

NiFloatExtraData* GetNiFloatExtraData(NiObjectNET* pObject, const CQSID& sidName)
{
    return pObject ? DynamicCast<NiFloatExtraData>(pObject->GetExtraData(sidName)) : nullptr;
}

NiMaterialProperty* GetMaterialProperty(NiAVObject* pObject)
{
    return pObject ? DynamicCast<NiMaterialProperty>(pObject->GetPropertyByType(NiProperty::MATERIAL)) : nullptr;
}

bool StringStartsWithNoCase(const CQString& string, const char* pszText)
{
    // An owned string counts as having a buffer even when it is empty, so it matches the text "",
    // while an empty string that owns nothing does not.
    const bool bHasBuffer = string.IsOwned() || !string.IsEmpty();
    if (!pszText)
        return !bHasBuffer;
    if (!bHasBuffer)
        return false;
    return strncasecmp(string.GetText(), pszText, std::strlen(pszText)) == 0;
}

QCLASS_REGISTER(CDrop, CQObject)

CQString DataFileBaseName(const CQFileFind& find)
{
    // The extension's position serves as the length to copy, so "Rock.NIF" comes out as "rock".
    CQString base = CQString::FromBuffer(find.GetName(), find.GetExtensionPos());
    base.MakeLower();
    return base;
}
