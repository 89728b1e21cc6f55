// Experience: what a deed earns the actor, by the game's experience
// settings and the actor's own multipliers.
#include "Src/Game/Actor.h"
#include "Src/Game/ActorRelations.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarObject.h"

namespace
{
// The experience settings ("killing_blow", "heal", "enemy_dies_in_sight",
// "damage_done"), the latter two stored as fractions.
struct TXPSetting
{
    // The names are compared as ids, so an entry is found by its text and not by its place in the
    // table.
    const char* m_pszKind;
    TFixp m_xValue;
    // True: the value is a factor for the amount passed in. False: it is a flat amount, used only
    // when the caller passes zero.
    bool m_bScalesAmount;
};

const TXPSetting* FindSetting(const char* pszKind)
{
    static const TXPSetting s_aSettings[] = {
        {"heal", FixpFromInt(5) / FixpFromInt(100), true},
        {"killing_blow", FixpFromInt(100), false},
        {"damage_done", FixpFromInt(1) / FixpFromInt(100), true},
        {"enemy_dies_in_sight", FixpFromInt(5), false},
    };
    for (const TXPSetting& k : s_aSettings)
        if (CQSID(pszKind, true) == CQSID(k.m_pszKind, true))
            return &k;
    return nullptr;
}
}  // namespace

// Returns true only when the gain changes the level, not whenever experience is added. A "heal" of
// 200 with the other multipliers at one earns 200 * 0.05 = 10; a "killing_blow" passed with zero
// earns 100.
bool Actor::GainKillXP(const char* pszKind, TFixp xAmount, bool)
{
    fixp kXP;
    // An "xp" entry that is missing or zero means the actor earns nothing.
    if (!GetVar(CQSID("xp", true), kXP) || kXP.m_xValue == TFixp{})
        return false;
    CQVarObjectPtr spMods = GetChild(CQSID("xp_mods", true), false);
    const TFixp xBase = spMods ? GetVarOrDefault(spMods.Get(), g_fixpOne, "base") : g_fixpOne;
    // The boost is in percent: 25 gives a factor of 1.25.
    const TFixp xBoost = g_fixpOne + GetVarOrDefault(this, TFixp{}, "xp_boost_mod") / FixpFromInt(100);
    TFixp xKindMod = g_fixpOne;
    // An unknown kind keeps the amount as given and gets no multiplier of its own from "xp_mods".
    if (const TXPSetting* pSetting = FindSetting(pszKind)) {
        if (pSetting->m_bScalesAmount)
            xAmount = xAmount * pSetting->m_xValue;
        else if (xAmount == TFixp{})
            xAmount = pSetting->m_xValue;
        if (spMods)
            xKindMod = GetVarOrDefault(spMods.Get(), g_fixpOne, pszKind);
    }
    if (xAmount == TFixp{})
        return false;
    const TFixp xGain = ((xKindMod * xBase) * xBoost) * xAmount;
    const int iOld = GetLevel();
    m_fXP = m_fXP + xGain;
    if (GetLevel() != iOld) {
        ApplyLevel(GetLevel());
        return true;
    }
    return false;
}
