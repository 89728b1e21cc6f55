#pragma once
// CData: the game database. One object owns the data tree into which every
// database file is parsed, the object definitions made from it and the
// tables other subsystems look things up in. Load reads the fixed list of
// files in its order, sorts and checksums the tree, localises its texts and
// finishes with DataLoad: references, the post-load visitor phases, the
// definitions' indices.
//
// A load never ends the process: data problems are logged one by one and
// summed up in one box, and a duplicated definition id marks the load as
// failed (the application then stops its start-up).
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Common/Data/TextureFiles.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/TFixp.h"

class CDataParseReport;
class CDrop;
class CItemTemplate;
class CItemsList;
class CFloraSet;
class CTerrainSet;
class CObjectDef;
class CQIni;
class CQTSV;
class CQVarList;
class NiAVObject;
class TModelData;
class color;
struct lua_State;
struct TClassRecord;
struct TDecalDef;
struct TTerrainTexture;

// The data tree: a CQVarTree whose name lookups are counted.
class CDataVarTree : public CQVarTree
{
    QCLASS_DECLARE(CDataVarTree)

public:
    TVarTreeItem* FindChild(CQSID sidName) override;
};

// A record the database lists and finds by id (items, effect templates);
// their subsystems derive from it.
class CDataRecord : public CQObject
{
public:
    CQSID m_sidId;
};

// One chat voice message. The aliases are enclosed in '|' ("|a|b|").
struct TVoiceSay
{
    bool m_bGlobal = false;
    CQString m_sKey;
    CQString m_sAliases;
};


class CData
{
public:
    class ObjDefSet;
    using TDefSetList = std::vector<ObjDefSet*, CQSTLAllocator<ObjDefSet*>>;
    using TObjectList = std::vector<CQObject*, CQSTLAllocator<CQObject*>>;
    using TEntryList = std::vector<TVarTreeItem*, CQSTLAllocator<TVarTreeItem*>>;
    // Lower-cased file name -> owned entry, in name order.
    using TModelMap = std::map<std::string, TModelData*>;
    // Called with a scene object and the walk's argument.
    using TSceneCallback = int (*)(NiAVObject* pkObject, const char* pcArg, void* pvUserData);

    enum : int
    {
        VISITOR_PHASES = 10,
        FACTION_SLOTS = 12,
        VOICE_SAYS = 32,
    };

    CData();
    CData(const CData&) = delete;
    CData& operator=(const CData&) = delete;
    virtual ~CData();

    // Virtual operations, in this order.
    virtual void Load();
    // The destructor is the second.
    virtual CObjectDef* CreateObjectDef();
    virtual CDrop* FindDrop(int iDropId);
    virtual void ForgetObject(uint32_t uValue);
    virtual TModelMap& GetModelCache() { return m_mapModels; }

    // ------------------------------------------------------- model cache
    // (CDataModels.cpp) The entry of a file, loaded on first request; null
    // when the file has no scene (the failure is remembered, not retried).
    TModelData* GetModel(const char* pszFileName);
    // A new or reused instance (mode: TModelData::Clone's), or null.
    TModelData* GetModelInstance(const char* pszFileName, int iMode);
    // Back into its file entry's pool, or destroyed (flag 2, no entry).
    void ReleaseModel(TModelData* pInstance);
    // Walks every entry's scenes, then destroys the released instances.
    void ForEachModelScene(TSceneCallback pfnCallback, void* pvUserData);
    // Destroys the released instances and drops the entries without flag
    // 0x100 that no instance uses any more.
    void FlushModelCache();
    // Destroys an instance: stops its animations, hides and clears it.
    static void DestroyModelInstance(TModelData* pInstance);

    // ---------------------------------------------------------- textures
    // (DataTextureLods.cpp) "data/db/textures/base.tsv", "texlods.tsv", the
    // "texture_keys" section, "tex_lod" and "tex_lod_ignore"; then the
    // drawing side installs the renderer's texture width callback.
    void LoadTextureLods();
    // The width an image of that path and stored width is to load at, for a
    // quality level: -1 or 0 for as stored. The callback's rules exclude every
    // screen folder (any case); otherwise only "/ui/" as written.
    int LodWidthFor(const char* pszPath, uint32_t uImageWidth, int iQuality, bool bCallbackRules) const;
    int GetTexQuality() const { return m_iTexQuality; }
    bool GetTexLodIgnore() const { return m_bTexLodIgnore; }
    const TTexLod* FindTexLod(const char* pszFileName) const;

    // ------------------------------------------------------- terrain sets
    // (DataTerrain.cpp; the set class is CTerrainSet.h)
    using TTerrainTextureList = std::vector<TTerrainTexture*, CQSTLAllocator<TTerrainTexture*>>;
    using TTerrainSetList = std::vector<CTerrainSet*, CQSTLAllocator<CTerrainSet*>>;
    // The rows of "data/db/terrain/textures.tsv", resolved against the
    // folders of "data/terrain/Textures/" (those starting "." or "!" skipped).
    void LoadTerrainTextures();
    // The blank set, the sets of "data/db/terrain/sets/" (kind 1) and of
    // "LOCAL/Cfg/terrain/sets/" (kind 0); the default set when none.
    void LoadTerrainSets();
    // A set of kind 1 named by the text "dev_default_terset".
    void AddDefaultTerrainSet();
    // Deletes the sets of kind 2; a current set among them is replaced by
    // the first set.
    void ReloadTerrainSets();
    // The first set of that name (lower-cased; an empty name matches every
    // set) and kind; failing that the last matching set of kind 2, else of
    // kind 1, else of kind 0, else null.
    CTerrainSet* FindTerrainSet(const char* pszName, int iKind);
    // Makes the set current: an empty name makes none current. A set not
    // found is a data problem and the first set is taken. False when its
    // layer textures cannot be prepared.
    bool ApplyTerrainSet(int iKind, const char* pszName);
    // Appends a set (a map's, kind 2); the list holds one reference to each
    // set and releases it when the set is deleted.
    void AddTerrainSet(CTerrainSet* pSet);
    const TTerrainSetList& GetTerrainSets() const { return m_aTerrainSets; }
    CTerrainSet* GetCurrentTerrainSet() const { return m_pCurTerrainSet; }
    void SetCurrentTerrainSet(CTerrainSet* pSet) { m_pCurTerrainSet = pSet; }
    const TTerrainTextureList& GetTerrainTextures() const { return m_lstTerrainTextures; }
    TTerrainTexture* GetFirstTerrainTexture() const;
    // The texture whose file name (without folders) equals the name's file
    // name, without regard to case; null when none.
    TTerrainTexture* FindTerrainTexture(const char* pszFile) const;

    // --------------------------------------------------------- flora sets
    // (DataFloraSets.cpp; the set class is CFloraSet.h)
    using TFloraSetList = std::vector<CFloraSet*, CQSTLAllocator<CFloraSet*>>;
    // The sets of "data/db/terrain/flora/sets/", the default set when none,
    // and the first set made current.
    void LoadFloraSets();
    // CreateDefaultFloraSet named by the text "dev_default_floraset".
    void AddDefaultFloraSet();
    // The first set of that name without regard to case, or null.
    CFloraSet* FindFloraSet(const char* pszName);
    // An empty name makes no set current; a set not found is a data problem
    // and the first set becomes current. True.
    bool ApplyFloraSet(const char* pszName);
    const TFloraSetList& GetFloraSets() const { return m_aFloraSets; }
    CFloraSet* GetCurrentFloraSet() const { return m_pCurFloraSet; }

    // ------------------------------------------------------------- load
    // Finishes a load (Load calls it last).
    void DataLoad();
    // False when the last load met a duplicated definition id.
    bool IsLoadOk() const { return !m_bLoadFailed; }
    // Data problems of the last load (each also logged).
    int GetProblemCount() const { return m_nProblems; }
    // A data problem: logged on "WARN" now, summed up in one "MESSAGE" box
    // at the end of the load. Outside a load (or a batch) the problem is
    // a batch of its own: one box at once.
    void ReportProblem(const char* pszFormat, ...);
    // A batch of problems: the first Begin starts a new count, the last End
    // shows the one summary box. The database's Load is one batch; a map
    // load that binds a terrain set wraps itself in one (CDataProblemBatch).
    void BeginProblemBatch();
    void EndProblemBatch();
    // The configuration file name that starts the checksum.
    void SetConfigFileName(const char* pszName) { m_sConfigFile = pszName ? pszName : ""; }
    // Whether "local/cache/dt.tsv" may be written (the file system's switch).
    void SetCacheFilesAllowed(bool bAllowed) { m_bCacheFiles = bAllowed; }
    // The checksum that this object's last load added to g_uDataChecksum.
    uint32_t GetLoadChecksum() const { return m_uLoadChecksum; }

    // Loaders (paths are lower-cased; missing files load nothing, silently).
    // A table's rows become definition entries (the definitions follow in
    // DataLoad); the entries made are appended to pOut when given.
    int LoadObjectTable(const char* pszClass, TEntryList* pOut, const char* pszPath);
    void LoadIniDefinitions(const char* pszPath);
    void LoadDataTreeFile(const char* pszPath, CQVarTree* pTree = nullptr);
    void LoadDefinitionFolder(const char* pszFolder);
    void LoadDetailObjects();
    void LoadFlora(const char* pszClass, const char* pszCategory);
    void LoadEmbellishments();
    void LoadRuins();
    void LoadDecals();
    void LoadProps();
    void InitMaterialSubstitutes();
    void RegisterPointSets();
    void LoadVoiceSays();
    // Localised texts (CDataTexts.cpp): chooses the language and fills the
    // game's text table; it runs before any database exists.
    static void LoadTexts();
    static void LoadTextFolder(const char* pszPattern);
    static void LoadTextTable(const char* pszPath);
    static void LoadBriefings(const char* pszFolder);
    // The alias table of the game texts (nothing before they exist).
    void LoadTextAliases(const char* pszPath);
    // Items and loot (DataItems.cpp). Each row of the item table becomes an
    // `item` entry of the tree; the item visitor of the post-load phases
    // makes the item records the loot tables then refer to.
    void ImportItemTable(const char* pszPath);
    // "loot index.tsv", "loot.tsv" and "drop.tsv" of "data/db/items/", as
    // one batch of data problems.
    void LoadLootTables();
    void LoadLootIndex(const char* pszPath);
    void LoadLootLists(const char* pszPath);
    void LoadDrops(const char* pszPath);
    // The first list of that id, or null.
    CItemsList* FindItemList(int iListId);
    // The templates of list 300 tagged with the number (its numeric id); 0
    // when there is no list 300, else the number appended.
    int CollectRepoItems(int iRepo, std::vector<CItemTemplate*, CQSTLAllocator<CItemTemplate*>>& out);
    const TObjectList& GetItemLists() const { return m_lstItemLists; }
    const TObjectList& GetDrops() const { return m_lstDrops; }

    // A new data-tree entry for a table row or an ini section, appended to
    // the root; null when it has no id. A null name takes the "id" value, a
    // null class the "class" value.
    TVarTreeItem* CreateDefinitionEntry(CQVarObject& properties, CQSID sidName = CQSID(), CQSID sidClass = CQSID());

    // -------------------------------------------------------- definitions
    // The visit of the definition phase; false when the entry's id was taken.
    bool AddObjectDef(TVarTreeItem* pEntry);
    ObjDefSet* FindObjDefSet(CQSID sidId);
    CObjectDef* GetObjectDef(CQSID sidId, int iSlot = 0);
    TVarTreeItem* GetDefTemplate(CQSID sidId, int iSlot);
    void BuildFactionDefs();
    void ReleaseFactionDefs();
    const TDefSetList& GetDefSets() const { return m_lstDefSets; }
    CObjectDef* GetDefaultDef() const { return m_pDefaultDef; }

    // ------------------------------------------------------------ values
    // A null section reads the key's global value ("$value" of its
    // properties); otherwise the key in that top-level section. A miss
    // leaves the output untouched.
    bool GetInt(CQSID sidKey, CQSID sidSection, int& out);
    bool GetFloat(CQSID sidKey, CQSID sidSection, float& out);
    bool GetFixp(CQSID sidKey, CQSID sidSection, TFixp& out);
    bool GetString(CQSID sidKey, CQSID sidSection, CQString& out);
    bool GetVariant(CQSID sidKey, CQSID sidSection, CQVariant& out);
    CQVarObjectPtr GetSection(CQSID sidSection);
    // The top-level section of that name becomes the tree (a new entry when
    // there is none); the entry holds a reference.
    void SetSection(CQSID sidSection, CQVarTree* pTree);
    CDataVarTree* GetRoot() const { return m_spRoot; }

    // ------------------------------------------------------------ tables
    // The first record of that id, or null; the lists own their records.
    CDataRecord* FindItem(CQSID sidItem);
    void AddItem(CDataRecord* pItem);
    // The item templates in load order.
    const std::vector<CDataRecord*, CQSTLAllocator<CDataRecord*>>& GetItems() const { return m_lstItems; }
    CDataRecord* FindEffectTemplate(CQSID sidId);
    void RegisterEffectTemplate(CDataRecord* pTemplate);
    // The material that replaces a name, or null.
    const char* FindMaterialSubstitute(const char* pszName) const;
    int GetMaterialSubstituteCount() const { return static_cast<int>(m_mapMaterialSubstitutes.size()); }
    TDecalDef* FindDecalDef(CQSID sidId);
    // One of the decals whose "name" is the id; uRandom picks among several.
    TDecalDef* PickDecalDef(CQSID sidName, uint32_t uRandom);
    void ResetDecalDefs();
    // Appends a definition the database then owns (decals made from models).
    void AddDecalDef(TDecalDef* pDef) { m_aDecalDefs.push_back(pDef); }
    int GetDecalCount() const { return static_cast<int>(m_aDecalDefs.size()); }
    TDecalDef* GetDecal(int i) const { return m_aDecalDefs[static_cast<size_t>(i)]; }
    // 1..32; null outside.
    const TVoiceSay* GetVoiceSay(int iNumber) const;
    // The decimal value of a text that starts with a digit, else the first
    // voice say whose aliases hold "|text|" (any case); 0 when none or when
    // the number is outside 1..32.
    int FindVoiceSay(const char* pszText) const;
    int GetTipCount() const { return m_iTipCount; }
    // Counts the localised texts "tip0", "tip1" ... up to the first missing.
    void CountTips();
    const CQVarTreeTextMap& GetMissingTexts() const { return m_MissingTexts; }

    CQString m_sModelFolder;

private:
    void DeleteModelCache();
    void ReleaseTextureLods();

    void ReadGlobalVars();
    void SortRoot();
    void ComputeChecksum();
    void LocalizeTexts();
    void WriteMissingTexts();
    void IndexDefSets();
    void StoreTopLevelValues();
    void ShowProblems();
    void LoadGroupedTable(const char* pszPath, const char* pszClass, const char* pszFolder, const char* pszGroup,
                          const char* pszSubgroup);
    // The key's own properties for a null section, else the section.
    CQVarObjectPtr ReadSection(CQSID sidKey, CQSID sidSection);
    void ClearDefSets();

    CDataVarTree* m_spRoot = nullptr;   // one reference
    std::vector<CDataRecord*, CQSTLAllocator<CDataRecord*>> m_lstItems;
    TObjectList m_lstItemLists;
    TObjectList m_lstDrops;
    std::vector<CDataRecord*, CQSTLAllocator<CDataRecord*>> m_lstEffectTemplates;
    TDefSetList m_lstDefSets;
    // The sets by id while the load runs (lookups only, never walked).
    std::unordered_map<uint32_t, ObjDefSet*, std::hash<uint32_t>, std::equal_to<uint32_t>,
                       CQSTLAllocator<std::pair<const uint32_t, ObjDefSet*>>>
        m_mapLoadingSets;
    bool m_bDefSetsIndexed = false;
    CObjectDef* m_pDefaultDef = nullptr;

    std::vector<TDecalDef*, CQSTLAllocator<TDecalDef*>> m_aDecalDefs;
    CQVarTreeTextMap m_mapMaterialSubstitutes;
    TVoiceSay m_aVoiceSays[VOICE_SAYS + 1];   // 1..32
    int m_iTipCount = 0;
    CQVarTreeTextMap m_MissingTexts;

    CDataParseReport* m_pParseReport = nullptr;
    CQString m_sConfigFile = "config.ini";
    bool m_bCacheFiles = true;
    bool m_bLoadFailed = false;
    int m_nProblems = 0;
    int m_iProblemBatches = 0;
    CQString m_sFirstProblem;
    uint32_t m_uLoadChecksum = 0;

    void DeleteFloraSets();
    void DeleteTerrainSets();
    void DeleteTerrainTextures();

    TTerrainTextureList m_lstTerrainTextures;   // owned, in table order
    TTerrainSetList m_aTerrainSets;             // owned, in load order
    CTerrainSet* m_pCurTerrainSet = nullptr;
    TFloraSetList m_aFloraSets;                 // one reference each, in load order
    CFloraSet* m_pCurFloraSet = nullptr;

    TModelMap m_mapModels;
    CQTSV* m_spTexBase = nullptr;   // one reference
    std::map<std::string, TTexLod> m_mapTexLods;
    int m_iTexQuality = 1;
    bool m_bTexLodIgnore = false;
};

// Collects the data problems of one load of g_Data (or the given
// database) into one summary box at its end.
class CDataProblemBatch
{
public:
    explicit CDataProblemBatch(CData* pData = nullptr);
    ~CDataProblemBatch();
    CDataProblemBatch(const CDataProblemBatch&) = delete;
    CDataProblemBatch& operator=(const CDataProblemBatch&) = delete;

private:
    CData* m_pData;
};

// ReportProblem of g_Data; without a database the problem is logged and
// shown in a "MESSAGE" box of its own.
void ReportDataProblem(const char* pszFormat, ...);

// The process-wide database: the first one constructed.
extern CData* g_Data;
extern uint32_t g_uDataChecksum;
extern int g_iDataLookups;
extern int g_iNextDefIndex;
extern CQVarObjectPtr g_spTextColors;

// Puts a visitor at the head of a post-load phase (0..9): the most recently
// registered runs first. Not owned.
void RegisterDataVisitor(int iPhase, CQVarTreeVisitor* pVisitor);
// Takes it out again (tests); false when it was not registered.
bool UnregisterDataVisitor(int iPhase, CQVarTreeVisitor* pVisitor);

// The exported finishing step: g_Data's DataLoad.
void DataLoad();

// The checksum of a tree as the load computes it: the configuration file
// name, then every item (type, name, value, reference path).
uint32_t ComputeDataChecksum(CQVarTree& tree, const char* pszConfigFile);

// A FLOAT value under the name.
void SetVarFloat(CQVarObject& object, CQSID sidName, float fValue);

// The ids of the generic definitions of that class, in list order.
void CollectDefsOfClass(CData& data, std::vector<CQSID, CQSTLAllocator<CQSID>>& out, const TClassRecord* pClass);

// Race numbers and their names: 0 "invalid", 1 "humans", 2 "mutants",
// 3 "aliens", any other "common".
CQSID RaceToSID(int iRace);
int RaceFromSID(CQSID sidRace);
// The race of a name ("humans", "mutants", "aliens"), 0 for any other.
int RaceOfName(const char* pszName);

// ui.PlayerColors[index] of the script state (null: the application's
// interface state) through the colour binding; the stack is left as found.
// A miss, or no state, gives what the binding reads from nil.
color& GetPlayerColor(int iPlayer, color& out, lua_State* pState = nullptr);
