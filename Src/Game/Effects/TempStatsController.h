#pragma once
// CTempStatsController: the timed changes of an actor's numeric variables
// ("armor" +50 % for 10 s, "speed" -40 until removed). Each change is an
// entry; each statistic that ever had one keeps a record with the sums of
// its entries, and while a sum is not zero its value base x (100 + percent)
// / 100 + amount sits in the controller's own list, which the statistics
// chain (own list, then the definition's "stats") shows before the
// definition. Records keep their creation order and entries their insertion
// order, so every machine applies them alike.
#include <cstdint>
#include <list>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"

class CQVarList;
class CQVarObjChain;

struct TTempStatEntry
{
    CQObject* m_pSource = nullptr;   // compared only, never dereferenced
    CQSID m_sidSource;
    CQSID m_sidStat;
    TFixp m_xPercent{};
    TFixp m_xAmount{};
    TFixp m_xEnd{};
    CQSID m_sidReact;
};

struct TTempStatRecord
{
    CQSID m_sidStat;
    TFixp m_xBase{};
    TFixp m_xPercent{};
    TFixp m_xAmount{};
    bool m_bChanged = false;
};

// One change of a stat text: "+15%, 10" is 15 percent for 10 s, "-40" an
// amount of -40, "25%" 25 percent. Spaces may stand before the number, after
// a leading "+", before the "%" and around the ",". A text that does not
// start with a number gives false, and nothing of it is read.
struct TStatChange
{
    TFixp m_xPercent{};
    TFixp m_xAmount{};
    bool m_bHasDuration = false;
    TFixp m_xDuration{};
};
// With bDuration a "," and a second number give the duration.
bool ParseStatChange(const char* pszText, bool bDuration, TStatChange& out);

class CTempStatsController : public CWorldObject::CController
{
    QCLASS_DECLARE(CTempStatsController)

public:
    using TEntries = std::list<TTempStatEntry, CQSTLAllocator<TTempStatEntry>>;
    using TRecords = std::list<TTempStatRecord, CQSTLAllocator<TTempStatRecord>>;

    CTempStatsController();
    ~CTempStatsController() override;

    // With an owner: the own list and the statistics chain over the owner's
    // definition child "stats".
    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase2(float fTime) override;

    void AddEntry(const TTempStatEntry& kEntry, bool bApplyNow);
    // Every entry matching all given criteria (null / empty match all).
    void RemoveEntries(CQObject* pSource, const CQSID& sidSource, const CQSID& sidStat);
    // Every record marked changed, in record order; then the owner's
    // RecalcStats when any was.
    void ApplyChanged();

    CQVarObject* GetStatsChain() const;
    CQVarList* GetOwnList() const { return m_pOwnList; }
    const TEntries& GetEntries() const { return m_lstEntries; }
    const TRecords& GetRecords() const { return m_lstStats; }

private:
    TTempStatRecord& FindOrAddRecord(const CQSID& sidStat);
    void Apply(TTempStatRecord& kRecord);
    void TakeOff(const TTempStatEntry& kEntry);
    void StartReact(const CQSID& sidReact, TFixp xDuration);
    TFixp Now() const;

    CQVarList* m_pOwnList = nullptr;       // one reference
    CQVarObjChain* m_pStatsChain = nullptr;  // one reference
    TEntries m_lstEntries;
    TRecords m_lstStats;
};
