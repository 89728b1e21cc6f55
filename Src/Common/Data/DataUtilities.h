#pragma once
// Small operations the database's loaders and definitions share: the tag
// sets of definitions, property lists written inline as "{name=value}"
// groups, typed lookups of scene objects' extra data, the drop record and
// the clean-up of owned lists.
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTagsVariant.h"

class CItemTemplate;
class CObjectDef;
class CQVarList;
class CQVarObject;
class NiAVObject;
class NiBooleanExtraData;
class NiFloatExtraData;
class NiMaterialProperty;
class NiObjectNET;
class NiStringExtraData;
struct TDropEntry;
struct TTextCursor;

// The tags of a definition: ids without duplicates, in the order added,
// and the definition the set was made from.
class CObjectDefTags : public CQHeapObject, public CQTaggedObject
{
public:
    using TTagList = std::vector<CQSID, CQSTLAllocator<CQSID>>;

    explicit CObjectDefTags(CObjectDef* pSource) : m_pSource(pSource) {}
    virtual ~CObjectDefTags() = default;

    bool HasTag(const CQSID& tag) const override;

    CObjectDef* m_pSource;   // not owned
    TTagList m_Tags;
};

void AddTag(CQSID sidTag, CObjectDefTags& set);
// Pieces between commas, blanks trimmed, each interned. True.
bool AddTagsFromText(const char* pszText, CObjectDefTags& set);
// The name of every visible value of the object. True.
bool AddTagsFromObject(CQVarObject& object, CObjectDefTags& set);

// "{name=value}" groups until the text ends; text outside braces is
// ignored; a name starting with '#' is a numeric id; the value is a typed
// literal. A new list that nothing holds yet (the caller wraps it in a
// CQVarObjectPtr), or null when no pair was stored. The cursor ends after the last group read.
CQVarList* ParsePropertyGroups(TTextCursor& cursor);
CQVarList* ParsePropertyGroups(const char* pszText);
// The groups merged into the object (values replace those of the same
// name); false when the text held no pair.
bool MergePropertyGroups(const char* pBegin, const char* pEnd, CQVarObject& target);

// The object when its class is CWorldObject or derives from it.
CQObject* AsWorldObject(CQObject* pObject);
NiBooleanExtraData* GetBooleanExtraData(NiObjectNET* pObject, const CQSID& sidName);
NiStringExtraData* GetStringExtraData(NiObjectNET* pObject, const CQSID& sidName);
// The object's extra data of that name when it is an NiFloatExtraData.
NiFloatExtraData* GetNiFloatExtraData(NiObjectNET* pObject, const CQSID& sidName);
NiMaterialProperty* GetMaterialProperty(NiAVObject* pObject);

// The string begins with the text, compared without case over the text's
// length; a string without text buffer matches only a null text.
bool StringStartsWithNoCase(const CQString& string, const char* pszText);

// Every file of a search of the global file system, in its order (folders
// and names starting with '.' skipped).
template <class TVisit>
void ForEachDataFile(const char* pszPattern, TVisit visit)
{
    if (!g_Files)
        return;
    CQFileFind* pFind = g_Files->FindFirst(pszPattern);
    if (!pFind)
        return;
    while (pFind->Next())
    {
        if ((pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY) != 0 || pFind->GetName()[0] == '.')
            continue;
        visit(*pFind);
    }
    delete pFind;
}

// The found file's name without its extension, lower-cased.
CQString DataFileBaseName(const CQFileFind& find);

// Deletes every element through its virtual destructor and empties the list.
template <class TList>
void DeleteAllInList(TList& list)
{
    for (auto* pElement : list)
        delete pElement;
    list.clear();
}

// One drop (the loot tables fill its entries; Items.cpp rolls it).
class CDrop : public CQObject
{
    QCLASS_DECLARE(CDrop)

public:
    using TEntryList = std::vector<TDropEntry*, CQSTLAllocator<TDropEntry*>>;

    CDrop() = default;
    CDrop(int iId, const char* pszName) : m_iId(iId), m_sName(pszName) {}
    CDrop(const CDrop&) = delete;
    CDrop& operator=(const CDrop&) = delete;
    ~CDrop() override;

    // Draws the entries' items with the running map's generator and appends
    // them; a null race draws one item of each race per pass. The number
    // drawn for the given or chosen race.
    int Roll(std::vector<CItemTemplate*, CQSTLAllocator<CItemTemplate*>>& out, const CQSID& sidRace);

    int m_iId = 0;
    CQString m_sName;
    bool m_bFlag = false;
    TEntryList m_lstEntries;   // owned
};
