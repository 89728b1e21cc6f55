// Actor::BuildStatsText: the statistics table the interface shows for an
// actor, and the interface's script function game.GetActorInfo that asks
// for it. Presentation only: nothing here changes the game.
#include <lua.hpp>

#include <cstring>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Vars/FixpVars.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Abilities.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStatsHost.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Data/StatText.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Weapons/Shield.h"
#include "Src/Game/Weapons/WeaponController.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/script/TScriptReg.h"

namespace
{
// Used whenever no host is installed, so IActorStatsHost::Get can return a reference without a
// null case for its callers.
IActorStatsHost s_DefaultStatsHost;
IActorStatsHost* s_pStatsHost = nullptr;

CQSID StatKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// This helper and the ones below expect the table being filled on top of the Lua stack. Pushing
// the value moves the table to index -2, and lua_setfield pops the value again, so the stack depth
// is unchanged and calls can follow one another freely.
void SetNumber(lua_State* L, const char* pszKey, double d)
{
    lua_pushnumber(L, d);
    lua_setfield(L, -2, pszKey);
}

// The fraction is dropped, not rounded, so 99.9 health is stored as 99.
void SetTrunc(lua_State* L, const char* pszKey, TFixp x)
{
    SetNumber(L, pszKey, FixpToIntTrunc(x));
}

void SetBool(lua_State* L, const char* pszKey, bool b)
{
    lua_pushboolean(L, b ? 1 : 0);
    lua_setfield(L, -2, pszKey);
}

void SetText(lua_State* L, const char* pszKey, const char* pszText)
{
    // lua_pushstring turns a null pointer into nil, and storing nil would leave the key out of the
    // table. The empty string keeps the key present.
    lua_pushstring(L, pszText ? pszText : "");
    lua_setfield(L, -2, pszKey);
}

// Stores an array with the values at Lua indices 1 and 2, so piValues must point to at least two
// ints.
void SetPair(lua_State* L, const char* pszKey, const int* piValues)
{
    lua_newtable(L);
    for (int i = 0; i < 2; ++i) {
        lua_pushnumber(L, piValues[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, pszKey);
}

// A variable that is missing or cannot be read as an int_ counts as zero.
bool IntNonZero(CQVarObject& kVars, const char* pszKey)
{
    int_ kValue;
    return kVars.GetVar(StatKey(pszKey), kValue) && kValue.m_iValue != 0;
}

// The buff's value of the key: its parameters first, then its template.
bool BuffValue(CBuffEffect& kBuff, const char* pszKey, CQVariant& out)
{
    if (kBuff.m_spParams && kBuff.m_spParams->GetVar(StatKey(pszKey), out))
        return true;
    CQVarObject* pDefinition = kBuff.GetDefinition();
    return pDefinition && pDefinition->GetVar(StatKey(pszKey), out);
}

// Leaves one new table on top of the stack; BuildStatsText then stores it in the buffs array. The
// caller must take it off, or later SetNumber and SetText calls would write into the wrong table.
void PushBuff(lua_State* L, CBuffEffect& kBuff)
{
    lua_newtable(L);
    SetText(L, "id", kBuff.m_kBuffId.GetTextPointer());
    SetText(L, "type", kBuff.m_kBuffType.GetTextPointer());
    // This is the whole length of the buff, not the time left: a start of 10 and an end of 25 give
    // 15 at any moment in between.
    SetNumber(L, "duration", static_cast<double>(FixpDetail::ToFloat(kBuff.m_fEndTime - kBuff.m_fStartTime)));
    SetNumber(L, "progress", static_cast<double>(FixpDetail::ToFloat(kBuff.GetProgress())));
    SetBool(L, "debuff", kBuff.m_bDebuff);
    // Starting value for a buff with no icon. The buff's own parameters are asked first and the
    // template only when they give no pair, the same order as in BuffValue.
    int aiIcon[2] = {1, 1};
    if (!(kBuff.m_spParams && kBuff.m_spParams->GetInt2(StatKey("icon"), aiIcon)))
        if (CQVarObject* pDefinition = kBuff.GetDefinition())
            pDefinition->GetInt2(StatKey("icon"), aiIcon);
    SetNumber(L, "icon_row", aiIcon[0]);
    SetNumber(L, "icon_col", aiIcon[1]);
    char_ kStack;
    int_ kStackInt;
    // The flag may be stored as a char_ or as an int_, so both types are tried and a nonzero value
    // in either is enough. The caster key exists only for buffs with this flag set.
    const bool bPerCaster = (BuffValue(kBuff, "stack_per_caster", kStack) && kStack.m_cValue != 0) ||
                            (BuffValue(kBuff, "stack_per_caster", kStackInt) && kStackInt.m_iValue != 0);
    if (bPerCaster)
        SetNumber(L, "caster", static_cast<double>(kBuff.GetCreatorHandle()));
    // Each key is left out when neither the parameters nor the template has it. The temporary text
    // lives until the SetText call ends, and Lua makes its own copy of the string, so no pointer
    // is kept.
    for (const char* pszKey : {"name", "text"}) {
        str kText;
        if (BuffValue(kBuff, pszKey, kText))
            SetText(L, pszKey, kText.ToValueText().GetText());
    }
}

int ScriptGetActorInfo(lua_State* L)
{
    // lua_type is checked rather than lua_isnumber, so a numeric string such as "12" is not
    // converted; it gives handle 0, which means no actor.
    const uint32_t hActor = lua_type(L, 1) == LUA_TNUMBER ? static_cast<uint32_t>(lua_tonumber(L, 1)) : 0u;
    // The table is made before the lookup because BuildStatsText fills whatever table is on top. A
    // bad handle or an object that is no actor therefore returns an empty table and not nil.
    lua_newtable(L);
    if (Actor* pActor = hActor ? CastToActor(FindObjectByID(hActor)) : nullptr)
        pActor->BuildStatsText(L);
    return 1;
}

const TScriptRegistrar s_GetActorInfo({"ui", "GetActorInfo", "game", &ScriptGetActorInfo, nullptr});
}  // namespace

IActorStatsHost& IActorStatsHost::Get()
{
    return s_pStatsHost ? *s_pStatsHost : s_DefaultStatsHost;
}

void IActorStatsHost::SetCurrent(IActorStatsHost* pHost)
{
    // Only the pointer is kept, so the host must stay alive until another one or null is set here.
    s_pStatsHost = pHost;
}

int IActorStatsHost::GetLocalFaction()
{
    return IFactionHost::Get().GetLocalPlayerSlot();
}

bool IActorStatsHost::IsMultiplayer()
{
    return IFactionHost::Get().IsMultiplayer();
}

// Passed as a callback to PushAbilitiesTable by BuildStatsText, with the actor as its argument. An
// ability passes when the actor's controller has it and it is both enabled and automatic; a null
// actor or a missing controller rejects it.
bool Actor::AbilityStatsFilter(const CQSID& sidAbility, Actor* pActor)
{
    CAbilityController* pAbilities = pActor ? FindAbilityController(pActor) : nullptr;
    CAbility* pAbility = pAbilities ? pAbilities->FindAbility(sidAbility) : nullptr;
    return pAbility && pAbility->IsEnabled() && pAbility->IsAutomatic();
}

// Fills the table that the caller has left on top of the stack and returns nothing. Many keys are
// written only when they apply, so a script must expect nil for enemy, player, color, abilities,
// buffs, stats, the icons and the weapon values.
void Actor::BuildStatsText(lua_State* L)
{
    const int iTop = lua_gettop(L);
    CVarContextScope kContext(this);
    IActorStatsHost& kHost = IActorStatsHost::Get();
    const bool bOfficer = IntNonZero(*this, "officer");
    const bool bCommander = IntNonZero(*this, "commander");
    // At most one of the two flags is written, and officer wins when both variables are nonzero.
    if (bOfficer)
        SetBool(L, "officer", true);
    else if (bCommander)
        SetBool(L, "commander", true);
    CQVarObject* pDefinition = GetDefinitionVars();
    int iSort = 0;
    if (pDefinition)
        pDefinition->GetInt(StatKey("sortnum"), iSort);
    SetNumber(L, "sortnum", iSort);
    SetText(L, "name", GetDefinitionId().GetTextPointer());
    str kNameVar;
    if (GetVar(StatKey("name_var"), kNameVar))
        SetText(L, "name_var", kNameVar.ToValueText().GetText());
    SetText(L, "type", GetClass() ? GetClass()->m_pszName : "");
    SetTrunc(L, "health", m_fCurHull);
    SetTrunc(L, "energy", m_fCurPower);
    SetTrunc(L, "armor", m_fArmor);

    CBaseFaction* pFaction = GetFactionObject();
    const int iLocal = kHost.GetLocalFaction();
    // The range check comes before the cast to uint8_t, which would otherwise wrap: 256 would
    // become faction 0.
    CBaseFaction* pLocal = m_pMap && iLocal > 0 && iLocal < 256 ? m_pMap->GetFaction(static_cast<uint8_t>(iLocal))
                                                               : nullptr;
    // Team 0 counts as no team, so the flag needs two nonzero teams that differ. Otherwise the key
    // is absent, not false.
    if (pFaction && pLocal && pFaction->GetTeam() != 0 && pLocal->GetTeam() != 0 &&
        pFaction->GetTeam() != pLocal->GetTeam())
        SetBool(L, "enemy", true);
    if (pFaction) {
        float afColor[3] = {0, 0, 0};
        pFaction->GetColor(afColor, nullptr);
        lua_newtable(L);
        for (int i = 0; i < 3; ++i) {
            // Each channel as its byte over 255.
            const float f = afColor[i] < 0.0f ? 0.0f : (afColor[i] > 1.0f ? 1.0f : afColor[i]);
            // Adding 0.5 before the cast rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128,
            // stored as 128 / 255, about 0.502. The clamp above keeps the byte within 0 to 255.
            lua_pushnumber(L, static_cast<int>(f * 255.0f + 0.5f) / 255.0);
            lua_rawseti(L, -2, i + 1);
        }
        lua_setfield(L, -2, "color");
    }
    CQString strPlayer;
    // Faction indices start at 1 and player slots at 0, so faction 3 asks for slot 2. Outside
    // multiplayer only the local player's faction gets a name, that of the profile.
    if (pFaction && kHost.IsMultiplayer())
        strPlayer = kHost.GetPlayerName(pFaction->GetIndex() - 1);
    else if (pFaction && pFaction->GetIndex() != 0 && pFaction->GetIndex() == iLocal)
        strPlayer = kHost.GetProfileName();
    if (!strPlayer.IsEmpty())
        SetText(L, "player", strPlayer.GetText());
    auto* pMovement = static_cast<CMovementController*>(GetMovementController());
    SetTrunc(L, "speed", pMovement ? pMovement->GetSpeed() : TFixp{});
    CQVarObjectPtr spAbilities = pDefinition ? pDefinition->GetChild(StatKey("abilities"), false) : CQVarObjectPtr();
    if (CQVarTree* pAbilities = CQVarTree::DynamicCast(spAbilities.Get())) {
        // The call must leave exactly one value on the stack, which the next line stores and pops.
        PushAbilitiesTable(L, pAbilities, &Actor::AbilityStatsFilter, this);
        lua_setfield(L, -2, "abilities");
    }

    if (CEffectsController* pEffects = FindEffectsController(this)) {
        std::list<CEffect*, CQSTLAllocator<CEffect*>> lstEffects;
        pEffects->Collect(lstEffects);
        lua_newtable(L);
        int n = 0;
        for (CEffect* pEffect : lstEffects)
            if (CBuffEffect* pBuff = CBuffEffect::DynamicCast(pEffect)) {
                PushBuff(L, *pBuff);
                // The counter grows for buffs alone, so the array has no gaps: a buff, another
                // effect and a second buff end up at indices 1 and 2.
                lua_rawseti(L, -2, ++n);
            }
        lua_setfield(L, -2, "buffs");
    }
    if (CObjectDef* pDef = GetDefinition(); pDef && !pDef->m_lstStats.empty()) {
        lua_newtable(L);
        for (const TStatRecord* pStat : pDef->m_lstStats) {
            // Records without an item or with an empty name have no usable key and are skipped.
            const char* pszName = pStat->m_pItem ? pStat->m_pItem->m_sidName.GetTextPointer() : nullptr;
            if (!pszName || !*pszName)
                continue;
            TFixp xValue = pStat->m_kValue.m_xValue;
            fixp kOwn;
            // The actor's own variable of the same name overrides the definition: with 40 in the
            // definition and 55 on the actor, 55 is shown.
            if (GetVar(StatKey(pszName), kOwn))
                xValue = kOwn.m_xValue;
            SetTrunc(L, pszName, xValue);
        }
        lua_setfield(L, -2, "stats");
    }
    SetTrunc(L, "damage", VarFixpOr(*this, "damage", TFixp{}));
    SetTrunc(L, "max_health", m_fHull);
    SetNumber(L, "xp", GetLevel());
    // The same current value as the energy key above.
    SetTrunc(L, "power", m_fCurPower);
    SetTrunc(L, "max_power", m_fMaxPower);
    CFaction* pGameFaction = CFaction::DynamicCast(pFaction);
    // An actor also counts as commander when its faction's commander is this very object, even if
    // its own commander variable is not set.
    const bool bFactionCommander = pGameFaction && pGameFaction->GetCommander() &&
                                   static_cast<Actor*>(pGameFaction->GetCommander()) == this;
    SetText(L, "class", bCommander || bFactionCommander ? "commander" : (bOfficer ? "officer" : "unit"));
    int aiIcon[2] = {0, 0};
    if (GetInt2(StatKey("icon"), aiIcon))
        SetPair(L, "icon", aiIcon);
    int aiBoss[2] = {0, 0};
    if (GetInt2(StatKey("boss_icon"), aiBoss))
        SetPair(L, "boss_icon", aiBoss);
    CQString strSelUi;
    SetText(L, "sel_ui", GetStr(strSelUi, StatKey("sel_ui")) && !strSelUi.IsEmpty() ? strSelUi.GetText() : "none");

    // The shield table is written even without a shield controller, and is then empty, so a script
    // can index it without a nil check.
    lua_newtable(L);
    if (CShieldController* pShield = CShieldController::DynamicCast(FindControllerById(StatKey("shield")))) {
        SetTrunc(L, "hull", pShield->GetHull());
        SetTrunc(L, "maxHull", pShield->GetHullMax());
        SetTrunc(L, "regen", VarFixpOr(*pShield, "regen_per_minute", TFixp{}));
        SetTrunc(L, "fullAbsorbChance", VarFixpOr(*pShield, "full_absorb_chance", TFixp{}));
        SetTrunc(L, "percentAbsorbtion", VarFixpOr(*pShield, "percent_absorbtion", TFixp{}));
    }
    lua_setfield(L, -2, "shield");

    if (CWeaponController* pWeapon = GetWeapon()) {
        const TFixp xDamage = VarFixpOr(*pWeapon, "damage", TFixp{});
        const TFixp xNear = VarFixpOr(*pWeapon, "range_near", VarFixpOr(*pWeapon, "range", TFixp{}));
        const TFixp xFar = VarFixpOr(*pWeapon, "range_far", VarFixpOr(*pWeapon, "min_range", TFixp{}));
        TFixp xBonus{};
        const TFixp xNearDamage = VarFixp(*pWeapon, "proximity_bonus", xBonus) ? xDamage * xBonus : xDamage;
        // The actor's own range replaces the far range as the outer limit. The three range keys
        // below are widths of successive bands: near 100, far 300 and range 500 give 100, 200 and
        // 200, which add up to 500. Without an own range the last band is 0.
        const TFixp xRange = VarFixpOr(*this, "range", xFar);
        SetTrunc(L, "nearDamage", xNearDamage);
        SetTrunc(L, "farDamage", xDamage);
        SetTrunc(L, "minRange", xNear);
        SetTrunc(L, "midRange", xFar - xNear);
        SetTrunc(L, "maxRange", xRange - xFar);
    }
    int_ kCrit;
    fixp kCritFixp;
    int iCrit = 0;
    // The int_ read comes first; if it fails, a fixp is read and loses its fraction, so 12.5
    // becomes 12. With neither, crit is 0.
    if (GetVar(StatKey("crit_chance"), kCrit))
        iCrit = kCrit.m_iValue;
    else if (GetVar(StatKey("crit_chance"), kCritFixp))
        iCrit = FixpToIntTrunc(kCritFixp.m_xValue);
    SetNumber(L, "crit", iCrit);
    // Drops anything left above the caller's table, so that ScriptGetActorInfo returns that table
    // and not a stray value.
    lua_settop(L, iTop);
}
