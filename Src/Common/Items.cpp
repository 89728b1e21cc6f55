// Item records, item lists and the drop roll. The synchronised draws are
// logged under this file's source tag with the numbers that identify them.
#include "Src/Common/Items.h"

#include <algorithm>

#include "Src/Common/DataUtilities.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"

namespace
{
const char* const ITEMS_SOURCE = "Src/Common/Items";
// The draws' identifying numbers in the synchronised log.
enum : int
{
    DRAW_PICK = 1587,
    DRAW_CHANCE = 1657,
    DRAW_COUNT = 1661,
    DRAW_RACE = 1665,
    DRAW_QUALITY = 1668,
};

// Slot 0 holds the null id, which any number outside 1..3 gets. The table is static, so the
// returned reference stays valid.
const CQSID& RaceSid(int iRace)
{
    static const CQSID s_aRaces[4] = {CQSID(), CQSID("humans", true), CQSID("mutants", true), CQSID("aliens", true)};
    return s_aRaces[(iRace >= 1 && iRace <= 3) ? iRace : 0];
}

bool Contains(const TItemTemplateList& list, const CItemRecord* pTemplate)
{
    return std::find(list.begin(), list.end(), pTemplate) != list.end();
}
}  // namespace

// The inverse of RaceSid for 1..3: "mutants" gives 2. A null or unknown id gives 0, which
// AddTemplate and PickRandom take as no usable race.
int ItemRaceNumber(const CQSID& sidRace)
{
    for (int iRace = 1; iRace <= 3; ++iRace)
        if (!sidRace.IsNull() && sidRace == RaceSid(iRace))
            return iRace;
    return 0;
}

// Called anew before each draw with that draw's number, since the number is handed over when the
// generator is bound.
CQRandom* ItemsSyncRandom(int iLine)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    return pMap ? pMap->BindRandom(ITEMS_SOURCE, iLine) : nullptr;
}

//------------------------------------------------------------- item records

CItemRecord::CItemRecord(const CQSID& sidId, CQVarTree* pTree) : m_pTree(pTree)
{
    m_sidId = sidId;
    if (m_pTree)
        m_pTree->AddRef();
}

CItemRecord::~CItemRecord()
{
    if (m_pTree)
        m_pTree->Release();
}

// The commander target wins over any "quality" in the tree. The tree's number is returned
// unclamped, so a 7 comes back as 7 and AddTemplate turns the record away.
int CItemRecord::GetQuality() const
{
    static const CQSID s_sidQuality("quality", true);
    static const CQSID s_sidTarget("target", true);
    static const CQSID s_sidCommander("commander", true);
    if (!m_pTree)
        return 1;
    CQSID sidTarget;
    if (m_pTree->GetSID(s_sidTarget, sidTarget, true) && sidTarget == s_sidCommander)
        return 5;
    return m_pTree->GetIntDefault(s_sidQuality, 1);
}

CQSID CItemRecord::GetRace() const
{
    static const CQSID s_sidRace("race", true);
    CQSID sidRace;
    if (m_pTree && !m_pTree->GetSID(s_sidRace, sidRace, true))
        m_pTree->GetSID(s_sidRace, sidRace, false);
    return sidRace;
}

int CItemRecord::GetRaceNumber() const
{
    return ItemRaceNumber(GetRace());
}

CQSID CItemRecord::GetRepo() const
{
    static const CQSID s_sidRepo("repo", true);
    CQVariant* pValue = m_pTree ? m_pTree->FindVar(s_sidRepo) : nullptr;
    if (!pValue)
        return CQSID();
    // A value already stored as an id is returned as it is; only other kinds go through the number
    // and text steps.
    if (const sid* pSid = sid::DynamicCast(pValue))
        return pSid->m_Sid;
    int iNumber = 0;
    if (int_::DynamicCast(pValue) && m_pTree->GetInt(s_sidRepo, iNumber))
        return CQSID::FromNumber(iNumber);
    CQString text;
    if (!m_pTree->GetStr(text, s_sidRepo) || text.IsEmpty())
        return CQSID();
    // "n" and "#n" are the numeric id of n.
    const char* pszText = text.GetText();
    const char* pszDigits = pszText[0] == '#' ? pszText + 1 : pszText;
    int64_t iValue = 0;
    const char* p = pszDigits;
    // Stopping once the value passes 0x3FFFFFFF keeps the sum far from int64 overflow, however
    // long the text is.
    for (; *p >= '0' && *p <= '9' && iValue <= 0x3FFFFFFF; ++p)
        iValue = iValue * 10 + (*p - '0');
    // Needs at least one digit, nothing after the digits and a value in range. "#42" gives the
    // numeric id 42; "12a", a lone "#" or a number too large falls through and the whole text, '#'
    // included, becomes the id.
    if (p != pszDigits && *p == 0 && iValue <= 0x3FFFFFFF)
        return CQSID::FromNumber(static_cast<int32_t>(iValue));
    return CQSID(pszText, true);
}

bool CItemRecord::IsHidden() const
{
    static const CQSID s_sidHidden("hidden", true);
    return m_pTree && m_pTree->GetIntDefault(s_sidHidden, 0) != 0;
}

CQString CItemRecord::GetName() const
{
    static const CQSID s_sidName("name", true);
    CQString name;
    if (m_pTree)
        m_pTree->GetStr(name, s_sidName);
    return name;
}

//---------------------------------------------------------------- the lists

CItemsList::CItemsList(int iId, const char* pszName) : m_iId(iId), m_sName(pszName ? pszName : "")
{
}

void CItemsList::AddTemplate(CItemRecord* pTemplate, float fWeight, const CQSID& sidTag)
{
    if (!pTemplate)
        return;
    const int iRace = pTemplate->GetRaceNumber();
    const int iQuality = pTemplate->GetQuality();
    if (iRace == 0 || iQuality < 1 || iQuality > QUALITIES)
        return;
    // The list's weight is read at this moment, so changing m_afLevelWeights later does not touch
    // entries already added. Quality 3 reads index 2.
    if (fWeight == ITEM_WEIGHT_UNSPECIFIED)
        fWeight = m_afLevelWeights[iQuality - 1];
    // A negative stored weight marks an entry taken out by DisableEntry, so entries must start at
    // 0 or above. An entry of weight 0 is never picked but is still found by CollectByTag and
    // CollectByRepo.
    if (fWeight < 0.0f)
        fWeight = 0.0f;
    TBucket& bucket = GetBucket(iRace, iQuality);
    bucket.m_lstEntries.push_back(TEntry{pTemplate, fWeight, sidTag});
    // m_fTotal stands for the sum of the bucket's positive weights; PickRandom relies on it, so
    // every change of a weight has to adjust it too.
    bucket.m_fTotal += fWeight;
}

// One random number chooses both bucket and entry: the bucket totals are subtracted from it in
// turn, then the entry weights inside the chosen bucket. With totals 100 and 50, a draw of 120
// leaves 20 for the second bucket; with entries 15 and 35 there, 20 passes the first, leaves 5 and
// picks the second.
CItemRecord* CItemsList::PickRandom(bool bSynchronised, int iLowQuality, int iHighQuality, const CQSID& sidRace,
                                    TBucket** ppBucket, TEntry** ppEntry)
{
    const int iRace = ItemRaceNumber(sidRace);
    if (iRace == 0)
        return nullptr;
    iLowQuality = std::max(iLowQuality, 1);
    iHighQuality = std::min(iHighQuality, static_cast<int>(QUALITIES));
    float fSum = 0.0f;
    for (int q = iLowQuality; q <= iHighQuality; ++q)
        fSum += GetBucket(iRace, q).m_fTotal;
    // Returns before a generator is bound, so an empty pool uses up no random number.
    if (!(fSum > 0.0f))
        return nullptr;
    CQRandom* pRandom = nullptr;
    if (bSynchronised)
        pRandom = ItemsSyncRandom(DRAW_PICK);
    else if (CQAppServices* pApp = CQAppServices::GetCurrent())
        pRandom = pApp->GetRandom();
    if (!pRandom)
        return nullptr;
    float x = RandomRangeF(*pRandom, 0.0f, fSum);

    // A draw a rounding step above every remaining weight ends on the last
    // non-empty bucket and its last positive entry.
    TBucket* pChosen = nullptr;
    for (int q = iLowQuality; q <= iHighQuality; ++q)
    {
        TBucket& bucket = GetBucket(iRace, q);
        // Without this skip a draw of exactly 0 would stop on an empty bucket.
        if (bucket.m_fTotal == 0.0f)
            continue;
        pChosen = &bucket;
        if (x > bucket.m_fTotal)
        {
            x -= bucket.m_fTotal;
            continue;
        }
        break;
    }
    if (!pChosen)
        return nullptr;
    TEntry* pLast = nullptr;
    for (TEntry& entry : pChosen->m_lstEntries)
    {
        // Passes over entries of weight 0 and those DisableEntry has negated, neither of which is
        // part of the bucket's total.
        if (entry.m_fWeight <= 0.0f)
            continue;
        pLast = &entry;
        if (!(x > entry.m_fWeight))
            break;
        x -= entry.m_fWeight;
    }
    if (!pLast)
        return nullptr;
    // The outputs are written only on success. They point into the list's own storage, so adding a
    // template to that bucket can invalidate the entry pointer.
    if (ppBucket)
        *ppBucket = pChosen;
    if (ppEntry)
        *ppEntry = pLast;
    return pLast->m_pTemplate;
}

// Weights play no part, so disabled and zero-weight entries are collected too. The output is
// appended to, not cleared.
int CItemsList::CollectByTag(TItemTemplateList& out, const CQSID& sidTag) const
{
    int nAdded = 0;
    for (int q = 1; q <= QUALITIES; ++q)
        for (int iRace = 1; iRace <= RACES; ++iRace)
            for (const TEntry& entry : GetBucket(iRace, q).m_lstEntries)
                if (entry.m_sidTag == sidTag)
                {
                    out.push_back(entry.m_pTemplate);
                    ++nAdded;
                }
    return nAdded;
}

int CItemsList::CollectByRepo(const CQSID& sidRepo, TItemTemplateList& out) const
{
    int nAdded = 0;
    for (int q = 1; q <= QUALITIES; ++q)
        for (int iRace = 1; iRace <= RACES; ++iRace)
            for (const TEntry& entry : GetBucket(iRace, q).m_lstEntries)
                if (entry.m_pTemplate->GetRepo() == sidRepo)
                {
                    out.push_back(entry.m_pTemplate);
                    ++nAdded;
                }
    return nAdded;
}

// The sign flip keeps the size of the weight for CDrop::Roll to restore: a weight of 30 in a total
// of 100 becomes -30 and the total 70. A second call does nothing, so the total is not reduced
// twice.
void CItemsList::DisableEntry(TBucket& bucket, TEntry& entry)
{
    if (entry.m_fWeight <= 0.0f)
        return;
    bucket.m_fTotal -= entry.m_fWeight;
    entry.m_fWeight = -entry.m_fWeight;
}

// There is no range check: race 2 and quality 3 read bucket 5 * 1 + 2 = 7, so both arguments must
// be in range.
int CItemsList::CountTemplates(int iRace, int iQuality) const
{
    return static_cast<int>(GetBucket(iRace, iQuality).m_lstEntries.size());
}

//----------------------------------------------------------------- the roll

CDrop::~CDrop()
{
    // The drop owns its entries, but not the lists they point to.
    for (TDropEntry* pEntry : m_lstEntries)
        delete pEntry;
    m_lstEntries.clear();
}

// Draws in a fixed order: chance, count, then for each attempt race (if none was given), quality
// and record. Machines stay in step only while they make the same draws in that order, so adding,
// dropping or moving one changes all later results. Each record taken is disabled until the end,
// which keeps its entry from being picked twice in one roll.
int CDrop::Roll(TItemTemplateList& out, const CQSID& sidRace)
{
    struct TDisabled
    {
        CItemsList::TBucket* m_pBucket;
        CItemsList::TEntry* m_pEntry;
    };
    // The stored pointers stay valid because nothing is added to a list during the roll.
    std::vector<TDisabled, CQSTLAllocator<TDisabled>> lstDisabled;
    const bool bRaceGiven = !sidRace.IsNull();
    int nCount = 0;
    auto take = [&](CItemRecord* pTemplate, CItemsList::TBucket* pBucket, CItemsList::TEntry* pEntry) {
        CItemsList::DisableEntry(*pBucket, *pEntry);
        lstDisabled.push_back(TDisabled{pBucket, pEntry});
        out.push_back(pTemplate);
    };

    for (TDropEntry* pEntry : m_lstEntries)
    {
        float fWeights = 0.0f;
        for (float fWeight : pEntry->m_afLevelWeights)
            fWeights += fWeight;
        // An unusable entry is skipped before any draw. The negated comparisons also turn away
        // NaN.
        if (!pEntry->m_pList || !(pEntry->m_fChance > 0.0f) || pEntry->m_iMaxCount <= 0 ||
            pEntry->m_iMaxCount < pEntry->m_iMinCount || !(fWeights > 0.0f))
            continue;
        // The chance is a percentage: 25 passes when the draw is at most 25. At 100 or more no
        // number is drawn.
        if (pEntry->m_fChance < 100.0f)
        {
            CQRandom* pRandom = ItemsSyncRandom(DRAW_CHANCE);
            if (!pRandom)
                continue;
            const float x = RandomRangeF(*pRandom, 0.0f, 100.0f);
            if (x > pEntry->m_fChance)
                continue;
        }
        CQRandom* pCountRandom = ItemsSyncRandom(DRAW_COUNT);
        if (!pCountRandom)
            continue;
        int n = pEntry->m_iMinCount;
        if (pEntry->m_iMinCount != pEntry->m_iMaxCount)
        {
            // Both ends are included: counts 2 to 4 give a span of 3, the remainder is 0 to 2 and
            // n is 2 to 4.
            const uint32_t uSpan = static_cast<uint32_t>(pEntry->m_iMaxCount - pEntry->m_iMinCount) + 1u;
            n = pEntry->m_iMinCount + static_cast<int>(pCountRandom->Next() % uSpan);
        }
        // n counts attempts, not items, so the entry can yield fewer than were rolled.
        for (; n > 0; --n)
        {
            CQSID sidDrawRace = sidRace;
            int iDrawRace = ItemRaceNumber(sidRace);
            if (!bRaceGiven)
            {
                CQRandom* pRandom = ItemsSyncRandom(DRAW_RACE);
                if (!pRandom)
                    break;
                iDrawRace = 1 + static_cast<int>(pRandom->Next() % 3u);
                sidDrawRace = RaceSid(iDrawRace);
            }
            CQRandom* pQualityRandom = ItemsSyncRandom(DRAW_QUALITY);
            if (!pQualityRandom)
                break;
            float x = RandomRangeF(*pQualityRandom, 0.0f, fWeights);
            // Quality 5 takes what the first four leave over. With weights 50, 30, 0, 0, 20 a draw
            // of 85 drops to 35, then to 5, skips the two zeros and ends at 5.
            int iQuality = 5;
            for (int q = 1; q <= 4; ++q)
            {
                const float fWeight = pEntry->m_afLevelWeights[q - 1];
                if (fWeight <= 0.0f)
                    continue;
                if (!(x > fWeight))
                {
                    iQuality = q;
                    break;
                }
                x -= fWeight;
            }
            CItemsList::TBucket* pBucket = nullptr;
            CItemsList::TEntry* pPicked = nullptr;
            CItemRecord* pTemplate = pEntry->m_pList->PickRandom(true, iQuality, iQuality, sidDrawRace, &pBucket, &pPicked);
            // An empty bucket ends this entry's remaining attempts; the next drop entry still gets
            // its turn.
            if (!pTemplate)
                break;
            // The record may come from another list or have been in the output before the call.
            // The attempt is spent, but the entry stays enabled.
            if (Contains(out, pTemplate))
                continue;
            take(pTemplate, pBucket, pPicked);
            ++nCount;
            if (bRaceGiven)
                continue;
            // Companions of the other races at the same quality, uncounted.
            const int q = pTemplate->GetQuality();
            for (int iOther = 1; iOther <= 3; ++iOther)
            {
                if (iOther == iDrawRace)
                    continue;
                // A successful pick overwrites pBucket and pPicked, so take always disables the
                // companion's entry in the list it came from.
                CItemRecord* pCompanion = pEntry->m_pList->PickRandom(true, q, q, RaceSid(iOther), &pBucket, &pPicked);
                // When this list has no companion of that race and quality, the list found under 0
                // is tried.
                if (!pCompanion && g_Data)
                    if (CItemsList* pGeneric = g_Data->FindItemList(0))
                        pCompanion = pGeneric->PickRandom(true, q, q, RaceSid(iOther), &pBucket, &pPicked);
                if (pCompanion)
                    take(pCompanion, pBucket, pPicked);
            }
        }
    }
    // The lists belong to the database and serve later rolls, so every disabled weight and total
    // is put back. The loops above leave only by break or continue; a return placed among them
    // would leave entries disabled.
    for (const TDisabled& disabled : lstDisabled)
    {
        if (disabled.m_pEntry->m_fWeight < 0.0f)
        {
            disabled.m_pEntry->m_fWeight = -disabled.m_pEntry->m_fWeight;
            disabled.m_pBucket->m_fTotal += disabled.m_pEntry->m_fWeight;
        }
    }
    // Companions are not counted, so the output can grow by more than this number.
    return nCount;
}

QCLASS_REGISTER(CItemRecord, CDataRecord)
QCLASS_REGISTER(CItemsList, CQObject)
