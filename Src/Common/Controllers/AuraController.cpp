/*
 * Keeps a table of the objects under the owner's auras by marking and sweeping. Attach reads the
 * auras from the parameters; UpdatePhase2 then calls UpdateTargets, which raises a shared stamp,
 * walks the objects in range of each due aura and lets TestObject stamp those that pass. A sweep
 * afterwards drops the table entries without the current stamp. Each entry stands for one
 * ChangeActiveAura(true) on its object, which the sweep undoes with a matching false. SetActive
 * and SetOwner force a sweep that empties the table, and they must do so while the old owner is
 * still set.
 */
#include "Src/Common/Controllers/AuraController.h"

#include <cfloat>
#include <cstring>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
// The order must match the name table in AuraKey, which is indexed by these values.
enum EAuraKey : int
{
    AK_AURA,
    AK_RANGE,
    AK_COLOR,
    AK_REFRESH,
    AK_FACTION,
    AK_EXCLUDE_SELF,
    AK_NON_STACKABLE,
    AK_TAGS,
    AK_OWN,
    AK_ALLY,
    AK_ENEMY,
    AK_COUNT
};

const CQSID& AuraKey(EAuraKey e)
{
    static const CQSID s_asid[AK_COUNT] = {
        CQSID("aura", true),         CQSID("range", true),         CQSID("aura_color", true),
        CQSID("refresh", true),      CQSID("faction", true),       CQSID("exclude_self", true),
        CQSID("non_stackable", true), CQSID("tags", true),         CQSID("own", true),
        CQSID("ally", true),         CQSID("enemy", true)};
    return s_asid[e];
}

// A variable that cannot be read as an integer counts as false.
bool ReadBool(CQVarObject& kVars, const CQSID& sidName)
{
    int i = 0;
    return kVars.GetInt(sidName, i) && i != 0;
}

// The names of a text separated by white space, each interned.
std::vector<CQSID> SplitTags(const char* pszText)
{
    std::vector<CQSID> vec;
    const char* p = pszText ? pszText : "";
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        const char* pStart = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            ++p;
        // White space at the end of the text leaves an empty piece, which is dropped: " elite
        // hero " gives "elite" and "hero".
        if (p > pStart)
            vec.push_back(CQSID(std::string(pStart, p).c_str(), true));
    }
    return vec;
}

// Never null, so that strcmp in the key's ordering can take the result directly.
const char* SidText(const CQSID& sid)
{
    const char* psz = sid.GetTextPointer();
    return psz ? psz : "";
}

// Carries the controller and the aura being refreshed through the range walk's untyped user
// pointer. It lives on the stack of UpdateTargets for one walk.
struct TRangeWalk
{
    CAuraController* m_pController;
    CAuraController::TAura* m_pAura;
};
}  // namespace

bool CAuraController::TTargetKey::operator<(const TTargetKey& k) const
{
    if (m_uHandle != k.m_uHandle)
        return m_uHandle < k.m_uHandle;
    // Equal ids must compare as not less, as std::map requires, and this answers without comparing
    // the text.
    if (m_sidAura == k.m_sidAura)
        return false;
    return std::strcmp(SidText(m_sidAura), SidText(k.m_sidAura)) < 0;
}

CQObject* ResolveHandleRef(const uint32_t* puHandle)
{
    if (!puHandle || *puHandle == 0)
        return nullptr;
    return FindObjectByID(*puHandle);
}

// ------------------------------------------------------------ the auras

CAuraController::TAura CAuraController::ReadAura(CQVarObject& kVars, const CQSID& sidName, bool bDefault)
{
    TAura kAura;
    kAura.m_sidName = sidName;
    kAura.m_xRange = FixpFromInt(1500);
    kVars.GetFixp(AuraKey(AK_RANGE), kAura.m_xRange);
    kVars.GetColor(AuraKey(AK_COLOR), kAura.m_afColor);
    kVars.GetFixp(AuraKey(AK_REFRESH), kAura.m_xRefresh);
    // A start far in the past makes an aura due early: with a refresh of 5 the sum is -95, so the
    // first update at time 0 already refreshes it. Only intervals above 100 seconds have to wait.
    kAura.m_xLastRefresh = FixpFromInt(-100);
    // A word the id table does not know yet comes as text.
    CQString strFaction;
    // A missing or empty faction falls back to "own".
    kAura.m_sidFaction = kVars.GetStr(strFaction, AuraKey(AK_FACTION)) && !strFaction.IsEmpty()
                             ? CQSID(strFaction.GetText(), true)
                             : AuraKey(AK_OWN);
    kAura.m_bExcludeSelf = ReadBool(kVars, AuraKey(AK_EXCLUDE_SELF));
    if (bDefault)
        kAura.m_bNonStackable = ReadBool(kVars, AuraKey(AK_NON_STACKABLE));
    CQString strTags;
    if (kVars.GetStr(strTags, AuraKey(AK_TAGS)))
        kAura.m_vecTags = SplitTags(strTags.GetText());
    // The aura holds a reference to its own variables, so they stay available to subclasses after
    // reading.
    kAura.m_spVars = CQVarObjectPtr(&kVars);
    return kAura;
}

void CAuraController::ReadAuras()
{
    m_vecAuras.clear();
    m_ucEnabledCount = 0;
    CQVarObject* pParams = GetParams();
    if (!pParams)
        return;
    CQVarIterator* pIterator = nullptr;
    pParams->CreateIterator(pIterator);
    while (pIterator) {
        if (pIterator->GetType() == AuraKey(AK_AURA)) {
            CQVarObjectPtr spBlock = pIterator->GetVarObject();
            if (spBlock) {
                TAura kAura = ReadAura(*spBlock, pIterator->GetName(), false);
                int iEnabled = 1;
                // An integer variable under the aura's own name in the outer parameters sets its
                // starting state; without one iEnabled stays 1.
                pParams->GetInt(kAura.m_sidName, iEnabled);
                kAura.m_bEnabled = iEnabled != 0;
                if (kAura.m_bEnabled)
                    ++m_ucEnabledCount;
                m_vecAuras.push_back(kAura);
            }
        }
        CQVarIterator::NextVisible(pIterator);
    }
    // Without any "aura" block the parameters themselves describe a single aura, named after the
    // controller's id and enabled from the start.
    if (m_vecAuras.empty()) {
        m_vecAuras.push_back(ReadAura(*pParams, GetId(), true));
        m_ucEnabledCount = 1;
    }
}

bool CAuraController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (!CController::Attach(pOwner, pParams))
        return false;
    // The scope needs m_pOwner, which the base Attach has to set first, and it must last until
    // ReadAuras has finished.
    CVarContextScope kScope(m_pOwner);
    ReadAuras();
    return true;
}

// The first match wins if names repeat. The pointer leads into m_vecAuras and is good only until
// ReadAuras fills that list again.
CAuraController::TAura* CAuraController::FindAura(const CQSID& sidName)
{
    for (TAura& kAura : m_vecAuras)
        if (kAura.m_sidName == sidName)
            return &kAura;
    return nullptr;
}

void CAuraController::SetAuraEnabled(const CQSID& sidName, bool bOn)
{
    TAura* pAura = FindAura(sidName);
    // Leaving when the state is unchanged keeps m_ucEnabledCount equal to the number of enabled
    // auras; a repeated call would otherwise count twice.
    if (!pAura || pAura->m_bEnabled == bOn)
        return;
    pAura->m_bEnabled = bOn;
    if (bOn)
        ++m_ucEnabledCount;
    else
        --m_ucEnabledCount;
}

// ------------------------------------------------------ controller slots

void CAuraController::SetActive(bool bOn)
{
    if (m_pOwner && IsActive() && !bOn) {
        CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
        BaseMap* pMap = pOwner ? pOwner->GetMap() : nullptr;
        // A forced pass does not use the time, so zero will do when there is no map. The base call
        // follows because IsActive must still give the old state above.
        UpdateTargets(pMap ? pMap->GetLogicTime() : TFixp{}, true);
    }
    CController::SetActive(bOn);
}

void CAuraController::SetOwner(CWorldObject* pOwner)
{
    // UpdateTargets does nothing without an owner, so the table is emptied before the base call
    // replaces m_pOwner.
    if (m_pOwner && !m_mapTargets.empty()) {
        CMapObject* pOld = CMapObject::DynamicCast(m_pOwner);
        BaseMap* pMap = pOld ? pOld->GetMap() : nullptr;
        UpdateTargets(pMap ? pMap->GetLogicTime() : TFixp{}, true);
    }
    CController::SetOwner(pOwner);
}

int CAuraController::UpdatePhase2(float fTime)
{
    if (!m_pOwner)
        return RESULT_DETACH_TOO;
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    if (pOwner && (pOwner->GetStateBits() & CMapObject::STATE_DEAD))
        return RESULT_DETACH_TOO;
    if (IsAnyAuraEnabled() || !m_mapTargets.empty())
        UpdateTargets(FixpOfFloat(fTime), false);
    return RESULT_NONE;
}

// ------------------------------------------------------------- targets

bool CAuraController::CanAffect(CMapObject& kObject, const CQSID& sidName)
{
    return kObject.CanTakeAura(sidName);
}

bool CAuraController::IsTarget(CMapObject& kObject, const CQSID& sidName)
{
    return m_mapTargets.count(TTargetKey{kObject.GetHandle(), sidName}) != 0;
}

void CAuraController::SetTarget(CMapObject& kObject, const CQSID& sidName, bool bAdd)
{
    const TTargetKey kKey{kObject.GetHandle(), sidName};
    // A new entry takes the current stamp, so the sweep at the end of the same pass keeps it.
    if (bAdd)
        m_mapTargets[kKey] = m_ucStamp;
    else
        m_mapTargets.erase(kKey);
}

bool CAuraController::OnObjectInRange(CMapObject* pObject, void* pUser)
{
    TRangeWalk& kWalk = *static_cast<TRangeWalk*>(pUser);
    kWalk.m_pController->TestObject(*pObject, *kWalk.m_pAura);
    return false;
}

void CAuraController::TestObject(CMapObject& kObject, TAura& kAura)
{
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    if (!pOwner)
        return;
    if (kObject.GetStateBits() & CMapObject::STATE_DEAD)
        return;
    if (kAura.m_bExcludeSelf && &kObject == pOwner)
        return;
    // Only "ally" and "enemy" are decided here; "own" has already been applied by the faction
    // index given to the range walk.
    const bool bAlly = kAura.m_sidFaction == AuraKey(AK_ALLY);
    if (bAlly || kAura.m_sidFaction == AuraKey(AK_ENEMY)) {
        BaseMap* pMap = pOwner->GetMap();
        const uint8_t ucObject = kObject.GetFactionIndex();
        const uint8_t ucOwner = pOwner->GetFactionIndex();
        // Index 0 is taken as no faction, and an object or owner without one is neither ally nor
        // enemy.
        CBaseFaction* pObjectFaction = pMap && ucObject ? pMap->GetFaction(ucObject) : nullptr;
        CBaseFaction* pOwnerFaction = pMap && ucOwner ? pMap->GetFaction(ucOwner) : nullptr;
        if (!pObjectFaction || !pOwnerFaction)
            return;
        if (bAlly ? !IsAllyFaction(pObjectFaction, pOwnerFaction) : !IsEnemyFaction(pObjectFaction, pOwnerFaction))
            return;
    }
    const CObjectDef* pDef = kObject.GetDefinition();
    if (!kAura.m_vecTags.empty() && pDef && pDef->m_spTags) {
        // Every listed tag is required: for "infantry elite" an object tagged only "infantry" is
        // turned away.
        for (const CQSID& sidTag : kAura.m_vecTags)
            if (!kObject.HasTag(sidTag))
                return;
    }
    if (!CanAffect(kObject, kAura.m_sidName))
        return;
    auto it = m_mapTargets.find(TTargetKey{kObject.GetHandle(), kAura.m_sidName});
    // An object already under the aura is only stamped again; raising its count here would leave
    // it too high after the single decrease in the sweep.
    if (it != m_mapTargets.end()) {
        it->second = m_ucStamp;
        return;
    }
    kObject.ChangeActiveAura(true, kAura.m_sidName);
    // The entry is made before the hook runs, so IsTarget already answers true inside
    // OnTargetEnter.
    SetTarget(kObject, kAura.m_sidName, true);
    OnTargetEnter(kObject, kAura.m_sidName);
}

void CAuraController::UpdateTargets(TFixp xTime, bool bForce)
{
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    if (!pOwner)
        return;
    if (bForce) {
        // No object is tested after this, so every entry holds an older stamp and is swept. The
        // stamp may wrap from 255 to 0, since each sweep leaves only entries with the current one.
        ++m_ucStamp;
    } else {
        bool bDue = false;
        for (TAura& kAura : m_vecAuras) {
            if (!kAura.m_bEnabled || !(kAura.m_xLastRefresh + kAura.m_xRefresh <= xTime))
                continue;
            // The stamp rises once per call, so that all auras due in the same update share it.
            if (!bDue)
                ++m_ucStamp;
            bDue = true;
            if (BaseMap* pMap = pOwner->GetMap()) {
                const Vec3& kPos = pOwner->GetPosition();
                const float afCentre[3] = {FloatOfFixp(kPos.x), FloatOfFixp(kPos.y), FloatOfFixp(kPos.z)};
                const float fRange = kAura.m_xRange < 0 ? FLT_MAX : FloatOfFixp(kAura.m_xRange);
                // Ally and enemy auras need objects of other factions, so they pass 255 here and
                // leave the choice to TestObject.
                const uint8_t ucFaction = kAura.m_sidFaction == AuraKey(AK_OWN) ? pOwner->GetFactionIndex() : 255;
                TRangeWalk kWalk{this, &kAura};
                pMap->ForEachObjectInRange(&OnObjectInRange, &kWalk, afCentre, fRange, ucFaction);
            }
            // The next interval counts from this update, not from the due time: with a refresh of
            // 5, an aura due at 17 but refreshed at 17.3 is next due at 22.3.
            kAura.m_xLastRefresh = xTime;
        }
        if (!bDue)
            return;
    }
    for (auto it = m_mapTargets.begin(); it != m_mapTargets.end();) {
        if (it->second == m_ucStamp) {
            ++it;
            continue;
        }
        // The key is copied because the entry is looked up again after the hook. OnTargetLeave
        // must not remove this entry itself, as erase cannot take the end iterator.
        const TTargetKey kKey = it->first;
        // An object that no longer exists has no count to lower; only its entry goes.
        if (CMapObject* pObject = CMapObject::DynamicCast(ResolveHandleRef(&kKey.m_uHandle))) {
            pObject->ChangeActiveAura(false, kKey.m_sidAura);
            OnTargetLeave(*pObject, kKey.m_sidAura);
        }
        it = m_mapTargets.erase(m_mapTargets.find(kKey));
    }
}

QCLASS_REGISTER(CAuraController, CWorldObject::CController)
