// CAbility and CAbilityController: a unit's automatic abilities.
#include "Src/Game/Actors/Abilities.h"

#include <lua.hpp>

#include <cfloat>
#include <cstdlib>

#include "Src/Common/Animation/CSpellCast.h"
#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Effects/EffectHelpers.h"
#include "Src/Game/Effects/EffectKeys.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/Projectile.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"

using namespace EffectKeys;

namespace
{
// Stands for "no limit" or "not set": the ally health cap that does not bind, the launch time that
// is not reached, the x of a target not yet chosen.
const TFixp kMax = FixpFromBits(0x7F7FFFFFu);
// Label handed to the map's generator with the random draws of this code, so that its log can tell
// them apart.
const char* const kSource = "..\\Src\\Game\\Abilities";
bool s_bAbilityLog = false;

CQSID Sid(const char* psz)
{
    return CQSID(psz, true);
}

CQString Text(TFixp x)
{
    return FixpToText(x);
}

const char* Text(const CQSID& sid)
{
    return sid.IsNull() ? "" : sid.GetTextPointer();
}

BaseMap* MapOf(Actor* pActor)
{
    return pActor && pActor->GetMap() ? pActor->GetMap() : EffectHelpers::CurrentMap();
}

// A draw in [a, b] from the map's logged generator.
TFixp DrawRange(Actor* pOwner, TFixp a, TFixp b, int iLine)
{
    return TDamageInfo::RandomRange(MapOf(pOwner), a, b, kSource, iLine);
}

// low + n mod (high - low + 1) from the map's logged generator.
int DrawIndex(Actor* pOwner, int iLow, int iHigh, int iLine)
{
    // With low 0, high 2 and n = 7 the result is 7 mod 3 = 1. Without a map n is 0 and the lowest
    // index comes out. iHigh must not be below iLow, or the modulus could become zero; pickFrom
    // therefore turns away empty lists first.
    BaseMap* pMap = MapOf(pOwner);
    const uint32_t n = pMap ? pMap->GetRandom(kSource, iLine) : 0u;
    return iLow + static_cast<int>(n % static_cast<uint32_t>(iHigh - iLow + 1));
}

bool DefaultShiftWalk(const Vec3& kFrom, const Vec3& kTo)
{
    BaseMap* pMap = EffectHelpers::CurrentMap();
    IMapNavMesh* pMapMesh = pMap ? pMap->GetNavMesh() : nullptr;
    CNavMesh* pMesh = pMapMesh ? dynamic_cast<CNavMesh*>(pMapMesh) : nullptr;
    // A map without a built mesh has nothing to walk.
    if (!pMesh || pMapMesh->GetPolyHigh() == 0)
        return true;
    // The walk is flat: heights are dropped, and both points must already be in the mesh's scale,
    // which ComputeShiftPoint sees to.
    const TNavPoint kA{EffectHelpers::ToFloat(kFrom.x), EffectHelpers::ToFloat(kFrom.y), 0.0f};
    const TNavPoint kB{EffectHelpers::ToFloat(kTo.x), EffectHelpers::ToFloat(kTo.y), 0.0f};
    return pMesh->WalkLine(kA, kB, nullptr, nullptr, 0);
}

// Not null at any time, since SetShiftWalkTest puts the default in place of null;
// ComputeShiftPoint calls it unchecked.
TShiftWalkTest s_pfnShiftWalk = &DefaultShiftWalk;

// The counter lives in the property list of the id, not in the ability, and starts from 0 when the
// key is missing.
void AddStat(const CQSID& sid, const char* pszKey)
{
    CQVarList* pList = sid.GetProperties<CQVarList>(true);
    if (!pList)
        return;
    int_ k;
    const int iOld = pList->GetVar(Sid(pszKey), k) ? k.m_iValue : 0;
    pList->SetInt(Sid(pszKey), iOld + 1);
}

Vec3 PosOf(CWorldObject& k)
{
    return EffectHelpers::PosOf(k);
}

Vec3 CentreOf(CWorldObject& k)
{
    Vec3 v{};
    k.GetCenter(v);
    return v;
}

TFixp SizeOf(CWorldObject& k)
{
    TFixp x{};
    k.GetSize(x);
    return x;
}

// The callback's result is not used and cannot end the search, so callers that look for one match
// gather it in a flag.
template <class F>
void ForActorsNear(const Vec3& kCentre, TFixp xRadius, const TClassRecord* pClass, F&& f)
{
    EffectHelpers::ForObjectsNear(kCentre, xRadius, pClass, false, [&](CMapObject* pObject) {
        if (Actor* pActor = Actor::DynamicCast(pObject))
            f(*pActor);
        return true;
    });
}

// An empty or missing text leaves spArgs as it was. Otherwise spArgs ends up non-null, with an
// empty list made when the entry has no block, and carries the ability's id for the script.
void ReadChildArgs(CQVarObject* pParams, const char* pszKey, const CQSID& sidId, CQString& sText,
                   CQVarObjectPtr& spArgs)
{
    if (!ReadText(pParams, pszKey, sText) || sText.IsEmpty())
        return;
    spArgs = Child(pParams, pszKey);
    if (!spArgs)
        spArgs = CQVarObjectPtr(new CQVarList);
    spArgs->SetSID(Sid("id"), sidId);
}

// The map's named group of that name, or null.
CQVarObjectPtr FindGroup(Actor* pOwner, const CQString& strName)
{
    BaseMap* pMap = MapOf(pOwner);
    if (!pMap || strName.IsEmpty())
        return CQVarObjectPtr();
    return CQVarObjectPtr(pMap->FindNamedGroup(strName.GetText()));
}

// "item": the template's "name" and "text" of the local player's item of
// that template into the parameters.
void CopyItemTexts(CQVarObject* pParams)
{
    CQSID sidItem;
    IPlayerAccount* pAccount = ReadId(pParams, "item", sidItem) && !sidItem.IsNull() ? GetLocalPlayerAccount() : nullptr;
    CQVarObject* pTemplate = pAccount ? pAccount->FindItemByTemplate(sidItem) : nullptr;
    if (!pTemplate)
        return;
    for (const char* pszKey : {"name", "text"})
        if (CQVariant* pValue = pTemplate->CloneVar(Sid(pszKey))) {
            // The clone is owned here, hence the delete once its value has been set.
            pParams->SetVar(Sid(pszKey), *pValue);
            delete pValue;
        }
}

// Overwrites the handle and point in a list that is reused from one launch to the next. A target
// that is only a point has "h" = 0.
void SetTargetArgs(CQVarObject* pArgs, const CTarget& kTarget)
{
    if (!pArgs)
        return;
    pArgs->SetInt(Sid("h"), static_cast<int>(kTarget.m_uHandle));
    CQVarObjectPtr spPt = pArgs->GetChild(Sid("pt"), true);
    if (spPt) {
        spPt->SetFixp(Sid("x"), kTarget.m_kPoint.x);
        spPt->SetFixp(Sid("y"), kTarget.m_kPoint.y);
        spPt->SetFixp(Sid("z"), kTarget.m_kPoint.z);
    }
}
}  // namespace

// Returns the test used until now, so that a caller can put it back; null restores the default.
TShiftWalkTest SetShiftWalkTest(TShiftWalkTest pfnTest)
{
    TShiftWalkTest pfnOld = s_pfnShiftWalk;
    s_pfnShiftWalk = pfnTest ? pfnTest : &DefaultShiftWalk;
    return pfnOld;
}

void SetAbilityLog(bool bOn)
{
    s_bAbilityLog = bOn;
}

bool AbilityLogOn()
{
    return s_bAbilityLog;
}

// The arguments are evaluated only while the log is on, so they must have no side effects. The
// loop form makes the macro a single statement under an if.
#define ABI_LOG(...)                       \
    do {                                   \
        if (s_bAbilityLog)                 \
            LogPrintf("NET", __VA_ARGS__); \
    } while (false)

// ---------------------------------------------------------------- CAbility

CAbility::CAbility()
    : m_fAoeRange(FixpFromInt(500)), m_fAoeMaxAllyHealth(kMax), m_fArea(FixpFromInt(500)), m_fLaunchTime(-kMax),
      m_fLastStateTime(FixpFromInt(-1))
{
}

CAbility::~CAbility()
{
    ReleaseEffect();
}

// Draws a shift of up to 30 percent either way: an interval of 10 gets between -3 and 3, so the
// ability waits between 7 and 13.
void CAbility::DrawJitter(int iLine)
{
    m_fIntervalJitter = DrawRange(m_pOwner, -m_fInterval, m_fInterval, iLine) * FixpFromDouble(0.3);
}

// Reads the whole definition once; a null block or owner gives false, and LoadAbilities then
// discards the ability. The owner is kept as a plain pointer, so it must outlive the ability.
bool CAbility::Init(const CQSID& sidId, Actor* pOwner, CQVarObject* pParams)
{
    if (!pParams || !pOwner)
        return false;
    m_sidId = sidId;
    m_pOwner = pOwner;
    m_spParams = CQVarObjectPtr(pParams);
    CVarContextScope kContext(pOwner);
    // 1. "item": the texts of the local player's item.
    CopyItemTexts(pParams);
    // 2. "chance" in percent; -1 never.
    TFixp xChance{};
    // -1 is kept as it is, because Evaluate compares with exactly -1 and a division would turn it
    // into -0.01. Other values become fractions: 25 is stored as 0.25.
    if (ReadFixp(pParams, "chance", xChance)) {
        m_fChance = xChance == FixpFromInt(-1) ? xChance : xChance / FixpFromInt(100);
    } else {
        CQString sChance;
        if (ReadText(pParams, "chance", sChance) && !sChance.IsEmpty())
            m_fChance = FixpFromDouble(std::strtod(sChance.GetText(), nullptr)) / FixpFromInt(100);
    }
    // 3 and 4.
    ReadFixp(pParams, "interval", m_fInterval);
    if (m_fInterval > TFixp{})
        DrawJitter(529);
    ReadFixp(pParams, "cooldown", m_fCooldown);
    m_spNoBuffs = Child(pParams, "no_buffs");
    m_spRequireBuffs = Child(pParams, "require_buffs");
    m_spNoSelfBuffs = Child(pParams, "no_self_buffs");
    m_spRequireSelfBuffs = Child(pParams, "require_self_buffs");
    ReadFixp(pParams, "power", m_fPower);
    ReadFixp(pParams, "min_power", m_fMinPower);
    // The minimum is raised to at least the cost, so that Evaluate refuses an ability the owner
    // cannot pay for.
    if (m_fPower > m_fMinPower)
        m_fMinPower = m_fPower;
    ReadFixp(pParams, "range", m_fRange);
    // 5. "when": comma-separated occasions.
    CQString sWhen;
    if (ReadText(pParams, "when", sWhen) && !sWhen.IsEmpty()) {
        const std::string strWhen = sWhen.GetText();
        size_t uStart = 0;
        // Pieces are trimmed and empty ones dropped. For "a, b" the first pass takes "a" and moves
        // to 2, the second takes " b" as "b" and moves to 5, past the size of 4, which ends the
        // loop.
        while (uStart <= strWhen.size()) {
            size_t uEnd = strWhen.find(',', uStart);
            if (uEnd == std::string::npos)
                uEnd = strWhen.size();
            std::string strPiece = strWhen.substr(uStart, uEnd - uStart);
            const size_t uFirst = strPiece.find_first_not_of(" \t");
            const size_t uLast = strPiece.find_last_not_of(" \t");
            if (uFirst != std::string::npos)
                m_vecWhen.emplace_back(strPiece.substr(uFirst, uLast - uFirst + 1).c_str(), true);
            uStart = uEnd + 1;
        }
    }
    // 6.
    ReadChildArgs(pParams, "lua_when", sidId, m_sLuaWhen, m_spLuaWhenArgs);
    ReadChildArgs(pParams, "lua_method", sidId, m_sLuaMethod, m_spLuaMethodArgs);
    ReadId(pParams, "condition", m_sidCondition);
    ReadId(pParams, "program", m_sidProgram);
    if (!m_sidProgram.IsNull()) {
        m_spProgramArgs = Child(pParams, "program");
        // LaunchEffect writes into this list without a null check, so it must exist whenever a
        // program is set.
        if (!m_spProgramArgs)
            m_spProgramArgs = CQVarObjectPtr(new CQVarList);
        m_spProgramArgs->SetSID(Sid("id"), sidId);
    }
    ReadId(pParams, "action", m_sidAction);
    // An ability that triggers an action is not marked automatic; Evaluate also limits it to
    // AI-controlled owners and mobs.
    if (!m_sidAction.IsNull())
        m_bAutomatic = false;
    // 7. The target rule and its filter.
    // The rule is the value, or the type of the filter block ("self target
    // { ... }").
    ReadId(pParams, "target", m_sidTarget);
    if (m_sidTarget.IsNull())
        m_sidTarget = pParams->GetVarType(Sid("target"));
    CQVarObjectPtr spFilter = Child(pParams, "target");
    if (spFilter) {
        CQVarObject* p = spFilter.Get();
        if (m_sidTarget == Sid("named_group")) {
            ReadText(p, "group", m_strGroup);
            m_spGroup = FindGroup(pOwner, m_strGroup);
        }
        ReadInt(p, "health_under", m_iHealthUnder);
        ReadInt(p, "health_hp_taken", m_iHealthHpTaken);
        ReadInt(p, "min_hp", m_iMinHp);
        ReadFixp(p, "no_ally_in_range", m_fNoAllyInRange);
        ReadFixp(p, "no_enemy_in_range", m_fNoEnemyInRange);
        ReadFixp(p, "aoe_range", m_fAoeRange);
        ReadFixp(p, "aoe_min_enemy_hp", m_fAoeMinEnemyHp);
        ReadInt(p, "aoe_min_enemy_count", m_iAoeMinEnemyCount);
        ReadFixp(p, "aoe_max_ally_health", m_fAoeMaxAllyHealth);
        ReadInt(p, "aoe_max_ally_count", m_iAoeMaxAllyCount);
        ReadInt(p, "aoe_min_ally_count", m_iAoeMinAllyCount);
        ReadFixp(p, "aoe_min_wounded_health", m_fAoeMinWoundedHealth);
        ReadInt(p, "aoe_min_wounded_count", m_iAoeMinWoundedCount);
        ReadBool(p, "aoe_units_only", m_bAoeUnitsOnly);
        // Without an "area" of its own the search takes the ability's range, if that is positive;
        // otherwise the default area stays.
        if (!ReadFixp(p, "area", m_fArea) && m_fRange > TFixp{})
            m_fArea = m_fRange;
        ReadFixp(p, "max_range", m_fMaxRange);
        ReadFixp(p, "min_range", m_fMinRange);
        ReadInt(p, "prefer_self", m_iPreferSelf);
        ReadId(p, "def", m_sidDef);
        ReadId(p, "not_def", m_sidNotDef);
        ReadInt(p, "max_xp_level", m_iMaxXpLevel);
        m_bHasTags = ReadTags(p, "tags", m_kTags);
        ReadFixp(p, "min_alive_time", m_fMinAliveTime);
        ReadInt(p, "check_attackable", m_iCheckAttackable);
    } else {
        // With no filter block, one range serves as both search area and maximum range, and the
        // minimum range is read from the ability itself.
        m_fArea = m_fMaxRange = m_fRange;
        ReadFixp(pParams, "min_range", m_fMinRange);
    }
    ReadBool(pParams, "enabled", m_bEnabled);
    return true;
}

// One forbidden buff is enough to fail, while one of the required buffs is enough to pass. Buffs
// without an id are ignored, and a null list sets no condition.
bool CAbility::BuffsPass(CWorldObject* pObject, CQVarObject* pForbidden, CQVarObject* pRequired)
{
    if (!pForbidden && !pRequired)
        return true;
    std::vector<CBuffEffect*> vecBuffs;
    CollectBuffs(pObject, vecBuffs);
    bool bFoundRequired = false;
    for (CBuffEffect* pBuff : vecBuffs) {
        if (pBuff->m_kBuffId.IsNull())
            continue;
        if (pForbidden && pForbidden->FindVar(pBuff->m_kBuffId))
            return false;
        if (pRequired && pRequired->FindVar(pBuff->m_kBuffId))
            bFoundRequired = true;
    }
    return !pRequired || bFoundRequired;
}

// Goes through the fixed conditions, then the script's, then picks a target, and only then tests
// the interval or rolls the chance. True means that a cast is now running and needs Update. An
// ability that launches at once returns false, so PerformAbility goes on to the next one.
bool CAbility::Evaluate(const CQSID& sidOccasion)
{
    Actor* pOwner = m_pOwner;
    if (!pOwner)
        return false;
    CVarContextScope kContext(pOwner);
    ABI_LOG("ABI: Start: (%s)\r\n", Text(sidOccasion));
    ABI_LOG("ABI: AIEval: %s:, CoolDownEnd: %s, Power: %s, Chance: %s\r\n", Text(pOwner->GetStrength()).GetText(),
            Text(m_fCooldownEnd).GetText(), Text(pOwner->GetCurPower()).GetText(), Text(m_fChance).GetText());
    if (!m_sidAction.IsNull() && !pOwner->IsAIControlled() && !CastToMob(pOwner))
        return false;
    if (pOwner->GetStrength() < FixpFromInt(-100))
        return false;
    if (m_fCooldownEnd > pOwner->Now())
        return false;
    // A minimum of zero switches the power test off.
    if (m_fMinPower != TFixp{} && m_fMinPower > pOwner->GetCurPower())
        return false;
    bool bActive = true;
    // Read on each evaluation and not stored by Init, so a change of "active" in the parameters
    // counts from the next call.
    ReadBool(m_spParams.Get(), "active", bActive);
    if (m_fChance == FixpFromInt(-1) || !bActive)
        return false;
    // The owner's mission condition of that name must exist and hold.
    if (!m_sidCondition.IsNull()) {
        const CCondition* pCondition = FindObjectCondition(m_sidCondition, pOwner->CMapObject::GetHandle());
        if (!pCondition || !pCondition->GetValue())
            return false;
    }
    if (!BuffsPass(pOwner, m_spNoSelfBuffs.Get(), m_spRequireSelfBuffs.Get()))
        return false;
    // With a "when" list the occasion must be in it; without one, a "lua_when" method has to
    // exist. If both are given, both must agree.
    if (!m_vecWhen.empty()) {
        bool bListed = false;
        for (const CQSID& sid : m_vecWhen)
            bListed = bListed || sid == sidOccasion;
        if (!bListed)
            return false;
    } else if (m_sLuaWhen.IsEmpty()) {
        return false;
    }
    if (!m_sLuaWhen.IsEmpty()) {
        CLuaController* pLua = pOwner->GetLuaController(true);
        lua_State* T = pLua ? pLua->GetThread() : nullptr;
        if (!T)
            return false;
        // The stack height is restored on the failing and the passing path alike, so that repeated
        // evaluations do not fill the script thread's stack.
        const int iTop = lua_gettop(T);
        if (!CallActorScriptMethod(pLua, m_sLuaWhen.GetText(), m_spLuaWhenArgs.Get(), 1)) {
            lua_settop(T, iTop);
            return false;
        }
        // The height is compared first, since a method that pushed nothing would leave an older
        // value on top.
        const bool bTrue = lua_gettop(T) > iTop && lua_toboolean(T, -1) != 0;
        lua_settop(T, iTop);
        if (!bTrue)
            return false;
    }
    CTarget kTarget;
    kTarget.m_kPoint.x = kMax;
    if (!SelectTargets(kTarget))
        return false;
    ABI_LOG("ABI(1): %s, State:%s, Target:%d\r\n", Text(m_sidId), Text(sidOccasion), static_cast<int>(kTarget.m_uHandle));
    // A positive interval replaces the chance roll. With an interval of 10 and a jitter of -2 the
    // ability is ready once 8 have been gathered by AccumulateStateTime; only then is the time
    // cleared and a new jitter drawn, so a failed attempt loses nothing.
    if (m_fInterval > TFixp{}) {
        ABI_LOG("ABI: Interval %s, IntervalRandom:%s, m_xTimeInState:%s\r\n", Text(m_fInterval).GetText(),
                Text(m_fIntervalJitter).GetText(), Text(m_xTimeInState).GetText());
        if (m_xTimeInState < m_fInterval + m_fIntervalJitter)
            return false;
        DrawJitter(739);
        m_xTimeInState = TFixp{};
    } else if (m_fChance > TFixp{}) {
        // Passes when the roll does not exceed the chance: at 0.25 a roll of 0.2 passes and 0.3
        // fails. "abi_total" counts the rolls and "abi_succ" those that passed.
        const TFixp xRoll = DrawRange(pOwner, TFixp{}, g_fixpOne, 744);
        ABI_LOG("ABI: rnd %s, xChance:%s\r\n", Text(xRoll).GetText(), Text(m_fChance).GetText());
        AddStat(m_sidId, "abi_total");
        if (m_fChance < xRoll)
            return false;
        AddStat(m_sidId, "abi_succ");
    }
    return PerformOn(kTarget);
}

// Finds a target by the rule in m_sidTarget. The rules that search an area or a group collect the
// candidates that pass CheckTarget and draw one from the map's generator, each candidate by its
// index. On false, out is unchanged.
bool CAbility::SelectTargets(CTarget& out)
{
    Actor* pOwner = m_pOwner;
    // Choosing the owner does not exempt it: it must pass the same filter as other targets.
    auto selfTarget = [&]() {
        CTarget k(pOwner->GetHandle(), PosOf(*pOwner), TFixp{}, TFixp{});
        if (!CheckTarget(k, true))
            return false;
        out = k;
        return true;
    };
    auto pickFrom = [&](std::vector<CTarget>& vec, int iLine) {
        if (vec.empty())
            return false;
        out = vec[static_cast<size_t>(DrawIndex(pOwner, 0, static_cast<int>(vec.size()) - 1, iLine))];
        return true;
    };
    if (m_sidTarget == Sid("current")) {
        CTarget k = pOwner->GetAttackTarget();
        // A target without a handle is still accepted if it has a point.
        if ((k.m_uHandle == 0 && !k.HasPoint()) || !CheckTarget(k, true))
            return false;
        out = k;
        return true;
    }
    if (m_sidTarget == Sid("self"))
        return selfTarget();
    if (m_sidTarget == Sid("ally")) {
        if (m_iPreferSelf >= 1) {
            // The draw covers 0 to 100, which is 101 values, so prefer_self = 30 picks the owner
            // in about 30 of 101 cases. Once picked, that is final: if the owner fails the filter,
            // no ally is tried.
            const int iRoll = DrawIndex(pOwner, 0, 100, 356);
            if (iRoll < m_iPreferSelf)
                return selfTarget();
        }
        std::vector<CTarget> vec;
        // The owner itself comes only from prefer_self.
        ForActorsNear(PosOf(*pOwner), m_fArea, &Unit::s_ClassRecord, [&](Actor& kActor) {
            if (&kActor == pOwner)
                return;
            CTarget k(kActor.GetHandle(), PosOf(kActor), TFixp{}, TFixp{});
            if (CheckTarget(k, true) && IsAlly(pOwner, &kActor))
                vec.push_back(k);
        });
        return pickFrom(vec, 379);
    }
    if (m_sidTarget == Sid("enemy") || m_sidTarget == Sid("enemy_pos")) {
        // This only sets how far to search. CheckTarget then applies the ability's range to each
        // candidate.
        const TFixp xRadius = SizeOf(*pOwner) + (m_fMaxRange > m_fArea ? m_fMaxRange : m_fArea);
        std::vector<CTarget> vec;
        ForActorsNear(PosOf(*pOwner), xRadius, &Unit::s_ClassRecord, [&](Actor& kActor) {
            if (&kActor == pOwner)
                return;
            CTarget k(kActor.GetHandle(), PosOf(kActor), TFixp{}, TFixp{});
            // A negative priority takes an enemy out of the choice.
            if (CheckTarget(k, true) && IsEnemy(pOwner, &kActor) && kActor.GetTargetPriority(pOwner) >= 0)
                vec.push_back(k);
        });
        if (!pickFrom(vec, 407))
            return false;
        // Only the spot is kept. Without a handle, later checks and the launch use the point and
        // do not follow the enemy.
        if (m_sidTarget == Sid("enemy_pos"))
            out.m_uHandle = 0;
        return true;
    }
    if (m_sidTarget == Sid("shift")) {
        // Works from the attack target the owner already has; no other enemy is searched for. The
        // target must be a unit, an enemy and not silent.
        Actor* pEnemy = Actor::DynamicCast(ResolveHandle(pOwner->GetAttackTarget().m_uHandle));
        if (!pEnemy || !Unit::DynamicCast(pEnemy) || (pEnemy->GetStateBits() & CMapObject::STATE_SILENT) ||
            !IsEnemy(pOwner, pEnemy))
            return false;
        CTarget k(pEnemy->GetHandle(), PosOf(*pEnemy), TFixp{}, TFixp{});
        if (!CheckTarget(k, true))
            return false;
        Vec3 kPoint{};
        if (!ComputeShiftPoint(*pEnemy, kPoint))
            return false;
        // The filter was applied to the enemy's own position; the result keeps its handle but
        // points to the landing place behind it.
        out = CTarget(pEnemy->GetHandle(), kPoint, TFixp{}, TFixp{});
        return true;
    }
    if (m_sidTarget == Sid("named_group")) {
        std::vector<CTarget> vec;
        // Ids that no longer lead to an object are skipped.
        for (int32_t iMember : GetGroupMembers())
            if (CMapObject* pObject = CCondition::FindObject(static_cast<uint32_t>(iMember))) {
                CTarget k(pObject->GetHandle(), PosOf(*pObject), TFixp{}, TFixp{});
                if (CheckTarget(k, true))
                    vec.push_back(k);
            }
        return pickFrom(vec, 473);
    }
    // A rule not handled above succeeds and leaves the target as the caller prepared it.
    return true;
}

// Returns a copy, empty while the group cannot be found, so the caller can loop over it without a
// check.
std::vector<int32_t> CAbility::GetGroupMembers()
{
    // A group the map did not hold yet when the ability was read is looked
    // up again by its name.
    if (!m_spGroup)
        m_spGroup = FindGroup(m_pOwner, m_strGroup);
    CNamedGroup* pGroup = m_spGroup ? static_cast<CNamedGroup*>(m_spGroup.Get()) : nullptr;
    return pGroup ? pGroup->m_vecIds : std::vector<int32_t>();
}

// Finds the place straight behind the target as seen from the owner, and fails if the walk test
// refuses the way there. With sizes of 50 and 40 and centres 300 apart, the distance is 50 + 300 +
// 40 = 390, which is 90 beyond the target's centre.
bool CAbility::ComputeShiftPoint(CWorldObject& kTarget, Vec3& out)
{
    const Vec3 kFrom = CentreOf(*m_pOwner);
    const Vec3 kTo = CentreOf(kTarget);
    Vec3 kDir{kTo.x - kFrom.x, kTo.y - kFrom.y, TFixp{}};
    TFixp xLength = FixpSqrt(kDir.x * kDir.x + kDir.y * kDir.y);
    // Both centres on one spot give no direction; the x axis and a length of one stand in, which
    // avoids a division by zero.
    if (xLength <= TFixp{}) {
        xLength = g_fixpOne;
        kDir = Vec3{g_fixpOne, TFixp{}, TFixp{}};
    } else {
        kDir = Vec3{kDir.x / xLength, kDir.y / xLength, TFixp{}};
    }
    const TFixp xDistance = SizeOf(*m_pOwner) + xLength + SizeOf(kTarget);
    Vec3 kPoint{kFrom.x + kDir.x * xDistance, kFrom.y + kDir.y * xDistance, TFixp{}};
    // The walk test works at 1/200 of the map's scale: x = 1000 is passed as 5.
    const TFixp x200 = FixpFromInt(200);
    if (!s_pfnShiftWalk(Vec3{kFrom.x / x200, kFrom.y / x200, TFixp{}}, Vec3{kPoint.x / x200, kPoint.y / x200, TFixp{}}))
        return false;
    // The point was built with a height of zero and is put on the ground here; without a map it
    // stays at zero.
    if (BaseMap* pMap = MapOf(m_pOwner))
        kPoint.z = pMap->GetGroundHeightExact(kPoint.x, kPoint.y);
    out = kPoint;
    return true;
}

// SelectTargets asks for the full check. Update uses the short one during a cast, where health,
// buffs and surroundings no longer matter and, for an actor, max_range takes the place of the
// ability's own range.
bool CAbility::CheckTarget(CTarget& kTarget, bool bFull)
{
    Actor* pOwner = m_pOwner;
    if (!pOwner || !kTarget.IsValid(TFixp{}, false))
        return false;
    // A target that leads to no actor is judged only by the ally and enemy distances around its
    // point; bFull and the remaining filters have no effect on it.
    Actor* A = Actor::DynamicCast(ResolveHandle(kTarget.m_uHandle));
    if (!A) {
        if (m_fNoAllyInRange > TFixp{}) {
            // The owner counts as an ally here, measured on its own before the search.
            if (DistanceToObjectEdge(kTarget.m_kPoint, *pOwner) < m_fNoAllyInRange)
                return false;
            bool bAlly = false;
            ForActorsNear(kTarget.m_kPoint, m_fNoAllyInRange, &Actor::s_ClassRecord,
                          [&](Actor& k) { bAlly = bAlly || IsAlly(pOwner, &k); });
            if (bAlly)
                return false;
        }
        if (m_fNoEnemyInRange > TFixp{}) {
            bool bEnemy = false;
            ForActorsNear(kTarget.m_kPoint, m_fNoEnemyInRange, &Actor::s_ClassRecord,
                          [&](Actor& k) { bEnemy = bEnemy || IsEnemy(pOwner, &k); });
            if (bEnemy)
                return false;
        }
        return true;
    }
    if (!m_sidDef.IsNull() && A->GetDefinitionId() != m_sidDef)
        return false;
    if (!m_sidNotDef.IsNull() && A->GetDefinitionId() == m_sidNotDef)
        return false;
    if (m_iCheckAttackable != 0 && !A->IsTargetable())
        return false;
    // A negative maximum level sets no limit.
    if (m_iMaxXpLevel >= 0 && A->GetLevel() > m_iMaxXpLevel)
        return false;
    const TFixp d = DistanceBetweenObjects(*pOwner, *A);
    if (d < m_fMinRange)
        return false;
    if (m_bHasTags && !MatchTagExpression(m_kTags.GetNodes(), A))
        return false;
    if (!bFull)
        return !(m_fMaxRange > TFixp{} && d > m_fMaxRange);
    if (m_iHealthUnder != 0) {
        // With 60 of 200 hull the value is 30, and health_under = 30 refuses it because the limit
        // itself is excluded. A maximum hull of zero counts as 0 percent.
        const int iPercent = A->GetHull() > TFixp{} ? FixpToInt(A->GetCurHull() * FixpFromInt(100) / A->GetHull()) : 0;
        if (iPercent >= m_iHealthUnder)
            return false;
    }
    // Asks for a minimum loss in points: 170 of 200 is a loss of 30, too little for
    // health_hp_taken = 50.
    if (m_iHealthHpTaken != 0 && A->GetHull() - A->GetCurHull() < FixpFromInt(m_iHealthHpTaken))
        return false;
    if (m_iMinHp != 0 && A->GetCurHull() < FixpFromInt(m_iMinHp))
        return false;
    // Only mobs have a spawn time to compare; other actors pass.
    if (m_fMinAliveTime > TFixp{})
        if (Mob* pMob = CastToMob(A))
            if (pOwner->Now() - pMob->GetSpawnTime() < m_fMinAliveTime)
                return false;
    if (m_fRange > TFixp{} && d > m_fRange)
        return false;
    if (!BuffsPass(A, m_spNoBuffs.Get(), m_spRequireBuffs.Get()))
        return false;
    const Vec3 kAt = PosOf(*A);
    if (m_fNoAllyInRange > TFixp{}) {
        if (DistanceBetweenObjects(*pOwner, *A) < m_fNoAllyInRange)
            return false;
        bool bAlly = false;
        ForActorsNear(kAt, m_fNoAllyInRange, &Actor::s_ClassRecord,
                      [&](Actor& k) { bAlly = bAlly || IsAlly(pOwner, &k); });
        if (bAlly)
            return false;
    }
    if (m_fNoEnemyInRange > TFixp{}) {
        bool bEnemy = false;
        ForActorsNear(kAt, m_fNoEnemyInRange, &Actor::s_ClassRecord,
                      [&](Actor& k) { bEnemy = bEnemy || IsEnemy(pOwner, &k); });
        if (bEnemy)
            return false;
    }
    // The search below is run only if at least one area rule is set. For aoe_max_ally_count zero
    // is a real limit, no allies at all, and a negative value means none is set.
    const bool bArea = m_fAoeMinEnemyHp > TFixp{} || m_iAoeMinEnemyCount >= 1 || m_fAoeMaxAllyHealth != kMax ||
                       m_iAoeMaxAllyCount >= 0 || m_iAoeMinAllyCount >= 1 || m_fAoeMinWoundedHealth > TFixp{} ||
                       m_iAoeMinWoundedCount >= 1;
    if (!bArea)
        return true;
    int nAllies = 0, nEnemies = 0, nWounded = 0;
    TFixp xAllyHp{}, xEnemyHp{}, xMissing{};
    ForActorsNear(kAt, m_fAoeRange, m_bAoeUnitsOnly ? &Unit::s_ClassRecord : &Actor::s_ClassRecord, [&](Actor& k) {
        // Dead actors and those without hull count for neither side.
        if (k.IsDead() || k.GetCurHull() <= TFixp{})
            return;
        if (IsAlly(pOwner, &k)) {
            ++nAllies;
            xAllyHp = xAllyHp + k.GetCurHull();
            // A wounded ally counts twice over: in the number of wounded and, with its missing
            // hull, in their total.
            if (k.GetCurHull() < k.GetHull()) {
                ++nWounded;
                xMissing = xMissing + (k.GetHull() - k.GetCurHull());
            }
        } else if (IsEnemy(pOwner, &k)) {
            ++nEnemies;
            xEnemyHp = xEnemyHp + k.GetCurHull();
        }
    });
    if (m_fAoeMinEnemyHp > TFixp{} && xEnemyHp < m_fAoeMinEnemyHp)
        return false;
    if (m_iAoeMinEnemyCount >= 1 && nEnemies < m_iAoeMinEnemyCount)
        return false;
    // Compares the summed current hull of the allies in the area, not that of a single one. The
    // default, kMax, leaves it open.
    if (xAllyHp > m_fAoeMaxAllyHealth)
        return false;
    if (m_iAoeMaxAllyCount >= 0 && nAllies > m_iAoeMaxAllyCount)
        return false;
    if (m_iAoeMinAllyCount >= 1 && nAllies < m_iAoeMinAllyCount)
        return false;
    if (m_fAoeMinWoundedHealth > TFixp{} && xMissing < m_fAoeMinWoundedHealth)
        return false;
    if (m_iAoeMinWoundedCount >= 1 && nWounded < m_iAoeMinWoundedCount)
        return false;
    return true;
}

// Carries the ability out without asking Evaluate's conditions. True means that a cast was started
// and the effect will follow from Update; false means that the effect was launched at once or that
// a cast did not start. The target is a copy because its point may be replaced below.
bool CAbility::PerformOn(CTarget kTarget)
{
    Actor* pOwner = m_pOwner;
    if (!pOwner)
        return false;
    CVarContextScope kContext(pOwner);
    if (!m_sLuaMethod.IsEmpty()) {
        // The script method gets the chosen target and runs before power is spent and the cast
        // begins.
        SetTargetArgs(m_spLuaMethodArgs.Get(), kTarget);
        pOwner->CallProgram(m_sLuaMethod.GetText(), m_spLuaMethodArgs.Get(), 0);
    }
    if (m_fPower != TFixp{})
        pOwner->UsePower(m_fPower);
    if (pOwner->IsMovable()) {
        Actor* pTargetActor = Actor::DynamicCast(ResolveHandle(kTarget.m_uHandle));
        const Vec3 kTo = pTargetActor ? PosOf(*pTargetActor) : kTarget.m_kPoint;
        Vec3 kDir = Vec3Sub(kTo, PosOf(*pOwner));
        // The owner turns on the ground plane only, and not at all if the target stands on the
        // same spot, where there is no direction to face.
        kDir.z = TFixp{};
        if (kDir.x != TFixp{} || kDir.y != TFixp{})
            pOwner->SetDirection(kDir, Vec3{TFixp{}, TFixp{}, g_fixpOne});
    }
    CQString sSound;
    if (ReadText(m_spParams.Get(), "sound", sSound) && !sSound.IsEmpty())
        pOwner->PlaySound(sSound.GetText(), 8);
    // Frees an earlier cast before m_pCast is set again; the loop below also relies on the pointer
    // being null.
    ReleaseEffect();
    if (CQVarObjectPtr spCast = Child(m_spParams.Get(), "cast")) {
        CSpellCast* pCast = new CSpellCast(spCast.Get());
        if (!pCast->Start(pOwner, pOwner->Now())) {
            delete pCast;
            ABI_LOG("ABI: PerformOn - false\r\n");
            return false;
        }
        m_pCast = pCast;
    } else if (CQVarTree* pTree = CQVarTree::DynamicCast(m_spParams.Get())) {
        // Used when there is no "cast" child: takes the first cast whose distance limits fit, both
        // ends included. At a distance of 450 one with max_range 300 is passed over and one with
        // min_range 300 is started.
        const TFixp xDistance = DistanceToObjectEdge(kTarget.m_kPoint, *pOwner);
        for (int i = 0; i < pTree->GetItemCount() && !m_pCast; ++i) {
            const TVarTreeItem* pItem = pTree->GetItem(i);
            if (!pItem || pItem->m_sidName != Sid("cast") || !pItem->m_pSubtree)
                continue;
            TFixp xMin{}, xMax{};
            if (ReadFixp(pItem->m_pSubtree, "min_range", xMin) && xMin > xDistance)
                continue;
            if (ReadFixp(pItem->m_pSubtree, "max_range", xMax) && xMax < xDistance)
                continue;
            CSpellCast* pCast = new CSpellCast(pItem->m_pSubtree);
            if (!pCast->Start(pOwner, pOwner->Now())) {
                delete pCast;
                ABI_LOG("ABI: PerformOn2 - false\r\n");
                return false;
            }
            m_pCast = pCast;
        }
    }
    // The cooldown runs from here and not from the launch: at time 20 with a cooldown of 8
    // Evaluate refuses until 28.
    if (m_fCooldown > TFixp{})
        m_fCooldownEnd = pOwner->Now() + m_fCooldown;
    if (m_pCast) {
        BaseMap* pMap = MapOf(pOwner);
        const TFixp xNow = pMap ? pMap->GetLogicTime() : pOwner->Now();
        // -kMax as the default shows that the animation has no "action" key. The launch then falls
        // in the middle: a cast of length 2 begun at 10 launches at 11.
        const TFixp xKey = m_pCast->GetTextKeyTime("action", -kMax);
        m_fLaunchTime = xNow + (xKey == -kMax ? m_pCast->GetLength() / FixpFromInt(2) : xKey);
        m_kStoredTarget = kTarget;
        return true;
    }
    // A target with neither handle nor x coordinate is replaced by the owner's own position.
    if (kTarget.m_uHandle == 0 && kTarget.m_kPoint.x == TFixp{})
        kTarget.m_kPoint = PosOf(*pOwner);
    ABI_LOG("ABI: PerformOn\r\n");
    LaunchEffect(kTarget);
    return false;
}

// Drives the running cast and returns false once it is over, after which UpdateRunning forgets the
// ability.
bool CAbility::Update(TFixp xTime)
{
    if (!m_pCast)
        return false;
    m_pCast->Update(xTime);
    // The target is checked again on each update; if it no longer passes, the cast is stopped, and
    // a launch still due does not happen.
    if (CheckTarget(m_kStoredTarget, false)) {
        if (m_fLaunchTime <= xTime) {
            ABI_LOG("ABI: Update()\r\n");
            LaunchEffect(m_kStoredTarget);
            // Moves the launch out of reach, so that one cast launches once while its animation
            // plays on.
            m_fLaunchTime = kMax;
        }
        if (m_pCast && m_pCast->IsPlaying())
            return true;
    }
    ReleaseEffect();
    return false;
}

// Stops the cast before deleting it. The cleared pointer makes a repeated call do nothing.
void CAbility::ReleaseEffect()
{
    if (m_pCast)
        m_pCast->Stop();
    delete m_pCast;
    m_pCast = nullptr;
}

// Adds up the time spent in the states listed in "when". Calls at 10, 12 and 15 add nothing, then
// 2, then 3, making 5. Another state clears the mark but keeps the sum, so the time spent there is
// not counted.
void CAbility::AccumulateStateTime(const CQSID& sidState, TFixp xTime)
{
    bool bListed = false;
    for (const CQSID& sid : m_vecWhen)
        bListed = bListed || sid == sidState;
    if (!bListed) {
        m_fLastStateTime = FixpFromInt(-1);
        return;
    }
    if (m_fLastStateTime != FixpFromInt(-1))
        m_xTimeInState = m_xTimeInState + (xTime - m_fLastStateTime);
    m_fLastStateTime = xTime;
}

// Creates the projectile first, then hands the program to the script controller and last runs the
// action. A definition may have any of these together.
void CAbility::LaunchEffect(CTarget kTarget)
{
    Actor* pOwner = m_pOwner;
    if (!pOwner)
        return;
    ABI_LOG("CProjectile::Create: %s(%d)\r\n", kSource, 879);
    CProjectile::Create(m_spParams.Get(), pOwner, kTarget, true);
    if (!m_sidProgram.IsNull()) {
        CQVarObject* pArgs = m_spProgramArgs.Get();
        SetTargetArgs(pArgs, kTarget);
        // "h" is the target and "h2" the owner.
        pArgs->SetInt(Sid("h2"), static_cast<int>(pOwner->GetHandle()));
        if (CLuaController* pLua = pOwner->GetLuaController(true))
            pLua->SetPending(pArgs, m_sidProgram);
    }
    if (!m_sidAction.IsNull())
        if (CAction* pAction = pOwner->FindAction(m_sidAction)) {
            // The target has to be set before the enabled state is worked out, since that state is
            // tested right after.
            pAction->SetTarget(ResolveHandle(kTarget.m_uHandle), &kTarget.m_kPoint);
            pAction->UpdateEnabledState();
            if (pAction->IsEnabled()) {
                CQVarList* pList = new CQVarList;
                // The list is counted by reference: this hold keeps it alive through the action's
                // calls, and Release below gives it up.
                pList->AddRef();
                pAction->WriteEventArgs(pList);
                // Written after the action's own arguments, so that the ability's target replaces
                // a target the action may have put there.
                SetTargetArgs(pList, kTarget);
                // AfterExecute follows only if both steps report true.
                if (pAction->PreExec(pList) && pAction->Execute(pList))
                    pAction->AfterExecute(pList);
                pList->Release();
            }
        }
}

QCLASS_REGISTER(CAbility, CQObject)

// ------------------------------------------------------ CAbilityController

CAbilityController::CAbilityController() = default;

CAbilityController::~CAbilityController()
{
    ReleaseAll();
}

void CAbilityController::ReleaseAll()
{
    // m_pRunning points to one of the abilities deleted below, so it is cleared with them. The
    // controller owns the whole list.
    m_pRunning = nullptr;
    for (CAbility* p : m_vecAbilities)
        delete p;
    m_vecAbilities.clear();
}

void CAbilityController::SetOwner(CWorldObject* pOwner)
{
    // The abilities hold a plain pointer to the owner and must go before the controller loses it.
    if (!pOwner)
        ReleaseAll();
    CWorldObject::CController::SetOwner(pOwner);
}

bool CAbilityController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    return LoadAbilities(pOwner, pParams);
}

// Fails before attaching if the owner is no actor or has no "abilities" tree. After that it
// returns true even if no entry could be read.
bool CAbilityController::LoadAbilities(CWorldObject* pOwner, CQVarObject* pParams)
{
    Actor* pActor = Actor::DynamicCast(pOwner);
    if (!pActor)
        return false;
    CQVarObjectPtr spAbilities = pActor->GetChild(Sid("abilities"), false);
    CQVarTree* pTree = CQVarTree::DynamicCast(spAbilities.Get());
    if (!pTree)
        return false;
    if (!CWorldObject::CController::Attach(pOwner, pParams))
        return false;
    // A second load replaces the earlier abilities instead of adding to them.
    ReleaseAll();
    for (int i = 0; i < pTree->GetItemCount(); ++i) {
        const TVarTreeItem* pItem = pTree->GetItem(i);
        if (!pItem || pItem->m_sidName.IsNull())
            continue;
        CQVarObjectPtr spParams = pTree->GetChild(pItem->m_sidName, false);
        // An entry without a block names one at the root of the game data. The ability keeps the
        // entry's name as its id, not that of the block. If nothing is found the parameters stay
        // null and Init refuses them.
        if (!pItem->m_pSubtree) {
            str kName;
            spParams = CQVarObjectPtr();
            if (pTree->GetVar(pItem->m_sidName, kName) && g_Data && g_Data->GetRoot()) {
                const CQString strName = kName.ToValueText();
                spParams = g_Data->GetRoot()->GetChild(CQSID(strName.GetText(), true), false);
            }
        }
        CAbility* pAbility = new CAbility;
        if (pAbility->Init(pItem->m_sidName, pActor, spParams.Get()))
            m_vecAbilities.push_back(pAbility);
        else
            delete pAbility;
    }
    return true;
}

int CAbilityController::UpdatePhase2(float)
{
    // The map's logic time is used and the frame time passed in is ignored, in line with the
    // launch time that PerformOn sets.
    BaseMap* pMap = EffectHelpers::CurrentMap();
    return UpdateRunning(pMap ? pMap->GetLogicTime() : TFixp{});
}

int CAbilityController::UpdateRunning(TFixp xTime)
{
    if (m_pRunning) {
        // While this is set PerformAbility refuses, so an effect launched from Update cannot stop
        // the ability whose Update is still on the stack.
        m_bUpdating = true;
        if (!m_pRunning->Update(xTime))
            m_pRunning = nullptr;
        m_bUpdating = false;
    }
    return 1;
}

CAbility* CAbilityController::FindAbility(const CQSID& sidId)
{
    for (CAbility* p : m_vecAbilities)
        if (p->GetId() == sidId)
            return p;
    return nullptr;
}

void CAbilityController::StopAbility()
{
    if (m_pRunning)
        m_pRunning->ReleaseEffect();
    m_pRunning = nullptr;
}

// Tries the abilities in the order they were loaded, until one starts a cast. A cast already
// running is stopped first, even if nothing new starts afterwards.
bool CAbilityController::PerformAbility(const CQSID& sidOccasion)
{
    if (!IsActive() || m_bUpdating)
        return false;
    StopAbility();
    Actor* pOwner = Actor::DynamicCast(GetOwner());
    if (!pOwner || pOwner->IsDead()) {
        ABI_LOG("ABI: PerformAbility: Target Dead\r\n");
        return false;
    }
    for (CAbility* p : m_vecAbilities) {
        if (!pOwner->IsAbilityReady(p->GetId())) {
            ABI_LOG("ABI: PerformAbility, not enabled %s\r\n", Text(p->GetId()));
            continue;
        }
        if (p->Evaluate(sidOccasion)) {
            m_pRunning = p;
            break;
        }
    }
    return m_pRunning != nullptr;
}

// Starts an ability by its id without Evaluate, so occasion, cooldown, power and chance are not
// tested. A target passed in is used unchecked; without one SelectTargets has to find it.
bool CAbilityController::DoAbility(const CTarget* pTarget, const CQSID& sidAbility)
{
    CAbility* p = FindAbility(sidAbility);
    if (!IsActive() || !p)
        return false;
    bool bStarted = false;
    if (pTarget) {
        bStarted = p->PerformOn(*pTarget);
    } else {
        CTarget k;
        k.m_kPoint.x = kMax;
        bStarted = p->SelectTargets(k) && p->PerformOn(k);
    }
    if (bStarted)
        m_pRunning = p;
    return bStarted;
}

// Goes to all abilities and not just the running one, so that each interval builds up by its own
// "when" list.
void CAbilityController::NotifyStateTime(const CQSID& sidState, TFixp xTime)
{
    for (CAbility* p : m_vecAbilities)
        p->AccumulateStateTime(sidState, xTime);
}

QCLASS_REGISTER(CAbilityController, CWorldObject::CController)

CAbilityController* FindAbilityController(CWorldObject* pObject)
{
    return pObject ? CAbilityController::DynamicCast(pObject->FindController(&CAbilityController::s_ClassRecord))
                   : nullptr;
}

// Null when the actor has no ability controller.
IStateAbilities* AbilitiesOfActor(Actor& kActor)
{
    return FindAbilityController(&kActor);
}

// Looks only at the enabled flag; cooldown and power are left to Evaluate. An unknown id or a
// missing controller gives false.
bool Actor::IsAbilityReady(const CQSID& sidAbility)
{
    CAbilityController* pController = FindAbilityController(this);
    CAbility* pAbility = pController ? pController->FindAbility(sidAbility) : nullptr;
    return pAbility && pAbility->IsEnabled();
}
