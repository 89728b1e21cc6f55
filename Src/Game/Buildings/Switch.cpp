/*
 * Runs a usable map object as a state machine: created, hidden, ready, disabled, in use, cooldown
 * and gone. Start loads the parameters, and UpdateState, called again in each phase 2 update,
 * weighs timer, conditions, distance, combat and cooldown and passes the result to SetState, which
 * plays the animations. A user enters through StartUse and leaves through EndUse, either by its
 * own act or when the timer runs out and Succeed or Fail concludes the use. Outcomes are name and
 * value pairs read from map data and carried out by ApplyOutcome. m_hUser, m_fTimer and m_iState
 * are shared by all these paths, so the order in which they change matters.
 */
#include "Src/Game/Buildings/Switch.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// Stands for "no timer running" in m_fTimer and is compared for equality, so no real end time may
// take this value.
const TFixp kSwitchUnset = FixpFromBits(0x7F7FFFFFu);

CQSID SwitchKey(const char* pszName)
{
    return CQSID(pszName, true);
}

CMapObject* SwitchObjectOf(uint32_t hObject)
{
    return hObject ? CMapObject::DynamicCast(FindObjectByID(hObject)) : nullptr;
}

// Works on the half-open range from pszBegin to pszEnd, so the text needs no terminator at the end
// of an item. Inner blanks stay, and an item of blanks alone gives an empty string, which callers
// must expect.
CQString TrimItem(const char* pszBegin, const char* pszEnd)
{
    const auto Blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (pszBegin < pszEnd && Blank(*pszBegin))
        ++pszBegin;
    while (pszEnd > pszBegin && Blank(pszEnd[-1]))
        --pszEnd;
    return CQString::FromBuffer(pszBegin, static_cast<int>(pszEnd - pszBegin));
}

// Reports of an outcome's brace block go nowhere: the block is map data,
// and a faulty one only loses its parameters.
class CSwitchParseSink : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString&) override {}
};

bool HasPlayerForce(BaseMap* pMap, int iFaction)
{
    // The range is checked before the cast to uint8_t, where 256 would turn into 0.
    CFaction* pFaction =
        pMap && iFaction > 0 && iFaction < 256 ? dynamic_cast<CFaction*>(pMap->GetFaction(uint8_t(iFaction))) : nullptr;
    return pFaction && pFaction->GetPlayerForce();
}

enum : int
{
    FLAGS_SET,
    FLAGS_CLEAR,
    FLAGS_TOGGLE,
};
}  // namespace

// The duration of -1 stands until "use_duration" gives another: the timer then starts in the past
// and the use concludes at the next update.
Switch::Switch() : m_fTimer(kSwitchUnset), m_fUseDuration(FixpFromInt(-1)), m_pUseEffects(new CEffectApplications),
                   m_kUse(*this)
{
}

Switch::~Switch()
{
    m_kUserNames.clear();
    m_kUserObjects.clear();
    m_kUserGroups.clear();
    delete m_pUseEffects;
    ClearOutcomes();
}

void Switch::ClearOutcomes()
{
    m_kUseOutcomes.clear();
    m_kSuccessOutcomes.clear();
    m_kFailOutcomes.clear();
    m_kCancelOutcomes.clear();
}

void Switch::Done()
{
    // The attached object is released first, while this switch can still be compared with the
    // owner the object names.
    SetAttachedTo(0);
    ClearOutcomes();
    Actor::Done();
}

bool Switch::Start()
{
    // The parameters must come first, since UpdateState looks up the conditions by the names read
    // there.
    LoadSwitchParams();
    UpdateState();
    return Actor::Start();
}

int32_t Switch::UpdatePhase2(TFixp xTime)
{
    UpdateState();
    return Actor::UpdatePhase2(xTime);
}

const Switch::TOutcomes& Switch::GetOutcomes(int iList) const
{
    switch (iList) {
    case 0:
        return m_kUseOutcomes;
    case 1:
        return m_kSuccessOutcomes;
    case 2:
        return m_kFailOutcomes;
    default:
        return m_kCancelOutcomes;
    }
}

// -------------------------------------------------------------- loading

void Switch::LoadSwitchParams()
{
    // Everything the loader appends to is emptied first, so a second load does not double the
    // users or outcomes.
    m_kUserNames.clear();
    m_kUserObjects.clear();
    m_kUserGroups.clear();
    ClearOutcomes();
    CQString strUsers;
    // Users come either as a child table, whose variable names are the users, or as a text
    // separated by commas. In "officers, #42" the first item is taken as a name and the second as
    // the number 42.
    if (CQVarObjectPtr spUsers = GetChild(SwitchKey("users"), false)) {
        CQVarIterator* pIterator = nullptr;
        spUsers->CreateIterator(pIterator);
        while (pIterator) {
            AddUser(pIterator->GetName());
            CQVarIterator::NextVisible(pIterator);
        }
    } else if (GetStr(strUsers, SwitchKey("users")) && strUsers.GetText()) {
        const char* psz = strUsers.GetText();
        while (*psz) {
            const char* pszEnd = std::strchr(psz, ',');
            if (!pszEnd)
                pszEnd = psz + std::strlen(psz);
            const CQString strItem = TrimItem(psz, pszEnd);
            if (!strItem.IsEmpty()) {
                const char* pszItem = strItem.GetText();
                if (pszItem[0] == '#')
                    AddUser(CQSID::FromNumber(static_cast<int32_t>(std::strtol(pszItem + 1, nullptr, 10))));
                else
                    AddUser(CQSID(pszItem, true));
            }
            // Steps over a comma but stays on the terminator, which ends the loop.
            psz = *pszEnd ? pszEnd + 1 : pszEnd;
        }
    }

    m_hAttachTo = 0;
    CQString strAttach;
    if (GetStr(strAttach, SwitchKey("attach_to")) && !strAttach.IsEmpty()) {
        BaseMap* pMap = GetMap();
        // The text is tried as a map reference first and then, if it begins with a digit, as a
        // decimal object id, which counts only if that object exists now. This only notes the
        // target; SetState makes the attachment when the switch appears.
        const int32_t iRef = pMap ? pMap->ResolveObjectRef(strAttach.GetText(), int32_t(CMapObject::GetHandle())) : 0;
        if (iRef)
            m_hAttachTo = uint32_t(iRef);
        else if (std::isdigit(static_cast<unsigned char>(strAttach.GetText()[0]))) {
            const uint32_t hId = static_cast<uint32_t>(std::strtoul(strAttach.GetText(), nullptr, 10));
            if (SwitchObjectOf(hId))
                m_hAttachTo = hId;
        }
    }

    CQString strFaction;
    // Without a faction the switch is open to all of them; the user lists still apply.
    m_kUserFaction = GetStr(strFaction, SwitchKey("user_faction")) && !strFaction.IsEmpty()
                         ? CQSID(strFaction.GetText(), true)
                         : SwitchKey("all");
    // Emptied before reading, so a reload keeps no condition name whose variable is gone. An empty
    // name means that there is no such condition.
    m_strSpawnCondition.Release();
    m_strDespawnCondition.Release();
    m_strEnabledCondition.Release();
    m_strFailCondition.Release();
    GetStr(m_strSpawnCondition, SwitchKey("spawn_condition"));
    GetStr(m_strDespawnCondition, SwitchKey("despawn_condition"));
    GetStr(m_strEnabledCondition, SwitchKey("enabled_condition"));
    GetStr(m_strFailCondition, SwitchKey("fail_condition"));
    int iValue = 0;
    m_bRepeatable = GetInt(SwitchKey("repeatable"), iValue) && iValue != 0;
    iValue = 0;
    m_bDisableInCombat = GetInt(SwitchKey("disable_in_combat"), iValue) && iValue != 0;
    GetFixp(SwitchKey("appear_dist"), m_fAppearDist);
    GetFixp(SwitchKey("reveal_radius"), m_fRevealRadius);
    GetFixp(SwitchKey("power_cost"), m_fPowerCost);
    GetFixp(SwitchKey("use_duration"), m_fUseDuration);
    CQString strAnim;
    if (GetStr(strAnim, SwitchKey("use_anim")) && !strAnim.IsEmpty())
        m_kUseAnim = CQSID(strAnim.GetText(), true);

    // The order of the keys is the order in which the outcomes run. A use has neither cooldown nor
    // program, and a cancelled use has no program.
    static const char* const s_apszUse[] = {"map_lua", "effect", "set_flags", "clear_flags", "toggle_flags"};
    static const char* const s_apszEnd[] = {"cooldown",  "program",     "map_lua",     "effect",
                                            "set_flags", "clear_flags", "toggle_flags"};
    static const char* const s_apszCancel[] = {"cooldown",  "map_lua",     "effect",
                                               "set_flags", "clear_flags", "toggle_flags"};
    // The variable is the prefix plus the key: "success_" and "cooldown" read "success_cooldown",
    // but the outcome keeps the bare "cooldown" that ApplyOutcome compares with. The count passed
    // in must match the length of the key array.
    const auto AddAll = [this](TOutcomes& kList, const char* pszPrefix, const char* const* ppszKeys, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            CQString strVariable(pszPrefix);
            strVariable.Append(ppszKeys[i]);
            AddOutcomeParam(kList, strVariable.GetText(), ppszKeys[i]);
        }
    };
    AddAll(m_kUseOutcomes, "use_", s_apszUse, 5);
    AddAll(m_kSuccessOutcomes, "success_", s_apszEnd, 7);
    AddAll(m_kFailOutcomes, "fail_", s_apszEnd, 7);
    AddAll(m_kCancelOutcomes, "cancel_", s_apszCancel, 6);
}

void Switch::AddUser(const CQSID& sidName)
{
    if (sidName.IsNull())
        return;
    const CQString strName = sidName.GetText();
    const char* pszName = strName.GetText() ? strName.GetText() : "";
    BaseMap* pMap = GetMap();
    // A name is tried as a group, then as an object and last kept as a name, so a group hides an
    // object called the same. This is settled once, at load; a name that is kept is later compared
    // only with "officers" and the actor's definition.
    if (pMap && pMap->FindNamedGroup(pszName)) {
        m_kUserGroups.push_back(strName);
        return;
    }
    const int32_t iRef = pMap ? pMap->ResolveObjectRef(pszName, int32_t(CMapObject::GetHandle())) : 0;
    if (iRef) {
        m_kUserObjects.push_back(uint32_t(iRef));
        return;
    }
    m_kUserNames.push_back(sidName);
}

void Switch::AddOutcomeParam(TOutcomes& kList, const char* pszVariable, const char* pszKey)
{
    const CQSID sidVariable = SwitchKey(pszVariable);
    CQVarObjectPtr spTable = GetChild(sidVariable, false);
    CQString strValue;
    const bool bText = GetStr(strValue, sidVariable);
    // A variable with only a child table is still recorded, but with an empty value, and
    // ApplyOutcome passes over it.
    if (!bText && !spTable)
        return;
    if (!spTable && bText && strValue.GetText()) {
        // "CallTroopers { count = 3; }": the word is the value, the block
        // its parameters.
        const char* pszText = strValue.GetText();
        // From the first opening to the last closing brace, so nested blocks stay within the
        // parameters. If either brace or the word before them is missing, the whole text remains
        // the value.
        const char* pszOpen = std::strchr(pszText, '{');
        const char* pszClose = pszOpen ? std::strrchr(pszOpen, '}') : nullptr;
        if (pszOpen && pszClose) {
            const CQString strWord = TrimItem(pszText, pszOpen);
            if (!strWord.IsEmpty()) {
                CQVarTree* pTree = new CQVarTree;
                CQVarObjectPtr spMade(pTree);
                CSwitchParseSink kSink;
                ParseDataTreeText(*pTree, pszOpen + 1, size_t(pszClose - pszOpen - 1), "switch", CQSID(), &kSink);
                spTable = spMade;
                // Replaced only after the block is parsed, because pszText, pszOpen and pszClose
                // point into the old text.
                strValue = strWord;
            }
        }
    }
    TSwitchOutcome kOutcome;
    kOutcome.m_sidKey = SwitchKey(pszKey);
    kOutcome.m_strValue = strValue;
    kOutcome.m_spTable = spTable;
    kList.push_back(kOutcome);
}

// ----------------------------------------------------------- attachment

bool Switch::SetAttachedTo(uint32_t hObject)
{
    if (hObject == m_hAttachedTo)
        return true;
    // The old object gets itself back as this owner only while it still names this switch, so a
    // claim made by another object in the meantime survives. The other owner is passed on
    // unchanged in both directions.
    if (CMapObject* pOld = SwitchObjectOf(m_hAttachedTo))
        if (pOld->GetOwnerObject(true) == this)
            pOld->SetOwnerObjects(pOld->GetOwnerObject(false), pOld);
    if (CMapObject* pNew = SwitchObjectOf(hObject)) {
        pNew->SetOwnerObjects(pNew->GetOwnerObject(false), this);
        m_hAttachedTo = hObject;
        return true;
    }
    // An unknown handle leaves the switch attached to nothing and reports failure; handle 0 is the
    // regular way to detach and reports success.
    m_hAttachedTo = 0;
    return hObject == 0;
}

// --------------------------------------------------------------- states

CCondition* Switch::FindCondition(const char* pszName)
{
    BaseMap* pMap = GetMap();
    if (!pMap || !pszName || !*pszName)
        return nullptr;
    const CQSID sidName(pszName, false);
    if (sidName.IsNull())
        return nullptr;
    // Only conditions bound to this switch's handle match, so several switches can use the same
    // condition name. Callers read null in their own way: a missing spawn or enabled condition
    // does not hold the switch back, and a missing despawn or fail condition never triggers.
    for (CCondition* pCondition : pMap->GetNamedThings().m_vecConditions)
        if (pCondition && pCondition->GetActor() == CMapObject::GetHandle() && pCondition->GetName() == sidName)
            return pCondition;
    return nullptr;
}

bool Switch::ConditionHolds(CCondition* pCondition)
{
    // The condition is brought up to the current time and not merely read. Callers check for null
    // before they come here.
    return pCondition->Update(Now());
}

TFixp Switch::PlaySwitchAnim(const CQSID& sidAnim)
{
    PlayAnim(sidAnim, 0, kSwitchUnset, this);
    // No animation, or one that is not found, counts as length zero, so a state waiting for it
    // ends at the first update with a later time.
    CAnimation* pAnim = sidAnim.IsNull() ? nullptr : FindAnim(sidAnim, true);
    return pAnim ? pAnim->GetLength() : TFixp{};
}

bool Switch::AcceptedPlayerInCombat()
{
    // The same answer on every machine: the counts of every accepted
    // player, never only the local player's.
    BaseMap* pMap = GetMap();
    // Only factions that are both accepted as users and led by a player count; one of them with
    // target entries is enough.
    for (int i = 1; i <= BaseMap::FACTION_SLOTS; ++i)
        if (IsUserFaction(i) && HasPlayerForce(pMap, i) && CTargetList::GetSlotEntries(i) != 0)
            return true;
    return false;
}

bool Switch::HasAcceptedPlayerUnitNear()
{
    BaseMap* pMap = GetMap();
    if (!pMap)
        return false;
    struct TWalk
    {
        Switch* m_pSwitch;
        BaseMap* m_pMap;
        bool m_bFound;
    } kWalk{this, pMap, false};
    const Vec3& kPos = GetPosition();
    const float afCentre[3] = {FixpDetail::ToFloat(kPos.x), FixpDetail::ToFloat(kPos.y), FixpDetail::ToFloat(kPos.z)};
    // The lambda captures nothing so that it can be passed as a plain function; the switch, the
    // map and the result travel through pData.
    pMap->ForEachObjectInRange(
        [](CMapObject* pObject, void* pData) {
            auto* k = static_cast<TWalk*>(pData);
            Actor* pUnit = Unit::DynamicCast(pObject);
            if (!pUnit)
                return false;
            const int iFaction = pUnit->GetFaction();
            if (HasPlayerForce(k->m_pMap, iFaction) && k->m_pSwitch->IsUserFaction(iFaction)) {
                k->m_bFound = true;
                return true;
            }
            return false;
        },
        &kWalk, afCentre, FixpDetail::ToFloat(m_fAppearDist), 255);
    return kWalk.m_bFound;
}

void Switch::UpdateState()
{
    const TFixp xNow = Now();
    if (m_fTimer != kSwitchUnset) {
        // Until the timer runs out, a transition blocks further decisions so that its animation
        // can finish. A use does not block them: a despawn, disabling or distance check may still
        // interrupt it.
        if (!(xNow > m_fTimer)) {
            if (m_iState != STATE_IN_USE)
                return;
        } else {
            // Cleared before the use concludes, because the outcomes and EndUse can lead back into
            // UpdateState, which must not find the same timer expired again.
            m_fTimer = kSwitchUnset;
            // The transition is over and the resting animation takes its place. Hidden and gone
            // have none, and they become invisible only now, after the despawn animation.
            PlaySwitchAnim(m_kStateAnim);
            if (m_iState == STATE_HIDDEN || m_iState == STATE_GONE)
                SetFade(0.0f);
            if (m_iState == STATE_IN_USE) {
                // The fail condition is looked at only when the time is up. With a use of 5
                // seconds begun at 10, it is the first update after 15 that chooses between Fail
                // and Succeed.
                CCondition* pFail = FindCondition(m_strFailCondition.GetText());
                const bool bAgain = pFail && ConditionHolds(pFail) ? Fail() : Succeed();
                // Only a success of a switch that is not repeatable ends it for good; a failed one
                // carries on below.
                if (!bAgain) {
                    SetState(STATE_GONE);
                    return;
                }
            }
        }
    }
    if (m_iState == STATE_GONE)
        return;
    CCondition* pDespawn = FindCondition(m_strDespawnCondition.GetText());
    if (m_iState == STATE_CREATED || m_iState == STATE_HIDDEN) {
        CCondition* pSpawn = FindCondition(m_strSpawnCondition.GetText());
        // A switch not yet visible needs its spawn condition to hold and its despawn condition not
        // to.
        if ((pSpawn && !ConditionHolds(pSpawn)) || (pDespawn && ConditionHolds(pDespawn))) {
            SetState(STATE_HIDDEN);
            return;
        }
    } else if (pDespawn && ConditionHolds(pDespawn)) {
        // A repeatable switch only hides and can appear again once its conditions allow; any other
        // is gone for good.
        SetState(m_bRepeatable ? STATE_HIDDEN : STATE_GONE);
        return;
    }
    if (m_fAppearDist > TFixp{}) {
        Actor* pUser = CastToActor(SwitchObjectOf(m_hUser));
        // A living user whose faction no player leads keeps the switch present even with no player
        // unit near.
        const bool bLocalUser = pUser && !pUser->IsDead() && !HasPlayerForce(GetMap(), pUser->GetFaction());
        if (!bLocalUser && !HasAcceptedPlayerUnitNear()) {
            SetState(STATE_HIDDEN);
            return;
        }
    }
    CCondition* pEnabled = FindCondition(m_strEnabledCondition.GetText());
    // The order gives the priority: a failed enabled condition or combat shows as disabled even
    // while a cooldown runs. The cooldown is over as soon as the time reaches its end.
    if (pEnabled && !ConditionHolds(pEnabled))
        SetState(STATE_DISABLED);
    else if (m_bDisableInCombat && AcceptedPlayerInCombat())
        SetState(STATE_DISABLED);
    else if (!(xNow < m_fCooldownEnd))
        SetState(STATE_READY);
    else
        SetState(STATE_COOLDOWN);
}

void Switch::SetState(int iState)
{
    const int iFrom = m_iState;
    // Gone is final, and asking for the present state again must not restart its animation.
    if (iState == iFrom || iFrom == STATE_GONE)
        return;
    if (iFrom == STATE_CREATED || iFrom == STATE_HIDDEN) {
        if (iState == STATE_GONE) {
            SetFade(0.0f);
            m_iState = STATE_GONE;
            return;
        }
        SetFade(1.0f);
    }
    // A running timer tells a use in progress from one already concluded. Ready is what
    // UpdateState finds in the normal case and must not end the use; any other state cancels it.
    if (iFrom == STATE_IN_USE && m_fTimer != kSwitchUnset) {
        if (iState == STATE_READY)
            return;
        FinishUser(nullptr);
        // Ending the use may have settled the state already.
        if (m_iState != iFrom && m_iState == iState)
            return;
    }
    const TFixp xNow = Now();
    CQSID sidTransition;
    bool bWait = false;
    switch (iState) {
    case STATE_HIDDEN:
    case STATE_GONE:
        SetAttachedTo(0);
        m_kStateAnim = CQSID();
        // A switch that starts out hidden was never seen, so it vanishes at once without a despawn
        // animation or a wait.
        if (iFrom == STATE_CREATED) {
            SetFade(0.0f);
            m_iState = iState;
            PlaySwitchAnim(m_kStateAnim);
            return;
        }
        bWait = true;
        sidTransition = SwitchKey(iFrom == STATE_DISABLED || iFrom == STATE_COOLDOWN ? "fail_despawn"
                                                                                      : "success_despawn");
        break;
    case STATE_READY:
        SetAttachedTo(m_hAttachTo);
        m_kStateAnim = SwitchKey("idle_green");
        // Only a switch coming out of hiding plays the spawn animation and waits for it; one just
        // created goes straight to idle.
        bWait = iFrom == STATE_HIDDEN;
        sidTransition = bWait ? SwitchKey("spawn_green") : m_kStateAnim;
        break;
    case STATE_DISABLED:
    case STATE_COOLDOWN:
        SetAttachedTo(m_hAttachTo);
        m_kStateAnim = SwitchKey("idle_red");
        bWait = iFrom == STATE_HIDDEN || iFrom == STATE_IN_USE;
        sidTransition = iFrom == STATE_HIDDEN    ? SwitchKey("spawn_red")
                        : iFrom == STATE_IN_USE ? SwitchKey("success_disable")
                                                : m_kStateAnim;
        break;
    case STATE_IN_USE:
        m_kStateAnim = SwitchKey("idle_work_green");
        PlaySwitchAnim(m_kStateAnim);
        // With the duration of -1 and a time of 10 the timer stands at 9, so the next update
        // already concludes the use.
        m_fTimer = xNow + m_fUseDuration;
        m_iState = iState;
        return;
    default:
        return;
    }
    // The new state counts from here on, even while its transition still plays; the timer only
    // delays the next decision and the resting animation.
    const TFixp xLength = PlaySwitchAnim(sidTransition);
    if (bWait)
        m_fTimer = xNow + xLength;
    m_iState = iState;
}

// ------------------------------------------------------------------ use

bool Switch::IsUserFaction(int iFaction)
{
    const CQString strFaction = m_kUserFaction.GetText();
    const char* psz = strFaction.GetText() ? strFaction.GetText() : "";
    // A leading digit makes the text a faction number, so "3" admits faction 3 alone. Otherwise
    // only the four words below are known, and any other text admits nobody.
    if (std::isdigit(static_cast<unsigned char>(psz[0])))
        return iFaction == std::atoi(psz);
    if (std::strcmp(psz, "all") == 0)
        return true;
    if (std::strcmp(psz, "own") == 0)
        return iFaction == GetFaction();
    const bool bEnemy = std::strcmp(psz, "enemy") == 0;
    if (!bEnemy && std::strcmp(psz, "ally") != 0)
        return false;
    BaseMap* pMap = GetMap();
    CBaseFaction* pOwn = GetFactionObject();
    CBaseFaction* pOther = pMap && iFaction > 0 && iFaction < 256 ? pMap->GetFaction(uint8_t(iFaction)) : nullptr;
    if (!pOwn || !pOther)
        return false;
    // Asked from the side of the switch's own faction towards the other one.
    return bEnemy ? IsEnemyFaction(pOwn, pOther) : IsAllyFaction(pOwn, pOther);
}

bool Switch::CanBeUsedBy(Actor* pActor)
{
    // Being alive and of an accepted faction is required; after that one match among objects,
    // names or groups is enough. With all three lists empty nobody can use the switch.
    if (!pActor || pActor->IsDead() || !IsUserFaction(pActor->GetFaction()))
        return false;
    const uint32_t hActor = pActor->CMapObject::GetHandle();
    for (uint32_t h : m_kUserObjects)
        if (h == hActor)
            return true;
    static const CQSID s_sidOfficers = SwitchKey("officers");
    const CQSID sidDefinition = pActor->GetDefinitionId();
    for (const CQSID& sid : m_kUserNames) {
        if (sid == s_sidOfficers) {
            int iOfficer = 0;
            if (pActor->GetInt(SwitchKey("officer"), iOfficer) && iOfficer != 0)
                return true;
        } else if (!sidDefinition.IsNull() && sid == sidDefinition) {
            return true;
        }
    }
    if (!m_kUserGroups.empty())
        if (BaseMap* pMap = GetMap())
            for (const std::string& strGroup : pMap->GetGroupsOfObject(int32_t(hActor)))
                for (const CQString& strUser : m_kUserGroups)
                    if (strUser.GetText() && strGroup == strUser.GetText())
                        return true;
    return false;
}

bool Switch::CanUseNow(Actor* pActor)
{
    // Ready is set when the spawn animation begins, so a use may start before that animation has
    // ended.
    return CanBeUsedBy(pActor) && m_iState == STATE_READY;
}

bool Switch::StartUse(Actor* pActor)
{
    if (m_hUser || !CanUseNow(pActor))
        return false;
    // Power is taken as the last check, so a refusal for another reason costs the actor nothing.
    if (m_fPowerCost > TFixp{} && !pActor->UsePower(m_fPowerCost))
        return false;
    // Set before the outcomes run, because they find their user through this handle.
    m_hUser = pActor->CMapObject::GetHandle();
    ApplyUseOutcomes();
    SetState(STATE_IN_USE);
    return true;
}

void Switch::RemoveUseEffects()
{
    // Copied first: removing an effect may change the list.
    const std::list<CEffectApplications::TEffectApplication> lstApplied = m_pUseEffects->GetApplications();
    for (const auto& kApplied : lstApplied) {
        CWorldObject* pTarget = SwitchObjectOf(kApplied.m_hTarget);
        m_pUseEffects->RemoveEffect(pTarget, kApplied.m_pEffect);
    }
    // Drops whatever entries the removals have left, so the next use starts with an empty list.
    m_pUseEffects->m_lstApplications.clear();
}

bool Switch::EndUse(Actor* pActor, bool bFinished)
{
    // Only the actor now holding the switch can end the use; a late or repeated call from another
    // changes nothing.
    if (!pActor || pActor->CMapObject::GetHandle() != m_hUser)
        return false;
    if (m_iState != STATE_IN_USE) {
        m_hUser = 0;
        return false;
    }
    RemoveUseEffects();
    // A user whose state ends while the use concludes (a success program
    // replacing its program) has not cancelled it.
    if (!bFinished && !m_bConcluding)
        ApplyCancelOutcomes();
    // The cancel outcomes above still needed the user. From here the handle and timer must be
    // clear before UpdateState runs, or it would count the old user as present and SetState would
    // see a use still in progress.
    m_hUser = 0;
    m_fTimer = kSwitchUnset;
    UpdateState();
    return true;
}

void Switch::ApplyOutcomes(const TOutcomes& kList, Actor* pUser, bool bTracked)
{
    // Copied: an outcome may reload or end the switch.
    const TOutcomes kCopy = kList;
    for (const TSwitchOutcome& kOutcome : kCopy)
        ApplyOutcome(kOutcome, pUser, bTracked);
}

bool Switch::Succeed()
{
    CQString strName;
    // Without a name of its own the switch is reported by its handle as a decimal number.
    if (!GetStr(strName, SwitchKey("obj_name")) || strName.IsEmpty())
        strName = CQString::FromInt(int(CMapObject::GetHandle()));
    if (CMap::ProgressEventPoster())
        CMap::ProgressEventPoster()(strName.GetText(), "SW");
    // The outcomes run while the user is still recorded, and FinishUser comes after them. If an
    // outcome makes the user leave early, this mark keeps EndUse from adding the cancel outcomes,
    // and FinishUser then finds no user and returns.
    m_bConcluding = true;
    ApplyOutcomes(m_kSuccessOutcomes, CastToActor(SwitchObjectOf(m_hUser)), false);
    m_bConcluding = false;
    FinishUser("SUCCESS");
    return m_bRepeatable;
}

bool Switch::Fail()
{
    m_bConcluding = true;
    ApplyOutcomes(m_kFailOutcomes, CastToActor(SwitchObjectOf(m_hUser)), false);
    m_bConcluding = false;
    FinishUser("FAIL");
    // True whatever "repeatable" says: a failure does not use up the switch.
    return true;
}

void Switch::ApplyCancelOutcomes()
{
    ApplyOutcomes(m_kCancelOutcomes, CastToActor(SwitchObjectOf(m_hUser)), false);
}

void Switch::ApplyUseOutcomes()
{
    ApplyOutcomes(m_kUseOutcomes, CastToActor(SwitchObjectOf(m_hUser)), true);
}

void Switch::FinishUser(const char* pszResult)
{
    Actor* pUser = CastToActor(SwitchObjectOf(m_hUser));
    if (!pUser)
        return;
    // The use is closed before the user's work state hears of it, so a further EndUse from that
    // user finds the handle cleared. A null result means cancelled.
    EndUse(pUser, pszResult != nullptr);
    CLuaController* c = pUser->GetLuaController(false);
    auto* pOperate = c ? COperateTargetAS::DynamicCast(c->GetCurrentState()) : nullptr;
    // The user may have moved on to another state or target, so only one still operating this very
    // switch is told the result.
    if (pOperate && pOperate->GetTarget() == CMapObject::GetHandle())
        pOperate->FinishUse(pszResult ? pszResult : "CANCELED");
}

void Switch::ChangeFlags(const CQString& strNames, int iHow)
{
    const char* psz = strNames.GetText();
    if (!psz)
        return;
    const TFixp xNow = Now();
    while (*psz) {
        const char* pszEnd = std::strchr(psz, ',');
        if (!pszEnd)
            pszEnd = psz + std::strlen(psz);
        const CQString strName = TrimItem(psz, pszEnd);
        // Names go through FindCondition, so only this switch's own conditions can be changed and
        // unknown names are passed over. In "door, lamp" each name is trimmed and changed in turn.
        if (CCondition* pCondition = FindCondition(strName.GetText())) {
            const bool bValue = iHow == FLAGS_SET ? true : iHow == FLAGS_CLEAR ? false : !pCondition->GetValue();
            pCondition->SetValue(bValue, xNow);
        }
        psz = *pszEnd ? pszEnd + 1 : pszEnd;
    }
}

void Switch::ApplyOutcome(const TSwitchOutcome& kOutcome, Actor* pUser, bool bTracked)
{
    if (kOutcome.m_strValue.IsEmpty())
        return;
    const CQString strKey = kOutcome.m_sidKey.GetText();
    const char* pszKey = strKey.GetText() ? strKey.GetText() : "";
    const char* pszValue = kOutcome.m_strValue.GetText();
    if (std::strcmp(pszKey, "cooldown") == 0) {
        const TFixp xNow = Now();
        const TFixp xEnd = xNow + FixpFromDouble(std::atof(pszValue));
        // A shorter cooldown never cuts a running one.
        if (m_fCooldownEnd < xEnd) {
            m_fCooldownStart = xNow;
            m_fCooldownEnd = xEnd;
        }
    } else if (std::strcmp(pszKey, "program") == 0) {
        if (!pUser || pUser->IsDead())
            return;
        // The program receives the handle of the switch as "h" and its position as "pt". The smart
        // pointer holds the list from the start.
        CQVarList* pArgs = new CQVarList;
        CQVarObjectPtr spArgs(pArgs);
        pArgs->SetVar(SwitchKey("h"), int_(int32_t(CMapObject::GetHandle())));
        const Vec3& kPos = GetPosition();
        pArgs->SetVar(SwitchKey("pt"), xpoint3(kPos.x, kPos.y, kPos.z));
        pUser->RunProgram(CQSID(pszValue, true), pArgs);
    } else if (std::strcmp(pszKey, "map_lua") == 0) {
        lua_State* L = CLuaController::GetScriptState();
        if (!L)
            return;
        lua_getglobal(L, pszValue);
        // Each way out leaves the Lua stack as it was: a global that is no function is popped
        // here, and a failed call pops its error message below.
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            return;
        }
        PushActorTable(L, this);
        PushActorTable(L, pUser && !pUser->IsDead() ? pUser : nullptr);
        if (lua_pcall(L, 2, 0, 0) != 0)
            lua_pop(L, 1);
    } else if (std::strcmp(pszKey, "effect") == 0) {
        // Without a user the effect takes place at the switch and has no target handle.
        CMapObject* pAt = pUser ? static_cast<CMapObject*>(pUser) : this;
        TEffectTarget kTarget;
        kTarget.m_hTarget = pUser ? pUser->CMapObject::GetHandle() : 0;
        kTarget.m_kPos = pAt->GetPosition();
        const CQSID sidName(pszValue, true);
        CEffect* pEffect = CEffect::Create(nullptr, sidName, pUser, kOutcome.m_spTable.Get(), &kTarget);
        // A name that yields no effect is spawned as a map object at the same position instead, so
        // one key serves both.
        if (!pEffect) {
            if (BaseMap* pMap = GetMap())
                pMap->SpawnObject(pUser, kTarget.m_kPos, sidName, pUser, 0);
            return;
        }
        // Only the effects of the use outcomes are recorded, and EndUse removes them again; those
        // of success, failure or cancelling are left to run.
        if (bTracked && pUser)
            m_pUseEffects->Add(pEffect, pUser);
    } else if (std::strcmp(pszKey, "set_flags") == 0) {
        ChangeFlags(kOutcome.m_strValue, FLAGS_SET);
    } else if (std::strcmp(pszKey, "clear_flags") == 0) {
        ChangeFlags(kOutcome.m_strValue, FLAGS_CLEAR);
    } else if (std::strcmp(pszKey, "toggle_flags") == 0) {
        ChangeFlags(kOutcome.m_strValue, FLAGS_TOGGLE);
    }
}

// ------------------------------------------------------------ appearance

void Switch::SetFade(float fFade)
{
    // What is shown is local: the state machine above never reads it.
    if (!IsUserFaction(IGameObjectServices::Get().GetLocalPlayerSlot()))
        fFade = 0.0f;
    Actor::SetFade(fFade);
}

void Switch::BuildStatsText(lua_State* L)
{
    Actor::BuildStatsText(L);
    // The base class must have left its table on top of the stack; the fields below are added to
    // it.
    if (!L || !lua_istable(L, -1))
        return;
    const char* pszState = "inactive";
    if (m_iState == STATE_READY || m_iState == STATE_IN_USE)
        pszState = "active";
    else if (m_iState == STATE_COOLDOWN)
        pszState = "cooldown";
    lua_pushstring(L, pszState);
    lua_setfield(L, -2, "state");
    // The test also keeps the divisor above zero. With a cooldown from 10 to 30 the time 15 gives
    // 0.25.
    if (m_fCooldownStart < m_fCooldownEnd) {
        const TFixp xPassed = (Now() - m_fCooldownStart) / (m_fCooldownEnd - m_fCooldownStart);
        lua_pushnumber(L, FixpToDouble(xPassed));
        lua_setfield(L, -2, "cooldown");
    }
}

bool Switch::ExportState(CQVarObject& kVars)
{
    if (!Actor::ExportState(kVars))
        return false;
    // Neither the timer nor the user is written, so a transition or use in progress is not carried
    // over.
    kVars.SetVar(SwitchKey("state"), int_(m_iState));
    kVars.SetVar(SwitchKey("state_anim"), sid(m_kStateAnim));
    kVars.SetVar(SwitchKey("alpha"), float_(FixpDetail::FromFloat(GetFade())));
    kVars.SetVar(SwitchKey("attached_to"), int_(int32_t(m_hAttachedTo)));
    kVars.SetVar(SwitchKey("cooldown_start"), fixp(m_fCooldownStart));
    kVars.SetVar(SwitchKey("cooldown_end"), fixp(m_fCooldownEnd));
    return true;
}

bool Switch::ImportState(CQVarObject& kVars)
{
    if (!Actor::ImportState(kVars))
        return false;
    m_fTimer = kSwitchUnset;
    int iState = m_iState;
    kVars.GetInt(SwitchKey("state"), iState);
    // A number outside the known states falls back to created, from which UpdateState decides
    // afresh.
    m_iState = iState >= STATE_CREATED && iState <= STATE_GONE ? iState : STATE_CREATED;
    CQString strAnim;
    m_kStateAnim = kVars.GetStr(strAnim, SwitchKey("state_anim")) && !strAnim.IsEmpty()
                       ? CQSID(strAnim.GetText(), true)
                       : CQSID();
    PlaySwitchAnim(m_kStateAnim);
    TFixp xAlpha = FixpFromInt(1);
    kVars.GetFixp(SwitchKey("alpha"), xAlpha);
    // The fade of a hidden or gone switch is forced to zero: if it was saved during its despawn
    // animation, alpha may still be 1, and without the timer nothing would lower it later.
    SetFade(m_iState == STATE_HIDDEN || m_iState == STATE_GONE ? 0.0f : FixpDetail::ToFloat(xAlpha));
    int iAttached = 0;
    kVars.GetInt(SwitchKey("attached_to"), iAttached);
    SetAttachedTo(uint32_t(iAttached));
    kVars.GetFixp(SwitchKey("cooldown_start"), m_fCooldownStart);
    kVars.GetFixp(SwitchKey("cooldown_end"), m_fCooldownEnd);
    return true;
}

// The work states find a switch on any map object that is one.
ISwitchUse* IWorkSubjects::FindSwitch(CMapObject& kObject)
{
    Switch* pSwitch = Switch::DynamicCast(&kObject);
    // The result points into the switch itself, so it must not be deleted or kept longer than the
    // object. Null means that the object is no switch.
    return pSwitch ? &pSwitch->GetUse() : nullptr;
}

QCLASS_REGISTER(Switch, Actor)
