/*
 * Runs alien units through three kinds of state: active or dormant, linked or unlinked, and timers
 * polled in the UpdatePhase2 overrides. Charges, damage and death all arrive through Unit
 * overrides that consult this state before falling back to the base class. Links, egg parents and
 * partners are held as object handles and looked up again at each use, and an unset timer holds
 * one shared huge value. Tuning comes from named variables read when needed. Eggs connect to
 * buildings through hooks installed during static initialisation, and visual changes pass through
 * a replaceable looks object.
 */
#include "Src/Game/Races/Aliens.h"

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Navigation/CNavMeshPath.h"
#include "Src/Common/Vars/FixpVars.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/Projectile.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

QCLASS_REGISTER(Alien, Unit)
QCLASS_REGISTER(Shifter, Alien)
QCLASS_REGISTER(Arbiter, Alien)
QCLASS_REGISTER(Harvester, Alien)
QCLASS_REGISTER(Dominator, Alien)
QCLASS_REGISTER(Master, Alien)
QCLASS_REGISTER(AlienEgg, Unit)
QCLASS_REGISTER(DarkVortex, Actor)

namespace
{
// Stands for "no end": HasLink compares for exact equality with it, so clearing a link must store
// this very value. It also keeps an unexpired egg alive and gives the sprint modifier no practical
// end.
const TFixp kAlienFltMax = FixpFromDouble(3.4028235e38);

CQSID AlienKey(const char* pszName)
{
    return CQSID(pszName, true);
}

IAlienLooks s_kDefaultAlienLooks;
IAlienLooks* s_pAlienLooks = nullptr;

// The default applies only when the variable cannot be read; a stored 0 comes back as 0.
int AlienIntOr(CQVarObject& kVars, const char* pszName, int iDefault)
{
    int_ kValue;
    return kVars.GetVar(AlienKey(pszName), kValue) ? kValue.m_iValue : iDefault;
}

// False covers both a missing and an empty text. A missing one leaves strOut untouched, while an
// empty one has already overwritten it.
bool AlienTextVar(CQVarObject& kVars, const char* pszName, CQString& strOut)
{
    str kValue;
    if (!kVars.GetVar(AlienKey(pszName), kValue))
        return false;
    strOut = kValue.ToValueText();
    return !strOut.IsEmpty();
}

void AlienReact(Actor& kActor, const char* pszReaction)
{
    CreateReact(&kActor, AlienKey(pszReaction), TFixp{}, false);
}

// Exactly two integers separated by ','; spaces around them allowed.
bool ParseAlienIntPair(const char* pszText, int& iLo, int& iHi)
{
    // For "5, 12" the first pass stores 5 and steps over the comma, the second stores 12 and meets
    // the end of the text. iLo and iHi are written only on success, so a caller's defaults survive
    // a malformed text.
    if (!pszText)
        return false;
    int aiValues[2] = {};
    int iCount = 0;
    const char* p = pszText;
    while (true) {
        while (*p == ' ' || *p == '\t')
            ++p;
        char* pEnd = nullptr;
        const long lValue = std::strtol(p, &pEnd, 10);
        // No digits consumed (as after the comma in "5,") or a third number (as in "1,2,3") fails
        // here, before the store below could run past the two-element array. The range test
        // matters where long is wider than int.
        if (pEnd == p || iCount == 2 || lValue < std::numeric_limits<int>::min() ||
            lValue > std::numeric_limits<int>::max())
            return false;
        aiValues[iCount++] = static_cast<int>(lValue);
        p = pEnd;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0')
            break;
        if (*p != ',')
            return false;
        ++p;
    }
    if (iCount != 2)
        return false;
    iLo = aiValues[0];
    iHi = aiValues[1];
    return true;
}

TFixp AlienDistance(const Vec3& a, const Vec3& b)
{
    return Vec3Length(Vec3Sub(a, b));
}

// An actor that is not an AlienEgg keeps its parent in the "parent" variable instead;
// AlienEgg::Done reads only the member, never that variable.
void AlienSetEggParent(Actor& kEgg, uint32_t hParent)
{
    if (AlienEgg* pEgg = ToAlienEgg(&kEgg))
        pEgg->SetParent(hParent);
    else
        kEgg.SetVar(AlienKey("parent"), int_(static_cast<int32_t>(hParent)));
}

void AlienStartEggExpiry(Actor& kEgg)
{
    if (AlienEgg* pEgg = ToAlienEgg(&kEgg))
        pEgg->StartExpiry();
}
// The building lays eggs through the egg class's own hooks.
struct TAlienEggHooksInstaller
{
    TAlienEggHooksInstaller() { AlienEgg::InstallEggHooks(); }
} const s_kAlienEggHooksInstaller;
}  // namespace

IAlienLooks& IAlienLooks::Get()
{
    return s_pAlienLooks ? *s_pAlienLooks : s_kDefaultAlienLooks;
}

// The pointer is kept without taking ownership, so the object must stay alive until another
// SetCurrent call replaces it.
void IAlienLooks::SetCurrent(IAlienLooks* pLooks)
{
    s_pAlienLooks = pLooks;
}

TFixp IAlienLooks::GetScale(CWorldObject& kOwner)
{
    // Starting at 1 means an owner whose GetScale leaves the value alone is answered with its
    // natural size.
    TFixp x = FixpFromInt(1);
    kOwner.GetScale(x);
    return x;
}

Alien* CastToAlien(CQObject* pObject)
{
    // The class check is what makes the static_cast valid; null and objects of other classes both
    // give null.
    return pObject && CQObject::IsKindOf(pObject, &Alien::s_ClassRecord) ? static_cast<Alien*>(pObject) : nullptr;
}

AlienEgg* ToAlienEgg(CQObject* pObject)
{
    return pObject && CQObject::IsKindOf(pObject, &AlienEgg::s_ClassRecord) ? static_cast<AlienEgg*>(pObject)
                                                                              : nullptr;
}

// ------------------------------------------------------------------ Alien

Alien::Alien()
    : m_xLinkEndTime(kAlienFltMax), m_xPrimaryAbsorption(FixpFromInt(100)), m_xSecondaryAbsorption(FixpFromInt(100))
{
}

bool Alien::GetVar(CQSID sidName, CQVariant& out)
{
    static const CQSID s_sidCharges = AlienKey("charges");
    // "charges" is answered from the live energy count rather than from a stored variable, so it
    // cannot go stale.
    if (sidName == s_sidCharges) {
        return out.AssignFrom(int_(GetEnergyCharges()));
    }
    return Unit::GetVar(sidName, out);
}

bool Alien::SetVar(CQSID sidName, const CQVariant& in)
{
    static const CQSID s_sidCharges = AlienKey("charges");
    if (sidName == s_sidCharges) {
        int_ kValue;
        // A value that does not convert to an integer is refused and the current charges stay as
        // they were.
        if (!kValue.AssignFrom(in))
            return false;
        SetEnergyCharges(kValue.m_iValue);
        return true;
    }
    return Actor::SetVar(sidName, in);
}

bool Alien::Start()
{
    // Without "activate_minions" the threshold stays 0. A dormant alien then wants no charges,
    // although a direct AddEnergyCharge call would wake it at once, since 1 >= 0.
    int_ kThreshold;
    if (GetVar(AlienKey("activate_minions"), kThreshold))
        m_iActivationThreshold = kThreshold.m_iValue;
    char_ kSacrifice;
    if (GetVar(AlienKey("sacrifice_on_death"), kSacrifice))
        m_bSacrificeOnDeath = kSacrifice.m_cValue != 0;
    const int iCharges = AlienIntOr(*this, "charges_on_produce", 0);
    if (iCharges > 0)
        SetEnergyCharges(iCharges);
    return Unit::Start();
}

bool Alien::IsLinkable()
{
    return AlienIntOr(*this, "linkable", 0) != 0;
}

int Alien::GetChargesWanted()
{
    // An activated alien asks for one charge at a time however many are missing. A dormant one
    // with threshold 5 and progress 3 asks for 2, and never for a negative number.
    if (m_bActivated)
        return GetEnergyCharges() < GetMaxEnergyCharges() ? 1 : 0;
    return m_iActivationProgress < m_iActivationThreshold ? m_iActivationThreshold - m_iActivationProgress : 0;
}

bool Alien::CanAddEnergyCharge()
{
    return GetChargesWanted() != 0;
}

// Room is not checked here and the result is always true, so callers should ask CanAddEnergyCharge
// first. Dormant charges go to the progress counter, not to the energy charges: with threshold 3,
// the third call makes 3 >= 3 and wakes the alien.
bool Alien::AddEnergyCharge()
{
    if (m_bActivated) {
        SetEnergyCharges(GetEnergyCharges() + 1);
        return true;
    }
    ++m_iActivationProgress;
    if (m_iActivationProgress >= m_iActivationThreshold)
        SetActivated(true);
    return true;
}

void Alien::SetActivated(bool bOn)
{
    // A repeated call must stop here, or it would wipe the charges and progress and, when already
    // awake, heal the alien for free.
    if (bOn == m_bActivated)
        return;
    SetEnergyCharges(0);
    // Must be set before InitActions below, which reads this flag to choose between the normal and
    // the dormant action list.
    m_bActivated = bOn;
    m_iActivationProgress = 0;
    // Noted before the actions are rebuilt, so that an alien the player had selected is selected
    // again with its new actions.
    const bool bSelected = IsSelected();
    if (bOn)
        SetHealth(GetHull());
    ClearActions();
    InitActions(CQSID());
    RefreshRallyMarkers();
    if (bSelected)
        SelectObject(true, true);
    RunProgram(CQSID(), nullptr);
}

void Alien::InitActions(const CQSID& sidList)
{
    CQSID sidUse = sidList;
    // An explicit list wins over the dormant one. "actions_inactive" may be stored as an id or as
    // text, so both forms are tried; if neither is readable, the null id goes on to Unit as it
    // would for an activated alien.
    if (sidUse.IsNull() && !m_bActivated) {
        sid kList;
        if (GetVar(AlienKey("actions_inactive"), kList))
            sidUse = kList.m_Sid;
        else {
            str kText;
            if (GetVar(AlienKey("actions_inactive"), kText))
                sidUse = CQSID(kText.ToValueText().GetText(), true);
        }
    }
    Unit::InitActions(sidUse);
}

void Alien::AddPowerClamped(TFixp xAmount)
{
    // With power 90 of 100, adding 20 gives 110 and is cut to 100; a negative amount drains and
    // stops at 0.
    TFixp x = m_fCurPower + xAmount;
    if (x < TFixp{})
        x = TFixp{};
    if (x > m_fMaxPower)
        x = m_fMaxPower;
    m_fCurPower = x;
}

bool Alien::HasLink() const
{
    // Judged by the end time, not by the partner handle, so a link whose partner has vanished
    // still counts until UpdatePhase2 or TakeDamage notices and clears it.
    return m_xLinkEndTime != kAlienFltMax;
}

Alien* Alien::FindLinkPartner() const
{
    return m_hLinkPartner ? CastToAlien(FindObjectByID(m_hLinkPartner)) : nullptr;
}

void Alien::LinkHealth(Alien* pPartner, TFixp xDuration)
{
    // The old partner is looked up before the handle is zeroed, and the handle is zeroed before
    // the partner is called. When A and B point at each other, B's unlink calls back into A, which
    // now finds no partner and stops; otherwise the two would recurse without end.
    Alien* pOld = FindLinkPartner();
    m_hLinkPartner = 0;
    if (pOld)
        pOld->LinkHealth(nullptr, TFixp{});
    if (!pPartner) {
        m_xLinkEndTime = kAlienFltMax;
        return;
    }
    const TFixp xNow = Now();
    // Only this end is set up. A link that works in both directions needs a call on each alien.
    m_hLinkPartner = pPartner->GetHandle();
    // Due immediately, so the first update after linking already fires a projectile.
    m_xNextProjectileTime = xNow;
    m_xLinkEndTime = xNow + xDuration;
    AlienReact(*this, "link_health_start");
}

void Alien::SetLinkParams(TFixp xPrimary, TFixp xSecondary, TFixp xProjectileInterval)
{
    m_xPrimaryAbsorption = xPrimary;
    m_xSecondaryAbsorption = xSecondary;
    m_xProjectileInterval = xProjectileInterval;
}

int32_t Alien::UpdatePhase2(TFixp xTime)
{
    const int32_t iResult = Unit::UpdatePhase2(xTime);
    Alien* pPartner = FindLinkPartner();
    if (!HasLink())
        return iResult;
    const TFixp xNow = Now();
    // The link also ends early when the partner is gone or dormant. The test runs before the
    // projectile code, which relies on a non-null partner.
    if (!(xNow < m_xLinkEndTime) || !pPartner || !pPartner->IsActivated()) {
        LinkHealth(nullptr, TFixp{});
        return iResult;
    }
    if (xNow < m_xNextProjectileTime)
        return iResult;
    // Counted from now rather than from the missed time, so a late update fires one projectile
    // instead of a burst to catch up.
    m_xNextProjectileTime = xNow + m_xProjectileInterval;
    // This alien's projectile definition comes first, then the partner's. With neither, the link
    // still works but shows no projectile.
    CQVarObjectPtr spParams = GetChild(AlienKey("link_health_projectile"), false);
    if (!spParams)
        spParams = pPartner->GetChild(AlienKey("link_health_projectile"), false);
    if (!spParams)
        return iResult;
    Vec3 kCentre{};
    pPartner->GetCenter(kCentre);
    const CTarget kTarget(pPartner->GetHandle(), kCentre, TFixp{}, TFixp{});
    if (NetLogEnabled())
        LogPrintf("NET", "CProjectile::Create: %s(%d)\r\n", "Src/Game/Aliens.cpp", __LINE__);
    CProjectile::Create(spParams.Get(), this, kTarget, true);
    return iResult;
}

bool Alien::TakeDamage(TDamageInfo* pDamage)
{
    // Empty damage and unlinked aliens take the plain path, so nothing is copied or marked for
    // them.
    if (!pDamage || pDamage->m_fAmount == TFixp{} || !HasLink())
        return Unit::TakeDamage(pDamage);
    Alien* pPartner = FindLinkPartner();
    if (!pPartner || !pPartner->IsActivated()) {
        LinkHealth(nullptr, TFixp{});
        return Unit::TakeDamage(pDamage);
    }
    const CQSID sidSelf = CQSID::FromNumber(static_cast<int>(GetHandle()));
    const CQSID sidPartner = CQSID::FromNumber(static_cast<int>(pPartner->GetHandle()));
    // Damage marked with either end's id is already a share of a split and is taken whole. Without
    // this test, two mutually linked aliens would pass copies back and forth forever.
    if (pDamage->HasSource(sidPartner) || pDamage->HasSource(sidSelf)) {
        AlienReact(*this, "link_health_damage");
        return Unit::TakeDamage(pDamage);
    }
    // Both copies start with the full amount: a hit of 40 gives two copies of 40, this alien's
    // carrying the primary percentage and the partner's the secondary. Both bear this alien's id,
    // which a partner linked back recognises as its own partner's mark.
    TDamageInfo* pOwn = new TDamageInfo(*pDamage);
    TDamageInfo* pShare = new TDamageInfo(*pDamage);
    pOwn->AddRef();
    pShare->AddRef();
    CQVarList* pOwnSet = new CQVarList;
    pOwnSet->AddRef();
    pOwnSet->SetVar(AlienKey("percent_absorbtion"), fixp(m_xPrimaryAbsorption));
    CQVarList* pShareSet = new CQVarList;
    pShareSet->AddRef();
    pShareSet->SetVar(AlienKey("percent_absorbtion"), fixp(m_xSecondaryAbsorption));
    pOwn->AddSource(sidSelf, pOwnSet);
    pShare->AddSource(sidSelf, pShareSet);
    // The partner may end the link or this alien while it takes its share.
    AddRef();
    pPartner->TakeDamage(pShare);
    // Without its source mark the own copy would be split again.
    const bool bResult = pOwn->HasSource(sidSelf) ? TakeDamage(pOwn) : Unit::TakeDamage(pOwn);
    pShare->Release();
    pOwn->Release();
    // Drops the reference taken before the partner was hit. It may be the last one, so it comes
    // after all use of the members, and the result waits in a local.
    Release();
    return bResult;
}

bool Alien::OnDeath()
{
    // An indestructible alien does not die: it turns dormant and reports false, skipping both the
    // base death handling and the sacrifice effect.
    if (IsIndestructible()) {
        SetActivated(false);
        return false;
    }
    // Position and effect are settled before Unit::OnDeath runs, so the decision rests on the
    // state at the moment of death.
    const Vec3 kPos = GetPosition();
    CQSID sidEffect;
    if (m_bSacrificeOnDeath) {
        // Cleared at once, so a second OnDeath call cannot set off the effect again.
        m_bSacrificeOnDeath = false;
        sid kEffect;
        if (GetVar(AlienKey("sacrifice_effect"), kEffect))
            sidEffect = kEffect.m_Sid;
        TFixp xRange{};
        // A zero "explode_range" counts as missing: with 0 there and "slow_range" 8, allies are
        // sought within 8. If both are zero or absent, no search is made and the effect goes
        // ahead.
        if (!VarFixp(*this, "explode_range", xRange) || xRange == TFixp{}) {
            xRange = TFixp{};
            VarFixp(*this, "slow_range", xRange);
        }
        if (!sidEffect.IsNull() && xRange != TFixp{} && m_pMap) {
            const float afCentre[3] = {FixpDetail::ToFloat(kPos.x), FixpDetail::ToFloat(kPos.y),
                                       FixpDetail::ToFloat(kPos.z)};
            CMap::CObjIterator kIterator(m_pMap, afCentre, FixpDetail::ToFloat(xRange), &Actor::s_ClassRecord, true);
            while (CMapObject* pObject = kIterator.Next()) {
                Actor* pOther = Actor::DynamicCast(pObject);
                // One living ally other than the alien itself is enough to cancel the effect, so
                // the search stops at the first.
                if (pOther && pOther != this && !pOther->IsDead() && IsAlly(this, pOther)) {
                    sidEffect = CQSID();
                    break;
                }
            }
        }
    }
    const bool bResult = Unit::OnDeath();
    if (!sidEffect.IsNull()) {
        // The effect is created with this alien as the variable context. Enter and leave must stay
        // paired, so that the previous context is restored afterwards.
        TVarContextSave kSave;
        EnterVarContext(this, kSave);
        TEffectTarget kTarget;
        kTarget.m_kPos = kPos;
        DisposeStartedEffect(CEffect::Create(nullptr, sidEffect, this, nullptr, &kTarget));
        LeaveVarContext(kSave);
    }
    return bResult;
}

void Alien::BuildStatsText(lua_State* L)
{
    // The base call must leave its table on top of the Lua stack: each value is pushed above it,
    // which puts the table at -2, and lua_setfield pops the value again.
    Unit::BuildStatsText(L);
    lua_pushboolean(L, m_bActivated ? 1 : 0);
    lua_setfield(L, -2, "activated");
    // The same two fields show energy charges for an activated alien and waking progress for a
    // dormant one, so the display needs "activated" to tell them apart.
    lua_pushnumber(L, m_bActivated ? GetEnergyCharges() : m_iActivationProgress);
    lua_setfield(L, -2, "charges");
    lua_pushnumber(L, m_bActivated ? GetMaxEnergyCharges() : m_iActivationThreshold);
    lua_setfield(L, -2, "maxCharges");
}

// ---------------------------------------------------------------- Arbiter

bool Arbiter::GetVar(CQSID sidName, CQVariant& out)
{
    static const CQSID s_sidAggro = AlienKey("aggro_range");
    // Only the answer is replaced; the stored range is untouched and shows through again as soon
    // as the sense is off.
    if (m_bTwistedSense && sidName == s_sidAggro) {
        return out.AssignFrom(fixp(TFixp{}));
    }
    return Alien::GetVar(sidName, out);
}

void Arbiter::SetTwistedSense(bool bOn)
{
    if (bOn == m_bTwistedSense)
        return;
    m_bTwistedSense = bOn;
    CQString strPoint;
    if (CQVarObject* pDef = GetDefinitionVars(); pDef && AlienTextVar(*pDef, "twisted_sense_attachment_point", strPoint)) {
        IAlienLooks& kLooks = IAlienLooks::Get();
        // Removal comes first in both directions, so switching on replaces whatever hung at that
        // point and switching off simply leaves it bare.
        kLooks.RemoveAttachment(*this, strPoint.GetText());
        CQString strAttachment;
        if (bOn && AlienTextVar(*pDef, "twisted_sense_attachment", strAttachment))
            kLooks.Attach(*this, strPoint.GetText(), strAttachment.GetText(),
                                AlienIntOr(*pDef, "twisted_sense_no_orientation", 0) != 0);
    }
    RunProgram(CQSID(), nullptr);
}

void Arbiter::UpdateTargets()
{
    const TFixp xNow = Now();
    TFixp xRange{}, xSight{};
    // The sensing pass runs at most once per time unit; calls in between get the ordinary update.
    // A missing "range" or "sight" also falls back to it, without moving the timer.
    if (!m_bTwistedSense || IsDead() || xNow - m_xLastSenseUpdate < FixpFromInt(1) ||
        !VarFixp(*this, "range", xRange) || !VarFixp(*this, "sight", xSight)) {
        Alien::UpdateTargets();
        return;
    }
    m_xLastSenseUpdate = xNow;
    const Vec3 kPos = GetPosition();
    Alien::UpdateTargets();
    CTargetList* pList = GetTargetList(false);
    if (!pList)
        return;
    // Handles are gathered first because removing entries during the walk would change the list
    // being iterated.
    std::vector<uint32_t> vecFar;
    for (const TTargetEntry& kEntry : pList->GetEnemies()) {
        Actor* pActor = kEntry.m_kTarget.m_uHandle ? Actor::DynamicCast(GetTargetObject(kEntry.m_kTarget)) : nullptr;
        if (pActor && AlienDistance(pActor->GetPosition(), kPos) > xSight)
            vecFar.push_back(kEntry.m_kTarget.m_uHandle);
    }
    for (uint32_t hFar : vecFar)
        pList->RemoveEnemy(hFar);
    CFaction* pFaction = CFaction::DynamicCast(GetFactionObject());
    if (!pFaction)
        return;
    // Team targets within "range" are added after the "sight" removal. With sight 10 and range 30,
    // an enemy at 15 is dropped above and comes back here only if the faction's team list holds
    // it.
    std::vector<CTarget> vecSeen;
    for (const TTargetEntry& kEntry : pFaction->GetTeamTargets().GetEnemies()) {
        Actor* pActor = kEntry.m_kTarget.m_uHandle ? Actor::DynamicCast(GetTargetObject(kEntry.m_kTarget)) : nullptr;
        if (!pActor || AlienDistance(pActor->GetPosition(), kPos) > xRange)
            continue;
        Vec3 kCentre{};
        pActor->GetCenter(kCentre);
        vecSeen.emplace_back(pActor->GetHandle(), kCentre, TFixp{}, TFixp{});
    }
    // The time given lies two units ahead while sensing can repeat after one, which leaves a
    // margin for renewing an enemy that stays in range.
    for (const CTarget& kTarget : vecSeen)
        pList->AddEnemy(kTarget, xNow + FixpFromInt(2), true);
}

// -------------------------------------------------------------- Harvester

bool Harvester::Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iFaction)
{
    m_bSprinting = false;
    return Alien::Init(pMap, kPos, pszModel, iFaction);
}

bool Harvester::IsChasingClose()
{
    CMovementController* pMovement = CMovementController::DynamicCast(GetMovementController());
    if (!pMovement)
        return false;
    auto* pGround = static_cast<CGroundUnitBehavior*>(pMovement->GetBehavior(MOVEBEHAVIOR_GROUND_UNIT, true));
    const CTarget* pCurrent = GetTarget();
    Actor* pTarget = pCurrent && pCurrent->m_uHandle ? Actor::DynamicCast(FindObjectByID(pCurrent->m_uHandle)) : nullptr;
    // The path must hold at least one point, because the search below starts by reading point 0.
    if (!pGround || !pTarget || !pGround->IsActive() || !IsEnemy(this, pTarget) || !pGround->m_pPath ||
        pGround->m_pPath->count == 0)
        return false;
    const TNavPath& kPath = *pGround->m_pPath;
    const Vec3& kPos = GetPosition();
    auto PointOf = [&](uint32_t i) {
        return Vec3{FixpDetail::FromFloat(kPath.points[i].x), FixpDetail::FromFloat(kPath.points[i].y),
                    FixpDetail::FromFloat(kPath.points[i].z)};
    };
    // The path point nearest the harvester (within 50 of it counts as on it),
    // then the length from there to the end.
    uint32_t uNearest = 0;
    TFixp xBest = AlienDistance(PointOf(0), kPos);
    // The search stops at the first point within 50, even if a later one is closer: distances 80,
    // 60, 40, 10 settle on the third point.
    for (uint32_t i = 1; i < kPath.count && xBest > FixpFromInt(50); ++i) {
        const TFixp x = AlienDistance(PointOf(i), kPos);
        if (x < xBest) {
            xBest = x;
            uNearest = i;
        }
    }
    TFixp xRemaining{};
    // Adds up the segments after the chosen point, leaving out the gap between harvester and path.
    // If the chosen point is the last, the sum is 0, which counts as close for any positive
    // "sprint_distance".
    for (uint32_t i = uNearest + 1; i < kPath.count; ++i)
        xRemaining += AlienDistance(PointOf(i), PointOf(i - 1));
    return xRemaining < VarFixpOr(*this, "sprint_distance", FixpFromInt(10));
}

int32_t Harvester::UpdatePhase2(TFixp xTime)
{
    static const CQSID s_sidSprint = AlienKey("sprint");
    static const CQSID s_sidKey = AlienKey("harvester_sprint");
    const TFixp xNow = Now();
    // The cooldown is tested first, so the path is not measured while the harvester must wait.
    const bool bChase = xNow > GetCooldown(s_sidSprint.GetValue()) && IsChasingClose();
    if (!m_bSprinting && bChase) {
        // The modifier has no practical end of its own; it goes when the same key is passed to
        // RemoveStatModifiers below, so both calls must share s_sidKey.
        AddTempStat(AlienKey("speed"), VarFixpOr(*this, "sprint_relative_speed", FixpFromInt(10)), TFixp{}, s_sidKey,
                    kAlienFltMax, true);
        m_bSprinting = true;
    } else if (m_bSprinting && !bChase) {
        RemoveStatModifiers(s_sidKey, CQSID());
        m_bSprinting = false;
        // The wait starts when the sprint ends, not when it begins: ending at time 100 with the
        // default 10, the next sprint needs a time past 110.
        StartCooldown(s_sidSprint.GetValue(), VarFixpOr(*this, "sprint_cooldown", FixpFromInt(10)));
    }
    return Alien::UpdatePhase2(xTime);
}

// ----------------------------------------------------------------- Master

bool Master::Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iFaction)
{
    m_bWreakHavoc = false;
    return Alien::Init(pMap, kPos, pszModel, iFaction);
}

bool Master::Start()
{
    if (!Alien::Start())
        return false;
    // Only these two map kinds clear the flag, after the base start has succeeded; elsewhere it
    // keeps its value. Once cleared, Alien::OnDeath lets the master really die instead of turning
    // dormant.
    if (m_pMap && (m_pMap->GetKind() == AlienKey("mission") || m_pMap->GetKind() == AlienKey("special_location")))
        m_bIndestructible = false;
    return true;
}

int32_t Master::UpdatePhase2(TFixp xTime)
{
    static const CQSID s_sidEnd = AlienKey("wreak_havoc_end");
    // The flag makes this happen once per havoc. Without it, each update past the cooldown would
    // strip "spell_haste" again, whoever had set it.
    if (m_bWreakHavoc && Now() > GetCooldown(s_sidEnd.GetValue())) {
        RemoveVar(AlienKey("spell_haste"));
        m_bWreakHavoc = false;
    }
    return Alien::UpdatePhase2(xTime);
}

// --------------------------------------------------------------- AlienEgg

AlienEgg::AlienEgg() : m_xExpiryTime(kAlienFltMax) {}

int32_t AlienEgg::UpdatePhase2(TFixp xTime)
{
    // An egg whose expiry was never started holds the huge default and does not reach this. The
    // IsDead test keeps an egg that is already dead from dying again.
    if (m_xExpiryTime < Now() && !IsDead())
        Die();
    return Unit::UpdatePhase2(xTime);
}

void AlienEgg::StartExpiry()
{
    // Forgetting the parent first means Done will not try to take this egg off that building's
    // list.
    m_hParent = 0;
    TFixp xLife = FixpFromInt(10);
    CBaseFaction* pFaction = GetFactionObject();
    CQVarObjectPtr spPvP = g_Data ? g_Data->GetSection(AlienKey("pvp")) : CQVarObjectPtr();
    CQVarObjectPtr spRace = spPvP && pFaction ? spPvP->GetChild(RaceToSID(pFaction->GetRace()), false)
                                              : CQVarObjectPtr();
    CQString strTimes;
    int iLo = 0, iHi = 0;
    // Any gap in the chain, such as no faction, no race section, no map or a malformed pair,
    // leaves the life at 10. A pair like "8,12" gives a random life between 8 and 12.
    if (spRace && m_pMap && AlienTextVar(*spRace, "egg_expire_time", strTimes) &&
        ParseAlienIntPair(strTimes.GetText(), iLo, iHi)) {
        if (CQRandom* pRandom = m_pMap->BindRandom("Src/Game/Aliens.cpp", __LINE__))
            xLife = FixpDetail::FromFloat(RandomRangeF(*pRandom, static_cast<float>(iLo), static_cast<float>(iHi)));
    }
    m_xExpiryTime = Now() + xLife;
}

void AlienEgg::Done()
{
    if (m_hParent && m_pMap && !m_pMap->IsTearingDown()) {
        Building* pParent = CastToBuilding(FindObjectByID(m_hParent));
        // Cleared before the parent is called, so another Done call on this egg would not report
        // it twice.
        m_hParent = 0;
        if (pParent && !pParent->IsDead())
            pParent->RemoveEgg(GetHandle());
    }
    Unit::Done();
}

void AlienEgg::InstallEggHooks()
{
    // The order matters: the parent hook comes first, then the expiry hook. Both take a plain
    // Actor and convert it themselves, so the building can call them without knowing the egg
    // class.
    Building::EggHooks() = {&AlienSetEggParent, &AlienStartEggExpiry};
}
