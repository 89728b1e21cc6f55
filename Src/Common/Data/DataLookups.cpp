// Reads of the database: typed values, definitions by id and slot, the
// faction-slot copies and their templates, race names, player colours and
// the record lists.
#include <lua.h>

#include <cstring>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Settings/IAppHost.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// The name under which a key's own property list holds its value, used by the typed reads when no
// section is given.
const CQSID& ValueName()
{
    static const CQSID s_sid("$value", true);
    return s_sid;
}
}  // namespace

// Picks where a typed read looks. With a null section it is the property list of the key itself,
// otherwise the named section of the root. The callers make the matching choice of name: "$value"
// in the first case, the key in the second.
CQVarObjectPtr CData::ReadSection(CQSID sidKey, CQSID sidSection)
{
    if (sidSection.IsNull())
        return CQVarObjectPtr(sidKey.GetProperties(true));
    return GetSection(sidSection);
}

// Does not create a missing section; the result is then an empty pointer, which the typed reads
// report as false.
CQVarObjectPtr CData::GetSection(CQSID sidSection)
{
    if (!m_spRoot || sidSection.IsNull())
        return CQVarObjectPtr();
    TVarTreeItem* pItem = m_spRoot->FindChild(sidSection);
    return CQVarObjectPtr(pItem ? pItem->m_pSubtree : nullptr);
}

// An existing section keeps its item and has its subtree exchanged, while a new name gets an item
// first. Without a root or a name nothing happens.
void CData::SetSection(CQSID sidSection, CQVarTree* pTree)
{
    if (!m_spRoot || sidSection.IsNull())
        return;
    TVarTreeItem* pItem = m_spRoot->FindChild(sidSection);
    if (!pItem) {
        pItem = new TVarTreeItem(sidSection);
        m_spRoot->AddChild(pItem);
    }
    pItem->SetSubtree(pTree);
}

bool CData::GetInt(CQSID sidKey, CQSID sidSection, int& out)
{
    CQVarObjectPtr spSection = ReadSection(sidKey, sidSection);
    return spSection && spSection->GetInt(sidSection.IsNull() ? ValueName() : sidKey, out);
}

bool CData::GetFloat(CQSID sidKey, CQSID sidSection, float& out)
{
    CQVarObjectPtr spSection = ReadSection(sidKey, sidSection);
    const CQVariant* pValue = spSection ? spSection->FindVar(sidSection.IsNull() ? ValueName() : sidKey) : nullptr;
    // Converted into a local first, so that the caller's value stays untouched when the variant
    // has no float form.
    float fValue = 0.0f;
    if (!pValue || !pValue->GetFloat(&fValue))
        return false;
    out = fValue;
    return true;
}

bool CData::GetFixp(CQSID sidKey, CQSID sidSection, TFixp& out)
{
    CQVarObjectPtr spSection = ReadSection(sidKey, sidSection);
    return spSection && spSection->GetFixp(sidSection.IsNull() ? ValueName() : sidKey, out);
}

bool CData::GetString(CQSID sidKey, CQSID sidSection, CQString& out)
{
    CQVarObjectPtr spSection = ReadSection(sidKey, sidSection);
    return spSection && spSection->GetStr(out, sidSection.IsNull() ? ValueName() : sidKey);
}

bool CData::GetVariant(CQSID sidKey, CQSID sidSection, CQVariant& out)
{
    CQVarObjectPtr spSection = ReadSection(sidKey, sidSection);
    return spSection && spSection->GetVar(sidSection.IsNull() ? ValueName() : sidKey, out);
}

//----------------------------------------------------------------------------

CData::ObjDefSet* CData::FindObjDefSet(CQSID sidId)
{
    static const CQSID s_sidSetPtr("def_set_ptr", true);
    // The quick way: a named id carries a pointer to its set in its own property list. Null and
    // numeric ids skip this step.
    if (!sidId.IsNull() && !sidId.IsNumeric())
    {
        if (CQVarList* pProperties = sidId.GetProperties(false))
        {
            if (CQObject* pObject = pProperties->GetObject(s_sidSetPtr))
                return ObjDefSet::DynamicCast(pObject);
        }
    }
    // The map only serves while sets are still being loaded. Once they are indexed, an id without
    // the property has no set.
    if (m_bDefSetsIndexed)
        return nullptr;
    const auto found = m_mapLoadingSets.find(sidId.GetValue());
    return found != m_mapLoadingSets.end() ? found->second : nullptr;
}

// Slot 0 holds the generic definition and slots 1 to FACTION_SLOTS the faction copies. A slot
// without its own copy falls back to the generic one, so changing the result may affect other
// slots too.
CObjectDef* CData::GetObjectDef(CQSID sidId, int iSlot)
{
    ObjDefSet* pSet = FindObjDefSet(sidId);
    if (!pSet || iSlot < 0 || iSlot > FACTION_SLOTS)
        return nullptr;
    return pSet->m_apDefs[iSlot] ? pSet->m_apDefs[iSlot] : pSet->m_apDefs[0];
}

// Compares the class record itself, so definitions of derived classes are not collected. Results
// are appended to whatever the list already holds.
void CollectDefsOfClass(CData& data, std::vector<CQSID, CQSTLAllocator<CQSID>>& out, const TClassRecord* pClass)
{
    for (const CData::ObjDefSet* pSet : data.GetDefSets())
    {
        if (pSet->m_apDefs[0] && pSet->m_apDefs[0]->m_pClass == pClass)
            out.push_back(pSet->m_apDefs[0]->m_kId);
    }
}

// Gives a faction slot its own editable copy of the definition's entry. Slot 0 is refused because
// it is the source of the copies.
TVarTreeItem* CData::GetDefTemplate(CQSID sidId, int iSlot)
{
    ObjDefSet* pSet = FindObjDefSet(sidId);
    if (!pSet || iSlot < 1 || iSlot > FACTION_SLOTS)
        return nullptr;
    if (pSet->m_apSlotEntries[iSlot])
        return pSet->m_apSlotEntries[iSlot];
    CObjectDef* pGeneric = pSet->m_apDefs[0];
    if (!pGeneric || !pGeneric->m_pEntry)
        return nullptr;
    // Cloned on first request and kept in the set, so later calls return the same copy with its
    // changes.
    pSet->m_apSlotEntries[iSlot] = pGeneric->m_pEntry->Clone();
    return pSet->m_apSlotEntries[iSlot];
}

// Builds slot 0 of each set, the generic definition that GetObjectDef falls back to and
// GetDefTemplate clones from.
void CData::BuildFactionDefs()
{
    for (ObjDefSet* pSet : m_lstDefSets)
        pSet->BuildSlotDef(*this, 0);
}

void CData::ReleaseFactionDefs()
{
    for (ObjDefSet* pSet : m_lstDefSets)
    {
        // Definitions point to their entries through m_pEntry, so they are released before the
        // entry of slot 0.
        pSet->ReleaseSlotDefs();
        pSet->ReleaseSlotEntry(0);
    }
}

//----------------------------------------------------------------------------

CQSID RaceToSID(int iRace)
{
    static const CQSID s_asidRaces[] = {CQSID("invalid", true), CQSID("humans", true), CQSID("mutants", true),
                                        CQSID("aliens", true)};
    static const CQSID s_sidCommon("common", true);
    // Numbers outside 0 to 3, such as -1 or 4, give "common", while 0 gives "invalid".
    return iRace >= 0 && iRace <= 3 ? s_asidRaces[iRace] : s_sidCommon;
}

// The comparison is case-sensitive. Null, "invalid", "common" and unknown names all give 0.
int RaceOfName(const char* pszName)
{
    static const char* const s_apszRaces[] = {"humans", "mutants", "aliens"};
    for (int i = 0; pszName && i < 3; ++i)
        if (std::strcmp(pszName, s_apszRaces[i]) == 0)
            return i + 1;
    return 0;
}

// The inverse of RaceToSID for 1 to 3. The search starts at 1, so "invalid" gives 0 just as an
// unknown name does.
int RaceFromSID(CQSID sidRace)
{
    for (int i = 1; i <= 3; ++i)
    {
        if (RaceToSID(i) == sidRace)
            return i;
    }
    return 0;
}

// Reads ui.PlayerColors[iPlayer] from the given script state, or from the host's UI state when
// none is given. Without a state the caller's colour comes back unchanged.
color& GetPlayerColor(int iPlayer, color& out, lua_State* pState)
{
    if (!pState)
    {
        IAppHost* pHost = IAppHost::GetCurrent();
        pState = pHost ? pHost->GetUIScriptState() : nullptr;
    }
    if (!pState)
        return out;
    // The depth is remembered because the branches below leave different numbers of values on the
    // stack; one lua_settop at the end removes them all.
    const int iTop = lua_gettop(pState);
    lua_getglobal(pState, "ui");
    if (lua_istable(pState, -1))
    {
        lua_getfield(pState, -1, "PlayerColors");
        if (lua_istable(pState, -1))
        {
            lua_pushinteger(pState, iPlayer);
            lua_gettable(pState, -2);
        }
        else
        {
            // A nil stands in for the missing table, so that FromLua finds the looked-up value on
            // top of the stack on every path.
            lua_pushnil(pState);
        }
    }
    else
    {
        lua_pushnil(pState);
    }
    out.FromLua(pState, -1);
    lua_settop(pState, iTop);
    return out;
}

//----------------------------------------------------------------------------

CDataRecord* CData::FindItem(CQSID sidItem)
{
    for (CDataRecord* pItem : m_lstItems)
    {
        if (pItem->m_sidId == sidItem)
            return pItem;
    }
    return nullptr;
}

// Null is ignored and ids are not compared, so with duplicates FindItem returns the record added
// first.
void CData::AddItem(CDataRecord* pItem)
{
    if (pItem)
        m_lstItems.push_back(pItem);
}

CDataRecord* CData::FindEffectTemplate(CQSID sidId)
{
    for (CDataRecord* pTemplate : m_lstEffectTemplates)
    {
        if (pTemplate->m_sidId == sidId)
            return pTemplate;
    }
    return nullptr;
}

// Follows the same rule as AddItem: the template registered first under an id is the one found.
void CData::RegisterEffectTemplate(CDataRecord* pTemplate)
{
    if (pTemplate)
        m_lstEffectTemplates.push_back(pTemplate);
}

// Makes a single lookup and does not follow the result further. The text belongs to the map, so
// callers must not free it or keep it past a change to that entry.
const char* CData::FindMaterialSubstitute(const char* pszName) const
{
    if (!pszName)
        return nullptr;
    const auto found = m_mapMaterialSubstitutes.find(CQString(pszName));
    return found != m_mapMaterialSubstitutes.end() ? found->second.GetText() : nullptr;
}
