/*
 * Runs the mutants' area abilities as actors: a fire rain, a roaming thunderstorm, a wind that
 * changes the environment and a fog revealer. Each actor reads its settings from its own variables
 * in Start, and the storm and the revealer also fix their end time there from the map's logic
 * time. What they do to the world goes through the replaceable IMutantAbilityHooks object, so the
 * rules here stay apart from effects, projectiles and fog. Lua scripts drive the rain and the
 * storm through the functions registered near the end, and random values come from the map's
 * generator.
 */
#include "Src/Game/Races/MutantAbilities.h"

#include <bit>
#include <string>

#include <lua.hpp>

#include "Src/Common/Controllers/FlareController.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/BaseEnvironmentChanger.h"
#include "Src/Common/World/GLNode.h"
#include "Src/Game/Actors/ActorSpecialStates.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Buildings/HiddenEnvChanger.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/Projectile.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"

namespace
{
// The draws' source position: the abilities' rules were written in the
// mutants' file and keep its lines.
const char* const kAbilityRandomTag = "Src/Game/Mutants";

// Hooks in use while no replacement is set; Get() returns a reference, so this object has to exist
// for as long as abilities run.
IMutantAbilityHooks g_DefaultAbilityHooks;
IMutantAbilityHooks* g_pAbilityHooks = nullptr;

CQSID AbilityKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Logic time of the actor's map, or zero while it has no map. Start and end times are both
// measured on this clock, so they compare directly.
TFixp AbilityNow(Actor& kActor)
{
    BaseMap* pMap = kActor.GetMap();
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

// iLine goes to the generator beside the tag as the position of the draw. Callers pass a literal,
// so moving code within this file does not alter what the generator is given.
TFixp AbilityRandom(Actor& kActor, TFixp a, TFixp b, int iLine)
{
    return TDamageInfo::RandomRange(kActor.GetMap(), a, b, kAbilityRandomTag, iLine);
}

TFixp AbilityRandomPair(Actor& kActor, const TFixp* pxPair, int iLine)
{
    return AbilityRandom(kActor, pxPair[0], pxPair[1], iLine);
}

// The comma-separated names of the variable, each trimmed.
std::vector<std::string> AbilityNameList(Actor& kActor, const char* pszName)
{
    // Blank entries are dropped: " a, ,b" gives "a" and "b", and an empty text gives an empty
    // list.
    std::vector<std::string> out;
    CQString strList;
    if (!kActor.GetStr(strList, AbilityKey(pszName)))
        return out;
    const std::string s = strList.GetText();
    size_t uAt = 0;
    while (uAt <= s.size()) {
        size_t uEnd = s.find(',', uAt);
        if (uEnd == std::string::npos)
            uEnd = s.size();
        size_t b = uAt, e = uEnd;
        while (b < e && (s[b] == ' ' || s[b] == '\t'))
            ++b;
        while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
            --e;
        if (e > b)
            out.push_back(s.substr(b, e - b));
        // Steps past the comma. After the last name uEnd equals the size, so uAt becomes size + 1
        // and ends the loop.
        uAt = uEnd + 1;
    }
    return out;
}

Vec3 AbilityGroundPoint(Actor& kActor, TFixp x, TFixp y)
{
    BaseMap* pMap = kActor.GetMap();
    return Vec3{x, y, pMap ? pMap->GetGroundHeightExact(x, y) : TFixp{}};
}

TFixp AbilityDistanceSquared(const Vec3& a, const Vec3& b)
{
    const Vec3 d = Vec3Sub(a, b);
    return Vec3Dot(d, d);
}

void PushAbilityNumber(lua_State* L, TFixp x)
{
    // The fixed type keeps the bit pattern of a float in m_uBits, so the bits are reinterpreted; a
    // numeric conversion would hand Lua a huge integer instead.
    lua_pushnumber(L, std::bit_cast<float>(x.m_uBits));
}
}  // namespace

// Draws a whole number from a to b, both ends included. An empty or inverted range returns a
// without using up a draw, and without a map the draw counts as 0, which also gives a.
int MutantRandomInt(BaseMap* pMap, int a, int b, int iLine)
{
    if (b <= a)
        return a;
    // The span is 64-bit because b - a + 1 can overflow an int for wide ranges. With a = 2 and b =
    // 5 the span is 4, so a draw of 10 leaves 2 and the result is 4.
    const int64_t iSpan = int64_t(b) - a + 1;
    const uint32_t uDraw = pMap ? pMap->GetRandom(kAbilityRandomTag, iLine) : 0u;
    return static_cast<int>(a + int64_t(uDraw % static_cast<uint64_t>(iSpan)));
}

// ----------------------------------------------------------------- hooks

void IMutantAbilityHooks::CreateEffect(Actor& kOwner, const CQSID& sidEffect, CQVarObject* pVars, const Vec3& kAt)
{
    TEffectTarget kTarget;
    kTarget.m_kPos = kAt;
    CVarContextScope kScope(nullptr);
    CEffect::Create(nullptr, sidEffect, &kOwner, pVars, &kTarget);
}

bool IMutantAbilityHooks::Strike(Thunder& kThunder, const Vec3& kFrom, uint32_t hTarget, const Vec3& kAim)
{
    CTarget kTarget(hTarget, kAim, TFixp{}, TFixp{});
    CProjectile* p = CProjectile::Create(&kThunder, &kThunder, kTarget, false);
    if (!p)
        return false;
    // Start position, rotation and source are set before Launch. The projectile is still owned
    // here until Launch succeeds; one that fails to launch is deleted on the spot.
    p->SetLaunchTransform(kFrom, kThunder.GetRotation(), g_fixpOne);
    p->SetSource(&kThunder);
    if (!p->Launch(AbilityNow(kThunder)))
        delete p;
    return true;
}

// Appends to out without clearing it. A null node is skipped, while a node with no logic node
// still counts and contributes the storm's own position.
void IMutantAbilityHooks::GetEmitters(Thunder& kThunder, const CQSID& sidSet, std::vector<Vec3>& out)
{
    TModelData* pModel = kThunder.GetModel();
    const TNodeVector* pNodes = pModel ? pModel->FindNodeGroup(sidSet, true) : nullptr;
    if (!pNodes)
        return;
    for (NiAVObject* pNode : *pNodes) {
        if (!pNode)
            continue;
        CGLNode* pLogic = kThunder.GetGLNode(pNode);
        out.push_back(pLogic ? pLogic->GetWorld().m_Translate : kThunder.GetPosition());
    }
}

void IMutantAbilityHooks::RevealFog(Actor& kRevealer, TFixp xTime, int iCells)
{
    SetFlareTarget(&kRevealer, xTime, iCells, true, true);
}

// Returns the new changer's handle, or 0 when none could be made. Callers keep the handle rather
// than a pointer, and FadeEnvChanger looks the object up again.
uint32_t IMutantAbilityHooks::CreateEnvChanger(Actor& kOwner, CQVarObject& kSettings, bool bFollow)
{
    CMapObject* pMade =
        CMapObject::Create(AbilityKey("HiddenEnvChanger"), kOwner.GetPosition(), 0, nullptr, "", nullptr, 0);
    auto* pChanger = CBaseEnvironmentChanger::DynamicCast(pMade);
    if (!pChanger)
        return 0;
    CBaseEnvironmentChanger::ReadSettings(*pChanger, kSettings);
    if (bFollow)
        pChanger->SetFollowedObject(static_cast<uint32_t>(kOwner.GetHandle()));
    return static_cast<uint32_t>(pChanger->GetHandle());
}

void IMutantAbilityHooks::FadeEnvChanger(uint32_t hChanger)
{
    if (auto* p = CBaseEnvironmentChanger::DynamicCast(FindObjectByID(hChanger)))
        CBaseEnvironmentChanger::Disappear(*p, -1.0f);
}

IMutantAbilityHooks& IMutantAbilityHooks::Get()
{
    return g_pAbilityHooks ? *g_pAbilityHooks : g_DefaultAbilityHooks;
}

// The pointer is stored as it is and not owned: the caller keeps the object alive while it is set,
// and passes null to go back to the default hooks.
void IMutantAbilityHooks::SetCurrent(IMutantAbilityHooks* pHooks)
{
    g_pAbilityHooks = pHooks;
}

// ---------------------------------------------------------- rain of fire

bool RainOfFire::Start()
{
    // Without a definition no parameters are read, and GetParams then returns false and leaves its
    // output untouched.
    m_bHasParams = GetDefinition() != nullptr;
    if (m_bHasParams) {
        TRainOfFireParams& k = m_kParams;
        // Resets the block first, since the name lists below are appended to; a second Start would
        // otherwise double every model and effect.
        k = TRainOfFireParams();
        GetFixed2(AbilityKey("sec_range"), k.m_afRadius);
        GetFixed2(AbilityKey("sec_spawntime"), k.m_afStrikeDelay);
        GetFixed2(AbilityKey("sec_spawnoffstime"), k.m_afFirstDelay);
        GetInt2(AbilityKey("sec_parts"), k.m_aiCount);
        for (const std::string& s : AbilityNameList(*this, "pri_model"))
            k.m_vecLaunchModels.emplace_back(s.c_str());
        for (const std::string& s : AbilityNameList(*this, "sec_model"))
            k.m_vecStrikeModels.emplace_back(s.c_str());
        for (const std::string& s : AbilityNameList(*this, "pri_explosion"))
            k.m_vecLaunchEffects.emplace_back(s.c_str(), true);
        for (const std::string& s : AbilityNameList(*this, "sec_explosion"))
            k.m_vecStrikeEffects.emplace_back(s.c_str(), true);
        // An inverted count counts as its minimum.
        if (k.m_aiCount[1] < k.m_aiCount[0])
            k.m_aiCount[1] = k.m_aiCount[0];
    }
    return Actor::Start();
}

bool RainOfFire::GetParams(TRainOfFireParams& kOut)
{
    if (!m_bHasParams)
        return false;
    kOut = m_kParams;
    return true;
}

// --------------------------------------------------------------- thunder

bool Thunder::Start()
{
    TThunderParams& k = m_kParams;
    GetFixp(AbilityKey("radius"), k.m_fRadius);
    GetFixp(AbilityKey("lightning_radius"), k.m_fLightningRadius);
    GetFixed2(AbilityKey("livetime"), k.m_afLiveTime);
    GetFixed2(AbilityKey("damage_interval"), k.m_afDamageInterval);
    GetFixed2(AbilityKey("lightnings_interval"), k.m_afLightningsInterval);
    GetInt2(AbilityKey("lightnings"), k.m_aiLightnings);
    GetSID(AbilityKey("lightnings_emit"), k.m_sidEmitters, false);
    m_fStartTime = AbilityNow(*this);
    // The lifetime is drawn once, here, and IsAlive merely compares against the result: a start at
    // 100 with a drawn lifetime of 25 ends the storm at 125.
    m_fEndTime = m_fStartTime + AbilityRandomPair(*this, k.m_afLiveTime, 544);
    return Actor::Start();
}

void Thunder::SpawnDamage()
{
    CQSID sidEffect;
    if (!GetSID(AbilityKey("effect_thunder"), sidEffect, true) || sidEffect.IsNull())
        return;
    // The variable serves twice: its value names the effect, and its child of the same name holds
    // the effect's settings. The smart pointer keeps that child alive during the call.
    CQVarObjectPtr spVars = GetChild(AbilityKey("effect_thunder"), false);
    IMutantAbilityHooks::Get().CreateEffect(*this, sidEffect, spVars.Get(), GetPosition());
}

// Launches a random number of lightnings and returns how many strikes the hook accepted.
// Targetable actors in range are hit first, each at most once per call; strikes left over go to
// the ground. With 5 lightnings and 2 actors, 2 hit actors and 3 hit random points.
int Thunder::SpawnLightnings()
{
    const TFixp xRadius = m_kParams.m_fLightningRadius;
    if (xRadius == TFixp{} || !m_pMap)
        return 0;
    IMutantAbilityHooks& kHooks = IMutantAbilityHooks::Get();
    struct TCollect
    {
        Thunder* m_pSelf;
        std::vector<Actor*> m_Out;
    } kCollect{this, {}};
    const Vec3 kAt = GetPosition();
    const float afCentre[3] = {FixpDetail::ToFloat(kAt.x), FixpDetail::ToFloat(kAt.y), FixpDetail::ToFloat(kAt.z)};
    // The callback captures nothing and gets its list through the data pointer. Candidates are
    // gathered before any strike, so launching does not happen while the map is being walked.
    m_pMap->ForEachObjectInRange(
        [](CMapObject* pObject, void* pData) {
            auto* k = static_cast<TCollect*>(pData);
            Actor* pOther = Actor::DynamicCast(pObject);
            if (pOther && pOther->IsTargetable())
                k->m_Out.push_back(pOther);
            return false;
        },
        &kCollect, afCentre, FixpDetail::ToFloat(xRadius), 255);
    std::vector<Vec3> vecEmitters;
    if (!m_kParams.m_sidEmitters.IsNull())
        kHooks.GetEmitters(*this, m_kParams.m_sidEmitters, vecEmitters);
    // Guarantees at least one source point, which the nearest-emitter search relies on when it
    // takes element 0.
    if (vecEmitters.empty())
        vecEmitters.push_back(kAt);

    const int n = MutantRandomInt(m_pMap, m_kParams.m_aiLightnings[0], m_kParams.m_aiLightnings[1], 659);
    int iLaunched = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t hTarget = 0;
        Vec3 kAim{};
        // True from the start when nobody is in range, or once the listed actors are used up.
        // hTarget stays 0 and the aim lies between half and the full radius away: 200 to 400 for a
        // radius of 400.
        if (kCollect.m_Out.empty()) {
            const TFixp r = AbilityRandom(*this, xRadius * g_fixpHalf, xRadius, 674);
            const TFixp a = AbilityRandom(*this, TFixp{}, g_fixpPi * g_fixpTwo, 675);
            kAim = AbilityGroundPoint(*this, kAt.x + FixpSin(a) * r, kAt.y + FixpCos(a) * r);
        } else {
            size_t uPick = 0;
            // A lone candidate is taken without a draw. Drawing anyway would shift the random
            // sequence for everything that draws later.
            if (kCollect.m_Out.size() > 1)
                uPick = m_pMap->GetRandom(kAbilityRandomTag, 683) % kCollect.m_Out.size();
            // The pointer is read before the erase, because afterwards uPick refers to another
            // actor or to the end of the list.
            Actor* pTarget = kCollect.m_Out[uPick];
            kCollect.m_Out.erase(kCollect.m_Out.begin() + static_cast<std::ptrdiff_t>(uPick));
            hTarget = static_cast<uint32_t>(pTarget->GetHandle());
            kAim = pTarget->GetPosition();
        }
        // Picks the emitter nearest to the aim point. Squared distances order the same way as real
        // ones, so no root is needed, and on a tie the earlier emitter stays.
        const Vec3* pSource = &vecEmitters[0];
        for (const Vec3& e : vecEmitters)
            if (AbilityDistanceSquared(e, kAim) < AbilityDistanceSquared(*pSource, kAim))
                pSource = &e;
        if (ActorDetailTraceOn()) {
            LogPrintf("NET", "CProjectile::Create: %s(%d)\r\n", kAbilityRandomTag, 703);
            LogPrintf("NET", "target %u (%s, %s, %s)\r\n", hTarget, FixpToText(kAim.x).GetText(),
                      FixpToText(kAim.y).GetText(), FixpToText(kAim.z).GetText());
        }
        if (kHooks.Strike(*this, *pSource, hTarget, kAim))
            ++iLaunched;
    }
    return iLaunched;
}

TFixp Thunder::GetLightningTime()
{
    return AbilityRandomPair(*this, m_kParams.m_afLightningsInterval, 726);
}

TFixp Thunder::GetDamageTime()
{
    return AbilityRandomPair(*this, m_kParams.m_afDamageInterval, 735);
}

// The point is measured from the storm's present position, not from where it began, so successive
// moves can carry it further than m_fRadius from its start.
Vec3 Thunder::GetMovePoint()
{
    const TFixp d = AbilityRandom(*this, TFixp{}, m_kParams.m_fRadius, 745);
    const TFixp a = AbilityRandom(*this, TFixp{}, g_fixpPi * g_fixpTwo, 746);
    const Vec3 kAt = GetPosition();
    return AbilityGroundPoint(*this, kAt.x + FixpCos(a) * d, kAt.y + FixpSin(a) * d);
}

bool Thunder::IsAlive()
{
    // The end time itself already counts as over.
    return AbilityNow(*this) < m_fEndTime;
}

// ------------------------------------------------------------- dark wind

bool DarkWind::Start()
{
    if (!Actor::Start())
        return false;
    // The settings child is optional: without it the wind starts normally, just with no changer to
    // fade later.
    CQVarObjectPtr spSettings = GetChild(AbilityKey("env_changer"), false);
    if (spSettings) {
        const bool bFollow = spSettings->GetIntDefault(AbilityKey("follow"), 0) != 0;
        m_hChanger = IMutantAbilityHooks::Get().CreateEnvChanger(*this, *spSettings, bFollow);
    }
    return true;
}

void DarkWind::Done()
{
    if (m_hChanger) {
        IMutantAbilityHooks::Get().FadeEnvChanger(m_hChanger);
        // Clearing the handle keeps a repeated Done from fading the same changer twice.
        m_hChanger = 0;
    }
    Actor::Done();
}

// ---------------------------------------------------------- fog revealer

bool FogRevealer::Start()
{
    if (!Actor::Start())
        return false;
    // Defaults for the two variables read below: 10 for the time and 1000 for the radius.
    TFixp xTime = FixpFromInt(10);
    GetFixp(AbilityKey("reveal_time"), xTime);
    int iRadius = 1000;
    GetInt(AbilityKey("reveal_radius"), iRadius);
    m_fRevealEnd = AbilityNow(*this) + xTime;
    // The fog gets the same duration that set m_fRevealEnd. The integer division turns the radius
    // into cells and drops the rest: 1000 gives 5, 1100 also 5, and anything below 200 gives 0.
    IMutantAbilityHooks::Get().RevealFog(*this, xTime, iRadius / 200);
    return true;
}

int32_t FogRevealer::UpdatePhase2(TFixp xTime)
{
    // Once the time is up, equality included, the base update is skipped. Started at 30 with the
    // default time, the revealer takes this branch from 40 on.
    if (!(xTime < m_fRevealEnd))
        return 5;
    Actor::UpdatePhase2(xTime);
    return 1;
}

// ---------------------------------------------------------------- scripts

namespace
{
// actors.RainOfFire.Impact(rain) -> the state's result when it resumes
int ScriptRainOfFireImpact(lua_State* L)
{
    RainOfFire* pRain = RainOfFire::DynamicCast(LuaToActor(L, 1));
    CLuaController* c = pRain ? pRain->GetLuaController(false) : nullptr;
    auto* pState = c ? static_cast<CRainOfFireAS*>(c->GetState(&CRainOfFireAS::s_ClassRecord)) : nullptr;
    if (!pState)
        return 0;
    // The controller's call state is switched to the calling Lua state while the rain state
    // starts, then put back, so an outer call in progress finds its own state again. The returned
    // number tells Lua how many results there are.
    lua_State* pOld = c->m_pCallState;
    c->m_pCallState = L;
    const int iResults = pState->Start(c, static_cast<uint32_t>(pRain->GetHandle()));
    c->m_pCallState = pOld;
    return iResults;
}

// actors.RainOfFire.SetCreator(rain, actor)
int ScriptRainOfFireSetCreator(lua_State* L)
{
    RainOfFire* pRain = RainOfFire::DynamicCast(LuaToActor(L, 1));
    Actor* pCreator = LuaToActor(L, 2);
    if (pRain && pCreator)
        pRain->SetCreator(static_cast<uint32_t>(pCreator->GetHandle()));
    return 0;
}

// Shared argument check of the storm functions: null when the first argument is not a Thunder, in
// which case they do nothing and return no results.
Thunder* ThunderAt(lua_State* L)
{
    return Thunder::DynamicCast(LuaToActor(L, 1));
}

int ScriptThunderSpawnDamage(lua_State* L)
{
    if (Thunder* t = ThunderAt(L))
        t->SpawnDamage();
    return 0;
}

int ScriptThunderSpawnLightnings(lua_State* L)
{
    if (Thunder* t = ThunderAt(L))
        t->SpawnLightnings();
    return 0;
}

int ScriptThunderGetLightningTime(lua_State* L)
{
    Thunder* t = ThunderAt(L);
    if (!t)
        return 0;
    PushAbilityNumber(L, t->GetLightningTime());
    return 1;
}

int ScriptThunderGetDamageTime(lua_State* L)
{
    Thunder* t = ThunderAt(L);
    if (!t)
        return 0;
    PushAbilityNumber(L, t->GetDamageTime());
    return 1;
}

int ScriptThunderGetMovePoint(lua_State* L)
{
    Thunder* t = ThunderAt(L);
    if (!t)
        return 0;
    // The point goes to Lua as one value, hence the single result.
    const Vec3 p = t->GetMovePoint();
    xpoint3(p.x, p.y, p.z).ToLua(L);
    return 1;
}

int ScriptThunderIsAlive(lua_State* L)
{
    Thunder* t = ThunderAt(L);
    if (!t)
        return 0;
    lua_pushboolean(L, t->IsAlive() ? 1 : 0);
    return 1;
}

struct TAbilityFunction
{
    const char* m_pszTable;
    const char* m_pszName;
    TScriptFunction m_pfn;
};

// A function becomes visible to scripts by having a row here; the registrar below walks the whole
// table.
const TAbilityFunction s_aAbilityFunctions[] = {
    {"RainOfFire", "Impact", &ScriptRainOfFireImpact},
    {"RainOfFire", "SetCreator", &ScriptRainOfFireSetCreator},
    {"Thunder", "SpawnDamage", &ScriptThunderSpawnDamage},
    {"Thunder", "SpawnLightnings", &ScriptThunderSpawnLightnings},
    {"Thunder", "GetLightningTime", &ScriptThunderGetLightningTime},
    {"Thunder", "GetDamageTime", &ScriptThunderGetDamageTime},
    {"Thunder", "GetMovePoint", &ScriptThunderGetMovePoint},
    {"Thunder", "IsAlive", &ScriptThunderIsAlive},
};

struct TAbilityRegistrar
{
    TAbilityRegistrar()
    {
        // The record takes the function name before the table name, the reverse of the row's
        // order.
        for (const TAbilityFunction& f : s_aAbilityFunctions)
            RegisterTypeRecord({"actors", f.m_pszName, f.m_pszTable, f.m_pfn, nullptr});
    }
};
// Its constructor registers the functions during static initialisation, before main runs. The
// table holds only constants, so it is ready by then.
const TAbilityRegistrar s_AbilityRegistrar;
}  // namespace

QCLASS_REGISTER(RainOfFire, Actor)
QCLASS_REGISTER(Thunder, Actor)
QCLASS_REGISTER(DarkWind, Actor)
QCLASS_REGISTER(FogRevealer, Actor)
QCLASS_REGISTER(Field, CGameObject)
