#pragma once
// Item records, item lists and the roll of a drop table.
//
// An item record is what the database keeps of one `item` entry of the data
// tree (the item table's rows become such entries): its id, its tree and the
// values lists and drops read (quality, race, repository, hidden). The item
// subsystem's own records derive from it.
//
// An item list (CItemsList) is a weighted pool of item records in fifteen
// buckets, one per race (humans 1, mutants 2, aliens 3) and quality (1 to 5).
// A drop table (CDrop, DataUtilities.h) names lists with chances, counts and
// quality weights; CDrop::Roll draws from them with the running map's
// synchronised generator, so every machine draws the same items.
#include <cstdint>
#include <vector>

#include "Src/Common/CData.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"

class CQRandom;
class CQVarTree;

class CItemRecord : public CDataRecord
{
    QCLASS_DECLARE(CItemRecord)

public:
    CItemRecord() = default;
    // The entry's name and tree (one reference held).
    CItemRecord(const CQSID& sidId, CQVarTree* pTree);
    ~CItemRecord() override;
    CItemRecord(const CItemRecord&) = delete;
    CItemRecord& operator=(const CItemRecord&) = delete;

    CQVarTree* GetTree() const { return m_pTree; }
    // 5 for the target "commander", else "quality" (default 1).
    int GetQuality() const;
    // "race" as a string id (null when absent).
    CQSID GetRace() const;
    // 1 humans, 2 mutants, 3 aliens, else 0.
    int GetRaceNumber() const;
    // "repo": a number or a "#n" text is the numeric id, another text its id.
    CQSID GetRepo() const;
    bool IsHidden() const;
    CQString GetName() const;

private:
    CQVarTree* m_pTree = nullptr;   // one reference
};

using TItemTemplateList = std::vector<CItemRecord*, CQSTLAllocator<CItemRecord*>>;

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
        CItemRecord* m_pTemplate = nullptr;   // the database's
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
    void AddTemplate(CItemRecord* pTemplate, float fWeight, const CQSID& sidTag);
    // The weighted pick of one record of the race (a race id) between the
    // two qualities; the synchronised flag chooses the running map's
    // generator, else the application's. Null when nothing can be picked.
    CItemRecord* PickRandom(bool bSynchronised, int iLowQuality, int iHighQuality, const CQSID& sidRace,
                            TBucket** ppBucket = nullptr, TEntry** ppEntry = nullptr);
    // Appends every record whose entry carries the tag (quality 1..5, then
    // the races in turn, each bucket front to back); the number appended.
    int CollectByTag(TItemTemplateList& out, const CQSID& sidTag) const;
    // Every record whose repository is the id; the number appended.
    int CollectByRepo(const CQSID& sidRepo, TItemTemplateList& out) const;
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
