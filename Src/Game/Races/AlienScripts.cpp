// The aliens' functions of the script module "actors": charges moved
// between aliens, minions consumed, health links, twisted perception and
// senses, and the master's wreak havoc, plasma seed and drain.
#include <lua.hpp>

#include "Src/Common/Controllers/FlareController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Effects/MapAnim.h"
#include "Src/Game/Races/AlienAbilities.h"
#include "Src/Game/Races/Aliens.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/script/TScriptReg.h"

namespace
{
// The default for a missing "link_health_proj_time": an interval so long that it does not run out.
const TFixp kAlienScriptFltMax = FixpFromDouble(3.4028235e38);

CQSID AlienScriptKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The actor argument when its class record chain holds the class.
template <class T>
T* LuaToAlienClass(lua_State* L, int iIndex)
{
    Actor* pActor = LuaToActor(L, iIndex);
    // The class record test must come first: static_cast checks nothing itself, and a script can
    // pass an actor of another class.
    return pActor && CQObject::IsKindOf(pActor, &T::s_ClassRecord) ? static_cast<T*>(pActor) : nullptr;
}

TFixp AlienScriptFixp(Actor& kActor, const char* pszName, TFixp xDefault)
{
    fixp kValue;
    return kActor.GetVar(AlienScriptKey(pszName), kValue) ? kValue.m_xValue : xDefault;
}

void AlienScriptReact(Actor& kActor, const char* pszReaction)
{
    CreateReact(&kActor, AlienScriptKey(pszReaction), TFixp{}, false);
}

// Three numbers of a table {x, y, z}.
bool AlienScriptPoint(lua_State* L, int iIndex, Vec3& kOut)
{
    if (!lua_istable(L, iIndex))
        return false;
    double ad[3] = {};
    for (int i = 0; i < 3; ++i) {
        lua_rawgeti(L, iIndex, i + 1);
        // The type is tested directly because lua_tonumber would also accept a string such as "5".
        const bool bNumber = lua_type(L, -1) == LUA_TNUMBER;
        ad[i] = bNumber ? lua_tonumber(L, -1) : 0.0;
        // Popped before the early return, so the Lua stack is level on both paths. kOut is written
        // only when all three values are numbers.
        lua_pop(L, 1);
        if (!bNumber)
            return false;
    }
    kOut = Vec3{FixpFromDouble(ad[0]), FixpFromDouble(ad[1]), FixpFromDouble(ad[2])};
    return true;
}

int ScriptAlienIsActivated(lua_State* L)
{
    Alien* a = LuaToAlienClass<Alien>(L, 1);
    if (!a)
        return 0;
    lua_pushboolean(L, a->IsActivated() ? 1 : 0);
    return 1;
}

// Picks nearby minions of the same faction, up to the number of charges wanted, and runs
// "PrgCharge" on each with the consumer's handle as "h". No charge is added here.
int ScriptAlienConsumeMinions(lua_State* L)
{
    Alien* k = LuaToAlienClass<Alien>(L, 1);
    BaseMap* pMap = k ? k->GetMap() : nullptr;
    if (!pMap)
        return 0;
    int n = k->GetChargesWanted();
    const TFixp xRange = AlienScriptFixp(*k, "consume_minions_range", TFixp{});
    const Vec3& kPos = k->GetPosition();
    const float afCentre[3] = {FixpDetail::ToFloat(kPos.x), FixpDetail::ToFloat(kPos.y), FixpDetail::ToFloat(kPos.z)};
    std::vector<Alien*> vecTaken;
    CMap::CObjIterator kIterator(pMap, afCentre, FixpDetail::ToFloat(xRange), &Alien::s_ClassRecord, true);
    // Ends at the wanted number or when the search runs out: with 3 charges wanted and 5 fit
    // minions in range, 3 are taken; with 2 in range, both.
    while (n != 0) {
        CMapObject* pObject = kIterator.Next();
        if (!pObject)
            break;
        Alien* m = CastToAlien(pObject);
        if (!m || m == k || !m->IsConsumable() || m->GetFaction() != k->GetFaction() || m->IsDead())
            continue;
        --n;
        vecTaken.push_back(m);
    }
    // The programs start only after the search is over, since they may change the objects that the
    // iterator walks over.
    for (Alien* m : vecTaken) {
        CQVarList* pArgs = new CQVarList;
        // This reference keeps the list alive during the call; the Release below gives it up, so
        // the list lives on only if someone else holds it.
        pArgs->AddRef();
        pArgs->SetVar(AlienScriptKey("h"), int_(static_cast<int32_t>(k->GetHandle())));
        m->RunProgram(AlienScriptKey("PrgCharge"), pArgs);
        pArgs->Release();
    }
    return 0;
}

// Gives the target one charge and returns the length of the minion's disappearing animation, so
// the script knows how long to wait. A refused charge returns no value, while an accepted one
// without an animation returns 0.
int ScriptAlienCharge(lua_State* L)
{
    Alien* m = LuaToAlienClass<Alien>(L, 1);
    Actor* t = m ? LuaToActor(L, 2) : nullptr;
    if (!t || t->IsDead() || !t->CanAddEnergyCharge())
        return 0;
    t->AddEnergyCharge();
    float fTime = 0.0f;
    str kAnim;
    if (m->GetVar(AlienScriptKey("minion_disappear_anim"), kAnim)) {
        const CQString strModel = kAnim.ToValueText();
        float fLength = 0.0f;
        // The model is spawned only when its "action" timing is found, so no animation plays that
        // the returned time leaves out.
        if (!strModel.IsEmpty() &&
            GetModelAnimTiming(CQSID(), strModel.GetText(), CQSID(), "action", &fLength, nullptr)) {
            fTime = fLength;
            if (CNifPlayer* pPlayer = CNifPlayer::Spawn(strModel.GetText(), m->GetPosition())) {
                pPlayer->SetOrientation(m->GetRotation());
                // The qualified name calls the base class version directly, past any override, to
                // bring the new object up to the minion's current time.
                pPlayer->CWorldObject::UpdatePhase2(FixpDetail::ToFloat(m->Now()));
            }
        }
    }
    lua_pushnumber(L, static_cast<double>(fTime));
    return 1;
}

int ScriptAlienTransferCharge(lua_State* L)
{
    Alien* g = LuaToAlienClass<Alien>(L, 1);
    Alien* r = g ? LuaToAlienClass<Alien>(L, 2) : nullptr;
    // The giver must have a charge and the receiver room for one, so the sum is kept: 3 and 1
    // become 2 and 2.
    if (!r || !r->CanAddEnergyCharge() || g->GetEnergyCharges() == 0)
        return 0;
    AlienScriptReact(*g, "transfer_charge_send");
    AlienScriptReact(*r, "transfer_charge_receive");
    r->SetEnergyCharges(r->GetEnergyCharges() + 1);
    g->SetEnergyCharges(g->GetEnergyCharges() - 1);
    return 0;
}

int ScriptAlienTwistPerception(lua_State* L)
{
    Alien* a = LuaToAlienClass<Alien>(L, 1);
    Actor* t = a ? LuaToActor(L, 2) : nullptr;
    if (!t)
        return 0;
    const TFixp xTime = AlienScriptFixp(*a, "twist_perception_time", TFixp{});
    // A missing time reads as 0 and leaves the target alone.
    if (xTime != TFixp{})
        SetFlareTarget(t, xTime, 1, false, false);
    return 0;
}

int ScriptAlienSetSacrificeOnDeath(lua_State* L)
{
    if (Alien* a = LuaToAlienClass<Alien>(L, 1))
        a->SetSacrificeOnDeath(lua_toboolean(L, 2) != 0);
    return 0;
}

int ScriptArbiterLinkHealth(lua_State* L)
{
    Arbiter* b = LuaToAlienClass<Arbiter>(L, 1);
    Alien* a = b ? LuaToAlienClass<Alien>(L, 2) : nullptr;
    if (!a)
        return 0;
    const TFixp xTime = AlienScriptFixp(*b, "link_health_time", TFixp{});
    const TFixp xPrimary = AlienScriptFixp(*b, "link_health_pri_damage_perc", TFixp{});
    const TFixp xSecondary = AlienScriptFixp(*b, "link_health_sec_damage_perc", TFixp{});
    const TFixp xInterval = AlienScriptFixp(*b, "link_health_proj_time", kAlienScriptFltMax);
    // Each charge of the arbiter is worth one "link_health_time": 3 charges at 5 give 15, and none
    // gives 0. The charges are counted here, not spent.
    const TFixp xDuration = FixpFromInt(b->GetEnergyCharges()) * xTime;
    // The link is set in both directions with the same duration and, below, the same shares and
    // interval, so both partners must be changed together.
    b->LinkHealth(a, xDuration);
    a->LinkHealth(b, xDuration);
    b->SetLinkParams(xPrimary, xSecondary, xInterval);
    a->SetLinkParams(xPrimary, xSecondary, xInterval);
    return 0;
}

int ScriptArbiterTwistedSense(lua_State* L)
{
    // A toggle: a second call undoes the first, so the script has to know the current state.
    if (Arbiter* b = LuaToAlienClass<Arbiter>(L, 1))
        b->SetTwistedSense(!b->IsTwistedSense());
    return 0;
}

int ScriptMasterWreakHavoc(lua_State* L)
{
    Master* m = LuaToAlienClass<Master>(L, 1);
    if (!m)
        return 0;
    const TFixp xRate = AlienScriptFixp(*m, "wreak_havoc_fire_rate", FixpFromInt(2));
    const TFixp xDuration = AlienScriptFixp(*m, "wreak_havoc_duration", FixpFromInt(10));
    m->SetVar(AlienScriptKey("spell_haste"), fixp(xRate));
    // The duration lives only in this cooldown; nothing in this function switches the state off
    // again.
    m->StartCooldown(AlienScriptKey("wreak_havoc_end").GetValue(), xDuration);
    m->SetWreakHavoc(true);
    return 0;
}

// Puts the seed on the actor in argument 2 or, when there is none, on a dummy made at the point in
// argument 3. Everything that can be checked is checked before the dummy is made.
int ScriptMasterPlasmaSeed(lua_State* L)
{
    Master* m = LuaToAlienClass<Master>(L, 1);
    if (!m)
        return 0;
    CWorldObject* t = LuaToActor(L, 2);
    bool bDummy = false;
    // Without the seed's parameters no dummy is made: nothing would end it.
    CQVarObjectPtr spParams = m->GetChild(AlienScriptKey("plasma_seed"), false);
    if (!spParams)
        return 0;
    if (!t) {
        sid kDummy;
        Vec3 kPoint{};
        if (!m->GetVar(AlienScriptKey("plasma_seed_dummy"), kDummy) || kDummy.m_Sid.IsNull() ||
            !AlienScriptPoint(L, 3, kPoint))
            return 0;
        CMapObject* pMade = CMapObject::Create(kDummy.m_Sid, kPoint, m->GetFaction(), nullptr, "", nullptr, 0);
        // The seed makes its effects at an actor's position, so another kind of object could not
        // carry it. Such an object is destroyed and not left on the map.
        if (!Actor::DynamicCast(pMade)) {
            if (pMade)
                DestroyMapObject(pMade);
            return 0;
        }
        t = Actor::DynamicCast(pMade);
        bDummy = true;
    }
    // A target that already carries a seed gets no second one, and the times of the first run on
    // unchanged.
    if (auto* pSeed = CastToPlasmaSeedController(t->FindController(&CPlasmaSeedController::s_ClassRecord))) {
        pSeed->SetDummy(bDummy);
        return 0;
    }
    // The seed's Attach copies whatever context is current, so the master's has to be in place
    // before the controller is created.
    CVarContextScope kScope(m);
    static const CQSID s_sidSeed = AlienScriptKey("CPlasmaSeedController");
    if (auto* pSeed = CastToPlasmaSeedController(t->RestoreController(s_sidSeed, s_sidSeed, spParams.Get())))
        pSeed->SetDummy(bDummy);
    return 0;
}

int ScriptMasterDrainEnemy(lua_State* L)
{
    Master* m = LuaToAlienClass<Master>(L, 1);
    Actor* t = m ? LuaToActor(L, 2) : nullptr;
    if (!t)
        return 0;
    const TFixp xPercent = AlienScriptFixp(*m, "drain_enemy_energy_drain_perc", TFixp{});
    if (xPercent == TFixp{})
        return 0;
    // The share is taken from the target's maximum power, then limited to what it has left: 10
    // percent of 200 is 20, but a target holding 15 loses 15.
    const TFixp xDrain = xPercent * t->GetMaxPower() / FixpFromInt(100);
    const TFixp xAmount = t->GetCurPower() > xDrain ? xDrain : t->GetCurPower();
    t->UsePower(xAmount);
    m->AddPowerClamped(xAmount);
    // Based on the power really taken, so an empty target is not hurt: 0.5 a point and 20 points
    // make 10 damage.
    const TFixp xHealth = AlienScriptFixp(*m, "drain_damage_hp", TFixp{}) * xAmount;
    // Less than 1 point of damage is dropped, which also covers a missing "drain_damage_hp"; the
    // power is drained either way.
    if (!(xHealth < FixpFromInt(1))) {
        TDamageInfo* pDamage = new TDamageInfo(m, xHealth, CQSID(), nullptr);
        // Held across TakeDamage, so the record stays valid until the call returns.
        pDamage->AddRef();
        t->TakeDamage(pDamage);
        pDamage->Release();
    }
    AlienScriptReact(*m, "drain_enemy_receive_react");
    AlienScriptReact(*t, "drain_enemy_send_react");
    return 0;
}

// These constants hand the functions to the script module when they are constructed. Nothing else
// here refers to the functions, so a script loses a function when its constant is removed.
const TScriptRegistrar s_AlienIsActivated({"actors", "IsActivated", "Alien", &ScriptAlienIsActivated, nullptr});
const TScriptRegistrar s_AlienConsumeMinions({"actors", "ConsumeMinions", "Alien", &ScriptAlienConsumeMinions,
                                              nullptr});
const TScriptRegistrar s_AlienCharge({"actors", "Charge", "Alien", &ScriptAlienCharge, nullptr});
const TScriptRegistrar s_AlienTransferCharge({"actors", "TransferCharge", "Alien", &ScriptAlienTransferCharge,
                                              nullptr});
const TScriptRegistrar s_AlienTwistPerception({"actors", "TwistPerception", "Alien", &ScriptAlienTwistPerception,
                                               nullptr});
const TScriptRegistrar s_AlienSetSacrifice({"actors", "SetSacrificeOnDeath", "Alien",
                                            &ScriptAlienSetSacrificeOnDeath, nullptr});
const TScriptRegistrar s_ArbiterLinkHealth({"actors", "LinkHealth", "Arbiter", &ScriptArbiterLinkHealth, nullptr});
const TScriptRegistrar s_ArbiterTwistedSense({"actors", "TwistedSense", "Arbiter", &ScriptArbiterTwistedSense,
                                              nullptr});
const TScriptRegistrar s_MasterWreakHavoc({"actors", "WreakHavoc", "Master", &ScriptMasterWreakHavoc, nullptr});
const TScriptRegistrar s_MasterPlasmaSeed({"actors", "PlasmaSeed", "Master", &ScriptMasterPlasmaSeed, nullptr});
const TScriptRegistrar s_MasterDrainEnemy({"actors", "DrainEnemy", "Master", &ScriptMasterDrainEnemy, nullptr});
}  // namespace
