// The database's life: construction, the load sequence, the sort, the
// checksum, the localisation of texts, DataLoad and destruction.
#include "Src/Common/Data/CData.h"
#include "Src/Common/World/Items.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Data/CTexts.h"
#include "Src/Common/Data/DataChecksumMode.h"
#include "Src/Common/Data/DataParseReport.h"
#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Data/WidgetTemplateHook.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQChecksumStore.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

CData* g_Data = nullptr;
uint32_t g_uDataChecksum = 0;
int g_iDataLookups = 0;
// IndexDefSets takes numbers from here and does not reset the counter, so a second load continues
// after the last number of the first.
int g_iNextDefIndex = 1001;
CQVarObjectPtr g_spTextColors;

namespace
{
// Heads of the visitor chains, one per phase, linked through each visitor's own m_pNextVisitor.
// The array is zero before any constructor of a static object runs, so such constructors may
// register visitors.
CQVarTreeVisitor* s_apPhases[CData::VISITOR_PHASES] = {};
TWidgetTemplateLoader s_pfnWidgetTemplateLoader = nullptr;

// Replaces `tags`-typed values by a compiled `tags` variant.
class CTagsVisitor : public CQVarTreeVisitor
{
public:
    // The new object is filled before the item is touched: if the value cannot be converted, the
    // item keeps its old value and the unused object is deleted.
    bool Visit(TVarTreeItem* pItem, void*) override
    {
        static const CQSID s_sidTags("tags", true);
        if (!pItem->m_pValue || pItem->m_sidType != s_sidTags)
            return true;
        tags* pTags = new tags;
        if (pTags->AssignFrom(*pItem->m_pValue))
            pItem->SetValue(pTags);
        else
            delete pTags;
        return true;
    }
};

class CObjectDefVisitor : public CQVarTreeVisitor
{
public:
    bool Visit(TVarTreeItem* pItem, void* pArgument) override
    {
        static_cast<CData*>(pArgument)->AddObjectDef(pItem);
        return true;
    }
};

CTagsVisitor s_TagsVisitor;
CObjectDefVisitor s_ObjectDefVisitor;

// Registers the built-in visitors during static initialisation. Tags sit in phase 0 and
// definitions in phase 1, so the definitions are made from entries whose tags are already
// compiled.
struct CDefaultVisitors
{
    CDefaultVisitors()
    {
        RegisterDataVisitor(0, &s_TagsVisitor);
        RegisterDataVisitor(1, &s_ObjectDefVisitor);
    }
} s_DefaultVisitors;

// Adds every item's type, name, value and reference path; an item named
// "build" or "distro" adds nothing itself.
class CChecksumVisitor : public CQVarTreeVisitor
{
public:
    explicit CChecksumVisitor(CQChecksumStore& store) : m_Store(store) {}

    bool Visit(TVarTreeItem* pItem, void*) override
    {
        static const CQSID s_sidBuild("build", true);
        static const CQSID s_sidDistro("distro", true);
        if (pItem->m_sidName == s_sidBuild || pItem->m_sidName == s_sidDistro)
            return true;
        const CQSID sidName = pItem->m_sidName;
        m_Store.SetVar(sidName, sid(pItem->m_sidType));
        m_Store.SetVar(sidName, sid(sidName));
        if (pItem->m_pValue)
            m_Store.SetVar(sidName, *pItem->m_pValue);
        if (pItem->m_pReference)
        {
            const CQSIDVector& path = pItem->m_pReference->m_Path;
            // The length goes in ahead of the parts, so a path of two parts adds three values and
            // an empty path still differs from no reference.
            m_Store.SetVar(sidName, int_(static_cast<int32_t>(path.size())));
            for (const CQSID& sidPart : path)
                m_Store.SetVar(sidName, sid(sidPart));
        }
        return true;
    }

private:
    CQChecksumStore& m_Store;
};

void PrintTreeStatistics(const char* pszWhen)
{
    // Both counters are read once, so the printed counts and sizes agree. With 10 trees and 100
    // items the sizes are 240 and 3200, 3440 in total.
    const int nTrees = g_nVarTrees.load();
    const int nItems = g_nVarTreeItems.load();
    DebugPrintf("%s", pszWhen);
    DebugPrintf("Var tree nodes: %d (mem: %d), items: %d (mem: %d), total mem: %d\n", nTrees, nTrees * 24, nItems,
                nItems * 32, nTrees * 24 + nItems * 32);
}

// Byte-wise order of two texts as unsigned bytes.
bool NameTextLess(const TVarTreeItem* pA, const TVarTreeItem* pB)
{
    // Case matters here, unlike in CompareNoCase: "Zoo" sorts before "ant" because 'Z' is 90 and
    // 'a' is 97.
    return std::strcmp(pA->m_sidName.GetTextPointer(), pB->m_sidName.GetTextPointer()) < 0;
}

// Folds only A to Z and returns the difference at the first mismatch, or 0 when both texts end
// together. "Ab" against "abc" gives 0 - 99, so the shorter text sorts first.
int CompareNoCase(const char* pszA, const char* pszB)
{
    for (;; ++pszA, ++pszB)
    {
        const int a = static_cast<unsigned char>(*pszA >= 'A' && *pszA <= 'Z' ? *pszA + 32 : *pszA);
        const int b = static_cast<unsigned char>(*pszB >= 'A' && *pszB <= 'Z' ? *pszB + 32 : *pszB);
        if (a != b || !a)
            return a - b;
    }
}
}  // namespace

//----------------------------------------------------------------------------

TVarTreeItem* CDataVarTree::FindChild(CQSID sidName)
{
    ++g_iDataLookups;
    return CQVarTree::FindChild(sidName);
}

QCLASS_REGISTER(CDataVarTree, CQVarTree)

void RegisterDataVisitor(int iPhase, CQVarTreeVisitor* pVisitor)
{
    if (iPhase < 0 || iPhase >= CData::VISITOR_PHASES || !pVisitor)
        return;
    // A visitor has a single link, so it can be in one chain at a time; it must be unregistered
    // before it is registered again.
    pVisitor->m_pNextVisitor = s_apPhases[iPhase];
    s_apPhases[iPhase] = pVisitor;
}

bool UnregisterDataVisitor(int iPhase, CQVarTreeVisitor* pVisitor)
{
    if (iPhase < 0 || iPhase >= CData::VISITOR_PHASES)
        return false;
    // Walks the addresses of the links rather than the visitors, so removing the head of the chain
    // needs no special case.
    for (CQVarTreeVisitor** ppLink = &s_apPhases[iPhase]; *ppLink; ppLink = &(*ppLink)->m_pNextVisitor)
    {
        if (*ppLink == pVisitor)
        {
            *ppLink = pVisitor->m_pNextVisitor;
            pVisitor->m_pNextVisitor = nullptr;
            return true;
        }
    }
    return false;
}

void DataLoad()
{
    if (g_Data)
        g_Data->DataLoad();
}

uint32_t ComputeDataChecksum(CQVarTree& tree, const char* pszConfigFile)
{
    CQChecksumStore* pStore = new CQChecksumStore;
    // The smart pointer owns the store for the length of the function; the sum is read before it
    // lets go.
    CQVarObjectPtr spStore(pStore);
    static const CQSID s_sidConfig("config_file", true);
    pStore->SetVar(s_sidConfig, str(CQString(pszConfigFile ? pszConfigFile : "")));
    CChecksumVisitor visitor(*pStore);
    {
        // Expression values then sum their own text.
        CDataChecksumScope checksumming;
        tree.VisitItems(&visitor, nullptr);
    }
    return pStore->GetSum();
}

void SetVarFloat(CQVarObject& object, CQSID sidName, float fValue)
{
    object.SetVar(sidName, FLOAT(fValue));
}

//----------------------------------------------------------------------------

CData::CData()
{
    // A database constructed while another is current leaves g_Data alone, and the destructor
    // clears g_Data only when it points to the dying object.
    if (!g_Data)
        g_Data = this;
}

CData::~CData()
{
    DebugPrintf("Shutdown data tree lookups: %d\r\n", g_iDataLookups);
    // The terrain textures give their model instances back to the cache.
    DeleteFloraSets();
    DeleteTerrainSets();
    DeleteTerrainTextures();
    DeleteAllInList(m_aDecalDefs);
    DeleteModelCache();
    ReleaseTextureLods();
    ClearDefSets();
    // Cached items borrow the templates.
    ClearItemCache();
    DeleteAllInList(m_lstItems);
    DeleteAllInList(m_lstItemLists);
    DeleteAllInList(m_lstDrops);
    DeleteAllInList(m_lstEffectTemplates);
    // What the process-wide tables hold of the tree goes with it.
    ClearPointSets();
    g_spTextColors = CQVarObjectPtr();
    if (m_spRoot)
        m_spRoot->Release();
    m_spRoot = nullptr;
    if (g_Data == this)
        g_Data = nullptr;
}

void CData::ClearDefSets()
{
    // The ids' properties outlive the database: their set pointers go first.
    static const CQSID s_sidSetPtr("def_set_ptr", true);
    for (ObjDefSet* pSet : m_lstDefSets)
    {
        // The properties are reached through the id of the first definition; a set without one was
        // given no pointer by IndexDefSets.
        if (!pSet->m_apDefs[0])
            continue;
        if (CQVarList* pProperties = pSet->m_apDefs[0]->m_kId.GetProperties(false))
            pProperties->RemoveVar(s_sidSetPtr);
    }
    // Definitions before the tree: they hold entries of it.
    DeleteAllInList(m_lstDefSets);
    m_mapLoadingSets.clear();
    delete m_pDefaultDef;
    m_pDefaultDef = nullptr;
    m_bDefSetsIndexed = false;
}

CObjectDef* CData::CreateObjectDef()
{
    return new CObjectDef;
}

CDrop* CData::FindDrop(int iDropId)
{
    for (CQObject* pObject : m_lstDrops)
    {
        CDrop* pDrop = CDrop::DynamicCast(pObject);
        if (pDrop && pDrop->m_iId == iDropId)
            return pDrop;
    }
    return nullptr;
}

void CData::ForgetObject(uint32_t)
{
}

// Wraps each problem in a batch of its own. Inside a load this only nests, and the count goes on;
// outside one, the closing call shows the box at once. The batch must open before the count rises,
// because an outermost BeginProblemBatch resets it.
void CData::ReportProblem(const char* pszFormat, ...)
{
    CQString text;
    va_list args;
    va_start(args, pszFormat);
    text.FormatV(pszFormat, args);
    va_end(args);
    BeginProblemBatch();
    if (m_nProblems++ == 0)
        m_sFirstProblem = text;
    LogPrintf("WARN", "Data problem: %s\n", text.GetText());
    EndProblemBatch();
}

void CData::BeginProblemBatch()
{
    // Only the outermost call resets the count. Load raises the depth from 0 to 1, and a problem
    // reported within it goes to 2 and back to 1 without showing a box.
    if (m_iProblemBatches++ > 0)
        return;
    m_nProblems = 0;
    m_sFirstProblem = CQString();
}

void CData::EndProblemBatch()
{
    // A call without a matching BeginProblemBatch is ignored and leaves the depth at 0.
    if (m_iProblemBatches <= 0 || --m_iProblemBatches > 0)
        return;
    ShowProblems();
}

// The database is chosen once, here, so the destructor closes the batch on the same object even if
// g_Data has changed since. With no database at all, both ends do nothing.
CDataProblemBatch::CDataProblemBatch(CData* pData) : m_pData(pData ? pData : g_Data)
{
    if (m_pData)
        m_pData->BeginProblemBatch();
}

CDataProblemBatch::~CDataProblemBatch()
{
    if (m_pData)
        m_pData->EndProblemBatch();
}

void ReportDataProblem(const char* pszFormat, ...)
{
    CQString text;
    va_list args;
    va_start(args, pszFormat);
    text.FormatV(pszFormat, args);
    va_end(args);
    if (g_Data)
    {
        // The finished text travels as an argument of "%s", so a percent sign in it is not read as
        // a format again.
        g_Data->ReportProblem("%s", text.GetText());
        return;
    }
    LogPrintf("WARN", "Data problem: %s\n", text.GetText());
    ShowMessagef("%s", text.GetText());
}

void CData::ShowProblems()
{
    if (m_nProblems == 1)
        ShowMessagef("1 data problem (see the log):\n\n%s", m_sFirstProblem.GetText());
    else if (m_nProblems > 1)
        ShowMessagef("%d data problems (see the log); the first:\n\n%s", m_nProblems, m_sFirstProblem.GetText());
}

void SetWidgetTemplateLoader(TWidgetTemplateLoader pfnLoader)
{
    s_pfnWidgetTemplateLoader = pfnLoader;
}

TWidgetTemplateLoader GetWidgetTemplateLoader()
{
    return s_pfnWidgetTemplateLoader;
}

void CData::Load()
{
    // The report lives on the stack and is lent to the members through m_pParseReport, which has
    // to be null again before Load returns. A DataLoad called outside Load therefore runs with a
    // null report.
    CDataParseReport report;
    m_pParseReport = &report;
    m_bLoadFailed = false;
    BeginProblemBatch();

    // A second load starts from a new tree; the definitions of the first go.
    ClearDefSets();
    DeleteAllInList(m_aDecalDefs);
    // Drops, lists and cached items refer to the item templates: they go
    // first.
    DeleteAllInList(m_lstDrops);
    DeleteAllInList(m_lstItemLists);
    ClearItemCache();
    DeleteAllInList(m_lstItems);
    m_MissingTexts.clear();
    ClearPointSets();
    g_spTextColors = CQVarObjectPtr();
    if (m_spRoot)
        m_spRoot->Release();
    m_spRoot = new CDataVarTree;
    m_spRoot->AddRef();

    // The default definition gets a class and an empty tree of its own before PostLoad, and exists
    // before the first database file is read.
    m_pDefaultDef = CreateObjectDef();
    m_pDefaultDef->m_pClass = &CMapObject::s_ClassRecord;
    m_pDefaultDef->m_spTree = new CQVarTree;
    m_pDefaultDef->m_spTree->AddRef();
    m_pDefaultDef->PostLoad();

    // These values come first; StoreTopLevelValues later writes the same "$value" property, so a
    // top-level value of the tree takes the place of an ini value with the same name.
    ReadGlobalVars();
    InitMaterialSubstitutes();
    LoadDataTreeFile("data/db/etc/version_out.dt");
    LoadDefinitionFolder("data/db/pvp/");
    LoadTerrainTextures();
    LoadTerrainSets();
    LoadEmbellishments();
    LoadRuins();
    LoadFlora("CTree", "Trees");
    LoadFlora("CBush", "Bushes");
    LoadFlora("CGrass", "Grass");
    LoadFlora("CGroundFog", "GroundFog");
    LoadDetailObjects();
    LoadFloraSets();
    for (const char* pszFolder : {"data/db/actions/", "data/db/buildings/", "data/db/units/", "data/db/units/aliens/",
                                  "data/db/units/humans/", "data/db/units/mutants/", "data/db/units/environment/",
                                  "data/db/units/temp/", "data/db/gfx/"})
        LoadDefinitionFolder(pszFolder);
    LoadObjectTable(nullptr, nullptr, "data/db/etc/misc_objects.tsv");
    for (const char* pszFolder : {"data/db/projectiles/", "data/db/lifeforms/", "data/db/items/",
                                  "data/db/items/humans/", "data/db/items/mutants/", "data/db/items/aliens/"})
        LoadDefinitionFolder(pszFolder);
    ImportItemTable("data/db/items/items.tsv");
    LoadDefinitionFolder("data/db/effects/");
    LoadDefinitionFolder("data/db/test/");
    for (const char* pszFile :
         {"data/db/etc/ai.dt", "data/db/etc/misc_objects.dt", "data/db/etc/artifacts.dt", "data/db/etc/globals.dt",
          "data/db/etc/point sets.dt", "data/db/etc/blood.dt", "data/db/etc/footprints.dt",
          "data/db/etc/decal_settings.dt", "data/db/etc/commander.dt", "data/db/etc/birds.dt",
          "data/db/etc/shared_abilities.dt", "data/db/etc/text_colors.dt", "data/db/etc/balance.dt",
          "data/db/textures/keys.dt", "data/db/etc/earth.dt", "data/db/etc/music.dt", "data/db/etc/mp.dt",
          "data/db/etc/ui.dt", "data/db/etc/precache.dt", "data/db/cfg/experience.dt", "data/db/cfg/selection_colors.dt"})
        LoadDataTreeFile(pszFile);
    LoadTextureLods();
    LoadVoiceSays();
    RegisterPointSets();
    // The folder applies to the test objects' table alone and is emptied again right after it.
    m_sModelFolder = "data/models/testobjects/";
    LoadObjectTable(nullptr, nullptr, "data/db/etc/test_objects.tsv");
    m_sModelFolder = CQString();
    LoadDecals();
    LoadProps();
    if (s_pfnWidgetTemplateLoader)
        s_pfnWidgetTemplateLoader();
    // The order of these steps matters. Sorting comes first because the checksum follows the order
    // of the items. The checksum comes before localisation, so it does not depend on the chosen
    // language, and before DataLoad, so it sees references and tags as they were parsed. The
    // aliases are loaded before the texts are looked up.
    SortRoot();
    ComputeChecksum();
    LoadTextAliases("data/db/etc/texts_aliases.tsv");
    LocalizeTexts();
    WriteMissingTexts();
    PrintTreeStatistics("Pre-resolve ");
    DataLoad();

    m_pParseReport = nullptr;
    report.ShowSummary();
    EndProblemBatch();
}

// Turns the parsed tree into usable data. References are resolved first, so that the stored values
// and the visitors see the resolved tree; the phases then run in ascending order, each chain
// getting this database as its argument.
void CData::DataLoad()
{
    if (!m_spRoot)
        return;
    ResolveDataTreeReferences(*m_spRoot, m_pParseReport);
    StoreTopLevelValues();
    for (CQVarTreeVisitor* pChain : s_apPhases)
    {
        if (pChain)
            m_spRoot->VisitItems(pChain, this);
    }
    // The loot tables refer to item records, which the visitors above have made by now.
    LoadLootTables();
    PrintTreeStatistics("At load ");
    static const CQSID s_sidTextColors("text_colors", true);
    TVarTreeItem* pColors = m_spRoot->FindChild(s_sidTextColors);
    // Becomes null when the section is absent or has no subtree, so colours of an earlier load do
    // not linger.
    g_spTextColors = CQVarObjectPtr(pColors ? pColors->m_pSubtree : nullptr);
    // Runs after the phases because phase 1 creates the definitions whose sets are numbered here.
    IndexDefSets();
    CountTips();
}

void CData::ReadGlobalVars()
{
    CQVarObjectPtr spIni(CQIni::CreateFromFile("data/db/etc/vars.ini", false));
    if (!spIni)
        return;
    static const CQSID s_sidValue("$value", true);
    CQVarIterator* pChain = nullptr;
    spIni->CreateIterator(pChain);
    while (pChain)
    {
        const CQSID sidName = pChain->GetName();
        const CQVariant* pValue = pChain->GetConstVarPtr();
        if (!sidName.IsNull() && pValue)
        {
            if (CQVarList* pProperties = sidName.GetProperties(true))
                pProperties->SetVar(s_sidValue, *pValue);
        }
        CQVarIterator::NextVisible(pChain);
    }
}

void CData::StoreTopLevelValues()
{
    static const CQSID s_sidValue("$value", true);
    for (int i = 0; i < m_spRoot->GetItemCount(); ++i)
    {
        const TVarTreeItem* pItem = m_spRoot->GetItem(i);
        // Sections that hold just a subtree have no value to publish and are passed over.
        if (!pItem->m_pValue || pItem->m_sidName.IsNull())
            continue;
        if (CQVarList* pProperties = pItem->m_sidName.GetProperties(true))
            pProperties->SetVar(s_sidValue, *pItem->m_pValue);
    }
}

void CData::SortRoot()
{
    m_spRoot->SortItems(&NameTextLess);
}

void CData::ComputeChecksum()
{
    m_uLoadChecksum = ComputeDataChecksum(*m_spRoot, m_sConfigFile.GetText());
    // The global sum adds up over loads and wraps at 32 bits, while m_uLoadChecksum keeps the
    // share of this load.
    g_uDataChecksum += m_uLoadChecksum;
}

void CData::LocalizeTexts()
{
    // The database's own texts must not be answered from the database.
    CTextsFallbackOff kFallbackOff;
    m_MissingTexts.clear();
    m_spRoot->LocalizeTexts(m_MissingTexts);
}

void CData::LoadTextAliases(const char* pszPath)
{
    if (g_GameTexts)
        g_GameTexts->LoadAliases(pszPath);
}

void CData::WriteMissingTexts()
{
    if (!m_bCacheFiles || m_MissingTexts.empty() || !g_Files)
        return;
    // The table is written under a temporary name and renamed once complete, so a failed write
    // does not leave a partial dt.tsv.
    CQFile* pFile = g_Files->Open("local/cache/dt.tsv.tmp", QFILE_CREATE_ALWAYS | QFILE_WRITE, QFILE_SHARE_NONE);
    if (!pFile)
        return;
    bool bOk = true;
    auto write = [&](const char* pszText) {
        const uint32_t uLength = static_cast<uint32_t>(std::strlen(pszText));
        uint32_t uWritten = 0;
        // The first failure, a short write included, sticks: bOk stays false and the later calls
        // skip the file.
        bOk = bOk && pFile->Write(pszText, uLength, &uWritten) && uWritten == uLength;
    };
    write("sid\ttext\r\n");
    for (const auto& [path, text] : m_MissingTexts)
    {
        write(path.GetText());
        write("\t");
        write(text.GetText());
        write("\r\n");
    }
    // The file was opened without sharing, so its object is deleted before the rename.
    delete pFile;
    if (bOk)
        bOk = g_Files->Rename("local/cache/dt.tsv.tmp", "dt.tsv");
    if (!bOk)
        g_Files->Delete("local/cache/dt.tsv.tmp");
}

void CData::IndexDefSets()
{
    // Sorting by id without regard to case makes the numbering independent of the order in which
    // files were loaded; ids differing only in case keep their load order. A set without a first
    // definition compares as the null id.
    std::stable_sort(m_lstDefSets.begin(), m_lstDefSets.end(), [](const ObjDefSet* pA, const ObjDefSet* pB) {
        const CQSID sidA = pA->m_apDefs[0] ? pA->m_apDefs[0]->m_kId : CQSID();
        const CQSID sidB = pB->m_apDefs[0] ? pB->m_apDefs[0]->m_kId : CQSID();
        return CompareNoCase(sidA.GetText().GetText(), sidB.GetText().GetText()) < 0;
    });
    static const CQSID s_sidDefId("%def_id%", true);
    static const CQSID s_sidSetPtr("def_set_ptr", true);
    for (ObjDefSet* pSet : m_lstDefSets)
    {
        if (!pSet->m_apDefs[0])
            continue;
        CQVarList* pProperties = pSet->m_apDefs[0]->m_kId.GetProperties(true);
        if (!pProperties)
            continue;
        // The first load numbers its sets 1001, 1002 and so on in sorted order. Skipped sets use
        // up no number.
        pProperties->SetVar(s_sidDefId, int_(g_iNextDefIndex++));
        // This is a plain pointer that keeps nothing alive, which is why ClearDefSets removes it
        // before deleting the sets.
        pProperties->SetVar(s_sidSetPtr, ptr(pSet));
    }
    m_bDefSetsIndexed = true;
}
