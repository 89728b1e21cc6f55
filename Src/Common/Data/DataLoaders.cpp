// The database's loaders: object tables, ini definitions, data-tree files
// and folders, the grouped terrain tables, decals, class defaults, material
// substitutes, point sets, voice says and tips.
#include <cctype>
#include <cstring>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/DataParseReport.h"
#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Data/DefinitionCells.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTSV.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVariant.h"

namespace
{
// A null pointer counts as empty text, so callers may pass optional paths straight in.
CQString Lower(const char* pszText)
{
    CQString text(pszText ? pszText : "");
    text.MakeLower();
    return text;
}

CQString Concat(const char* pszA, const char* pszB, const char* pszC = "")
{
    CQString text(pszA);
    text.Append(pszB);
    text.Append(pszC);
    return text;
}

// One shared key under which loaders record the path a definition came from.
const CQSID& SourceName()
{
    static const CQSID s_sid("%source%", true);
    return s_sid;
}

bool ReadText(CQVarObject& object, const char* pszName, CQString& out)
{
    return object.GetStr(out, CQSID(pszName, true));
}

template <class TVisit>
void ForEachFile(const char* pszPattern, TVisit visit)
{
    ForEachDataFile(pszPattern, visit);
}

CQString BaseName(const CQFileFind& find)
{
    return DataFileBaseName(find);
}

bool IsHiddenSection(const CQSID& sidName)
{
    return CQVarIterator::IsHiddenName(sidName);
}

// The smart pointer holds its own reference, so a registered set stays alive until ClearPointSets
// drops the entry.
struct TPointSetEntry
{
    CQSID m_sidName;
    CQVarObjectPtr m_spSet;
    TPointSetMatch m_pfnMatch;
};
// Kept in registration order and searched from the front. RegisterPointSet keeps each name in it
// at most once.
std::vector<TPointSetEntry, CQSTLAllocator<TPointSetEntry>> s_PointSets;
}  // namespace

//---------------------------------------------------------------- definitions

TVarTreeItem* CData::CreateDefinitionEntry(CQVarObject& properties, CQSID sidName, CQSID sidClass)
{
    if (!m_spRoot)
        return nullptr;
    static const CQSID s_sidId("id", true);
    static const CQSID s_sidClass("class", true);
    static const CQSID s_sidVars("vars", true);
    static const CQSID s_sidModel("model", true);
    static const CQSID s_sidActions("actions", true);
    CQString text;
    // A name given by the caller wins over the "id" value: ini sections pass their section name,
    // while table rows pass none and rely on the column. With neither, the function gives up
    // before anything is allocated.
    if (sidName.IsNull() && properties.GetStr(text, s_sidId))
        sidName = CQSID(text.GetText(), true);
    if (sidName.IsNull())
        return nullptr;
    // The class follows the same precedence, so a class named by the loader overrides the row's
    // "class" column.
    if (sidClass.IsNull() && properties.GetStr(text, s_sidClass))
        sidClass = CQSID(text.GetText(), true);

    TVarTreeItem* pEntry = new TVarTreeItem(sidName, sidClass);
    CQVarTree* pTree = new CQVarTree;
    pEntry->SetSubtree(pTree);
    m_spRoot->AddChild(pEntry);

    CQString model;
    // A model text is resolved against m_sModelFolder, which LoadGroupedTable sets for the length
    // of one table. This runs before the other columns are copied.
    if (properties.GetStr(model, s_sidModel))
        NormalizeModelText(model.GetText(), *pEntry, m_sModelFolder.GetText());

    CQVarIterator* pChain = nullptr;
    properties.CreateIterator(pChain);
    while (pChain)
    {
        const CQSID sidValue = pChain->GetName();
        // These five names are not copied as plain values: id and class went into the entry
        // itself, while model, vars and actions each have their own parser.
        if (sidValue != s_sidClass && sidValue != s_sidId && sidValue != s_sidVars && sidValue != s_sidModel &&
            sidValue != s_sidActions && !sidValue.IsNull())
        {
            CQVarObjectPtr spObject = pChain->GetVarObject();
            // A value that is itself an object is merged into a subtree of the same name, which
            // keeps its nesting. Plain values are set directly on the entry's tree.
            if (spObject)
            {
                CQVarObjectPtr spChild = pTree->GetChild(sidValue, true);
                if (spChild)
                    spChild->MergeFrom(*spObject);
            }
            else if (const CQVariant* pValue = pChain->GetConstVarPtr())
            {
                pTree->SetVar(sidValue, *pValue);
            }
        }
        CQVarIterator::NextVisible(pChain);
    }

    CQString cell;
    // The vars and then the actions are parsed last, when the plain columns are already in the
    // entry's tree.
    if (properties.GetStr(cell, s_sidVars) && !cell.IsEmpty())
        ParseVarsText(cell.GetText(), *pEntry);
    if (properties.GetStr(cell, s_sidActions) && !cell.IsEmpty())
        ParseActionsText(cell.GetText(), *pEntry);
    return pEntry;
}

// Turns each row into a definition under the root and returns how many were made. The optional
// list receives the same entries, so that a caller can add values to them afterwards. A table that
// cannot be loaded gives 0.
int CData::LoadObjectTable(const char* pszClass, TEntryList* pOut, const char* pszPath)
{
    const CQString path = Lower(pszPath);
    CQVarObjectPtr spTable(CQTSV::CreateFromFile(path.GetText(), nullptr, nullptr));
    CQTSV* pTable = static_cast<CQTSV*>(spTable.Get());
    if (!pTable)
        return 0;
    // A null or empty class name leaves the id null, which lets CreateDefinitionEntry take the
    // class from each row.
    const CQSID sidClass = pszClass && *pszClass ? CQSID(pszClass, true) : CQSID();
    int nCreated = 0;
    for (int i = 0; i < pTable->GetRowCount(); ++i)
    {
        CQVarList* pRow = pTable->GetRow(i);
        // Rows without an id yield no entry and are not counted: ten rows of which two lack an id
        // return 8.
        TVarTreeItem* pEntry = pRow ? CreateDefinitionEntry(*pRow, CQSID(), sidClass) : nullptr;
        if (!pEntry)
            continue;
        pEntry->m_pSubtree->SetVar(SourceName(), str(path));
        if (pOut)
            pOut->push_back(pEntry);
        ++nCreated;
    }
    return nCreated;
}

// Each section becomes one definition named after the section, with its class taken from the
// section's own "class" value. A missing file is passed over without a report.
void CData::LoadIniDefinitions(const char* pszPath)
{
    const CQString path = Lower(pszPath);
    if (!g_Files || !g_Files->Exists(path.GetText()))
        return;
    CQVarObjectPtr spIni(CQIni::CreateFromFile(path.GetText(), false));
    if (!spIni)
        return;
    CQVarIterator* pChain = nullptr;
    spIni->CreateIterator(pChain);
    while (pChain)
    {
        const CQSID sidSection = pChain->GetName();
        CQVarObjectPtr spSection = pChain->GetVarObject();
        // Top-level values that are not sections have no object, and hidden names are not
        // definitions, so both are skipped.
        if (spSection && !IsHiddenSection(sidSection))
        {
            if (TVarTreeItem* pEntry = CreateDefinitionEntry(*spSection, sidSection, CQSID()))
                pEntry->m_pSubtree->SetVar(SourceName(), str(path));
        }
        CQVarIterator::NextVisible(pChain);
    }
}

// Without a target tree the file is read into the database root. Parse errors go to
// m_pParseReport, which gathers them over the whole load.
void CData::LoadDataTreeFile(const char* pszPath, CQVarTree* pTree)
{
    CQVarTree* pTarget = pTree ? pTree : m_spRoot;
    if (!pTarget)
        return;
    const CQString path = Lower(pszPath);
    ParseDataTreeFile(*pTarget, path.GetText(), SourceName(), m_pParseReport);
}

void CData::LoadDefinitionFolder(const char* pszFolder)
{
    const CQString folder = Lower(pszFolder);
    ForEachFile(Concat(folder.GetText(), "*.ini").GetText(),
                [this](CQFileFind& find) { LoadIniDefinitions(find.GetPath()); });
    ForEachFile(Concat(folder.GetText(), "*.dt").GetText(),
                [this](CQFileFind& find) { LoadDataTreeFile(find.GetPath()); });
}

// Loads a table whose models share a folder, then marks each new entry with a group and subgroup
// so that they can be told apart by origin.
void CData::LoadGroupedTable(const char* pszPath, const char* pszClass, const char* pszFolder, const char* pszGroup,
                             const char* pszSubgroup)
{
    static const CQSID s_sidGroup("group", true);
    static const CQSID s_sidSubgroup("subgroup", true);
    // CreateDefinitionEntry reads this member while the rows load, so it has to be set before
    // LoadObjectTable is called.
    m_sModelFolder = Lower(pszFolder);
    TEntryList entries;
    LoadObjectTable(pszClass, &entries, pszPath);
    for (TVarTreeItem* pEntry : entries)
    {
        // Written after the row was loaded, so the argument takes the place of a "group" column. A
        // null argument leaves the entry as the row made it.
        if (pszGroup)
            pEntry->m_pSubtree->SetVar(s_sidGroup, str(CQString(pszGroup)));
        if (pszSubgroup)
            pEntry->m_pSubtree->SetVar(s_sidSubgroup, str(CQString(pszSubgroup)));
    }
    // Cleared so that definitions loaded later do not have their models resolved against this
    // table's folder.
    m_sModelFolder = CQString();
}

void CData::LoadDetailObjects()
{
    LoadGroupedTable("data/db/terrain/detailobjects.tsv", "CDetailMapObject", "data/terrain/detailobjects/",
                     "DetailObjects", nullptr);
}

// The base name of each table serves twice, as the model folder and as the subgroup. For category
// "Trees" and base name "pine" the models come from "data/terrain/flora/trees/pine/", the group is
// "Trees" and the subgroup "pine". The path is lower-cased, but the group keeps its case.
void CData::LoadFlora(const char* pszClass, const char* pszCategory)
{
    const CQString category(pszCategory);
    const CQString pattern = Lower(Concat("data/db/terrain/flora/", category.GetText(), "/*.*").GetText());
    ForEachFile(pattern.GetText(), [&](CQFileFind& find) {
        const CQString base = BaseName(find);
        const CQString folder = Concat(Concat("data/terrain/flora/", category.GetText(), "/").GetText(),
                                       base.GetText(), "/");
        LoadGroupedTable(find.GetPath(), pszClass, folder.GetText(), category.GetText(), base.GetText());
    });
}

void CData::LoadEmbellishments()
{
    // The common table passes no group, so its entries carry one only if their rows supply it.
    LoadGroupedTable("data/db/etc/embelishments.tsv", "CEmbelishment", "data/models/embelishments/common/", nullptr,
                     nullptr);
    ForEachFile("data/db/terrain/embelishments/*.*", [&](CQFileFind& find) {
        // The extension is lower-cased so that ".DT" is recognised too. Such files are data trees
        // and go to the root, while the others are read as tables.
        const CQString extension = Lower(find.GetName() + find.GetExtensionPos());
        if (extension.Equals(".dt"))
        {
            LoadDataTreeFile(find.GetPath());
            return;
        }
        const CQString base = BaseName(find);
        LoadGroupedTable(find.GetPath(), "CEmbelishment",
                         Concat("data/terrain/embelishments/", base.GetText(), "/").GetText(), "Embelishments",
                         base.GetText());
    });
}

// Works like LoadFlora with a fixed class and group: each table's base name picks the model folder
// and the subgroup.
void CData::LoadRuins()
{
    ForEachFile("data/db/terrain/ruins/*.*", [&](CQFileFind& find) {
        const CQString base = BaseName(find);
        LoadGroupedTable(find.GetPath(), "CRuin", Concat("data/terrain/ruins/", base.GetText(), "/").GetText(),
                         "Ruins", base.GetText());
    });
}

//---------------------------------------------------------------- tables

TDecalDef* CreateDecalDef(const char* pszId, const char* pszFile, int iSize, const char* pszVars)
{
    if (!pszFile || !*pszFile)
        return nullptr;
    const char* pszIdText = pszId ? pszId : "";
    TDecalDef* pDef = new TDecalDef;
    pDef->m_kId = CQSID(pszIdText, true);
    pDef->m_sFile = Lower(Concat("DATA/Terrain/Decals/", pszFile).GetText());
    pDef->m_iSize = iSize;
    // The field is a plain pointer, so the reference the definition owns is taken by hand here.
    pDef->m_spVars = new CQVarList;
    pDef->m_spVars->AddRef();
    CQVarList& vars = *pDef->m_spVars;
    // The name is the id up to its first dash, which lets variants share one: "blood-01" and
    // "blood-02" are both named "blood", while "crater" keeps its whole id. PickDecalDef chooses
    // among the definitions of one name.
    const char* pszDash = std::strchr(pszIdText, '-');
    const int iNameLength = pszDash ? static_cast<int>(pszDash - pszIdText) : static_cast<int>(std::strlen(pszIdText));
    static const CQSID s_sidName("name", true);
    vars.SetVar(s_sidName, str(CQString::FromBuffer(pszIdText, iNameLength)));
    // The groups must be merged before the layer and the flags are read, because those are looked
    // up in this same list.
    if (pszVars && *pszVars)
        MergePropertyGroups(pszVars, pszVars + std::strlen(pszVars), vars);
    // A flag that is absent takes its default, and any value other than 0 turns it on. Only
    // saveable and selectable default to on.
    auto flag = [&](const char* pszName, bool bDefault) {
        return vars.GetIntDefault(CQSID(pszName, true), bDefault ? 1 : 0) != 0;
    };
    pDef->m_iLayer = vars.GetIntDefault(CQSID("layer", true), 0);
    pDef->m_bCopyProperties = flag("copy_properties", false);
    pDef->m_bKeepProperties = flag("keep_properties", false);
    pDef->m_bMirror = flag("mirror", false);
    pDef->m_bFlip = flag("flip", false);
    pDef->m_bSaveable = flag("saveable", true);
    pDef->m_bSelectable = flag("selectable", true);
    return pDef;
}

// Rows without a file are skipped, since a decal cannot exist without one.
void CData::LoadDecals()
{
    CQVarObjectPtr spTable(CQTSV::CreateFromFile("data/db/terrain/decals.tsv", nullptr, nullptr));
    CQTSV* pTable = static_cast<CQTSV*>(spTable.Get());
    if (!pTable)
        return;
    for (int i = 0; i < pTable->GetRowCount(); ++i)
    {
        CQVarList* pRow = pTable->GetRow(i);
        CQString file, id, vars;
        if (!pRow || !ReadText(*pRow, "file", file) || file.IsEmpty())
            continue;
        // Both cells are optional: when one is absent its text stays empty and the decal is still
        // created.
        ReadText(*pRow, "id", id);
        ReadText(*pRow, "vars", vars);
        const int iSize = pRow->GetIntDefault(CQSID("size", true), 0);
        if (TDecalDef* pDef = CreateDecalDef(id.GetText(), file.GetText(), iSize, vars.GetText()))
            m_aDecalDefs.push_back(pDef);
    }
}

// Ids are not checked for duplicates on loading, so the earliest row with the id is the one
// returned.
TDecalDef* CData::FindDecalDef(CQSID sidId)
{
    for (TDecalDef* pDef : m_aDecalDefs)
    {
        if (pDef->m_kId == sidId)
            return pDef;
    }
    return nullptr;
}

// The caller supplies the random number, so the same number picks the same decal as long as the
// table is unchanged.
TDecalDef* CData::PickDecalDef(CQSID sidName, uint32_t uRandom)
{
    static const CQSID s_sidName("name", true);
    std::vector<TDecalDef*, CQSTLAllocator<TDecalDef*>> matches;
    for (TDecalDef* pDef : m_aDecalDefs)
    {
        CQSID sidDecal;
        if (pDef->m_spVars && pDef->m_spVars->GetSID(s_sidName, sidDecal, false) && sidDecal == sidName)
            matches.push_back(pDef);
    }
    // This test must come before the modulo below, which would otherwise divide by zero.
    if (matches.empty())
        return nullptr;
    // With three matches a random number of 7 picks index 1, the second in table order.
    return matches[uRandom % matches.size()];
}

// Sets the slot of each definition to 0, which differs from the -1 a new one starts with. The
// scenes and variables are left alone.
void CData::ResetDecalDefs()
{
    for (TDecalDef* pDef : m_aDecalDefs)
        pDef->m_iSlot = 0;
}

// Overrides default values of class variables from a table. A row that names an unknown class,
// lacks a type or has a malformed id is skipped, and the rest still load.
void CData::LoadProps()
{
    CQVarObjectPtr spTable(CQTSV::CreateFromFile("data/db/etc/props.tsv", nullptr, nullptr));
    CQTSV* pTable = static_cast<CQTSV*>(spTable.Get());
    if (!pTable)
        return;
    for (int i = 0; i < pTable->GetRowCount(); ++i)
    {
        CQVarList* pRow = pTable->GetRow(i);
        CQString id, type, value;
        if (!pRow || !ReadText(*pRow, "id", id))
            continue;
        const char* pszId = id.GetText();
        const char* pszDot = std::strchr(pszId, '.');
        // The id must be a class and a variable joined by exactly one dot. "CUnit.speed" passes,
        // while "speed", ".speed", "CUnit." and "a.b.c" do not.
        if (!pszDot || pszDot == pszId || !pszDot[1] || std::strchr(pszDot + 1, '.'))
            continue;
        const CQString className = CQString::FromBuffer(pszId, static_cast<int>(pszDot - pszId));
        TClassRecord* pClass = FindClassByName(className.GetText());
        if (!pClass || !ReadText(*pRow, "type", type))
            continue;
        ReadText(*pRow, "value", value);
        // The type cell decides which kind of variant is created, and that variant then parses the
        // value text in its own format.
        CQVariant* pValue = CQVariant::DynamicCast(CreateObjectById(CQSID(type.GetText(), false)));
        if (!pValue)
            continue;
        // Text the variant cannot parse leaves the class default as it was. The temporary is
        // deleted in both cases.
        if (pValue->Parse(value))
            pClass->SetDefaultVar(CQSID(pszDot + 1, true), *pValue);
        delete pValue;
    }
}

void CData::InitMaterialSubstitutes()
{
    static const char* const s_apszPairs[][2] = {
        {"_Skin_Human", "_Skin_Faction"},
        {"_Skin_Human_Opacity", "_Skin_Faction_Opacity"},
        {"_Skin_Human_Test", "_Skin_Faction_Test"},
        {"_Skin_Mutant", "_Skin_Faction"},
        {"_Skin_Mutant_Opacity", "_Skin_Faction_Opacity"},
        {"_Skin_Mutant_Test", "_Skin_Faction_Test"},
        {"_BSkin_Human", "_BSkin_Faction"},
        {"_BSkin_Human_Opacity", "_BSkin_Faction_Opacity"},
        {"_BSkin_Human_MaterialAlpha", "_BSkin_Faction_MaterialAlpha"},
        {"_BSkin_Mutant", "_BSkin_Faction"},
        {"_BSkin_Mutant_Opacity", "_BSkin_Faction_Opacity"},
        {"_BSkin_Mutant_Test", "_BSkin_Human_Test"},
        {"_Units_Mutant", "_Units_Human"},
        {"_Units_Mutant_Opacity", "_Units_Human_Opacity"},
        {"_Units_Mutant_Test", "_Units_Human_Test"},
        {"_Bld_Mutant", "_Bld_Human"},
        {"_Bld_Mutant_Opacity", "_Bld_Human_Opacity"},
        {"_Bld_Mutant_Test", "_Bld_Human_Test"},
    };
    // Assigning by key means a second call rewrites the same pairs and adds no duplicates.
    for (const auto& pair : s_apszPairs)
        m_mapMaterialSubstitutes[CQString(pair[0])] = CQString(pair[1]);
}

//---------------------------------------------------------------- point sets

bool PointSetMatchNode(NiAVObject* pObject, const char* pszName, CQVarObject& set, TPointSetMatches& out)
{
    // A nameless object matches nothing. The result is true here as well, so it does not tell
    // whether there was a match; only the output list does.
    if (!pszName)
        return true;
    CQVarIterator* pChain = nullptr;
    set.CreateIterator(pChain);
    while (pChain)
    {
        const CQSID sidEntry = pChain->GetName();
        const char* pszEntry = sidEntry.GetTextPointer();
        const size_t uLength = std::strlen(pszEntry);
        // The entry's name is a prefix to look for: "Wheel" matches an object called "wheel_01".
        // The length test matters because comparing zero characters always succeeds, so an empty
        // name would match every object.
        if (!sidEntry.IsNull() && uLength > 0 && strncasecmp(pszName, pszEntry, uLength) == 0)
        {
            out.push_back(pObject);
            // The walk stops early, so the rest of the iterator chain has to be freed here.
            // Stopping at the first hit also appends the object just once when several entries
            // fit.
            CQVarIterator::FreeChain(pChain);
            break;
        }
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}

bool RegisterPointSet(CQSID sidName, CQVarObject* pSet, TPointSetMatch pfnMatch)
{
    // The search for the name comes before the limit check, so registering a known set again still
    // succeeds when the registry is full. The stored set and match function are not replaced.
    for (const TPointSetEntry& entry : s_PointSets)
    {
        if (entry.m_sidName == sidName)
            return entry.m_spSet.Get() == pSet;
    }
    if (static_cast<int>(s_PointSets.size()) >= POINT_SETS_MAX)
        return false;
    s_PointSets.push_back(TPointSetEntry{sidName, CQVarObjectPtr(pSet), pfnMatch});
    return true;
}

int GetPointSetCount()
{
    return static_cast<int>(s_PointSets.size());
}

CQVarObjectPtr FindPointSet(CQSID sidName)
{
    for (const TPointSetEntry& entry : s_PointSets)
    {
        if (entry.m_sidName == sidName)
            return entry.m_spSet;
    }
    return CQVarObjectPtr();
}

// Both outputs keep their former values when the name is not found.
bool FindPointSetMatch(CQSID sidName, CQVarObjectPtr& spSet, TPointSetMatch& pfnMatch)
{
    for (const TPointSetEntry& entry : s_PointSets)
    {
        if (entry.m_sidName == sidName)
        {
            spSet = entry.m_spSet;
            pfnMatch = entry.m_pfnMatch;
            return true;
        }
    }
    return false;
}

// Also gives up the references the registry held on the sets.
void ClearPointSets()
{
    s_PointSets.clear();
}

// Registers the visible subtrees of the root's "point_sets" section, all with the name-prefix
// match. A name that is already registered keeps its earlier set.
void CData::RegisterPointSets()
{
    static const CQSID s_sidPointSets("point_sets", true);
    TVarTreeItem* pSection = m_spRoot ? m_spRoot->FindChild(s_sidPointSets) : nullptr;
    if (!pSection || !pSection->m_pSubtree)
        return;
    for (int i = 0; i < pSection->m_pSubtree->GetItemCount(); ++i)
    {
        TVarTreeItem* pEntry = pSection->m_pSubtree->GetItem(i);
        if (pEntry->m_pSubtree && !CQVarIterator::IsHiddenName(pEntry->m_sidName))
            RegisterPointSet(pEntry->m_sidName, pEntry->m_pSubtree, &PointSetMatchNode);
    }
}

//---------------------------------------------------------------- voice says

void CData::LoadVoiceSays()
{
    static const CQSID s_sidVoiceSays("voicesays", true);
    static const CQSID s_sidGlobal("global", true);
    static const CQSID s_sidKey("key", true);
    static const CQSID s_sidAlias("alias", true);
    TVarTreeItem* pSection = m_spRoot ? m_spRoot->FindChild(s_sidVoiceSays) : nullptr;
    // Entries are numbered from 1, and the number is the array index.
    for (int n = 1; n <= VOICE_SAYS; ++n)
    {
        TVoiceSay& say = m_aVoiceSays[n];
        // Each entry is reset before the section is checked, so a reload leaves nothing behind
        // from entries that have disappeared.
        say = TVoiceSay();
        if (!pSection || !pSection->m_pSubtree)
            continue;
        char acName[12];
        snprintf(acName, sizeof(acName), "%d", n);
        const CQSID sidText(acName, false);
        // The key is first looked up as text, such as "7", and then as a numeric id, since a
        // section may hold either form.
        TVarTreeItem* pEntry = sidText.IsNull() ? nullptr : pSection->m_pSubtree->FindChild(sidText);
        if (!pEntry)
            pEntry = pSection->m_pSubtree->FindChild(CQSID::FromNumber(n));
        if (!pEntry || !pEntry->m_pSubtree)
            continue;
        CQVarTree& entry = *pEntry->m_pSubtree;
        // Only the value 1 makes an entry global; other non-zero numbers do not.
        say.m_bGlobal = entry.GetIntDefault(s_sidGlobal, 0) == 1;
        entry.GetStr(say.m_sKey, s_sidKey);
        CQString alias;
        if (!entry.GetStr(alias, s_sidAlias))
            continue;
        // The comma list is rebuilt with a bar around each alias and its blanks trimmed: "yes, ok"
        // becomes "|yes|ok|". FindVoiceSay depends on these bars to match whole aliases.
        CQString aliases("|");
        const char* p = alias.GetText();
        for (;;)
        {
            const char* pComma = std::strchr(p, ',');
            const char* pEnd = pComma ? pComma : p + std::strlen(p);
            const char* pBegin = p;
            while (pBegin < pEnd && IsBlankChar(*pBegin))
                ++pBegin;
            while (pEnd > pBegin && IsBlankChar(pEnd[-1]))
                --pEnd;
            aliases.AppendString(CQString::FromBuffer(pBegin, static_cast<int>(pEnd - pBegin)));
            aliases.Append("|");
            if (!pComma)
                break;
            p = pComma + 1;
        }
        say.m_sAliases = aliases;
    }
}

// The pointer leads into the database's own array, so LoadVoiceSays changes what it shows.
const TVoiceSay* CData::GetVoiceSay(int iNumber) const
{
    return iNumber >= 1 && iNumber <= VOICE_SAYS ? &m_aVoiceSays[iNumber] : nullptr;
}

// Returns the entry's number, or 0 when nothing fits.
int CData::FindVoiceSay(const char* pszText) const
{
    const char* pszWord = pszText ? pszText : "";
    // Text that starts with a digit is read as a number up to the first other character and is not
    // compared with the aliases.
    if (*pszWord >= '0' && *pszWord <= '9')
    {
        // Only the numbers of entries: a longer run of digits is no entry.
        uint32_t uValue = 0;
        for (const char* p = pszWord; *p >= '0' && *p <= '9'; ++p)
        {
            uValue = uValue * 10u + static_cast<uint32_t>(*p - '0');
            // Leaving as soon as the value passes the last entry also keeps a long run of digits
            // from overflowing.
            if (uValue > VOICE_SAYS)
                return 0;
        }
        return static_cast<int>(uValue);
    }
    // With the bars included, "ok" finds "|yes|ok|" but not "|okay|".
    CQString needle = Concat("|", pszWord, "|");
    needle.MakeLower();
    for (int n = 1; n <= VOICE_SAYS; ++n)
    {
        // The comparison uses a lower-cased copy, so the stored aliases keep their case. If two
        // entries share an alias, the lower number wins.
        CQString aliases = m_aVoiceSays[n].m_sAliases;
        aliases.MakeLower();
        if (std::strstr(aliases.GetText(), needle.GetText()))
            return n;
    }
    return 0;
}

// Tips must be numbered from 0 without gaps: with tip0, tip1, tip2 and tip4 the count is 3,
// because the search ends at the missing tip3.
void CData::CountTips()
{
    // Reset before the check for texts, so the count is 0 when none are loaded.
    m_iTipCount = 0;
    if (!g_Texts)
        return;
    for (int n = 0;; ++n)
    {
        char acName[24];
        snprintf(acName, sizeof(acName), "tip%d", n);
        CQStringW text;
        g_Texts->GetText(text, acName, 0);
        if (text.IsEmpty())
            break;
        m_iTipCount = n + 1;
    }
}
