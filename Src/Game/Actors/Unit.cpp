/*
 * Rates and picks heal candidates and carries out single drain-life hits and mends. Settings are
 * actor variables whose names are a prefix plus a suffix, such as "drnlife" and "_beam".
 * StartDrainLife and StartMend fill the caster's source points, work out one beam's share of the
 * configured amount, and then apply it and show it through IUnitEffects. FillBeamSources has to
 * run before SpawnBeam, which does nothing while the point list is empty.
 */
#include "Src/Game/Actors/Unit.h"

#include <cstring>
#include <string>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// Not owned: the code here never deletes it, and null makes Get fall back to the default effects.
IUnitEffects* s_pUnitEffects = nullptr;

CQSID UnitKey(const char* pszName)
{
    return CQSID(pszName, true);
}

CQSID UnitKey(const char* pszPrefix, const char* pszName)
{
    CQString strKey(pszPrefix);
    strKey.Append(pszName);
    return CQSID(strKey.GetText(), true);
}

// A missing variable gives the default; pbFound lets the caller tell that apart from a stored
// value that happens to equal the default.
TFixp ReadUnitFixp(Actor& kActor, const CQSID& sidName, TFixp xDefault, bool* pbFound = nullptr)
{
    fixp kValue;
    const bool bFound = kActor.GetVar(sidName, kValue);
    if (pbFound)
        *pbFound = bFound;
    return bFound ? kValue.m_xValue : xDefault;
}

CQSID ReadUnitSid(Actor& kActor, const CQSID& sidName)
{
    sid kValue;
    return kActor.GetVar(sidName, kValue) ? kValue.m_Sid : CQSID();
}

// amount / (duration / spawn time); nothing when either divisor is 0.
TFixp PerBeamAmount(TFixp xAmount, TFixp xDuration, TFixp xSpawnTime)
{
    // With amount 100, duration 10 and spawn time 2 there are 5 beams, so each carries 20.
    if (xDuration == TFixp{} || xSpawnTime == TFixp{})
        return TFixp{};
    const TFixp xBeams = xDuration / xSpawnTime;
    // The fixed-point quotient can come out as 0 even when neither input is, so it is tested again
    // before it divides.
    if (xBeams == TFixp{})
        return TFixp{};
    return xAmount / xBeams;
}
}  // namespace

void IUnitEffects::StartReaction(Actor& kTarget, const CQSID& sidReaction)
{
    CreateReact(&kTarget, sidReaction, TFixp{}, false);
}

IUnitEffects& IUnitEffects::Get()
{
    // Built on the first call, so callers get a usable object even when nothing has been
    // installed.
    static IUnitEffects s_Default;
    return s_pUnitEffects ? *s_pUnitEffects : s_Default;
}

void IUnitEffects::SetCurrent(IUnitEffects* pEffects)
{
    s_pUnitEffects = pEffects;
}

Unit::Unit()
{
    m_kTargetPriority.m_Value.m_iValue = 2000;
}

bool Unit::IsTargetable()
{
    // CanHealTarget ends with this test too, so a unit with a link set is also refused as a heal
    // target.
    return !m_pLink && Actor::IsTargetable();
}

bool Unit::PlayEventSound(const char* pszEvent, uint32_t uFlags)
{
    if (!pszEvent || std::strcmp(pszEvent, "start") != 0)
        return Actor::PlayEventSound(pszEvent, uFlags);
    // The "start" sound is kept to the units of the local player's slot, except that a "Bomber" is
    // heard whatever its faction. Other events pass through unchanged.
    if (GetDefinitionId() != CQSID("Bomber", true) && GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot())
        return false;
    // The caller's flags are replaced here, not combined.
    return Actor::PlayEventSound(pszEvent, 6);
}

bool Unit::IsChargeTarget()
{
    if (!Actor::IsChargeTarget())
        return false;
    // A target record alone is not enough: it must name an object or hold a point.
    const CTarget* pTarget = GetTarget();
    return pTarget && (pTarget->m_uHandle != 0 || pTarget->HasPoint());
}

bool Unit::IsDisabled()
{
    // A states controller disables the unit by being there, whatever state it is in; a Lua
    // controller does so while its current state is a stun.
    if (m_pStatesController)
        return true;
    CLuaController* pController = m_pLuaController;
    return pController && pController->GetCurrentState() &&
           CStunAS::DynamicCast(pController->GetCurrentState()) != nullptr;
}

int Unit::GetCategory()
{
    str kValue;
    if (!GetVar(UnitKey("idiot"), kValue))
        return 2;
    const char* psz = kValue.m_Text.GetText() ? kValue.m_Text.GetText() : "";
    // The order is the result: the index plus 1 is the category, so "tower" at index 2 gives 3.
    // Reordering the names would change what callers receive.
    static const char* const s_apszCategories[] = {"civilian", "military", "tower", "building"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(psz, s_apszCategories[i]) == 0)
            return i + 1;
    return 2;
}

bool Unit::CanHealTarget(Actor* pTarget, Actor* pHealer, const CQSID& sidTag)
{
    if (!pTarget || !pHealer || !IsAlly(pHealer, pTarget))
        return false;
    // A null tag puts no condition on the target; otherwise the target must carry it. Animals are
    // refused in either case.
    if (!sidTag.IsNull() && !ObjectHasTag(pTarget, sidTag))
        return false;
    if (ObjectHasTag(pTarget, UnitKey("animal")))
        return false;
    return pTarget->IsTargetable();
}

TFixp Unit::GetHealNeed(Actor* pActor)
{
    if (!pActor)
        return TFixp{};
    const TFixp xMax = pActor->GetHull();
    // Healing noted in "incoming_heal" counts as already received, which lowers the need before
    // the health itself has risen.
    const TFixp xSum = pActor->GetCurHull() + ReadUnitFixp(*pActor, UnitKey("incoming_heal"), TFixp{});
    // The first test keeps the division from a maximum of 0, the second keeps the result from
    // going negative. With maximum 200, health 120 and 30 incoming, the need is 100 - 15000 / 200
    // = 25.
    if (xMax > TFixp{} && xMax > xSum)
        return FixpFromInt(100) - FixpFromInt(100) * xSum / xMax;
    return TFixp{};
}

TFixp Unit::NeedsHeal(Actor* pActor, Actor* pHealer, TFixp xThreshold, const CQSID& sidTag)
{
    const TFixp xNeed = GetHealNeed(pActor);
    // A need equal to the threshold still counts. The need is worked out first, so the ally and
    // tag tests are skipped for actors that are healthy enough.
    if (xNeed < xThreshold || !CanHealTarget(pActor, pHealer, sidTag))
        return TFixp{};
    return xNeed;
}

bool Unit::IsWithinReach(Actor* pAnchor, const Vec3& kAnchor, Actor* pActor, TFixp xRange)
{
    if (!pActor)
        return false;
    const TFixp xDistance = pAnchor ? DistanceBetweenObjects(*pAnchor, *pActor) : DistanceToObjectEdge(kAnchor, *pActor);
    return xDistance <= xRange;
}

// Ranks in steps: a need at or above the threshold beats one below it, then being in range beats
// being out of it, then the greater need wins in range and the nearer actor outside. Ties keep the
// present best, so the order in which candidates are offered matters.
bool CompareHealCandidates(const Actor* pBest, TFixp xBestNeed, TFixp xBestDistance, TFixp xNeed, TFixp xDistance,
                           TFixp xRange, TFixp xThreshold)
{
    // No need is never a candidate, even when there is no best yet.
    if (xNeed == TFixp{})
        return false;
    if (!pBest)
        return true;
    // While both needs are below the threshold only distance decides; the range plays no part.
    if (xBestNeed < xThreshold) {
        if (xNeed >= xThreshold)
            return true;
        return xDistance < xBestDistance;
    }
    if (xNeed < xThreshold)
        return false;
    // With range 10, threshold 20 and a best of need 30 at distance 5, a candidate of need 50
    // loses at distance 12 but wins at distance 8.
    if (xBestDistance <= xRange) {
        if (xDistance > xRange)
            return false;
        return xNeed > xBestNeed;
    }
    if (xDistance <= xRange)
        return true;
    return xDistance < xBestDistance;
}

void Unit::FillBeamSources(const char* pszPrefix)
{
    if (!m_BeamSources.empty())
        return;
    str kPoints;
    if (GetVar(UnitKey(pszPrefix, "_points"), kPoints) && kPoints.m_Text.GetText()) {
        const char* p = kPoints.m_Text.GetText();
        // Splits at commas and trims spaces around each name: "a, b ,c" gives "a", "b" and "c".
        // Spaces inside a name stay.
        while (*p) {
            while (*p == ',' || *p == ' ')
                ++p;
            const char* pEnd = p;
            while (*pEnd && *pEnd != ',')
                ++pEnd;
            const char* pLast = pEnd;
            while (pLast > p && pLast[-1] == ' ')
                --pLast;
            // Nothing is left when the text ends in commas or spaces, so no empty name is stored.
            if (pLast > p)
                m_BeamSources.emplace_back(std::string(p, pLast).c_str(), true);
            p = pEnd;
        }
    }
    // The fallback guarantees at least one point, which SpawnBeam relies on.
    if (m_BeamSources.empty())
        m_BeamSources.emplace_back("pt_center", true);
}

void Unit::SpawnBeam(const char* pszPrefix, Actor& kTarget)
{
    const CQSID sidBeam = ReadUnitSid(*this, UnitKey(pszPrefix, "_beam"));
    if (m_BeamSources.empty() || sidBeam.IsNull())
        return;
    size_t uPick = 0;
    // A single point needs no draw, so the map's random sequence is left untouched; without a map
    // the first point is taken.
    if (m_BeamSources.size() > 1) {
        BaseMap* pMap = GetMap();
        const uint32_t uDraw = pMap ? pMap->GetRandom("Src/Game/Unit.cpp", __LINE__) : 0u;
        uPick = uDraw % m_BeamSources.size();
    }
    const TFixp xLifetime = ReadUnitFixp(*this, UnitKey(pszPrefix, "_beam_timelife"), TFixp{});
    FLOAT3 kColor;
    const bool bColor = GetVar(UnitKey(pszPrefix, "_beam_color"), kColor);
    const uint32_t hBeam =
        IUnitEffects::Get().CreateBeam(*this, sidBeam, kTarget, ReadUnitSid(*this, UnitKey(pszPrefix, "_source")),
                                       m_BeamSources[uPick], xLifetime, bColor ? kColor.m_afValues : nullptr);
    // A handle of 0 means no beam was made, as with the default effects, and is not recorded.
    if (hBeam)
        m_Beams.push_back(hBeam);
}

TFixp Unit::StartDrainLife(Unit* pCaster, Actor* pTarget)
{
    if (!pCaster || !pTarget)
        return TFixp{};
    pCaster->FillBeamSources("drnlife");
    const TFixp xDamage =
        PerBeamAmount(ReadUnitFixp(*pCaster, UnitKey("drnlife_damage"), TFixp{}),
                      ReadUnitFixp(*pCaster, UnitKey("drnlife_duration"), FixpFromInt(1)),
                      ReadUnitFixp(*pCaster, UnitKey("drnlife_beam_spawn_time"), FixpFromInt(1)));
    // A missing or zero damage setting ends the hit before any reaction, damage, text or beam.
    if (xDamage == TFixp{})
        return TFixp{};
    IUnitEffects& kEffects = IUnitEffects::Get();
    const CQSID sidReact = ReadUnitSid(*pCaster, UnitKey("drnlife_react"));
    if (!sidReact.IsNull())
        kEffects.StartReaction(*pTarget, sidReact);
    TDamageInfo* pDamage = new TDamageInfo(pCaster, xDamage, UnitKey("drain_life"), nullptr);
    // This reference keeps the damage record alive until TakeDamage has returned; Release gives it
    // up again.
    pDamage->AddRef();
    pTarget->TakeDamage(pDamage);
    pDamage->Release();
    bool bHealBack = false;
    const TFixp xPercent = ReadUnitFixp(*pCaster, UnitKey("drnlife_heal_perc"), TFixp{}, &bHealBack);
    // The caster is healed when the percentage variable exists. At 50 percent a hit of 20 gives
    // back 10, counted from the damage handed over, not from the health the target lost.
    if (bHealBack)
        kEffects.StartDrainHeal(*pCaster, xPercent / FixpFromInt(100) * xDamage);
    kEffects.ShowText(*pTarget, "drnlife", FixpToIntTrunc(xDamage));
    pCaster->SpawnBeam("drnlife", *pTarget);
    return xDamage;
}

TFixp Unit::StartMend(Unit* pCaster, Actor* pTarget)
{
    if (!pCaster || !pTarget)
        return TFixp{};
    pCaster->FillBeamSources("mend");
    const TFixp xHeal = PerBeamAmount(ReadUnitFixp(*pCaster, UnitKey("mend_heal"), TFixp{}),
                                      ReadUnitFixp(*pCaster, UnitKey("mend_duration"), FixpFromInt(1)),
                                      ReadUnitFixp(*pCaster, UnitKey("mend_beam_spawn_time"), FixpFromInt(1)));
    if (xHeal == TFixp{})
        return TFixp{};
    pCaster->SpawnBeam("mend", *pTarget);
    pTarget->Heal(xHeal, pCaster);
    // The text shows the whole part, so 12.75 appears as 12, while the full amount is healed and
    // returned.
    IUnitEffects::Get().ShowText(*pTarget, "mend", FixpToIntTrunc(xHeal));
    return xHeal;
}

QCLASS_REGISTER(Unit, Actor)
