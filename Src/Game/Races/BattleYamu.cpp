/*
 * Chooses between a cannon and a melee attack by the distance to the target object, and runs the
 * melee attack from its start to its delayed effect. GetWeapon, GetAttackRanges and the Fight
 * script all ask IsTargetInMeleeReach, so weapon and ranges follow one distance test. In the melee
 * controller, Shoot counts enemies per zone, ChooseZone picks one, the hooks play its clip, and
 * m_fEffectTime and m_iAttackZone carry the result to UpdatePhase2, which makes the effect once
 * the clip's length has passed. Animation and effect go through IBattleYamuHooks, so another
 * presentation can be set without touching the attack.
 */
#include "Src/Game/Races/BattleYamu.h"

#include <bit>

#include <lua.hpp>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "Src/Game/Actors/SpecialStateHosts.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Script/ActorScriptFunctions.h"
#include "Src/Game/Script/LuaToActor.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/script/TScriptReg.h"

namespace
{
const char* const kYamuRandomTag = "Src/Game/BattleYamu";

IBattleYamuHooks g_DefaultYamuHooks;
// Not owned: nothing here deletes it, so the object passed to SetCurrent must outlive its use.
// Null selects the static default.
IBattleYamuHooks* g_pYamuHooks = nullptr;

CQSID YamuKey(const char* pszName)
{
    return CQSID(pszName, true);
}

CWeaponController* YamuWeapon(BattleYamu& kYamu, const char* pszId)
{
    return CWeaponController::DynamicCast(kYamu.FindControllerById(YamuKey(pszId)));
}

// The bits of a TFixp are read directly as a float's bits; a numeric cast of m_uBits would give
// scripts a meaningless number.
void PushYamuNumber(lua_State* L, TFixp x)
{
    lua_pushnumber(L, std::bit_cast<float>(x.m_uBits));
}
}  // namespace

// ----------------------------------------------------------------- hooks

bool IBattleYamuHooks::PlayAttack(BattleYamu& kYamu, const char* pszRootNode, const char* pszAnim, TFixp& xLength)
{
    // The object bound to the named node plays the clips; the yamu itself
    // for its model's root.
    CWorldObject* pPlayer = &kYamu;
    NiNode* pRoot = kYamu.GetModel() ? kYamu.GetModel()->GetRoot() : nullptr;
    if (pRoot && pszRootNode && *pszRootNode)
        if (CWorldObject* pBound = FindWorldObjectForNode(pRoot->GetObjectByName(pszRootNode), false))
            pPlayer = pBound;
    const CQSID sidAnim(pszAnim, true);
    CAnimation* pAnim = pPlayer->FindAnim(sidAnim, true);
    if (!pAnim)
        return false;
    // xLength is written only once a clip is found. On false the caller must not use it, and Shoot
    // then leaves no effect pending.
    xLength = pAnim->GetLength();
    kYamu.PlayAnim(sidAnim, -150, xLength, nullptr);
    return true;
}

void IBattleYamuHooks::CreateEffect(BattleYamu& kYamu, const CQSID& sidEffect)
{
    ISpecialStateHosts::Get().CreateEffect(kYamu, sidEffect, kYamu.GetPosition());
}

IBattleYamuHooks& IBattleYamuHooks::Get()
{
    return g_pYamuHooks ? *g_pYamuHooks : g_DefaultYamuHooks;
}

void IBattleYamuHooks::SetCurrent(IBattleYamuHooks* pHooks)
{
    g_pYamuHooks = pHooks;
}

// ------------------------------------------------------------------ yamu

TFixp BattleYamu::GetCannonMinRange()
{
    // Preset so that a yamu without a cannon controller still has a limit between near and far.
    TFixp xMin = FixpFromInt(700);
    if (CWeaponController* c = YamuWeapon(*this, "cannon"))
        c->GetFixp(YamuKey("min_range"), xMin);
    return xMin;
}

// The limit itself counts as near: with a minimum range of 700, an object at 700 is in reach and
// one at 701 is not. A target that is just a point has no object to measure, so it is out of
// reach.
bool BattleYamu::IsTargetInMeleeReach()
{
    const CTarget* pTarget = GetTarget();
    CMapObject* pObject = pTarget && pTarget->m_uHandle ? GetTargetObject(*pTarget) : nullptr;
    return pObject && !(GetCannonMinRange() < DistanceBetweenObjects(*this, *pObject));
}

CWeaponController* BattleYamu::GetWeapon()
{
    const CTarget* pTarget = GetTarget();
    // Melee needs a handle, a point and an object in reach; if one is missing, or there is no
    // target, the cannon is returned. Either result is null when the yamu has no such controller.
    if (pTarget && pTarget->m_uHandle && pTarget->HasPoint() && IsTargetInMeleeReach())
        return YamuWeapon(*this, "melee");
    return YamuWeapon(*this, "cannon");
}

void BattleYamu::GetAttackRanges(TFixp& xMin, TFixp& xMax)
{
    const bool bMelee = IsTargetInMeleeReach();
    TFixp xLow{}, xHigh{};
    const bool bLow = GetFixp(YamuKey(bMelee ? "min_melee_range" : "min_cannon_range"), xLow);
    const bool bHigh = GetFixp(YamuKey(bMelee ? "max_melee_range" : "max_cannon_range"), xHigh);
    // The two limits fall back separately. With just a maximum of 1200 set, the minimum becomes
    // 1200 * 0.75 = 900; with neither set the pair is 1000 and 2000.
    xMax = bHigh ? xHigh : FixpFromInt(2000);
    if (bLow)
        xMin = xLow;
    else if (bHigh)
        xMin = xHigh * FixpFromDouble(0.75);
    else
        xMin = FixpFromInt(1000);
}

// ---------------------------------------------------------------- melee

const char* CBattleYamuMeleeController::ZoneAnimation(int iZone)
{
    // The order must match the zone numbers of ZoneOf: 0 head, 1 and 2 front left and right, 3 and
    // 4 rear left and right. An index out of range gets the head clip.
    static const char* const s_apszNames[ZONES] = {"HEAD_ATTACK", "trample_front_left", "trample_front_right",
                                                   "trample_rear_left", "trample_rear_right"};
    return iZone >= 0 && iZone < ZONES ? s_apszNames[iZone] : s_apszNames[0];
}

// Both angle limits are exclusive and a side of exactly 0 counts as left. With limits 30 and 105,
// an angle of 29 is the head zone, 60 with a negative side is zone 2, and 105 with a positive side
// is already zone 3.
int CBattleYamuMeleeController::ZoneOf(TFixp xAngle, TFixp xSide, TFixp xHead, TFixp xFront)
{
    if (xAngle < xHead)
        return ZONE_HEAD;
    const bool bLeft = !(xSide < TFixp{});
    if (xAngle < xFront)
        return bLeft ? 1 : 2;
    return bLeft ? 3 : 4;
}

// Weighs the head against the four trample zones. piCounts must hold ZONES entries; the head's own
// count is not looked at. With no enemy in zones 1 to 4 the head is returned before any draw, so
// the number of draws depends on the counts.
int CBattleYamuMeleeController::ChooseZone(const int* piCounts, bool bHasTarget)
{
    if (!piCounts[1] && !piCounts[2] && !piCounts[3] && !piCounts[4])
        return ZONE_HEAD;
    const uint32_t uRoll = Draw(kYamuRandomTag, 218) % 100u + 1u;
    // uRoll runs from 1 to 100, so the head wins 90 times in 100 with a target and 60 without one.
    if (uRoll <= (bHasTarget ? 90u : 60u))
        return ZONE_HEAD;
    int iZone = ZONE_HEAD;
    for (int i = 1; i < ZONES; ++i) {
        // Zone 1 is taken first whatever its count, then a larger count replaces it and an equal
        // one does so on a draw of 50 to 99. For counts 2, 2, 0, 3 in zones 1 to 4, the tie of 1
        // and 2 costs a draw, zone 3 loses and zone 4 wins. An empty zone can't be the result,
        // since at least one count is above zero here.
        if (iZone == ZONE_HEAD || piCounts[i] > piCounts[iZone]) {
            iZone = i;
        } else if (piCounts[i] == piCounts[iZone]) {
            if (Draw(kYamuRandomTag, 222) % 100u > 49u)
                iZone = i;
        }
    }
    return iZone;
}

bool CBattleYamuMeleeController::LoadParams()
{
    // A negative time means that no effect is pending; UpdatePhase2 tests for this.
    m_fEffectTime = FixpFromInt(-1);
    return CWeaponController::LoadParams();
}

// Starts one attack from the yamu's own current target and target list, not from the parameter.
// The pending effect and the clip name are cleared first, so an early return leaves nothing over
// from the previous attack.
void CBattleYamuMeleeController::Shoot(const CTarget& /*kTarget*/)
{
    BattleYamu* pYamu = BattleYamu::DynamicCast(m_pOwner);
    m_fEffectTime = FixpFromInt(-1);
    m_spShootAnim = CQSID();
    if (!pYamu)
        return;
    const CTarget* pCurrent = pYamu->GetTarget();
    const bool bHasTarget = pCurrent && (pCurrent->m_uHandle || pCurrent->HasPoint());
    const TFixp xRange = ParamFixp("range", FixpFromInt(500));
    // Limits in degrees of the head and front zones, used unless the "zones" parameter replaces
    // them.
    TFixp axZones[2] = {FixpFromInt(30), FixpFromInt(105)};
    GetFixed2(YamuKey("zones"), axZones);
    int aiCounts[ZONES] = {};
    if (CTargetList* pList = pYamu->GetTargetList(false)) {
        Vec3 kForward{};
        GetForwardVector(*pYamu, kForward);
        Vec3Normalize(kForward);
        const Mat3 kRotation = pYamu->GetRotation();
        // The first column of the rotation is the yamu's side axis. The sign of an offset's dot
        // product with it tells left from right, which the angle alone can't, as it runs from 0 to
        // 180 on both sides.
        Vec3 kSide{kRotation.m[0][0], kRotation.m[1][0], kRotation.m[2][0]};
        Vec3Normalize(kSide);
        const Vec3 kAt = pYamu->GetPosition();
        const TFixp xToDegrees = FixpFromInt(180) / g_fixpPi;
        for (const TTargetEntry& e : pList->GetEnemies()) {
            CTarget kEntry = e.m_kTarget;
            CMapObject* pObject = kEntry.m_uHandle ? GetTargetObject(kEntry) : nullptr;
            if (!pObject || !kEntry.IsValid(TFixp{}, false))
                continue;
            if (DistanceBetweenObjects(*pYamu, *pObject) > xRange)
                continue;
            const Vec3 d = Vec3Sub(pObject->GetPosition(), kAt);
            Vec3 n = d;
            Vec3Normalize(n);
            TFixp xCos = Vec3Dot(kForward, n);
            // Rounding can push the product of two unit vectors slightly past 1, outside the
            // domain of the arcsine.
            xCos = FixpClamp(xCos, -g_fixpOne, g_fixpOne);
            // A quarter turn less the arcsine is the arccosine. A cosine of 0.5 has an arcsine of
            // 30 degrees, which gives an angle of 60.
            const TFixp xAngle = (g_fixpHalfPi - FixpAsin(xCos)) * xToDegrees;
            ++aiCounts[ZoneOf(xAngle, Vec3Dot(d, kSide), axZones[0], axZones[1])];
        }
    }
    const int iZone = ChooseZone(aiCounts, bHasTarget);
    CQString strRoot;
    GetStr(strRoot, YamuKey("root_node"));
    TFixp xLength{};
    m_iAttackZone = iZone;
    if (!IBattleYamuHooks::Get().PlayAttack(*pYamu, strRoot.GetText(), ZoneAnimation(iZone), xLength))
        return;
    m_spShootAnim = YamuKey(ZoneAnimation(iZone));
    m_fEffectTime = Now() + xLength;
}

int CBattleYamuMeleeController::UpdatePhase2(TFixp xTime)
{
    // The time must be past, not just reached. Resetting it to -1 below makes the effect happen
    // once per attack, even when the yamu names no effect.
    if (!(m_fEffectTime < TFixp{}) && xTime > m_fEffectTime) {
        if (BattleYamu* pYamu = BattleYamu::DynamicCast(m_pOwner)) {
            CQSID sidEffect;
            if (pYamu->GetSID(YamuKey(m_iAttackZone ? "trample_effect" : "head_effect"), sidEffect, true) &&
                !sidEffect.IsNull())
                IBattleYamuHooks::Get().CreateEffect(*pYamu, sidEffect);
        }
        m_fEffectTime = FixpFromInt(-1);
    }
    return CWeaponController::UpdatePhase2(xTime);
}

// ---------------------------------------------------------------- scripts

namespace
{
// actors.BattleYamu.GetAttackRanges(yamu) -> minimum, maximum
int ScriptBattleYamuGetAttackRanges(lua_State* L)
{
    BattleYamu* pYamu = BattleYamu::DynamicCast(LuaToActor(L, 1));
    if (!pYamu)
        return 0;
    TFixp xMin{}, xMax{};
    pYamu->GetAttackRanges(xMin, xMax);
    PushYamuNumber(L, xMin);
    PushYamuNumber(L, xMax);
    return 2;
}

// actors.BattleYamu.Fight(yamu): the active weapon turns to the target,
// then the general fight.
int ScriptBattleYamuFight(lua_State* L)
{
    // Turning is an extra for a yamu with a target; in all cases the general fight then runs and
    // supplies the result count.
    if (BattleYamu* pYamu = BattleYamu::DynamicCast(LuaToActor(L, 1))) {
        const CTarget* pTarget = pYamu->GetTarget();
        if (pTarget && (pTarget->m_uHandle || pTarget->HasPoint()))
            if (CWeaponController* pWeapon = pYamu->GetWeapon())
                pWeapon->FaceTarget(*pTarget);
    }
    return ActorScriptOrders::ScriptFight(L);
}
}  // namespace

QCLASS_REGISTER(BattleYamu, Unit)
QCLASS_REGISTER(CBattleYamuMeleeController, CWeaponController)
const TScriptRegistrar s_YamuRanges({"actors", "GetAttackRanges", BattleYamu::s_ClassRecord.m_pszName,
                                     &ScriptBattleYamuGetAttackRanges, nullptr});
const TScriptRegistrar s_YamuFight({"actors", "Fight", BattleYamu::s_ClassRecord.m_pszName, &ScriptBattleYamuFight,
                                    nullptr});
