// Item records, item lists and the drop roll. The synchronised draws are
// logged under this file's source tag with the numbers that identify them.
#include "Src/Common/World/Items.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQLog.h"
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
    // Each kind of draw passes its own number to BindRandom through ItemsSyncRandom, so these
    // values are part of what the log shows.
    DRAW_PICK = 1587,
    DRAW_CHANCE = 1657,
    DRAW_COUNT = 1661,
    DRAW_RACE = 1665,
    DRAW_QUALITY = 1668,
};

const CQSID& RaceSid(int iRace)
{
    // The position is the race number: 1 humans, 2 mutants, 3 aliens. Place 0 is the null id that
    // any number outside 1 to 3 gets, and ItemRaceNumber maps back by the same table.
    static const CQSID s_aRaces[4] = {CQSID(), CQSID("humans", true), CQSID("mutants", true), CQSID("aliens", true)};
    return s_aRaces[(iRace >= 1 && iRace <= 3) ? iRace : 0];
}

bool Contains(const TItemTemplateList& list, const CItemTemplate* pTemplate)
{
    return std::find(list.begin(), list.end(), pTemplate) != list.end();
}
}  // namespace

int ItemRaceNumber(const CQSID& sidRace)
{
    for (int iRace = 1; iRace <= 3; ++iRace)
        if (!sidRace.IsNull() && sidRace == RaceSid(iRace))
            return iRace;
    return 0;
}

CQRandom* ItemsSyncRandom(int iLine)
{
    // Without a host or a current map there is no synchronised generator. Callers must take null
    // as "no draw" and give up that step, not fall back to another source.
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    return pMap ? pMap->BindRandom(ITEMS_SOURCE, iLine) : nullptr;
}

//---------------------------------------------------------------- templates

namespace
{
#define ITEM_SID(name)                               \
    ([]() -> const CQSID& {                          \
        static const CQSID s_sidName(name, true);    \
        return s_sidName;                            \
    }())

TVarTreeItem* ItemTemplateChild(CQVarTree* pTree, const char* pszName)
{
    return pTree ? pTree->FindChild(CQSID(pszName, true)) : nullptr;
}
}  // namespace

CItemTemplate::CItemTemplate(const CQSID& sidId, CQVarTree* pTree) : m_pTree(pTree)
{
    m_sidId = sidId;
    if (m_pTree)
        m_pTree->AddRef();
}

CItemTemplate::~CItemTemplate()
{
    if (m_pTree)
        m_pTree->Release();
}

CQSID CItemTemplate::GetType() const
{
    CQSID sidType;
    if (m_pTree && !m_pTree->GetSID(ITEM_SID("type"), sidType, true))
        m_pTree->GetSID(ITEM_SID("type"), sidType, false);
    return sidType;
}

// A template aimed at "commander" has quality 5 whatever its "quality" entry says. Otherwise the
// entry counts, with 1 when it is missing; through the byte cast 259 would read as 3.
int CItemTemplate::GetQuality() const
{
    if (!m_pTree)
        return 1;
    CQSID sidTarget;
    if ((m_pTree->GetSID(ITEM_SID("target"), sidTarget, true) ||
         m_pTree->GetSID(ITEM_SID("target"), sidTarget, false)) &&
        sidTarget == ITEM_SID("commander"))
        return 5;
    // A byte, as the template stores it.
    return static_cast<uint8_t>(m_pTree->GetIntDefault(ITEM_SID("quality"), 1));
}

// The cost depends on the quality alone: quality 3 looks up "costlvl3" under "pvp". Without loaded
// data it is 2.
int CItemTemplate::GetCost() const
{
    int iCost = 2;
    if (g_Data)
    {
        char acKey[32];
        std::snprintf(acKey, sizeof(acKey), "costlvl%d", GetQuality());
        g_Data->GetInt(CQSID(acKey, true), ITEM_SID("pvp"), iCost);
    }
    return iCost;
}

// A single "repo" wins over the "repos" list, whose entry names are the ids. The list form returns
// the size of the whole output, so pass an empty list if the result is to count only this
// template's ids.
int CItemTemplate::GetRepos(TIdList& out) const
{
    const CQSID sidRepo = GetRepo();
    if (!sidRepo.IsNull())
    {
        out.push_back(sidRepo);
        return 1;
    }
    TVarTreeItem* pRepos = ItemTemplateChild(m_pTree, "repos");
    if (pRepos && pRepos->m_pSubtree)
        for (int i = 0; i < pRepos->m_pSubtree->GetItemCount(); ++i)
            out.push_back(pRepos->m_pSubtree->GetItem(i)->m_sidName);
    return static_cast<int>(out.size());
}

// The message is for a template with no "target" entry at all. An entry that merely holds a
// subtree of definitions has no id to return and gives "global" without a message, which
// GetTargetDefs relies on.
CQSID CItemTemplate::GetTarget() const
{
    if (!m_pTree || !m_pTree->FindChild(ITEM_SID("target")))
        ReportItemMessage("Missing or invalid target for item '%s'!", m_sidId.GetText().GetText());
    CQSID sidTarget;
    if (m_pTree && (m_pTree->GetSID(ITEM_SID("target"), sidTarget, true) ||
                    m_pTree->GetSID(ITEM_SID("target"), sidTarget, false)))
        return sidTarget;
    return ITEM_SID("global");
}

// A named target yields just itself; "global" expands to the names below the "target" entry. The
// output holds each id once, but the result counts entries visited: names a, b, a give two ids and
// return 3.
int CItemTemplate::GetTargetDefs(TIdList& out) const
{
    const CQSID sidTarget = GetTarget();
    auto add = [&out](const CQSID& sidId) {
        if (std::find(out.begin(), out.end(), sidId) == out.end())
            out.push_back(sidId);
    };
    if (sidTarget != ITEM_SID("global"))
    {
        add(sidTarget);
        return 1;
    }
    int nVisited = 0;
    TVarTreeItem* pTargets = ItemTemplateChild(m_pTree, "target");
    if (pTargets && pTargets->m_pSubtree)
        for (int i = 0; i < pTargets->m_pSubtree->GetItemCount(); ++i, ++nVisited)
            add(pTargets->m_pSubtree->GetItem(i)->m_sidName);
    return nVisited;
}

// The result tells whether the entry has a range of its own; without one the bounds are the full 0
// to 4. A "levels" pair sets both ends and goes before "level", which sets only the lowest, so
// "level" 2 means 2 to 4. The pair is read into a local array, so a failed read cannot disturb the
// bounds.
bool CItemTemplate::GetLevelRange(CQVarObject* pDefinition, int& iLowest, int& iHighest)
{
    iLowest = 0;
    iHighest = 4;
    if (!pDefinition)
        return false;
    int aiLevels[2] = {0, 4};
    if (pDefinition->HasVar(ITEM_SID("levels")) && pDefinition->GetInt2(ITEM_SID("levels"), aiLevels))
    {
        iLowest = aiLevels[0];
        iHighest = aiLevels[1];
        return true;
    }
    int iLevel = 0;
    if (pDefinition->GetInt(ITEM_SID("level"), iLevel))
    {
        iLowest = iLevel;
        return true;
    }
    return false;
}

int CItemTemplate::GetRequirements(TRequirementList& out) const
{
    TVarTreeItem* pRequire = ItemTemplateChild(m_pTree, "require");
    if (!pRequire || !pRequire->m_pSubtree)
        return 0;
    int nAdded = 0;
    for (int i = 0; i < pRequire->m_pSubtree->GetItemCount(); ++i)
    {
        const TVarTreeItem* pEntry = pRequire->m_pSubtree->GetItem(i);
        int iLevel = 0;
        // A missing, unreadable or out-of-range level counts as 0, and the requirement is kept: 7
        // becomes level 0.
        if (!pEntry->m_pValue || !pEntry->m_pValue->GetInt(&iLevel) || iLevel < 0 || iLevel > 4)
            iLevel = 0;
        out.push_back(TRequirement{pEntry->m_sidName, iLevel});
        ++nAdded;
    }
    return nAdded;
}

// The fallback cell is column 0 with a row by race, in the order of this table and not of the race
// numbers; an unknown race gets row 0. The first repo's "icon" in "item_slots" replaces it and
// counts from 1, so 3 and 2 become column 2, row 1.
void CItemTemplate::GetIconCell(int& iColumn, int& iRow) const
{
    static const char* const s_apszRows[] = {"aliens", "humans", "mutants"};
    const CQSID sidRace = GetRace();
    int iRaceRow = 0;
    for (int i = 0; i < 3; ++i)
        if (sidRace == CQSID(s_apszRows[i], true))
            iRaceRow = i;
    iColumn = 0;
    iRow = iRaceRow;
    TIdList repos;
    if (GetRepos(repos) <= 0 || !g_Data)
        return;
    CQVarObjectPtr spSlots = g_Data->GetSection(ITEM_SID("item_slots"));
    CQVarObjectPtr spSlot = spSlots ? spSlots->GetChild(repos[0], false) : CQVarObjectPtr();
    int aiIcon[2] = {0, 0};
    if (spSlot && spSlot->GetInt2(ITEM_SID("icon"), aiIcon))
    {
        iColumn = aiIcon[0] - 1;
        iRow = aiIcon[1] - 1;
    }
}

CQSID CItemTemplate::GetRace() const
{
    CQSID sidRace;
    if (m_pTree && !m_pTree->GetSID(ITEM_SID("race"), sidRace, true))
        m_pTree->GetSID(ITEM_SID("race"), sidRace, false);
    return sidRace;
}

int CItemTemplate::GetRaceNumber() const
{
    return ItemRaceNumber(GetRace());
}

CQSID CItemTemplate::GetColor() const
{
    CQSID sidColor;
    if (m_pTree && !m_pTree->GetSID(ITEM_SID("color"), sidColor, true))
        m_pTree->GetSID(ITEM_SID("color"), sidColor, false);
    return sidColor;
}

// Accepts only named "item" entries with a tree, and the first one of a name stays: a later
// duplicate returns null. It also extends the tree it was given, adding the definitions that stats
// refer to below "target", so that applying the item to a null target reaches them.
CItemTemplate* CItemTemplate::OnDataEntry(CData& data, const CQSID& sidKind, const CQSID& sidName, CQVarTree* pTree)
{
    if (sidKind != ITEM_SID("item") || !pTree || sidName.IsNull() || data.FindItem(sidName))
        return nullptr;
    CItemTemplate* pTemplate = new CItemTemplate(sidName, pTree);
    // Every stat's object definition is one of the targets.
    TVarTreeItem* pStats = pTree->FindChild(ITEM_SID("stats"));
    if (pStats && pStats->m_pSubtree)
    {
        for (int i = 0; i < pStats->m_pSubtree->GetItemCount(); ++i)
        {
            const CQSID sidDef = pStats->m_pSubtree->GetItem(i)->m_sidType;
            if (sidDef.IsNull())
                continue;
            // Looked up only once a typed stat is found, so a template without such stats gains no
            // "target" entry and GetTarget can still report it missing.
            TVarTreeItem* pTargets = pTree->FindChild(ITEM_SID("target"));
            if (!pTargets)
            {
                pTargets = new TVarTreeItem(ITEM_SID("target"));
                pTree->AddChild(pTargets);
            }
            if (!pTargets->m_pSubtree)
                pTargets->SetSubtree(new CQVarTree);
            if (!pTargets->m_pSubtree->FindChild(sidDef))
                pTargets->m_pSubtree->AddChild(new TVarTreeItem(sidDef));
        }
    }
    data.AddItem(pTemplate);
    return pTemplate;
}

//----------------------------------------------------------------- messages

namespace
{
int s_iItemMessageBatches = 0;
int s_nItemMessages = 0;
CQString s_sFirstItemMessage;

bool ItemMessagesInGame()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost && pHost->GetCurrentMap();
}
}  // namespace

// Batches nest through a depth counter. Only the outermost one resets the count, and only its
// destructor shows a box, so three reports during one CItem::Init appear as "3 data problems" with
// the first text. While a map is running no box is shown.
CItemMessageBatch::CItemMessageBatch()
{
    if (s_iItemMessageBatches++ > 0)
        return;
    s_nItemMessages = 0;
    s_sFirstItemMessage = CQString();
}

CItemMessageBatch::~CItemMessageBatch()
{
    if (--s_iItemMessageBatches > 0 || s_nItemMessages == 0)
        return;
    const int nMessages = s_nItemMessages;
    s_nItemMessages = 0;
    if (ItemMessagesInGame())
        return;
    if (nMessages == 1)
        ShowMessagef("1 data problem (see the log):\n\n%s", s_sFirstItemMessage.GetText());
    else
        ShowMessagef("%d data problems (see the log); the first:\n\n%s", nMessages, s_sFirstItemMessage.GetText());
}

void ReportItemMessage(const char* pszFormat, ...)
{
    CQString text;
    va_list args;
    va_start(args, pszFormat);
    text.FormatV(pszFormat, args);
    va_end(args);
    // Must come before the count: outside any other batch its constructor resets the counter, and
    // its destructor shows the message when this function returns. Inside an outer batch it
    // changes nothing.
    CItemMessageBatch batch;
    if (s_nItemMessages++ == 0)
        s_sFirstItemMessage = text;
    LogPrintf("WARN", "Data problem: %s\n", text.GetText());
}

// The value may be an id, an integer or text. Integers and purely numeric text both become numeric
// ids, so both spellings lead to the same repo; a missing or empty value gives a null id.
CQSID CItemTemplate::GetRepo() const
{
    static const CQSID s_sidRepo("repo", true);
    CQVariant* pValue = m_pTree ? m_pTree->FindVar(s_sidRepo) : nullptr;
    if (!pValue)
        return CQSID();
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
    // Stops once the value passes 1073741823, so a long run of digits cannot overflow. Such a
    // number, text like "12a" and a lone "#" fail the test below and become string ids.
    for (; *p >= '0' && *p <= '9' && iValue <= 0x3FFFFFFF; ++p)
        iValue = iValue * 10 + (*p - '0');
    if (p != pszDigits && *p == 0 && iValue <= 0x3FFFFFFF)
        return CQSID::FromNumber(static_cast<int32_t>(iValue));
    return CQSID(pszText, true);
}

bool CItemTemplate::IsHidden() const
{
    static const CQSID s_sidHidden("hidden", true);
    return m_pTree && m_pTree->GetIntDefault(s_sidHidden, 0) != 0;
}

CQString CItemTemplate::GetName() const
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

// Files the template in the bucket for its race and quality and keeps the bucket's total equal to
// the sum of its active weights, which PickRandom draws against. Templates without a known race or
// with a quality out of range are dropped silently.
void CItemsList::AddTemplate(CItemTemplate* pTemplate, float fWeight, const CQSID& sidTag)
{
    if (!pTemplate)
        return;
    const int iRace = pTemplate->GetRaceNumber();
    const int iQuality = pTemplate->GetQuality();
    if (iRace == 0 || iQuality < 1 || iQuality > QUALITIES)
        return;
    if (fWeight == ITEM_WEIGHT_UNSPECIFIED)
        fWeight = m_afLevelWeights[iQuality - 1];
    // Runs after the default is filled in, so that one is limited too. A negative weight is
    // reserved for entries that DisableEntry has switched off.
    if (fWeight < 0.0f)
        fWeight = 0.0f;
    TBucket& bucket = GetBucket(iRace, iQuality);
    bucket.m_lstEntries.push_back(TEntry{pTemplate, fWeight, sidTag});
    bucket.m_fTotal += fWeight;
}

// One draw over the summed totals selects first the bucket, then the entry. With totals 2 and 3, a
// draw of 3.5 passes the first bucket and leaves 1.5; entry weights 1 and 2 in the second then
// leave 0.5, which picks the latter. The bucket and entry pointers are written only on success and
// let the caller disable the pick.
CItemTemplate* CItemsList::PickRandom(bool bSynchronised, int iLowQuality, int iHighQuality, const CQSID& sidRace,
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
    // Tested before a generator is bound, so a range with nothing to pick uses no synchronised
    // draw.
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
        if (entry.m_fWeight <= 0.0f)
            continue;
        pLast = &entry;
        if (!(x > entry.m_fWeight))
            break;
        x -= entry.m_fWeight;
    }
    if (!pLast)
        return nullptr;
    if (ppBucket)
        *ppBucket = pChosen;
    if (ppEntry)
        *ppEntry = pLast;
    return pLast->m_pTemplate;
}

// Appends in order of quality, then race. Weights are ignored, so disabled and zero-weight entries
// are included as well.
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

// Negating the weight takes the entry out of the draws but keeps its size for restoring: 3 becomes
// -3 and the total falls by 3. A second call does nothing, so the total is not reduced twice.
void CItemsList::DisableEntry(TBucket& bucket, TEntry& entry)
{
    if (entry.m_fWeight <= 0.0f)
        return;
    bucket.m_fTotal -= entry.m_fWeight;
    entry.m_fWeight = -entry.m_fWeight;
}

int CItemsList::CountTemplates(int iRace, int iQuality) const
{
    return static_cast<int>(GetBucket(iRace, iQuality).m_lstEntries.size());
}

//----------------------------------------------------------------- the roll

CDrop::~CDrop()
{
    // The drop owns its entries, but not the item lists they point to.
    for (TDropEntry* pEntry : m_lstEntries)
        delete pEntry;
    m_lstEntries.clear();
}

// Works through the entries, drawing chance, count, race, quality and item in that order from the
// synchronised generator; adding, removing or moving a draw changes the results that follow.
// Picked entries stay disabled until the end, so one roll cannot pick the same entry twice. A null
// race means that one is drawn for each pick. The result counts the main picks and may be less
// than the number of templates appended.
int CDrop::Roll(TItemTemplateList& out, const CQSID& sidRace)
{
    struct TDisabled
    {
        CItemsList::TBucket* m_pBucket;
        CItemsList::TEntry* m_pEntry;
    };
    std::vector<TDisabled, CQSTLAllocator<TDisabled>> lstDisabled;
    const bool bRaceGiven = !sidRace.IsNull();
    int nCount = 0;
    auto take = [&](CItemTemplate* pTemplate, CItemsList::TBucket* pBucket, CItemsList::TEntry* pEntry) {
        CItemsList::DisableEntry(*pBucket, *pEntry);
        lstDisabled.push_back(TDisabled{pBucket, pEntry});
        out.push_back(pTemplate);
    };

    for (TDropEntry* pEntry : m_lstEntries)
    {
        float fWeights = 0.0f;
        for (float fWeight : pEntry->m_afLevelWeights)
            fWeights += fWeight;
        if (!pEntry->m_pList || !(pEntry->m_fChance > 0.0f) || pEntry->m_iMaxCount <= 0 ||
            pEntry->m_iMaxCount < pEntry->m_iMinCount || !(fWeights > 0.0f))
            continue;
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
            const uint32_t uSpan = static_cast<uint32_t>(pEntry->m_iMaxCount - pEntry->m_iMinCount) + 1u;
            // Both ends are possible: for 1 to 3 the span is 3, and a remainder of 2 gives 3
            // picks.
            n = pEntry->m_iMinCount + static_cast<int>(pCountRandom->Next() % uSpan);
        }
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
            int iQuality = 5;
            // With weights 50, 30, 15, 5 and 0, a draw of 60 passes quality 1, leaves 10 and stops
            // at quality 2. Quality 5 is what remains when none of the first four takes the draw.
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
            CItemTemplate* pTemplate = pEntry->m_pList->PickRandom(true, iQuality, iQuality, sidDrawRace, &pBucket, &pPicked);
            // An empty bucket ends this entry's remaining picks; the next drop entry still gets
            // its turn.
            if (!pTemplate)
                break;
            // A duplicate uses up its pick without being replaced, so fewer templates than the
            // drawn count can result.
            if (Contains(out, pTemplate))
                continue;
            // Has to happen before the companions are picked, because they reuse pBucket and
            // pPicked.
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
                // The entry's own list is asked first, then list 0. A race found in neither is
                // left out, so one counted pick can append up to three templates.
                CItemTemplate* pCompanion = pEntry->m_pList->PickRandom(true, q, q, RaceSid(iOther), &pBucket, &pPicked);
                if (!pCompanion && g_Data)
                    if (CItemsList* pGeneric = g_Data->FindItemList(0))
                        pCompanion = pGeneric->PickRandom(true, q, q, RaceSid(iOther), &pBucket, &pPicked);
                if (pCompanion)
                    take(pCompanion, pBucket, pPicked);
            }
        }
    }
    // Gives back the weights and totals, since the lists outlive this roll. The loop above leaves
    // only by continue or break; an early return there would leave entries disabled for later
    // rolls.
    for (const TDisabled& disabled : lstDisabled)
    {
        if (disabled.m_pEntry->m_fWeight < 0.0f)
        {
            disabled.m_pEntry->m_fWeight = -disabled.m_pEntry->m_fWeight;
            disabled.m_pBucket->m_fTotal += disabled.m_pEntry->m_fWeight;
        }
    }
    return nCount;
}

QCLASS_REGISTER_EX(CItemTemplate, CDataRecord, "CItem::Template", []() -> CQObject* { return new CItemTemplate; })
QCLASS_REGISTER(CItemsList, CQObject)
