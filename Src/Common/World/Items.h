#pragma once
// Item templates and items, item slots with their item cache, item lists
// and the roll of a drop table.
//
// A template is an `item` entry of the database (the item table's rows
// become such entries). An item (CItem) is a template rolled at a level
// with a seed: the roll draws from the item's own seed only, so the same
// three values give the same item on every machine.
//
// An item list (CItemsList) is a weighted pool of templates in fifteen
// buckets, one per race (humans 1, mutants 2, aliens 3) and quality (1 to 5).
// A drop table (CDrop, DataUtilities.h) names lists with chances, counts and
// quality weights; CDrop::Roll draws from them with the running map's
// synchronised generator, so every machine draws the same items.
#include <cstdint>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/foundation/TFixp.h"

class CQRandom;
class CQVarObject;
class CQVarTree;

// The item template: an `item` entry of the database, its tree borrowed
// (one reference held). Its values are read, never changed, by items.
class CItemTemplate : public CDataRecord
{
    QCLASS_DECLARE(CItemTemplate)

public:
    using TIdList = std::vector<CQSID, CQSTLAllocator<CQSID>>;
    struct TRequirement
    {
        CQSID m_sidTemplate;
        int m_iLevel = 0;
    };
    using TRequirementList = std::vector<TRequirement, CQSTLAllocator<TRequirement>>;

    CItemTemplate() = default;
    CItemTemplate(const CQSID& sidId, CQVarTree* pTree);
    ~CItemTemplate() override;
    CItemTemplate(const CItemTemplate&) = delete;
    CItemTemplate& operator=(const CItemTemplate&) = delete;

    CQVarTree* GetTree() const { return m_pTree; }
    const CQSID& GetId() const { return m_sidId; }
    // "type" (null when absent).
    CQSID GetType() const;
    // 5 for the target "commander", else "quality" (default 1).
    int GetQuality() const;
    // "costlvl<quality>" of the section "pvp", default 2.
    int GetCost() const;
    // Appends "repo", else the entry names of "repos"; the list's length.
    int GetRepos(TIdList& out) const;
    // "target" as an id; "global" when it is none. A template without any
    // "target" reports it first.
    CQSID GetTarget() const;
    // For "global" the names of the child "target", else the target; ids
    // already listed are not added again. The number of entries visited.
    int GetTargetDefs(TIdList& out) const;
    // "levels", else "level" up to 4, else 0 to 4 and false.
    static bool GetLevelRange(CQVarObject* pDefinition, int& iLowest, int& iHighest);
    // One (template, level) per entry of "require"; a level outside 0..4
    // counts 0. The number appended.
    int GetRequirements(TRequirementList& out) const;
    // The icon's cell in the item atlas.
    void GetIconCell(int& iColumn, int& iRow) const;
    // "race" as a string id (null when absent).
    CQSID GetRace() const;
    // 1 humans, 2 mutants, 3 aliens, else 0.
    int GetRaceNumber() const;
    CQSID GetColor() const;
    // "repo": a number or a "#n" text is the numeric id, another text its id.
    CQSID GetRepo() const;
    bool IsHidden() const;
    CQString GetName() const;

    // The entry handler of the database: an `item` entry becomes a template
    // the database owns; the stat targets join the definition's "target"
    // list. Null for another kind or a name already taken.
    static CItemTemplate* OnDataEntry(CData& data, const CQSID& sidKind, const CQSID& sidName, CQVarTree* pTree);

private:
    CQVarTree* m_pTree = nullptr;   // one reference
};

// A template rolled at a level with a seed: stats from the template and the
// level, abilities from the template, the level and the seed. Made anew,
// never edited; the same three values give the same item everywhere.
class CItem : public CQObject
{
    QCLASS_DECLARE(CItem)

public:
    using Template = CItemTemplate;
    struct TStat
    {
        CQSID m_sidTarget;   // null: every target
        CQSID m_sidStat;
        float m_fPercent = 0.0f;
        float m_fAbsolute = 0.0f;
        float m_fLow = 0.0f;
        float m_fHigh = 0.0f;
    };
    using TStatList = std::vector<TStat, CQSTLAllocator<TStat>>;
    enum : uint8_t
    {
        NO_LEVEL = 255,
    };

    CItem() = default;
    ~CItem() override;
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    // A new item, or null when Init fails.
    static CItem* Create(uint8_t ucLevel, int32_t iSeed, const CQSID& sidTemplate);
    bool Init(uint8_t ucLevel, int32_t iSeed, const CQSID& sidTemplate);

    // Same template, or both templates typed alike; false for null.
    bool IsSameKind(const CItem* pOther) const;
    CQSID GetColor() const;
    CQSID GetRace() const;
    // Into the definition entries kept for the index (1..12): the target's,
    // or with a null target every id of the template's targets.
    void ApplyToTargets(int iIndex, const CQSID& sidTarget) const;
    // The stats into the definitions' stat records of the index.
    void ApplyEnergyBonus(int iIndex, const CQSID& sidTarget) const;
    // The item merged into one definition tree of that target id.
    void ApplyToTree(CQVarTree& definition, const CQSID& sidTarget) const;

    Template* GetTemplate() const { return m_pTemplate; }
    CQVarTree* GetAbilities() const { return m_pAbilities; }
    const TStatList& GetStats() const { return m_lstStats; }
    // The record of that stat name, or null.
    const TStat* FindStat(const CQSID& sidStat) const;
    int32_t GetSeed() const { return m_iSeed; }
    const CQSID& GetTemplateId() const { return m_sidTemplate; }
    uint8_t GetLevel() const { return m_ucLevel; }

    int32_t m_iPriceAdd = 0;

private:
    bool RollStats();
    bool RollAbilities();
    // The level the values are read at: 255 reads level 0.
    int ValueLevel() const { return m_ucLevel == NO_LEVEL ? 0 : m_ucLevel; }
    void MergeTree(CQVarTree& target, CQVarTree& source) const;

    Template* m_pTemplate = nullptr;   // the database's
    CQVarTree* m_pAbilities = nullptr;  // one reference; null: no abilities
    TStatList m_lstStats;
    int32_t m_iSeed = 0;
    CQSID m_sidTemplate;
    uint8_t m_ucLevel = NO_LEVEL;
};

// A value of an item template's "vars" that scales with the item's level
// (low, high); applied, it becomes the fixp interpolated at the level.
class maplevel : public fixed2
{
    QCLASS_DECLARE(maplevel)

    maplevel() = default;
    maplevel(TFixp xLow, TFixp xHigh) : fixed2(xLow, xHigh) {}
    // A copy stays a maplevel (ability definitions are copied with items).
    CQVariant* Clone() const override { return new maplevel(m_axValues[0], m_axValues[1]); }
};

// One item slot of a player profile; its item is the cache's item of the
// slot's (seed, template, level).
struct TItemSlot
{
    CQSID m_sidKind;
    CQSID m_sidType;
    int32_t m_iIndex = 0;
    int32_t m_iSeed = 0;
    CQSID m_sidTemplate;   // null: empty
    uint8_t m_ucLevel = CItem::NO_LEVEL;
    bool m_bSpec = false;
    bool m_bInspect = false;
    int32_t m_iRevealGems = 0;
    int32_t m_iCostStars = 1;
    int32_t m_iMaxStars = 1;
    CQSID m_sidReqToReveal;
    CQString m_sSpecName;
    int32_t m_iReqStars = 0;
    int32_t m_iGiveStars = 0;
    int32_t m_iRace = 0;

    // Null for an empty slot; made on first use (a failure tries again).
    CItem* GetItem() const;
    // A level of -1 keeps the current one; a null template keeps the current
    // item's. The seed stays. Rebuilds the item.
    void SetItem(int iLevel, const CQSID& sidTemplate);
    // A fresh item under the slot's key, replacing the cached one.
    void RebuildItem() const;
};

// Deletes every cached item (the database does it before its templates go).
void ClearItemCache();
// The number of cached items (tests).
int GetItemCacheSize();

// "templateID" (string id) and "level" (a char value).
void ReadItemRef(CQVarObject& object, TItemSlot& slot);
void WriteItemRef(CQVarObject& object, const TItemSlot& slot);

// Level interpolation, every step in binary32: low + ((high - low) *
// (level - lowest)) / (highest - lowest); 255 counts 0; a single-level range
// gives low.
TFixp InterpolateByLevel(int iLevel, int iLowest, int iHighest, TFixp xLow, TFixp xHigh);
// The seeded draw between the truncated bounds in steps of 0.001; the seed
// advances by the 15-bit step.
TFixp ItemRandomRange(TFixp xLow, TFixp xHigh, int32_t& iSeed);
// "low" or "low, high", each number optionally followed by "%".
bool ParseStatRange(const char* pszText, TFixp& xLow, TFixp& xHigh, bool& bPercent);
// The float divided in place by the integer (converted exactly).
void DivideByInt(float& fValue, int iDivisor);

// Item messages: logged one by one and summed up in one "MESSAGE" box at the
// end of the outermost batch, never a box while a map runs.
class CItemMessageBatch
{
public:
    CItemMessageBatch();
    ~CItemMessageBatch();
    CItemMessageBatch(const CItemMessageBatch&) = delete;
    CItemMessageBatch& operator=(const CItemMessageBatch&) = delete;
};
void ReportItemMessage(const char* pszFormat, ...);
using TItemTemplateList = std::vector<CItemTemplate*, CQSTLAllocator<CItemTemplate*>>;

// The largest binary32: "no weight given" for CItemsList::AddTemplate.
inline constexpr float ITEM_WEIGHT_UNSPECIFIED = 3.4028235e38f;

class CItemsList : public CQObject
{
    QCLASS_DECLARE(CItemsList)

public:
    enum : int
    {
        RACES = 3,
        QUALITIES = 5,
        BUCKETS = RACES * QUALITIES,
    };
    struct TEntry
    {
        CItemTemplate* m_pTemplate = nullptr;   // the database's
        float m_fWeight = 0.0f;
        CQSID m_sidTag;
    };
    struct TBucket
    {
        std::vector<TEntry, CQSTLAllocator<TEntry>> m_lstEntries;
        float m_fTotal = 0.0f;
    };

    CItemsList() = default;
    CItemsList(int iId, const char* pszName);

    // Into the bucket of the record's race and quality; another race or a
    // quality outside 1..5 is not added. The unspecified weight takes the
    // list's weight of that quality; a negative weight counts 0.
    void AddTemplate(CItemTemplate* pTemplate, float fWeight, const CQSID& sidTag);
    // The weighted pick of one record of the race (a race id) between the
    // two qualities; the synchronised flag chooses the running map's
    // generator, else the application's. Null when nothing can be picked.
    CItemTemplate* PickRandom(bool bSynchronised, int iLowQuality, int iHighQuality, const CQSID& sidRace,
                            TBucket** ppBucket = nullptr, TEntry** ppEntry = nullptr);
    // Appends every record whose entry carries the tag (quality 1..5, then
    // the races in turn, each bucket front to back); the number appended.
    int CollectByTag(TItemTemplateList& out, const CQSID& sidTag) const;
    // A positive weight leaves the bucket's total and is negated.
    static void DisableEntry(TBucket& bucket, TEntry& entry);
    // How many records of the race (1..3) and quality (1..5) the list holds.
    int CountTemplates(int iRace, int iQuality) const;

    static int BucketIndex(int iRace, int iQuality) { return QUALITIES * (iRace - 1) + (iQuality - 1); }
    TBucket& GetBucket(int iRace, int iQuality) { return m_aBuckets[BucketIndex(iRace, iQuality)]; }
    const TBucket& GetBucket(int iRace, int iQuality) const { return m_aBuckets[BucketIndex(iRace, iQuality)]; }

    int m_iId = 0;
    CQString m_sName;
    // Quality 1..5 at 0..4.
    float m_afLevelWeights[QUALITIES] = {100.0f, 100.0f, 100.0f, 100.0f, 100.0f};

private:
    TBucket m_aBuckets[BUCKETS];
};

// One list of a drop table.
struct TDropEntry
{
    CItemsList* m_pList = nullptr;   // the database's
    int m_iMinCount = 1;
    int m_iMaxCount = 1;
    float m_fChance = 100.0f;
    float m_afLevelWeights[CItemsList::QUALITIES] = {};
};

// 1 humans, 2 mutants, 3 aliens for their ids, else 0.
int ItemRaceNumber(const CQSID& sidRace);

// The synchronised generator of the items code: the running map's, its draw
// logged under "Src/Common/Items" with the line; null without a map.
CQRandom* ItemsSyncRandom(int iLine);
