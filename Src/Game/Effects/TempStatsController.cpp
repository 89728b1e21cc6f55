/*
 * Keeps timed stat changes as entries and turns their sums into values that cover the owner's
 * defined stats. AddEntry adds an entry's percent and amount to its stat's record, and TakeOff
 * subtracts them again when RemoveEntries or UpdatePhase2 drops the entry. Both paths mark the
 * record changed, and Apply then writes or removes the value in the own list before the actor
 * recalculates. SetOwner has to run with an owner first, since Apply writes nothing while there is
 * no own list.
 */
#include "Src/Game/Effects/TempStatsController.h"

#include <bit>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Reactions.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
const TFixp kHundred = FixpFromInt(100);

const CQSID& StatsKey()
{
    static const CQSID s_sid("stats", true);
    return s_sid;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigitChar(char c)
{
    return c >= '0' && c <= '9';
}

// A number starts here: digits, or a sign or point before a digit.
bool StartsNumber(const char* p)
{
    if (*p == '-' || *p == '+')
        ++p;
    if (*p == '.')
        ++p;
    return IsDigitChar(*p);
}

void SkipSpaces(const char*& p)
{
    while (IsSpace(*p))
        ++p;
}

// StartsNumber is asked before parsing, so on failure p and out stay as they were. The parsed
// value is narrowed to a float and its bits are taken over unchanged as the TFixp.
bool ReadNumber(const char*& p, TFixp& out)
{
    if (!StartsNumber(p))
        return false;
    const float f = static_cast<float>(ParseReal(p, false));
    out = FixpFromBits(std::bit_cast<uint32_t>(f));
    return true;
}
}  // namespace

// Text left over after the parsed part is ignored. "+15%, 10" with bDuration gives percent 15 and
// duration 10; without bDuration, reading stops after the "%". "25%, x" still returns true, with
// no duration.
bool ParseStatChange(const char* pszText, bool bDuration, TStatChange& out)
{
    // Cleared before the first exit, so a failed parse never leaves the values of an earlier one.
    out = TStatChange{};
    if (!pszText)
        return false;
    const char* p = pszText;
    SkipSpaces(p);
    // Only the plus is taken off here, which is what allows "+ 15". A minus stays for ReadNumber
    // and must touch its digits, so "- 40" is refused.
    if (*p == '+') {
        ++p;
        SkipSpaces(p);
    }
    TFixp xValue{};
    if (!ReadNumber(p, xValue))
        return false;
    SkipSpaces(p);
    if (*p == '%') {
        ++p;
        SkipSpaces(p);
        out.m_xPercent = xValue;
    } else {
        out.m_xAmount = xValue;
    }
    if (bDuration && *p == ',') {
        ++p;
        SkipSpaces(p);
        TFixp xDuration{};
        if (ReadNumber(p, xDuration)) {
            out.m_bHasDuration = true;
            out.m_xDuration = xDuration;
        }
    }
    return true;
}

CTempStatsController::CTempStatsController()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
    m_sidId = CQSID("TempStats", true);
}

// The null checks cover a controller that never got an owner and so has neither object.
CTempStatsController::~CTempStatsController()
{
    if (m_pStatsChain)
        m_pStatsChain->Release();
    if (m_pOwnList)
        m_pOwnList->Release();
}

// The list and chain are built once, for the first non-null owner; later calls only reach the base
// class.
void CTempStatsController::SetOwner(CWorldObject* pOwner)
{
    CController::SetOwner(pOwner);
    if (!pOwner || m_pStatsChain)
        return;
    m_pOwnList = new CQVarList;
    m_pOwnList->AddRef();
    m_pStatsChain = new CQVarObjChain;
    m_pStatsChain->AddRef();
    // The own list goes in first so that its values hide the definition's. Removing a value from
    // it uncovers the defined one again.
    m_pStatsChain->Append(m_pOwnList);
    if (CQVarObject* pDefinition = pOwner->GetDefinitionVars())
        if (CQVarObjectPtr spStats = pDefinition->GetChild(StatsKey(), false))
            m_pStatsChain->Append(spStats.Get());
    // The owner's variable context reads the chain as its "stats" from now on.
    pOwner->DropVarContext();
}

CQVarObject* CTempStatsController::GetStatsChain() const
{
    return m_pStatsChain;
}

TFixp CTempStatsController::Now() const
{
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    BaseMap* pMap = pOwner ? pOwner->GetMap() : nullptr;
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

// The base is read once, when the record is made, and kept from then on. The definition's "stats"
// are asked first, then the owner's variables, then zero is used. The returned reference stays
// valid when more records are added, because a std::list does not move its nodes.
TTempStatRecord& CTempStatsController::FindOrAddRecord(const CQSID& sidStat)
{
    for (TTempStatRecord& kRecord : m_lstStats)
        if (kRecord.m_sidStat == sidStat)
            return kRecord;
    TTempStatRecord kRecord;
    kRecord.m_sidStat = sidStat;
    fixp kBase;
    bool bFound = false;
    if (CQVarObject* pDefinition = m_pOwner ? m_pOwner->GetDefinitionVars() : nullptr)
        if (CQVarObjectPtr spStats = pDefinition->GetChild(StatsKey(), false))
            bFound = spStats->GetVar(sidStat, kBase);
    // The qualified call skips any override of GetVar in the owner's class.
    if (!bFound && m_pOwner)
        bFound = m_pOwner->CWorldObject::GetVar(sidStat, kBase);
    kRecord.m_xBase = bFound ? kBase.m_xValue : TFixp{};
    m_lstStats.push_back(kRecord);
    return m_lstStats.back();
}

// Percents are summed before they multiply: base 200 with two entries of +50 gives 200 * 200 / 100
// = 400, not 450. The amount is added last and is not scaled.
void CTempStatsController::Apply(TTempStatRecord& kRecord)
{
    kRecord.m_bChanged = false;
    if (!m_pOwnList)
        return;
    // With both sums at zero the value is removed rather than set to the base, so the definition
    // shows through.
    if (kRecord.m_xPercent == TFixp{} && kRecord.m_xAmount == TFixp{}) {
        m_pOwnList->RemoveVar(kRecord.m_sidStat);
        return;
    }
    const TFixp xValue = kRecord.m_xBase * (kHundred + kRecord.m_xPercent) / kHundred + kRecord.m_xAmount;
    m_pOwnList->SetVar(kRecord.m_sidStat, fixp(xValue));
}

// All values are written before the single RecalcStats, so the actor never recalculates from a
// half-updated list. It also finishes AddEntry calls made with bApplyNow false.
void CTempStatsController::ApplyChanged()
{
    bool bAny = false;
    for (TTempStatRecord& kRecord : m_lstStats) {
        if (!kRecord.m_bChanged)
            continue;
        Apply(kRecord);
        bAny = true;
    }
    if (bAny)
        if (Actor* pActor = Actor::DynamicCast(m_pOwner))
            pActor->RecalcStats();
}

void CTempStatsController::StartReact(const CQSID& sidReact, TFixp xDuration)
{
    if (!sidReact.IsNull() && m_pOwner)
        CreateReact(m_pOwner, sidReact, xDuration, false);
}

void CTempStatsController::AddEntry(const TTempStatEntry& kEntry, bool bApplyNow)
{
    TTempStatRecord& kRecord = FindOrAddRecord(kEntry.m_sidStat);
    // An entry with neither a source object nor a source id skips this search and always stacks.
    if (kEntry.m_pSource || !kEntry.m_sidSource.IsNull()) {
        // A match needs the same stat and equality in each source field the new entry gives. The
        // old entry keeps its percent and amount; only its end can move, and only later: an end of
        // 30 stays 30 when the new one is 20.
        for (TTempStatEntry& kOld : m_lstEntries) {
            if (kOld.m_sidStat != kEntry.m_sidStat)
                continue;
            if (!kEntry.m_sidSource.IsNull() && kOld.m_sidSource != kEntry.m_sidSource)
                continue;
            if (kEntry.m_pSource && kOld.m_pSource != kEntry.m_pSource)
                continue;
            // Equal sources refresh, never stack.
            if (kEntry.m_xEnd > kOld.m_xEnd)
                kOld.m_xEnd = kEntry.m_xEnd;
            StartReact(kEntry.m_sidReact, kEntry.m_xEnd - Now());
            return;
        }
    }
    m_lstEntries.push_back(kEntry);
    kRecord.m_xPercent += kEntry.m_xPercent;
    kRecord.m_xAmount += kEntry.m_xAmount;
    kRecord.m_bChanged = true;
    if (bApplyNow) {
        Apply(kRecord);
        if (Actor* pActor = Actor::DynamicCast(m_pOwner))
            pActor->RecalcStats();
    }
    StartReact(kEntry.m_sidReact, kEntry.m_xEnd - Now());
}

// Needs the entry intact, so callers run it before erasing. The record stays even at zero sums,
// which keeps its base and its place in the order.
void CTempStatsController::TakeOff(const TTempStatEntry& kEntry)
{
    for (TTempStatRecord& kRecord : m_lstStats) {
        if (kRecord.m_sidStat != kEntry.m_sidStat)
            continue;
        kRecord.m_xPercent -= kEntry.m_xPercent;
        kRecord.m_xAmount -= kEntry.m_xAmount;
        kRecord.m_bChanged = true;
        return;
    }
}

void CTempStatsController::RemoveEntries(CQObject* pSource, const CQSID& sidSource, const CQSID& sidStat)
{
    bool bRemoved = false;
    for (auto it = m_lstEntries.begin(); it != m_lstEntries.end();) {
        const bool bMatch = (!pSource || it->m_pSource == pSource) &&
                            (sidSource.IsNull() || it->m_sidSource == sidSource) &&
                            (sidStat.IsNull() || it->m_sidStat == sidStat);
        if (!bMatch) {
            ++it;
            continue;
        }
        TakeOff(*it);
        it = m_lstEntries.erase(it);
        bRemoved = true;
    }
    if (bRemoved)
        ApplyChanged();
}

// An entry ends in the first tick whose time reaches m_xEnd: with an end of 10 it goes at 10, not
// after it. One left at the default end of zero is dropped at the first update from time zero on,
// so a lasting change needs a large end.
int CTempStatsController::UpdatePhase2(float fTime)
{
    const TFixp xNow = FixpFromBits(std::bit_cast<uint32_t>(fTime));
    bool bRemoved = false;
    for (auto it = m_lstEntries.begin(); it != m_lstEntries.end();) {
        if (xNow < it->m_xEnd) {
            ++it;
            continue;
        }
        TakeOff(*it);
        it = m_lstEntries.erase(it);
        bRemoved = true;
    }
    if (!bRemoved)
        return RESULT_NONE;
    ApplyChanged();
    return RESULT_BUSY;
}

QCLASS_REGISTER(CTempStatsController, CWorldObject::CController)
