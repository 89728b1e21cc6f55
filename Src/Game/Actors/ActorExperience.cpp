// Experience: what a deed earns the actor, by the game's experience
// settings and the actor's own multipliers; the level it reaches, the look
// of that level, critical hits and kills.
#include <cfloat>
#include <cstdlib>
#include <vector>

#include "Src/Common/Animation/CAttachment.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TextureFiles.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Actors/UnitNotifications.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"

namespace
{
CQSID XPKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The experience settings as the game database holds them: "heal" and
// "damage_done" are percentages, kept divided by 100.
struct TXPSetting
{
    const char* m_pszKind;
    // Used when there is no game database; SettingValue loads it before asking for the configured
    // value.
    int m_iDefault;
    // True: the setting is a percentage applied to the amount passed in. False: it is a fixed
    // award, used when the caller passes zero.
    bool m_bScalesAmount;
};

// Null for a kind not in the table; GainKillXP then takes the caller's amount unscaled and applies
// no multiplier for the kind.
const TXPSetting* FindSetting(const char* pszKind)
{
    static const TXPSetting s_aSettings[] = {
        {"heal", 5, true},
        {"killing_blow", 100, false},
        {"damage_done", 1, true},
        {"enemy_dies_in_sight", 5, false},
    };
    const CQSID sidKind(pszKind, true);
    for (const TXPSetting& k : s_aSettings)
        if (sidKind == XPKey(k.m_pszKind))
            return &k;
    return nullptr;
}

// With the defaults, "damage_done" gives 0.01 as a factor and "killing_blow" gives 100 as an
// award.
TFixp SettingValue(const TXPSetting& kSetting)
{
    TFixp xValue = FixpFromInt(kSetting.m_iDefault);
    if (g_Data)
        g_Data->GetFixp(XPKey(kSetting.m_pszKind), XPKey("experience"), xValue);
    return kSetting.m_bScalesAmount ? xValue / FixpFromInt(100) : xValue;
}
}  // namespace

// The running sums of the "levels" list; a missing entry is the largest
// float, so the level stops at the list's end.
TFixp Actor::GetLevelThreshold(int iIndex)
{
    const TFixp xNever = FixpFromBits(0x7F7FFFFFu);
    CQString strLevels;
    if (iIndex < 0 || !g_Data || !g_Data->GetString(XPKey("levels"), XPKey("experience"), strLevels))
        return xNever;
    const char* p = strLevels.GetText();
    int64_t iSum = 0;
    // Entries are steps, not totals: "100,200,400" gives 100, 300 and 700 for the indexes 0, 1 and
    // 2, and index 3 runs off the end. Commas, spaces and tabs all separate.
    for (int i = 0; p && *p; ++i) {
        char* pEnd = nullptr;
        const long lValue = std::strtol(p, &pEnd, 10);
        // No digits were read, so p would not move; stopping here avoids an endless loop and ends
        // the list at the first bad entry.
        if (pEnd == p)
            break;
        iSum += lValue;
        if (i == iIndex)
            return FixpFromInt(static_cast<int>(iSum));
        p = pEnd;
        while (*p == ',' || *p == ' ' || *p == '\t')
            ++p;
    }
    return xNever;
}

// Returns true only if the gain changed the level. An actor whose "xp" variable is missing or zero
// earns nothing and shares nothing. For example, 250 damage at the default 1 percent is 2.5; with
// a kind multiplier of 2, a base of 1 and a boost of 50 percent the gain is 2 * 1 * 1.5 * 2.5 =
// 7.5.
bool Actor::GainKillXP(const char* pszKind, TFixp xAmount, bool bShared)
{
    fixp kXP;
    if (!GetVar(XPKey("xp"), kXP) || kXP.m_xValue == TFixp{})
        return false;
    CQVarObjectPtr spMods = GetChild(XPKey("xp_mods"), false);
    const TFixp xBase = spMods ? GetVarOrDefault(spMods.Get(), g_fixpOne, "base") : g_fixpOne;
    const TFixp xBoost = g_fixpOne + GetVarOrDefault(this, TFixp{}, "xp_boost_mod") / FixpFromInt(100);
    TFixp xKindMod = g_fixpOne;
    if (const TXPSetting* pSetting = FindSetting(pszKind)) {
        if (pSetting->m_bScalesAmount)
            xAmount = xAmount * SettingValue(*pSetting);
        else if (xAmount == TFixp{})
            xAmount = SettingValue(*pSetting);
        if (spMods)
            xKindMod = GetVarOrDefault(spMods.Get(), g_fixpOne, pszKind);
    }
    if (xAmount == TFixp{})
        return false;
    // The amount is shared before this actor's own multipliers, so allies do not profit from them.
    // A gain that was itself shared is not passed on, which keeps allies from sharing back and
    // forth without end.
    if (!bShared)
        ShareXP(pszKind, xAmount);
    const TFixp xGain = ((xKindMod * xBase) * xBoost) * xAmount;
    // The level is not stored but worked out from m_fXP, so it has to be read before the sum
    // changes to notice a step.
    const int iOld = GetLevel();
    m_fXP = m_fXP + xGain;
    if (GetLevel() != iOld) {
        ApplyLevel();
        return true;
    }
    return false;
}

// Shares nothing unless "xp_share" has an entry for this kind and the actor is on a map.
void Actor::ShareXP(const char* pszKind, TFixp xAmount)
{
    CQVarObjectPtr spShare = GetChild(XPKey("xp_share"), false);
    CQVarObjectPtr spKind = spShare ? spShare->GetChild(XPKey(pszKind), false) : CQVarObjectPtr();
    if (!spKind || !m_pMap)
        return;
    TFixp xArea = FixpFromInt(1000);
    TFixp xMod = g_fixpOne;
    {
        // The two values are read with this actor as the variable context, and the scope closes
        // before any ally gains experience.
        CVarContextScope kContext(this);
        xArea = GetVarOrDefault(spKind.Get(), xArea, "area");
        xMod = GetVarOrDefault(spKind.Get(), xMod, "mod");
    }
    // "mod" is a percentage: 50 of an amount of 100 gives each ally 50. The share is not divided
    // by the number of allies.
    const TFixp xShare = xMod * xAmount / FixpFromInt(100);
    struct TCollect
    {
        Actor* m_pSelf;
        std::vector<Actor*> m_Out;
    } kCollect{this, {}};
    const Vec3& kAt = GetPosition();
    const float afCentre[3] = {FloatOfFixp(kAt.x), FloatOfFixp(kAt.y), FloatOfFixp(kAt.z)};
    // The callback captures nothing, so the collector travels through the data pointer. It keeps
    // allied units other than the actor itself.
    m_pMap->ForEachObjectInRange(
        [](CMapObject* pObject, void* pData) {
            auto* k = static_cast<TCollect*>(pData);
            Actor* pOther = Unit::DynamicCast(pObject);
            if (pOther && pOther != k->m_pSelf && IsAlly(k->m_pSelf, pOther))
                k->m_Out.push_back(pOther);
            return false;
        },
        &kCollect, afCentre, FloatOfFixp(xArea), 255);
    // Collected first: a level change may change what the iterator walks.
    for (Actor* pAlly : kCollect.m_Out)
        pAlly->GainKillXP(pszKind, xShare, true);
}

// Reaching a threshold exactly is enough: with thresholds of 100 and 300, 99 is level 0, 100 is
// level 1 and 300 is level 2. Four thresholds are looked at, so 4 is the highest level.
int Actor::GetLevel()
{
    for (int i = 0; i < 4; ++i)
        if (GetLevelThreshold(i) > m_fXP)
            return i;
    return 4;
}

// Sets the experience to the lowest value of the level and returns it; level n starts at threshold
// n - 1. The look is not touched, so the caller follows with ApplyLevel.
TFixp Actor::SetLevelValue(int iLevel)
{
    if (iLevel <= 0) {
        m_fXP = TFixp{};
        return m_fXP;
    }
    // Beyond the list: its last threshold.
    TFixp xValue = GetLevelThreshold(iLevel - 1);
    const TFixp xNever = FixpFromBits(0x7F7FFFFFu);
    // With the list "100,200", level 4 finds nothing at index 3 or 2 and settles on 300 at index
    // 1. If no threshold exists at all, the experience becomes 0.
    for (int i = iLevel - 2; xValue == xNever && i >= 0; --i)
        xValue = GetLevelThreshold(i);
    m_fXP = xValue == xNever ? TFixp{} : xValue;
    return m_fXP;
}

namespace
{
// The entry of a level table (keys 0 to 4) as text; false when missing.
bool LevelEntry(Actor& kActor, const char* pszTable, int iLevel, CQString& out)
{
    CQVarObjectPtr spTable = kActor.GetChild(XPKey(pszTable), false);
    if (!spTable)
        return false;
    char acKey[8];
    std::snprintf(acKey, sizeof(acKey), "%d", iLevel);
    str kText;
    if (!spTable->GetVar(XPKey(acKey), kText))
        return false;
    out = kText.m_Text;
    return true;
}

// Null means there is nothing to show for this level, and ApplyLevel then leaves the textures as
// they are.
NiTexture* LevelTexture(Actor& kActor, const char* pszTable, int iLevel)
{
    CQString strName;
    if (!LevelEntry(kActor, pszTable, iLevel, strName) || strName.IsEmpty())
        return nullptr;
    // Without a renderer no image is read, so nothing would tell a missing
    // file from one that loads.
    if (!NiRenderer::GetRenderer() && !(g_Files && g_Files->Exists(strName.GetText())))
        return nullptr;
    return GetTexture(strName.GetText(), TEXTURE_NO_SUBSTITUTE);
}

void RetextureTree(NiAVObject* pObject, NiTexture* pBase, NiTexture* pMask)
{
    if (!pObject)
        return;
    // Stops at an attachment and everything below it, so what the actor carries keeps its own
    // textures.
    if (CAttachment::DynamicCast(FindWorldObjectForNode(pObject, true)))
        return;
    if (NiGeometry* pGeometry = DynamicCast<NiGeometry>(pObject)) {
        if (auto* pTexturing =
                DynamicCast<NiTexturingProperty>(pGeometry->GetPropertyByType(NiProperty::TEXTURING))) {
            pTexturing->SetBaseMap(new NiTexturingProperty::Map(pBase, 0, NiTexturingProperty::WRAP_S_WRAP_T,
                                                                NiTexturingProperty::FILTER_BILERP));
            // Without a mask the shader map already in slot 3 stays.
            if (pMask)
                pTexturing->SetShaderMap(3, new NiTexturingProperty::ShaderMap(pMask, 0,
                                                                               NiTexturingProperty::WRAP_S_WRAP_T,
                                                                               NiTexturingProperty::FILTER_BILERP, 0));
        }
    }
    if (NiNode* pNode = DynamicCast<NiNode>(pObject))
        for (uint32_t i = 0; i < pNode->GetChildCount(); ++i)
            RetextureTree(pNode->GetAt(i), pBase, pMask);
}
}  // namespace

// Each part of the look is optional, and a missing table or entry keeps what the actor had. The
// mask is looked up only when the level has a base texture.
void Actor::ApplyLevel()
{
    const int iLevel = GetLevel();
    if (NiTexture* pBase = LevelTexture(*this, "xp_textures", iLevel))
        RetextureTree(GetRoot(), pBase, LevelTexture(*this, "xp_textures_masks", iLevel));
    CQString strName;
    if (LevelEntry(*this, "xp_names", iLevel, strName) && !strName.IsEmpty())
        SetVar(XPKey("name_var"), str(strName));
    if (CQVarObjectPtr spIcons = GetChild(XPKey("xp_icons"), false)) {
        char acKey[8];
        std::snprintf(acKey, sizeof(acKey), "%d", iLevel);
        // CloneVar hands over a copy that belongs to this function, so it is deleted once SetVar
        // has been given the value.
        if (CQVariant* pIcon = spIcons->CloneVar(XPKey(acKey))) {
            SetVar(XPKey("icon"), *pIcon);
            delete pIcon;
            NoticeIconChanged();
        }
    }
    CreateReact(this, XPKey("xp"), TFixp{}, false);
    NotifyUnitXP(*this);
}

// A critical hit can promote only an actor still at level 0. "motivation" is the chance in
// percent: at 20 a roll of 19 promotes and a roll of 20 does not. The script hook runs either way.
void Actor::OnCriticalHit()
{
    const TFixp xMotivation = GetVarOrDefault(this, TFixp{}, "motivation");
    if (xMotivation > TFixp{} && GetLevel() == 0) {
        const TFixp xRoll =
            TDamageInfo::RandomRange(m_pMap, TFixp{}, FixpFromInt(100), "Src/Game/ActorExperience.cpp", __LINE__);
        if (xRoll < xMotivation) {
            SetLevelValue(1);
            // SetLevelValue changes only the number and skips the level check in GainKillXP, so
            // the new look has to be applied here.
            ApplyLevel();
            fixp kChance;
            // Only an actor that already has a critical chance gets the increase: 10 becomes 15
            // with the default step of 5.
            if (GetVar(XPKey("crit_chance"), kChance))
                SetFixp(XPKey("crit_chance"),
                        kChance.m_xValue + GetVarOrDefault(this, FixpFromInt(5), "crit_chance_increase"));
        }
    }
    CallScriptHook("on_critical_hit_done");
}

// TakeDamage calls this after Die. The kill total counts every victim, hostile or not.
void Actor::OnKillEnemy(Actor* pVictim)
{
    if (CObjectDef* pDef = GetDefinition())
        pDef->m_kTotals.m_iKills += 1;
    // Only an enemy's death is an occasion for the abilities.
    if (AreHostile(this, pVictim))
        if (IStateAbilities* pAbilities = FindStateAbilities(*this))
            pAbilities->PerformAbility(XPKey("killing_blow"));
    CallScriptHook("on_kill_enemy");
}

// As with "ondeath", the key's value is the function name and its child the argument, which may be
// missing. No value or an empty name means no call.
void Actor::CallScriptHook(const char* pszKey)
{
    str kFunction;
    if (!GetVar(XPKey(pszKey), kFunction) || kFunction.m_Text.IsEmpty())
        return;
    CQVarObjectPtr spArgument = GetChild(XPKey(pszKey), false);
    IActorWorld::Get().CallProgram(*this, kFunction.m_Text.GetText(), spArgument.Get());
}
