// Object definitions: reading a definition from its entry, its stats and
// tags, the definition sets with their faction-slot copies, and the
// database's definition phase.
#include "Src/Common/Data/CObjectDef.h"

#include "Src/Common/World/GLNode.h"

#include <cstring>

#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/World/WorldObject.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "platform/os/OSDebug.h"

namespace
{
// Checks the half-open range for ASCII letters, digits and '_'. An empty range fails, which makes
// ReadDottedPath reject texts such as ".a", "a." and "a..b".
bool IsNameText(const char* pBegin, const char* pEnd)
{
    if (pBegin == pEnd)
        return false;
    for (const char* p = pBegin; p < pEnd; ++p)
    {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// A value text that is wholly a dotted path of existing names, as ids.
bool ReadDottedPath(const CQString& text, CQSIDVector& path)
{
    const char* p = text.GetText();
    for (;;)
    {
        const char* pDot = std::strchr(p, '.');
        const char* pEnd = pDot ? pDot : p + std::strlen(p);
        if (!IsNameText(p, pEnd))
            return false;
        // The lookup does not create an id, so a word that no one has registered ends the attempt.
        // The path may already hold the parts before it, so it is only meaningful when the result
        // is true.
        const CQSID sidPart(CQString::FromBuffer(p, static_cast<int>(pEnd - p)).GetText(), false);
        if (sidPart.IsNull())
            return false;
        path.push_back(sidPart);
        if (!pDot)
            return true;
        p = pDot + 1;
    }
}

// A number counts as set when it is not zero. Otherwise only the three spellings below count, so
// "yes" or "tRUE" is false.
bool ReadFlag(CQVarObject& tree, CQSID sidName)
{
    const CQVariant* pValue = tree.FindVar(sidName);
    if (!pValue)
        return false;
    int iValue = 0;
    if (pValue->GetInt(&iValue))
        return iValue != 0;
    const CQString text = pValue->ToValueText();
    return text.Equals("true") || text.Equals("TRUE") || text.Equals("True");
}

// A missing value, or one that is not a number, leaves the target unchanged and so keeps its
// default.
void ReadFloat(CQVarObject& tree, CQSID sidName, float& rfValue)
{
    const CQVariant* pValue = tree.FindVar(sidName);
    float fValue = 0.0f;
    if (pValue && pValue->GetFloat(&fValue))
        rfValue = fValue;
}
}  // namespace

// The flat bonus is added before the percentage is applied: base 40, flat 10 and percent 50 give
// 50 * 150 / 100 = 75. A percent of -100 gives 0.
float ComputeStatValue(const TStatRecord& record, float fBase)
{
    const float fSum = record.m_fFlat + fBase;
    const float fScale = record.m_fPercent + 100.0f;
    return fSum * fScale / 100.0f;
}

//----------------------------------------------------------------------------

CObjectDef::CObjectDef() = default;

// The tree is reference-counted and may be shared with the entry or other definitions, so it is
// released, not deleted. The entry itself is not owned and is left alone.
CObjectDef::~CObjectDef()
{
    ClearStats();
    delete m_spTags;
    if (m_spTree)
        m_spTree->Release();
    delete m_pAttached;
    delete m_pLogicTemplate;
    m_pLogicTemplate = nullptr;
    DeleteAllInList(m_lstGame);
}

void CObjectDef::ClearStats()
{
    DeleteAllInList(m_lstStats);
}

void CObjectDef::SetTagSet(CObjectDef* pSource)
{
    delete m_spTags;
    m_spTags = new CObjectDefTags(pSource);
}

// Binds the definition to an entry and reads it. The subtree is shared with the entry, not copied,
// so changes made through the definition show up in the entry as well.
bool CObjectDef::InitFromTree(TVarTreeItem* pEntry)
{
    if (!pEntry)
        return false;
    m_kId = pEntry->m_sidName;
    m_pClass = FindClassById(pEntry->m_sidType);
    m_pEntry = pEntry;
    // An entry without children gets an empty tree, so that the definition still has one to read
    // from.
    if (!pEntry->m_pSubtree)
        pEntry->SetSubtree(new CQVarTree);
    if (m_spTree)
        m_spTree->Release();
    m_spTree = pEntry->m_pSubtree;
    if (!m_spTree)
        return false;
    m_spTree->AddRef();
    return PostLoad();
}

// The class's own factory creates the copy, so it has the class that GetClass reports. It gets its
// own copy of the tree, but m_pEntry is not carried over. Without bPostLoad the model, stats, tags
// and limits are not read.
CObjectDef* CObjectDef::Clone(bool bPostLoad)
{
    const TClassRecord* pRecord = GetClass();
    CObjectDef* pCopy = pRecord->m_pfnFactory ? DynamicCast(pRecord->m_pfnFactory()) : nullptr;
    if (!pCopy)
        return nullptr;
    pCopy->m_ucFactionSlot = m_ucFactionSlot;
    pCopy->m_kId = m_kId;
    pCopy->m_pClass = m_pClass;
    if (m_spTree)
    {
        pCopy->m_spTree = m_spTree->Clone();
        if (pCopy->m_spTree)
            pCopy->m_spTree->AddRef();
    }
    if (bPostLoad && pCopy->m_spTree)
        pCopy->PostLoad();
    return pCopy;
}

// Reads the fields from the tree and may run again on the same definition: the model, stats and
// tags are reset first. Without a tree there is nothing to read, which counts as success.
bool CObjectDef::PostLoad()
{
    if (!m_spTree)
        return true;
    CQVarTree& tree = *m_spTree;
    static const CQSID s_sidModel("model", true);
    m_sModel = CQString();
    if (tree.GetStr(m_sModel, s_sidModel))
        m_sModel.MakeLower();

    ReadStats();

    static const CQSID s_sidMaxAlive("max_alive", true);
    static const CQSID s_sidMaxOnscreen("max_onscreen", true);
    static const CQSID s_sidDiscardArea("discard_area", true);
    static const CQSID s_sidOffscreenMode("offscreen_mode", true);
    static const CQSID s_sidOffscreenThreshold("offscreen_threshold", true);
    static const CQSID s_sidBlodMin("blod_min", true);
    static const CQSID s_sidBlodMax("blod_max", true);
    static const CQSID s_sidBlodDist("blod_dist", true);
    tree.GetInt(s_sidMaxAlive, m_iMaxAlive);
    tree.GetInt(s_sidMaxOnscreen, m_iMaxOnscreen);
    tree.GetInt(s_sidDiscardArea, m_iDiscardArea);
    tree.GetInt(s_sidOffscreenMode, m_iOffscreenMode);
    ReadFloat(tree, s_sidOffscreenThreshold, m_fOffscreenThreshold);
    tree.GetInt(s_sidBlodMin, m_iBlodMin);
    tree.GetInt(s_sidBlodMax, m_iBlodMax);
    // The five distances are children named "0" to "4". Such a name may be stored as a text id or
    // as a number id, so the text form is tried first and the number form is used when no such
    // child exists.
    if (TVarTreeItem* pDist = tree.FindChild(s_sidBlodDist); pDist && pDist->m_pSubtree)
    {
        for (int i = 0; i < 5; ++i)
        {
            const char acName[2] = {static_cast<char>('0' + i), 0};
            const CQSID sidText(acName, false);
            if (!sidText.IsNull() && pDist->m_pSubtree->FindChild(sidText))
                ReadFloat(*pDist->m_pSubtree, sidText, m_afBlodDist[i]);
            else
                ReadFloat(*pDist->m_pSubtree, CQSID::FromNumber(i), m_afBlodDist[i]);
        }
    }

    ReadTags();

    static const CQSID s_sidCost("cost", true);
    CQString cost;
    if (tree.GetStr(cost, s_sidCost) && !cost.IsEmpty())
    {
        TTextCursor cursor(cost.GetText());
        CRes::Parse(cursor, m_kCost);
    }
    return true;
}

// Builds one record for each stat whose base number can be found. A stat without a value takes the
// child of the same name at the top of the tree, a number is its own base, and a text is a dotted
// path from the top. With "health" empty, "speed" 5 and "damage" set to "weapon.damage", the bases
// are the top-level "health", the "speed" item itself and "damage" inside "weapon".
void CObjectDef::ReadStats()
{
    ClearStats();
    static const CQSID s_sidStats("stats", true);
    TVarTreeItem* pStats = m_spTree->FindChild(s_sidStats);
    if (!pStats || !pStats->m_pSubtree)
        return;
    CQVarTree& stats = *pStats->m_pSubtree;
    for (int i = 0; i < stats.GetItemCount(); ++i)
    {
        TVarTreeItem* pStat = stats.GetItem(i);
        TVarTreeItem* pBase = nullptr;
        TFixp xValue{};
        if (!pStat->m_pValue)
        {
            pBase = m_spTree->FindChild(pStat->m_sidName);
        }
        else if (pStat->m_pValue->GetFixp(&xValue))
        {
            pBase = pStat;
        }
        else
        {
            CQSIDVector path;
            if (ReadDottedPath(pStat->m_pValue->ToValueText(), path))
                pBase = m_spTree->FindChildByPath(path);
        }
        // All three forms meet here: a stat whose base is missing or not a number is skipped
        // without a message.
        if (!pBase || !pBase->m_pValue || !pBase->m_pValue->GetFixp(&xValue))
            continue;
        // Turns the base value into a fixp in place, so that code going through m_pBase finds that
        // type. The number was read before, because SetValue replaces the variant it came from.
        if (!fixp::DynamicCast(pBase->m_pValue))
            pBase->SetValue(new fixp(xValue));
        // The record keeps bare pointers into the tree and must not be used after the tree is
        // gone; the destructor therefore clears the stats first.
        TStatRecord* pRecord = new TStatRecord;
        pRecord->m_pItem = pStat;
        pRecord->m_pBase = pBase;
        pRecord->m_kValue = fixp(xValue);
        m_lstStats.push_back(pRecord);
    }
}

void CObjectDef::ReadTags()
{
    // Creates an empty set even when the entry has no tags, so m_spTags is not null after PostLoad
    // has read a tree.
    SetTagSet(nullptr);
    static const CQSID s_sidTags("tags", true);
    TVarTreeItem* pTags = m_spTree->FindChild(s_sidTags);
    if (!pTags)
        return;
    // An entry can have both a text value and children; the tags of both are collected.
    if (pTags->m_pValue)
    {
        const CQString text = pTags->m_pValue->ToValueText();
        if (!text.IsEmpty())
            AddTagsFromText(text.GetText(), *m_spTags);
    }
    if (pTags->m_pSubtree)
        AddTagsFromObject(*pTags->m_pSubtree, *m_spTags);
}

// Compares the name of the stat, not that of its base: a "damage" stat that refers to
// "weapon.strength" is found as "damage".
TStatRecord* CObjectDef::FindStat(CQSID sidName) const
{
    for (TStatRecord* pRecord : m_lstStats)
    {
        if (pRecord->m_pItem && pRecord->m_pItem->m_sidName == sidName)
            return pRecord;
    }
    return nullptr;
}

CQVariant* CObjectDef::FindVar(CQSID sidName) const
{
    return m_spTree ? m_spTree->FindVar(sidName) : nullptr;
}

// Empty when the tree has no source recorded; AddObjectDef uses it to name both places of a
// duplicate.
CQString CObjectDef::GetSource() const
{
    static const CQSID s_sidSource("%source%", true);
    CQString source;
    if (m_spTree)
        m_spTree->GetStr(source, s_sidSource);
    return source;
}

QCLASS_REGISTER(CObjectDef, CQObject)

//----------------------------------------------------------------------------

CData::ObjDefSet::~ObjDefSet()
{
    // Definitions go before the slot entries, because a slot's definition may point to its entry.
    for (CObjectDef*& pDef : m_apDefs)
    {
        delete pDef;
        pDef = nullptr;
    }
    ReleaseSlotEntry(0);
}

// Slot 0 stands for all faction slots. A slot gets its own definition if it has a template entry
// or if the generic definition sets "faction_specific"; otherwise the call changes nothing.
void CData::ObjDefSet::BuildSlotDef(CData& data, int iSlot)
{
    if (iSlot == 0)
    {
        for (int i = 1; i <= FACTION_SLOTS; ++i)
            BuildSlotDef(data, i);
        return;
    }
    CObjectDef* pGeneric = m_apDefs[0];
    if (iSlot < 1 || iSlot > FACTION_SLOTS || !pGeneric || !pGeneric->m_spTree)
        return;
    static const CQSID s_sidFactionSpecific("faction_specific", true);
    TVarTreeItem* pTemplate = m_apSlotEntries[iSlot];
    if (!pTemplate && !ReadFlag(*pGeneric->m_spTree, s_sidFactionSpecific))
        return;
    // The template wins over the generic entry. When the generic entry is used, both definitions
    // share one tree.
    TVarTreeItem* pSource = pTemplate ? pTemplate : pGeneric->m_pEntry;
    delete m_apDefs[iSlot];
    m_apDefs[iSlot] = nullptr;
    if (!pSource)
        return;
    CObjectDef* pDef = data.CreateObjectDef();
    // Set before InitFromTree, so that the slot is already known while PostLoad runs.
    pDef->m_ucFactionSlot = static_cast<uint8_t>(iSlot);
    if (!pDef->InitFromTree(pSource))
    {
        delete pDef;
        return;
    }
    m_apDefs[iSlot] = pDef;
}

// Deletes the template entry of one slot, or of all slots for 0; a number out of range is ignored.
void CData::ObjDefSet::ReleaseSlotEntry(int iSlot)
{
    if (iSlot == 0)
    {
        for (int i = 1; i <= FACTION_SLOTS; ++i)
            ReleaseSlotEntry(i);
        return;
    }
    if (iSlot < 1 || iSlot > FACTION_SLOTS)
        return;
    delete m_apSlotEntries[iSlot];
    m_apSlotEntries[iSlot] = nullptr;
}

// Keeps the generic definition and the slot entries, so BuildSlotDef can create the slot
// definitions again.
void CData::ObjDefSet::ReleaseSlotDefs()
{
    if (m_apDefs[0])
    {
        delete m_apDefs[0]->m_pAttached;
        m_apDefs[0]->m_pAttached = nullptr;
    }
    for (int i = 1; i <= FACTION_SLOTS; ++i)
    {
        delete m_apDefs[i];
        m_apDefs[i] = nullptr;
    }
}

QCLASS_REGISTER_EX(CData::ObjDefSet, CQObject, "CData::ObjDefSet", []() -> CQObject* { return new ObjDefSet; })

//----------------------------------------------------------------------------

bool IsObjectDefClass(const TClassRecord* pClass)
{
    if (!pClass)
        return false;
    if (IsClassDerivedFrom(pClass, &CWorldObject::s_ClassRecord))
        return true;
    // Records are registered before main, so the answer never changes.
    static const TClassRecord* const pSelection = FindClassByName("CSelectionObject");
    // If no class of that name is registered, only classes derived from CWorldObject qualify.
    return pSelection && IsClassDerivedFrom(pClass, pSelection);
}

// An id that belongs to no class gives false, since IsObjectDefClass accepts null.
bool IsObjectDefClassId(CQSID sidClass)
{
    return IsObjectDefClass(FindClassById(sidClass));
}

// Adds the generic definition for one entry of the root tree. False means a duplicate id only;
// entries that are not object definitions, or that fail to initialise, are passed over with true.
bool CData::AddObjectDef(TVarTreeItem* pEntry)
{
    if (!pEntry || !m_spRoot || pEntry->m_pOwnerTree != m_spRoot || !IsObjectDefClassId(pEntry->m_sidType))
        return true;
    CObjectDef* pDef = CreateObjectDef();
    if (!pDef->InitFromTree(pEntry))
    {
        delete pDef;
        return true;
    }
    // The first definition stays and the later one is logged and deleted.
    if (CObjectDef* pFirst = GetObjectDef(pDef->m_kId, 0))
    {
        const CQString id = pDef->GetIdText();
        LogPrintf("ERROR", "Duplicated object ID: %s (in \"%s\" and \"%s\")\n", id.GetText(),
                  pFirst->GetSource().GetText(), pDef->GetSource().GetText());
        // Tested before the flag is set below, so the message box appears for the first failure
        // only, while each duplicate is logged.
        if (!m_bLoadFailed)
        {
            CQString text;
            text.Format("Duplicated object ID: %s", id.GetText());
            OSMessageBox(text.GetText(), "ERROR", MB_ICONERROR);
        }
        m_bLoadFailed = true;
        delete pDef;
        return false;
    }
    // A set for this id may already exist without a generic definition, so it is reused and only
    // slot 0 is filled.
    ObjDefSet* pSet = FindObjDefSet(pDef->m_kId);
    if (!pSet)
    {
        pSet = ObjDefSet::Create();
        m_lstDefSets.push_back(pSet);
    }
    pSet->m_apDefs[0] = pDef;
    m_mapLoadingSets[pDef->m_kId.GetValue()] = pSet;
    return true;
}
