/*
 * Turns a data block into a list of animation entries and, at every Reset, turns that list into a
 * playable chain. Init parses the entries, Resolve binds them to a world object, and Reset seeds
 * the draws and calls the virtual AppendTo, where the derived classes make their choices. One seed
 * is passed by reference through nested records, so the order and number of draws decide the
 * outcome. Playback is then delegated to the embedded chain, which a looping record rebuilds each
 * time its length has run out.
 */
#include "Src/Common/Animation/CComplexAnim.h"

#include <cstdlib>
#include <cstring>

#include "Src/Common/Animation/CAnimOnce.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/WorldObject.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVariant.h"

namespace
{
// The random-source tag of the complex records' seed draw.
const char* const COMPLEX_ANIM_RANDOM_TAG = "..\\Src\\Common\\Animation";
const int COMPLEX_ANIM_RANDOM_LINE = 674;

// Null for an unknown name, a class without a factory or one outside the CComplexAnim family; Init
// then treats the name as an animation id.
const TClassRecord* ComplexClassNamed(const CQSID& sidName)
{
    if (sidName.IsNull())
        return nullptr;
    const TClassRecord* pRecord = FindClassByName(sidName.GetTextPointer());
    if (!pRecord || !pRecord->m_pfnFactory || !IsClassDerivedFrom(pRecord, &CComplexAnim::s_ClassRecord))
        return nullptr;
    return pRecord;
}

// Up to three integers of a value text ("p", "p n", "p min max").
int ReadIntegers(const CQString& text, int* piOut)
{
    // Characters that start no number are skipped one at a time, so "80, 2, 4" gives 80, 2 and 4.
    // Text without digits gives 0 and leaves piOut untouched, which keeps the caller's defaults.
    const char* p = text.GetText();
    int iCount = 0;
    while (p && *p && iCount < 3) {
        char* pEnd = nullptr;
        const long lValue = std::strtol(p, &pEnd, 10);
        if (pEnd == p) {
            ++p;
            continue;
        }
        piOut[iCount++] = static_cast<int>(lValue);
        p = pEnd;
    }
    return iCount;
}
}  // namespace

CComplexAnim::~CComplexAnim()
{
    FreeEntries();
}

void CComplexAnim::FreeEntries()
{
    // Entries without m_bOwned point at animations found through the world object, so deleting
    // them here would destroy records held elsewhere.
    for (TEntry& entry : m_aEntries)
        if (entry.m_bOwned)
            delete entry.m_pAnim;
    m_aEntries.clear();
    m_kChain.Clear();
}

bool CComplexAnim::Init(CQVarObject* pBlock)
{
    if (!pBlock)
        return false;
    FreeEntries();
    CQVarIterator* pChain = nullptr;
    pBlock->CreateIterator(pChain);
    while (pChain) {
        const CQSID sidName = pChain->GetName();
        const CQSID sidType = pChain->GetType();
        TEntry entry;
        // With a type, the type picks the class and the name is the id. Without one, the name is
        // tried as a class first, and on a match the nested record keeps a null id; otherwise the
        // name is an id for Resolve to look up.
        if (!sidType.IsNull()) {
            entry.m_pClass = ComplexClassNamed(sidType);
            entry.m_sidAnim = sidName;
        } else if ((entry.m_pClass = ComplexClassNamed(sidName)) == nullptr) {
            entry.m_sidAnim = sidName;
        }
        if (entry.m_pClass) {
            CComplexAnim* pNested = CComplexAnim::DynamicCast(entry.m_pClass->m_pfnFactory());
            if (pNested) {
                pNested->SetId(entry.m_sidAnim);
                CQVarObjectPtr spBlock = pChain->GetVarObject();
                if (pNested->Init(spBlock.Get())) {
                    entry.m_pAnim = pNested;
                    entry.m_bOwned = true;
                } else {
                    // The entry keeps its class but has no record. Unless its value is "once",
                    // Resolve reports false for it and AppendTo passes it over.
                    delete pNested;
                }
            }
        }
        const CQVariant* pValue = pChain->GetConstVarPtr();
        const CQString strValue = pValue ? pValue->ToValueText() : CQString();
        if (std::strcmp(strValue.GetText(), "once") == 0) {
            CAnimOnce* pOnce = new CAnimOnce;
            if (entry.m_pAnim)
                pOnce->Init(CQSID(), entry.m_pAnim);
            else
                pOnce->Init(entry.m_sidAnim, nullptr);
            entry.m_pAnim = pOnce;
            entry.m_bOwned = true;
            // A non-null class sends Resolve to the wrapper itself; with null it would replace the
            // owned pointer with a FindAnim result.
            entry.m_pClass = &CAnimOnce::s_ClassRecord;
        } else {
            int aiValues[3] = {100, 1, 1};
            const int iRead = ReadIntegers(strValue, aiValues);
            if (iRead >= 1)
                entry.m_iPercent = aiValues[0];
            // "80 2" means 80 percent and exactly two copies; "80 2 4" means two to four copies.
            if (iRead == 2)
                entry.m_iMinCount = entry.m_iMaxCount = aiValues[1];
            if (iRead == 3) {
                entry.m_iMinCount = aiValues[1];
                entry.m_iMaxCount = aiValues[2];
            }
        }
        if (NetLogEnabled())
            LogPrintf("NET", "CComplexAnim::Init:Anim(%s)(%s)\r\n", sidName.GetTextPointer(),
                      sidType.IsNull() ? "" : sidType.GetTextPointer());
        m_aEntries.push_back(entry);
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}

bool CComplexAnim::Resolve(CWorldObject* pObject)
{
    bool bAll = true;
    for (TEntry& entry : m_aEntries) {
        if (entry.m_pClass) {
            // bAll is tested last so that the remaining entries are still resolved after one has
            // failed.
            bAll = entry.m_pAnim && entry.m_pAnim->Resolve(pObject) && bAll;
        } else {
            entry.m_pAnim = pObject ? pObject->FindAnim(entry.m_sidAnim, true) : nullptr;
            bAll = entry.m_pAnim && bAll;
        }
    }
    // Must follow the loop, because AppendTo skips entries whose m_pAnim is still null.
    Reset(AnimationLogicTime());
    return bAll;
}

void CComplexAnim::Reset(TFixp xTime)
{
    m_xStart = xTime;
    m_kChain.Clear();
    uint32_t uSeed = 0;
    // Outside the deterministic section the seed comes from time alone, so the map's generator is
    // not advanced. A time of 12.5 gives seed 1250.
    if (CQDeterministic::GetDepth() <= 0) {
        uSeed = static_cast<uint32_t>(FixpToIntTrunc(FixpFromInt(100) * xTime));
    } else {
        BaseMap* pMap = AnimationMap();
        uSeed = pMap ? pMap->GetRandom(COMPLEX_ANIM_RANDOM_TAG, COMPLEX_ANIM_RANDOM_LINE) : 0u;
        if (NetLogEnabled())
            LogPrintf("NET", "CComplexAnim::Reset(%s), (%d)\r\n", m_sidId.GetTextPointer(), static_cast<int>(uSeed));
    }
    AppendTo(m_kChain, uSeed);
    m_kChain.Reset(xTime);
}

void CComplexAnim::AppendTo(CGBChain& kChain, uint32_t&)
{
    // Never into its own chain: the chain would hold the record that holds it.
    if (&kChain != &m_kChain)
        kChain.AppendEntry(this, m_sidId);
}

int32_t CComplexAnim::DrawCount(const TEntry& entry, uint32_t& uSeed)
{
    int32_t iCount = entry.m_iMinCount;
    if (entry.m_iMinCount < entry.m_iMaxCount) {
        // Min 2 and max 4 give a span of 3, so the result is 2 plus 0, 1 or 2. When min is not
        // below max, no draw is made and the seed stays as it was.
        const uint32_t uSpan = static_cast<uint32_t>(entry.m_iMaxCount - entry.m_iMinCount) + 1u;
        iCount += static_cast<int32_t>(AnimRandomStep(uSeed) % uSpan);
    }
    return iCount;
}

void CComplexAnim::Update(TFixp xTime)
{
    if (m_xStart < g_fixpZero)
        m_xStart = xTime;
    // A start of 10 and a length of 3 trigger the rebuild at time 13. Reset draws again, so each
    // loop may play a different selection.
    if (m_xStart + m_kChain.GetLength() <= xTime && IsLooping())
        Reset(xTime);
    m_kChain.Update(xTime);
}

bool CComplexAnim::Play(TFixp xTime, bool bStart, bool bReset, TFixp xBlend)
{
    // Starting plays the chain built by the last Reset. Stopping rebuilds it through OnStopped
    // before the chain's own Play is called, so the next selection is already drawn.
    if (bStart)
        OnStarted(xTime);
    else
        OnStopped(xTime);
    return m_kChain.Play(xTime, bStart, bReset, xBlend);
}

void CComplexAnim::OnParentPlay(bool bStarted, TFixp xTime, CAnimation*)
{
    // Reaches every bound entry, including those not chosen for the chain, and names this record
    // as their parent.
    for (TEntry& entry : m_aEntries)
        if (entry.m_pAnim)
            entry.m_pAnim->OnParentPlay(bStarted, xTime, this);
}

void CComplexAnim::OnStarted(TFixp xTime)
{
    OnParentPlay(true, xTime, nullptr);
    m_xStart = xTime;
    m_kChain.OnStarted(xTime);
    NotifyOwner(true);
}

void CComplexAnim::OnStopped(TFixp xTime)
{
    OnParentPlay(false, xTime, nullptr);
    m_kChain.OnStopped(xTime);
    Reset(xTime);
}

void anim_set::AppendTo(CGBChain& kChain, uint32_t& uSeed)
{
    // Percents act as weights among the bound entries and need not add up to 100. The first bound
    // entry is the fallback when no draw is made.
    int32_t iSum = 0;
    TEntry* pChoice = nullptr;
    for (TEntry& entry : m_aEntries) {
        if (!entry.m_pAnim)
            continue;
        iSum += entry.m_iPercent;
        if (!pChoice)
            pChoice = &entry;
    }
    if (!pChoice)
        return;
    // Also keeps the modulo below from dividing by zero when all weights are 0.
    if (iSum > 1) {
        uint32_t r = AnimRandomStep(uSeed) % static_cast<uint32_t>(iSum);
        for (TEntry& entry : m_aEntries) {
            if (!entry.m_pAnim)
                continue;
            // A negative weight cast to unsigned would become huge and win the comparison, so it
            // counts as 0. With weights 30, 50 and 20 and r = 60, the first entry leaves r = 30,
            // which is below 50, so the second is chosen.
            const uint32_t uPercent = entry.m_iPercent > 0 ? static_cast<uint32_t>(entry.m_iPercent) : 0u;
            if (r < uPercent) {
                pChoice = &entry;
                break;
            }
            r -= uPercent;
        }
    }
    const int32_t iCount = DrawCount(*pChoice, uSeed);
    for (int32_t i = 0; i < iCount; ++i)
        pChoice->m_pAnim->AppendTo(kChain, uSeed);
}

void anim_seq::AppendTo(CGBChain& kChain, uint32_t& uSeed)
{
    for (TEntry& entry : m_aEntries) {
        if (!entry.m_pAnim)
            continue;
        // The roll runs from 1 to 100: 30 percent passes on 1 to 30, and 0 cannot pass. At 100 or
        // more the roll is skipped and the seed does not advance, so changing a percent across
        // that limit shifts the later draws.
        const bool bTakes =
            entry.m_iPercent >= 100 || entry.m_iPercent >= static_cast<int32_t>(AnimRandomStep(uSeed) % 100u) + 1;
        if (!bTakes)
            continue;
        const int32_t iCount = DrawCount(entry, uSeed);
        for (int32_t i = 0; i < iCount; ++i)
            entry.m_pAnim->AppendTo(kChain, uSeed);
    }
}

QCLASS_REGISTER(CComplexAnim, CAnimation)
QCLASS_REGISTER(anim_set, CComplexAnim)
QCLASS_REGISTER(anim_seq, CComplexAnim)
