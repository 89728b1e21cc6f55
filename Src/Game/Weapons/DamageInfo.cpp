/*
 * Holds one hit as a counted record and works out what is left of it after absorption, reflection,
 * critical and overtraining. Modifiers add their parameter sets through AddSource, and
 * GetFinalDamage sums these sets, caches the result and may send a reflected copy back to the
 * attacker. A negative m_fFinalDamage means not computed yet; AddSource restores that state, but
 * RollCritical does not, so the critical roll belongs before the first GetFinalDamage. The
 * attacker is kept as a handle and looked up at each use.
 */
#include "Src/Game/Weapons/DamageInfo.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"

namespace
{
CQSID InfoKey(const char* pszName)
{
    return CQSID(pszName, true);
}

const CQSID& SourcesKey()
{
    static const CQSID s_sid("modifier_sources", true);
    return s_sid;
}

// The top bit is dropped so that the number is never negative: 0x80000005 and 5 give the same key.
CQSID SourceKey(const CQSID& sidId)
{
    return CQSID::FromNumber(static_cast<int32_t>(sidId.GetValue() & 0x7FFFFFFFu));
}

// A chain whose own tree (searched first) takes the record's entries.
CQVarObject* NewParamTree(CQVarObject* pShared)
{
    // Without shared parameters the tree stands alone; otherwise it must be member 0 and the
    // shared object member 1, as the copy constructor takes the chain apart by these positions.
    CQVarTree* pOwn = new CQVarTree;
    if (!pShared)
        return pOwn;
    CQVarObjChain* pChain = new CQVarObjChain;
    pChain->Append(pOwn);
    pChain->Append(pShared);
    return pChain;
}
}  // namespace

// The remainder runs from 0 to 1000000, so both ends can come up: from 0 to 100, a draw of 250000
// gives 25. Without a map the result is a.
TFixp TDamageInfo::RandomRange(BaseMap* pMap, TFixp a, TFixp b, const char* pszTag, int iLine)
{
    const uint32_t n = pMap ? pMap->GetRandom(pszTag, iLine) : 0u;
    const TFixp xFraction = FixpFromInt(static_cast<int>(n % 1000001u)) / FixpFromInt(1000000);
    return a + xFraction * (b - a);
}

TDamageInfo::TDamageInfo(Actor* pAttacker, TFixp xAmount, const CQSID& sidKind, CQVarObject* pParams)
    : m_fFinalDamage(FixpFromInt(-1)), m_fAmount(xAmount), m_kKind(sidKind), m_spParams(NewParamTree(pParams)),
      m_fOvertrainingFactor(FixpFromInt(1))
{
    if (!pAttacker)
        return;
    m_hAttacker = pAttacker->CMapObject::GetHandle();
    const TFixp xOvertraining = GetVarOrDefault(pAttacker, TFixp{}, "overtraining");
    if (xOvertraining > TFixp{}) {
        const TFixp xRoll =
            RandomRange(pAttacker->GetMap(), TFixp{}, FixpFromInt(100), "Src/Game/DamageInfo.cpp", __LINE__);
        // The comparison is strict: an overtraining of 30 doubles the damage on a roll of 25 but
        // not on 30.
        if (xOvertraining > xRoll)
            m_fOvertrainingFactor = FixpFromInt(2);
    }
}

// Overtraining is taken over and not rolled again, and the count starts at 0 for the new holder.
// The set number carries on, so sets added later do not land in the copied ones.
TDamageInfo::TDamageInfo(const TDamageInfo& other)
    : m_iRefCount(0), m_fFinalDamage(other.m_fFinalDamage), m_fAmount(other.m_fAmount), m_kKind(other.m_kKind),
      m_iNextParamSet(other.m_iNextParamSet), m_hAttacker(other.m_hAttacker), m_bCritical(other.m_bCritical),
      m_bReflected(other.m_bReflected), m_bShowCritText(other.m_bShowCritText), m_bWeaponShot(other.m_bWeaponShot),
      m_fOvertrainingFactor(other.m_fOvertrainingFactor)
{
    // The copy's own entries are a copy; a shared object stays shared.
    CQVarObject* pOwn = other.m_spParams.Get();
    CQVarObject* pShared = nullptr;
    if (CQVarObjChain* pChain = CQVarObjChain::DynamicCast(pOwn)) {
        pOwn = pChain->GetMember(0);
        pShared = pChain->GetMember(1);
    }
    m_spParams = CQVarObjectPtr(NewParamTree(pShared));
    CQVarObject* pMine = m_spParams.Get();
    if (CQVarObjChain* pChain = CQVarObjChain::DynamicCast(pMine))
        pMine = pChain->GetMember(0);
    if (pOwn && pMine)
        pMine->MergeFrom(*pOwn);
}

int TDamageInfo::AddRef()
{
    return ++m_iRefCount;
}

int TDamageInfo::Release()
{
    if (m_iRefCount <= 0) {
        // A count already at 0 means a release too many: freeing again
        // would free the record twice.
        LogPrintf("ERR", "TDamageInfo: release of a record whose count is %d\r\n", m_iRefCount);
        return 0;
    }
    if (--m_iRefCount > 0)
        return m_iRefCount;
    delete this;
    return 0;
}

BaseMap* TDamageInfo::GetMap() const
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

Actor* TDamageInfo::GetAttacker() const
{
    return m_hAttacker ? Actor::DynamicCast(FindObjectByID(m_hAttacker)) : nullptr;
}

bool TDamageInfo::HasSource(const CQSID& sidId)
{
    CQVarObjectPtr spSources = m_spParams ? m_spParams->GetChild(SourcesKey(), true) : CQVarObjectPtr();
    int_ kValue;
    return spSources && spSources->GetVar(SourceKey(sidId), kValue);
}

// Takes over one reference to pParams and releases it even when nothing could be stored. Each call
// opens a new numbered set, so adding the same id twice counts its parameters twice; HasSource
// lets a caller find out first.
bool TDamageInfo::AddSource(const CQSID& sidId, CQVarObject* pParams)
{
    if (m_spParams) {
        if (CQVarObjectPtr spSources = m_spParams->GetChild(SourcesKey(), true))
            spSources->SetVar(SourceKey(sidId), int_(1));
        if (pParams) {
            const CQSID sidSet = CQSID::FromNumber(m_iNextParamSet++);
            if (CQVarObjectPtr spSet = m_spParams->GetChild(sidSet, true))
                spSet->MergeFrom(*pParams);
        }
    }
    if (pParams)
        pParams->Release();
    m_fFinalDamage = FixpFromInt(-1);
    return true;
}

// True means that this call made the hit critical; a record that already is critical gives false.
// A positive crit_chance replaces the level's chance and is not added to it. With 25, remainders 0
// to 24 of the 100 succeed.
bool TDamageInfo::RollCritical()
{
    Actor* pAttacker = GetAttacker();
    if (!pAttacker || m_bCritical)
        return false;
    BaseMap* pMap = pAttacker->GetMap();
    int_ kChance;
    if (pAttacker->GetVar(InfoKey("crit_chance"), kChance) && kChance.m_iValue > 0) {
        const uint32_t n = pMap ? pMap->GetRandom("Src/Game/DamageInfo.cpp", __LINE__) : 0u;
        if (static_cast<int>(n % 100u) < kChance.m_iValue)
            m_bCritical = m_bShowCritText = true;
        return m_bCritical;
    }
    const int iLevel = pAttacker->GetLevel();
    if (iLevel != 0) {
        const uint32_t n = pMap ? pMap->GetRandom("Src/Game/DamageInfo.cpp", __LINE__) : 0u;
        if (static_cast<int>(n % 100u) < IActorWorld::Get().GetLevelCritChance(iLevel))
            m_bCritical = m_bShowCritText = true;
    }
    return m_bCritical;
}

TFixp TDamageInfo::GetFinalDamage()
{
    if (!(m_fFinalDamage < TFixp{}))
        return m_fFinalDamage;
    static const CQSID s_sidPercent = InfoKey("percent_absorbtion");
    static const CQSID s_sidFlat = InfoKey("flat_absorbtion");
    static const CQSID s_sidHull = InfoKey("shield_hull_absorb");
    static const CQSID s_sidChance = InfoKey("full_absorb_chance");
    static const CQSID s_sidReflect = InfoKey("reflect_percent");
    const TFixp xHundred = FixpFromInt(100);
    TFixp P{}, F{}, H{}, X{}, R{};
    if (m_spParams) {
        CQVarIterator* pSets = nullptr;
        m_spParams->CreateIterator(pSets);
        while (pSets) {
            // The list of source ids is no parameter set and is passed over. Equal names add up
            // across the other sets, so two with 20 percent absorb 40.
            CQVarObjectPtr spSet = pSets->GetName() == SourcesKey() ? CQVarObjectPtr() : pSets->GetVarObject();
            if (spSet) {
                CQVarIterator* pValues = nullptr;
                spSet->CreateIterator(pValues);
                while (pValues) {
                    const CQSID sidName = pValues->GetName();
                    const CQVariant* pValue = pValues->GetConstVarPtr();
                    TFixp v{};
                    if (pValue && pValue->GetFixp(&v)) {
                        if (sidName == s_sidPercent)
                            P += v;
                        else if (sidName == s_sidFlat)
                            F += v;
                        else if (sidName == s_sidHull)
                            H += v;
                        else if (sidName == s_sidChance)
                            X += v;
                        else if (sidName == s_sidReflect) {
                            // In a reflected copy the percentage becomes absorption and R stays 0,
                            // so a reflected hit is never reflected again.
                            if (m_bReflected)
                                P += xHundred - v;
                            else
                                R += v;
                        }
                    }
                    CQVarIterator::NextVisible(pValues);
                }
            }
            CQVarIterator::NextVisible(pSets);
        }
    }
    P = P / xHundred;
    R = R / xHundred;
    // The reflected share leaves this hit even if the attacker can no longer be found. With 30
    // percent on an amount of 100 and no other absorption, 70 stay here, while the copy absorbs 70
    // and brings 30 to the attacker.
    if (R > TFixp{}) {
        P = P + R;
        if (Actor* pAttacker = GetAttacker()) {
            TDamageInfo* pCopy = new TDamageInfo(*this);
            pCopy->m_bReflected = true;
            pCopy->m_fFinalDamage = FixpFromInt(-1);
            // Our own reference keeps the copy alive through TakeDamage, where a balanced AddRef
            // and Release would otherwise bring the count to 0 and delete it.
            pCopy->AddRef();
            pAttacker->TakeDamage(pCopy);
            pCopy->Release();
        }
    }
    TFixp xBase{};
    bool bAbsorbed = false;
    if (X > TFixp{}) {
        const TFixp xRoll = RandomRange(GetMap(), TFixp{}, xHundred, "Src/Game/DamageInfo.cpp", __LINE__);
        // The roll goes up to 100 inclusive and a tie absorbs, so a chance of 100 always succeeds.
        // Without a current map the roll is 0 and any positive chance absorbs.
        bAbsorbed = !(X < xRoll);
    }
    if (!bAbsorbed)
        xBase = (FixpFromInt(1) - P) * m_fAmount - F;
    // An amount of 200 with 25 percent, 10 flat and 20 hull absorption gives 150, then 140, then
    // 120; a critical makes it 240 and overtraining 480.
    TFixp d = xBase - H;
    // The clamp comes before the factors and also protects the cache, where a negative result
    // would read as not computed and repeat the rolls and the reflection.
    if (d < TFixp{})
        d = TFixp{};
    if (m_bCritical)
        d = FixpFromInt(2) * d;
    d = d * m_fOvertrainingFactor;
    m_fFinalDamage = d;
    return d;
}
