// The weapon controller: node binding, parameters, the phase-2 tick with
// its bursts, pauses and turns, and the shot itself.
#include "Src/Game/Weapons/WeaponController.h"

#include <algorithm>
#include <cfloat>
#include <set>
#include <string>
#include <utility>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Collisions/CollisionShapes.h"
#include "Src/Common/Controllers/FlareController.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/World/GLNode.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/Projectile.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
// Stands for "none". As m_fPendingShot it lies beyond any real logic time, so the test against the
// current time does not fire; the constructor also puts it in the x of a target that has no point.
const TFixp kWeaponMax = FixpFromBits(0x7F7FFFFFu);
const char* const kSource = "Src/Game/WeaponController.cpp";

CQSID WKey(const char* pszName)
{
    return CQSID(pszName, true);
}

TFixp Int(int i)
{
    return FixpFromInt(i);
}

// The definitions and paths already reported as missing a node.
std::set<std::pair<uint32_t, std::string>>& ReportedNodes()
{
    // Shared by every weapon controller for the life of the program, so a model that lacks a node
    // is logged once and not once per spawned object.
    static std::set<std::pair<uint32_t, std::string>> s_Reported;
    return s_Reported;
}

Vec3 OwnerPos(CWorldObject& kOwner)
{
    Vec3 kPos{};
    kOwner.GetPos(kPos);
    return kPos;
}

TFixp Degrees(TFixp xRadians)
{
    return xRadians * Int(180) / g_fixpPi;
}

TFixp Abs(TFixp x)
{
    return x < TFixp{} ? -x : x;
}
}  // namespace

// Negative times mean "not yet" or "not running" and are tested with a comparison to zero, so zero
// itself is a valid time. The other values double as defaults, because LoadParams keeps a field
// whose key is missing.
CWeaponController::CWeaponController()
    : m_fRange(Int(2000)), m_fAimTolerance(Int(5)), m_fAimTolerancePitch(Int(70)), m_fAimToleranceYaw(Int(5)),
      m_fIdleUntil(Int(-1)), m_fLastUpdate(Int(-1)), m_fPendingShot(kWeaponMax), m_fTurnStart(Int(-1))
{
    m_fLastShot = Int(-1);
    m_fFireRate = g_fixpOne;
    m_uFlags |= CONTROLLER_PHASE2;
    m_kTarget = CTarget(0, Vec3{kWeaponMax, TFixp{}, TFixp{}}, TFixp{}, TFixp{});
}

// Zero when the owner is not a map object or stands on no map.
TFixp CWeaponController::Now() const
{
    CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner);
    BaseMap* pMap = pMapOwner ? pMapOwner->GetMap() : nullptr;
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

// Without a map the draw is 0, so a choice made by remainder falls on its first option.
uint32_t CWeaponController::Draw(const char* pszTag, int iLine)
{
    CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner);
    BaseMap* pMap = pMapOwner ? pMapOwner->GetMap() : nullptr;
    return pMap ? pMap->GetRandom(pszTag, iLine) : 0u;
}

TFixp CWeaponController::ParamFixp(const char* pszName, TFixp xDefault)
{
    fixp kValue;
    return GetVar(WKey(pszName), kValue) ? kValue.m_xValue : xDefault;
}

// The key counts as present when it reads as a number, a text or an id; a value that converts to
// none of these counts as missing.
bool CWeaponController::HasParam(const char* pszName)
{
    str kText;
    fixp kNumber;
    sid kId;
    return GetVar(WKey(pszName), kNumber) || GetVar(WKey(pszName), kText) || GetVar(WKey(pszName), kId);
}

// Looked up by name at each use, so callers must expect null when the owner lacks the animation. A
// null id skips the lookup.
CAnimation* CWeaponController::OwnerAnim(const CQSID& sidName) const
{
    return m_pOwner && !sidName.IsNull() ? m_pOwner->FindAnim(sidName, true) : nullptr;
}

// An owner without a movement controller never counts as moving, whatever its velocity. Otherwise
// one component other than exactly zero is enough.
bool CWeaponController::OwnerMoves() const
{
    CController* pMove = m_pOwner ? m_pOwner->GetMovementController() : nullptr;
    if (!pMove)
        return false;
    const Vec3 v = m_pOwner->GetVelocity();
    return v.x != TFixp{} || v.y != TFixp{} || v.z != TFixp{};
}

// ------------------------------------------------------------ binding

bool CWeaponController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (!CController::Attach(pOwner, pParams))
        return false;
    // Both steps run before their results are combined. A missing fire node does not fail the
    // attach, as InitNodes returns true regardless; the shot then starts from the owner's centre.
    const bool bNodes = InitNodes();
    const bool bParams = LoadParams();
    return bNodes && bParams;
}

void CWeaponController::SetOwner(CWorldObject* pOwner)
{
    // The muzzle effect is registered under its owner, so it has to be removed while m_pOwner
    // still names the old one, ahead of the base call. This happens on detaching only, when the
    // new owner is null.
    if (!pOwner && m_pOwner && !m_kMuzzleFx.IsNull())
        IShotVisuals::Get().RemoveInstance(m_kMuzzleFx, m_pOwner);
    CController::SetOwner(pOwner);
}

// The path comes from the parameter, else from the default. A failed search is logged, but a call
// that has neither path returns null silently, since there was nothing to find.
NiAVObject* CWeaponController::FindWeaponNode(const char* pszKey, const char* pszDefault, bool bRequired)
{
    CQString strPath;
    if (!GetStr(strPath, WKey(pszKey))) {
        if (!pszDefault)
            return nullptr;
        strPath = pszDefault;
    }
    NiNode* pRoot = m_pOwner && m_pOwner->GetModel() ? m_pOwner->GetModel()->GetRoot() : nullptr;
    CQString strRoot;
    // Narrows the search to a subtree; if the named root is not found, the whole model is
    // searched.
    if (pRoot && GetStr(strRoot, WKey("root_node")))
        if (NiNode* pFound = ::DynamicCast<NiNode>(pRoot->GetObjectByName(strRoot.GetText())))
            pRoot = pFound;
    NiAVObject* pNode = pRoot ? pRoot->GetObjectByName(strPath.GetText()) : nullptr;
    NiNode* pAsNode = ::DynamicCast<NiNode>(pNode);
    // A required node must be a NiNode with at least one child. A leaf or an empty node is treated
    // as not found and reported like one.
    if (bRequired && (!pAsNode || pAsNode->GetChildCount() == 0))
        pNode = nullptr;
    if (!pNode) {
        Actor* pActor = Actor::DynamicCast(m_pOwner);
        const bool bDead = pActor && pActor->IsDead();
        CObjectDef* pDef = m_pOwner ? m_pOwner->GetDefinition() : nullptr;
        const uint32_t uDef = pDef ? pDef->m_kId.GetValue() : 0u;
        // The dead test comes first, so a corpse does not use up the single report for its
        // definition and path. Owners without a definition share id 0.
        if (!bDead && ReportedNodes().insert({uDef, std::string(strPath.GetText())}).second) {
            const char* pszType = pDef && pDef->m_pClass ? pDef->m_pClass->m_pszName : "";
            LogPrintf("ERR", "Weapon not properly initialized for %s::%s, node '%s' not found\r\n", pszType,
                      pDef ? pDef->GetIdText().GetText() : "", strPath.GetText());
        }
    }
    return pNode;
}

bool CWeaponController::InitNodes()
{
    // Cleared first because RebindNodes runs this again, and a node that is no longer found must
    // not leave its old pointer behind.
    m_pFireNode = nullptr;
    m_pAimNode = nullptr;
    m_pFireScene = nullptr;
    CGameObject* pGame = CGameObject::DynamicCast(m_pOwner);
    if (NiAVObject* pFire = FindWeaponNode("fire_node", "fire", true)) {
        m_pFireScene = pFire;
        // Only a game object supplies a GL node. The scene node is kept either way, for the muzzle
        // flash and as the fallback in AimGroup.
        m_pFireNode = pGame ? pGame->GetGLNode(pFire) : nullptr;
    }
    // Optional: without an aim node, AimedAlongNode uses the fire node.
    if (HasParam("aim_node"))
        if (NiAVObject* pAim = FindWeaponNode("aim_node", nullptr, true))
            m_pAimNode = pGame ? pGame->GetGLNode(pAim) : nullptr;
    m_kShootAnimName = CQSID();
    GetSID(WKey("shoot_anim"), m_kShootAnimName, true);
    m_spShootAnim = OwnerAnim(m_kShootAnimName) ? m_kShootAnimName : CQSID();
    m_spIdleAnim = CQSID();
    m_nAnimVariants = 0;
    // Variants are packed, so a gap in the numbering leaves no hole. With only shoot_idle_1 and
    // shoot_idle_3 usable, they take slots 0 and 1 and the count is 2.
    for (int n = 1; n <= ANIM_VARIANTS; ++n) {
        char acKey[32];
        std::snprintf(acKey, sizeof(acKey), "shoot_idle_%d", n);
        CQSID sidIdle;
        if (!GetSID(WKey(acKey), sidIdle, true) || !OwnerAnim(sidIdle))
            continue;
        if (m_spIdleAnim.IsNull())
            m_spIdleAnim = sidIdle;
        m_akShootIdleNames[m_nAnimVariants] = sidIdle;
        // A null entry marks a variant without a shoot animation of its own; NextBurst then keeps
        // the current one.
        m_akShootAnimNames[m_nAnimVariants] = CQSID();
        std::snprintf(acKey, sizeof(acKey), "shoot_anim_%d", n);
        CQSID sidShoot;
        if (GetSID(WKey(acKey), sidShoot, true) && OwnerAnim(sidShoot)) {
            m_akShootAnimNames[m_nAnimVariants] = sidShoot;
            // A usable "shoot_anim" takes precedence here; a numbered one only fills the gap.
            if (m_spShootAnim.IsNull()) {
                m_spShootAnim = sidShoot;
                m_kShootAnimName = sidShoot;
            }
        }
        ++m_nAnimVariants;
    }
    NextBurst();
    return true;
}

bool CWeaponController::LoadParams()
{
    CQVarObject* pParams = GetOrCreateParams();
    static const char* const s_apszIds[] = {"trace", "muzzle_fx", "instant_shot"};
    bool bMissing = false;
    for (const char* pszName : s_apszIds)
        if (!pParams->HasVar(WKey(pszName)))
            bMissing = true;
    // Runs when at least one of the three keys is absent, and then rewrites all three as ids: from
    // the id, else from the text, else null. Afterwards every key exists, so the next load skips
    // this.
    if (bMissing) {
        for (const char* pszName : s_apszIds) {
            CQSID sidValue;
            if (!pParams->GetSID(WKey(pszName), sidValue, true)) {
                CQString strText;
                if (pParams->GetStr(strText, WKey(pszName)))
                    sidValue = CQSID(strText.GetText(), true);
            }
            pParams->SetSID(WKey(pszName), sidValue);
        }
    }
    m_kMuzzleFx = CQSID();
    pParams->GetSID(WKey("muzzle_fx"), m_kMuzzleFx, true);
    const std::pair<const char*, TFixp*> aFields[] = {
        {"fire_rate", &m_fFireRate},         {"freeze_time", &m_fFreezeTime},
        {"range", &m_fRange},                {"min_range", &m_fMinRange},
        {"aim_tolerance", &m_fAimTolerance}, {"aim_tolerance_pitch", &m_fAimTolerancePitch},
        {"aim_tolerance_yaw", &m_fAimToleranceYaw}, {"dispersion", &m_fDispersion},
        {"predict_speed", &m_fPredictSpeed}};
    // The field's present value is the default, so a missing key keeps the constructor's value, or
    // on a later load whatever the field holds by then.
    for (const auto& [pszName, pField] : aFields)
        *pField = ParamFixp(pszName, *pField);
    // Zero means the weapon never turns its owner. Only an owner marked "movable" can get another
    // value, 2 unless "face_target" says otherwise.
    m_iFaceTarget = 0;
    int iMovable = 0;
    if (m_pOwner && m_pOwner->GetInt(WKey("movable"), iMovable) && iMovable != 0)
        m_iFaceTarget = GetIntDefault(WKey("face_target"), 2);
    m_nMinBursts = GetIntDefault(WKey("min_bursts"), 0);
    m_nMaxBursts = GetIntDefault(WKey("max_bursts"), 0);
    // A maximum of 0 means firing without bursts, where a pause would never come. An idle_time
    // alone therefore implies bursts of one: shot, pause, shot.
    if (m_nMinBursts == 0 && m_nMaxBursts == 0 && ParamFixp("idle_time", TFixp{}) > TFixp{}) {
        m_nMinBursts = 1;
        m_nMaxBursts = 1;
    }
    int aiShuffle[2] = {0, 0};
    // Takes a pair as minimum and maximum, or a single number for both: 3 keeps each variant for
    // three calls of NextBurst.
    if (GetInt2(WKey("anim_shuffle"), aiShuffle)) {
        m_nShuffleMin = aiShuffle[0];
        m_nShuffleMax = aiShuffle[1];
    } else if (GetInt(WKey("anim_shuffle"), aiShuffle[0])) {
        m_nShuffleMin = m_nShuffleMax = aiShuffle[0];
    }
    // Must follow the burst range, from which it sets the shots left.
    RollBursts();
    m_spShakeOnHit = pParams->GetChild(WKey("shake_on_hit"), false);
    return true;
}

bool CWeaponController::RebindNodes()
{
    return InitNodes();
}

// Keeps the fields that the tick reads in step with the stored parameters. A value that does not
// convert is refused before either is changed.
bool CWeaponController::SetVar(CQSID sidName, const CQVariant& in)
{
    const std::pair<const char*, TFixp*> aFields[] = {
        {"fire_rate", &m_fFireRate},         {"range", &m_fRange},
        {"min_range", &m_fMinRange},         {"aim_tolerance", &m_fAimTolerance},
        {"aim_tolerance_pitch", &m_fAimTolerancePitch}, {"aim_tolerance_yaw", &m_fAimToleranceYaw},
        {"freeze_time", &m_fFreezeTime},     {"predict_speed", &m_fPredictSpeed}};
    for (const auto& [pszName, pField] : aFields) {
        if (sidName != WKey(pszName))
            continue;
        fixp kValue;
        if (!kValue.AssignFrom(in))
            return false;
        *pField = kValue.m_xValue;
        return CController::SetVar(sidName, in);
    }
    // A new range does not touch the burst in progress; it counts from the next RollBursts.
    for (const auto& [pszName, pField] : {std::pair{"min_bursts", &m_nMinBursts}, std::pair{"max_bursts", &m_nMaxBursts}}) {
        if (sidName != WKey(pszName))
            continue;
        int_ kValue;
        if (!kValue.AssignFrom(in))
            return false;
        *pField = kValue.m_iValue;
        return CController::SetVar(sidName, in);
    }
    return CController::SetVar(sidName, in);
}

void CWeaponController::Save(CQVarObject& target, bool bFull)
{
    CController::Save(target, bFull);
    target.SetFixp(WKey("last_shot"), m_fLastShot);
}

// ------------------------------------------------------------ the tick

int CWeaponController::UpdatePhase2(float)
{
    // The argument is ignored: all the weapon's times are compared in the map's logic time.
    return UpdatePhase2(Now());
}

void CWeaponController::PlayIdleFor(TFixp xLength)
{
    if (!m_pOwner)
        return;
    CQSID sidIdle = m_spIdleAnim.IsNull() ? WKey("idle") : m_spIdleAnim;
    m_pOwner->PlayAnim(sidIdle, -80, xLength, this);
}

// A chain of gates, each of which may end the step: owner state, running ability, fire interval,
// target choice, pause, freeze, turn, spent burst, aim, power. Only a step that passes them all
// starts a shot and returns 1. The states set on the way are 0 without a target, 2 while turning,
// not aimed or short of power, 3 while shooting, 4 in a pause between bursts and 5 during an
// ability.
int CWeaponController::UpdatePhase2(TFixp xNow)
{
    Actor* pActor = Actor::DynamicCast(m_pOwner);
    if (!m_pOwner)
        return 0;
    if (pActor) {
        if (!pActor->IsInteractive())
            return 0;
        if (pActor->IsIncapacitated() && !m_pFightState)
            return 0;
    }
    // True on the first step only, since m_fLastUpdate starts at -1; m_bBound therefore records
    // whether the fire node existed then.
    if (m_fLastUpdate < TFixp{})
        m_bBound = m_pFireNode != nullptr;
    m_fLastUpdate = xNow;
    // Tested ahead of the pending shot, so an owner that dies between the start of the animation
    // and the release launches nothing.
    if (pActor && pActor->IsDead()) {
        StopShoot(false);
        SetFireState(0);
        return 0;
    }
    IStateAbilities* pAbilities = pActor ? FindStateAbilities(*pActor) : nullptr;
    if (pAbilities && pAbilities->HasRunningAbility()) {
        SetFireState(5);
        return 0;
    }
    // First step after an ability has ended: start a fresh burst and rest for one idle length
    // before firing again. The animation is asked to run half a second longer, so an idle of 2
    // rests until now + 2 but plays for 2.5.
    if (m_eFireState == 5) {
        RollBursts();
        m_nShotsBeforeShuffle = 0;
        CAnimation* pIdle = OwnerAnim(m_spIdleAnim.IsNull() ? WKey("idle") : m_spIdleAnim);
        const TFixp xLength = pIdle ? pIdle->GetLength() : g_fixpOne;
        PlayIdleFor(xLength + g_fixpHalf);
        // Has to come after RollBursts, which resets this field to -1.
        m_fIdleUntil = xNow + xLength;
        SetFireState(0);
        return 0;
    }
    // Waits out the fire interval and releases the projectile that StartShoot scheduled. For a
    // shot at 10 with an interval of 1 and a delay of 0.4, it leaves on the first step from 10.4
    // on. No target is chosen in this branch, so m_kTarget is still the one the shot was started
    // for.
    if (m_fLastShot >= TFixp{} && m_fFireRate != TFixp{} && m_fLastShot + m_fFireRate > xNow) {
        SetFireState(3);
        if (m_fPendingShot <= xNow) {
            // Cleared before the call so that one start yields one projectile.
            m_fPendingShot = kWeaponMax;
            Shoot(m_kTarget);
        }
        return 0;
    }
    // For freeze_time after a shot the stored target is kept and the aim group is not pointed
    // anew. With a shot at 10, an interval of 1 and a freeze of 3, targets are chosen again from
    // 13 on.
    const bool bFrozen = m_fLastShot >= TFixp{} && m_fFreezeTime != TFixp{} && xNow < m_fLastShot + m_fFreezeTime;
    bool bHasTarget = m_kTarget.m_uHandle != 0 || m_kTarget.HasPoint();
    if (!bFrozen) {
        CTarget kChosen;
        if (UpdateFire(kChosen)) {
            m_kTarget = kChosen;
            bHasTarget = true;
        } else {
            bHasTarget = false;
        }
    }
    if (m_fIdleUntil >= TFixp{}) {
        if (m_fIdleUntil > xNow) {
            if (bHasTarget) {
                SetFireState(4);
            } else {
                // Losing the target ends the pause early: RollBursts clears m_fIdleUntil and
                // refills the burst, so a new target need not wait out the rest.
                RollBursts();
                StopShoot(false);
                SetFireState(0);
            }
            return 0;
        }
        // The pause is over: refill the burst, then let NextBurst move on to another animation
        // variant. This comes before the frozen test, so a pause can run out during a freeze.
        RollBursts();
        NextBurst();
    }
    if (bFrozen)
        return 0;
    if (!bHasTarget) {
        StopShoot(false);
        SetFireState(0);
        return 0;
    }
    // Holds fire for half a second after FaceTarget began a noticeable turn, then starts with a
    // full burst.
    if (m_fTurnStart >= TFixp{}) {
        if (m_fTurnStart + g_fixpHalf > xNow) {
            SetFireState(2);
            return 0;
        }
        RollBursts();
        m_fTurnStart = Int(-1);
    }
    // The burst is spent. The pause is "idle_time", else the length of the idle animation, else 1;
    // later steps wait it out in the m_fIdleUntil branch above.
    if (m_nMaxBursts != 0 && m_nShotsLeft == 0) {
        CAnimation* pIdle = OwnerAnim(m_spIdleAnim.IsNull() ? WKey("idle") : m_spIdleAnim);
        const TFixp xPause = ParamFixp("idle_time", pIdle ? pIdle->GetLength() : g_fixpOne);
        PlayIdleFor(xPause);
        m_fIdleUntil = xNow + xPause;
        SetFireState(4);
        return 0;
    }
    // Losing the aim in mid-burst discards what was left of it; a full burst starts once the aim
    // is back.
    if (!CalcAim(m_kTarget)) {
        RollBursts();
        StopShoot(true);
        SetFireState(2);
        return 0;
    }
    const TFixp xDrain = ParamFixp("shoot_drain", TFixp{});
    if (xDrain > TFixp{} && pActor && pActor->GetCurPower() < xDrain) {
        RollBursts();
        StopShoot(true);
        SetFireState(2);
        return 0;
    }
    // Paid when the shot starts, not when the projectile leaves, so a shot that Shoot drops
    // because its target has died still costs power.
    if (xDrain != TFixp{} && pActor)
        pActor->UsePower(xDrain);
    // Without bursts there is no pause at which to change variants, so each shot counts here. It
    // must precede StartShoot, which plays the chosen animation.
    if (m_nMaxBursts == 0)
        NextBurst();
    SetFireState(3);
    // May replace m_fFireRate with the animation's length; together with m_fLastShot, set next,
    // this puts the following steps into the fire interval.
    StartShoot(xNow, m_kTarget);
    m_fLastShot = xNow;
    if (m_nMaxBursts != 0)
        --m_nShotsLeft;
    return 1;
}

// Evaluates the actor's ordered target first and scans the enemy list only if that is not good
// enough, with EvaluateTarget gathering the best in kBest. On failure kOut is left untouched.
bool CWeaponController::UpdateFire(CTarget& kOut)
{
    Actor* pActor = Actor::DynamicCast(m_pOwner);
    int iHold = 0;
    // The hull test holds back only an owner whose GetHull() is above zero, so one that has no
    // hull at all may still fire. The aim group's target is cleared as well, so it does not go on
    // tracking.
    if ((pActor && pActor->GetCurHull() <= TFixp{} && pActor->GetHull() > TFixp{}) ||
        (m_pOwner->GetInt(WKey("hold_fire"), iHold) && iHold != 0)) {
        if (CAimingController::TGroup* pAim = AimGroup()) {
            pAim->m_kTarget.m_uHandle = 0;
            pAim->m_kTarget.m_kPoint.x = FixpFromBits(0x7F7FFFFFu);
        }
        return false;
    }
    // An idle_only weapon takes no target while its owner moves.
    if (IsActive() && GetIntDefault(WKey("idle_only"), 0) != 0 && OwnerMoves()) {
        RollBursts();
        StopShoot(false);
        return false;
    }
    // The candidates' aiming turns the group toward each of them; its own
    // target comes back before it is pointed at the best.
    CAimingController::TGroup* pAimGroup = AimGroup();
    CTarget kSavedAim;
    TFixp xSavedPredict{};
    if (pAimGroup) {
        CopyTargetRecord(kSavedAim, pAimGroup->m_kTarget);
        xSavedPredict = pAimGroup->m_xPredictTime;
    }
    TTargetBest kBest;
    if (pActor) {
        if (const CTarget* pOrder = pActor->GetTarget())
            if (pOrder->m_uHandle != 0 || pOrder->HasPoint())
                EvaluateTarget(m_pOwner, this, *pOrder, kBest);
    }
    // A ready best of a weapon facing at 2 or more is left to a group that
    // turns its own yaw.
    const bool bGroupYaws = pAimGroup && (pAimGroup->m_ucAxes & 2);
    auto Face = [&]() {
        return m_iFaceTarget != 0 && kBest.m_bHas && !(m_iFaceTarget >= 2 && kBest.m_bReady && bGroupYaws);
    };
    bool bFace = Face();
    // An ordered target that is not ready but can be faced is kept, as the owner will turn to it;
    // the list is scanned only when there is no best, or one that is neither ready nor to be
    // faced.
    bool bScan = IsActive() && (!kBest.m_bHas || (!kBest.m_bReady && !bFace));
    CObjectDef* pDef = m_pOwner->GetDefinition();
    // One exception: this weapon of this definition scans whenever its score reaches 50, even with
    // a ready target or while inactive.
    if (pDef && pDef->m_kId == WKey("AssaultBot") && GetId() == WKey("weapon") &&
        AssaultBotScore(0, m_fLastShot) >= 50)
        bScan = true;
    if (bScan && pActor)
        if (CTargetList* pList = pActor->GetTargetList(false))
            for (const TTargetEntry& kEntry : pList->GetEnemies()) {
                CTarget kCandidate = kEntry.m_kTarget;
                if (kCandidate.IsValid(TFixp{}, false))
                    EvaluateTarget(m_pOwner, this, kCandidate, kBest);
            }
    // Worked out again because the scan may have replaced the best or found a ready one.
    bFace = Face();
    if (pAimGroup) {
        CopyTargetRecord(pAimGroup->m_kTarget, kSavedAim);
        pAimGroup->m_xPredictTime = xSavedPredict;
    }
    PointAimGroup(kBest.m_bHas ? &kBest.m_kTarget : nullptr);
    if (kBest.m_bHas) {
        kBest.m_kTarget.IsValid(TFixp{}, false);
        // Only a standing owner is turned; a moving one keeps its heading.
        if (bFace && !OwnerMoves())
            FaceTarget(kBest.m_kTarget);
        kOut = kBest.m_kTarget;
        return true;
    }
    RollBursts();
    StopShoot(false);
    return false;
}

// The aim node's group comes first, then the fire node's. A group whose controller belongs to
// another owner is rejected. Null is a normal result, and callers then do without a group.
CAimingController::TGroup* CWeaponController::AimGroup() const
{
    NiAVObject* pScene = m_pAimNode ? m_pAimNode->GetSceneNode() : nullptr;
    CAimingController::TGroup* pGroup = pScene ? CAimingController::GetAimAxis(pScene) : nullptr;
    if (!pGroup && m_pFireScene)
        pGroup = CAimingController::GetAimAxis(m_pFireScene);
    return pGroup && pGroup->m_pController && pGroup->m_pController->GetOwner() == m_pOwner ? pGroup : nullptr;
}

// Flight time to the target: a distance of 600 at a speed of 300 gives 2. It is zero for a bare
// point, a dead object, a weapon without a fire node and a speed of zero, which also guards the
// division.
TFixp CWeaponController::PredictTime(const CTarget& kTarget) const
{
    CMapObject* pObject = GetTargetObject(kTarget);
    if (pObject && !(pObject->GetStateBits() & CMapObject::STATE_DEAD) && m_pFireNode && m_fPredictSpeed != TFixp{})
        return DistanceBetweenObjects(*m_pOwner, *pObject) / m_fPredictSpeed;
    return TFixp{};
}

// Returns -1 without a group, to tell that apart from a group whose axes byte is 0.
int CWeaponController::GetAimingMode()
{
    const CAimingController::TGroup* pGroup = AimGroup();
    return pGroup ? pGroup->m_ucAxes : -1;
}

// Overwrites the group's target and prediction time, so a caller that only tries out candidates
// must save and restore both, as UpdateFire does.
TFixp CWeaponController::AimAt(const CTarget& kTarget)
{
    CAimingController::TGroup* pGroup = AimGroup();
    if (!pGroup)
        return TFixp{};
    // Straight into the group: a request through SetTarget would use up the
    // step's one request before the best is known.
    CopyTargetRecord(pGroup->m_kTarget, kTarget);
    pGroup->m_xPredictTime = PredictTime(kTarget);
    return pGroup->m_pController->CalcAiming(*pGroup, Now());
}

TFixp CWeaponController::GetMaxAimTime()
{
    const CAimingController::TGroup* pGroup = AimGroup();
    return pGroup ? CAimingController::GetMaxAimTime(*pGroup) : TFixp{};
}

void CWeaponController::PointAimGroup(CTarget* pBest)
{
    CAimingController::TGroup* pGroup = AimGroup();
    if (!pGroup)
        return;
    CAimingController& kAim = *pGroup->m_pController;
    const TFixp xNow = Now();
    if (pBest) {
        const TFixp xPredict = PredictTime(*pBest);
        pBest->IsValid(xPredict, false);
        kAim.SetTarget(*pGroup, *pBest, xPredict);
    } else {
        pGroup->m_kTarget.m_uHandle = 0;
        // With no target, the x of the point gets one of two markers, depending on the age of the
        // last request. After a request at 10.4, a call at 11 writes the negative one and a call
        // at 11.4 the positive one.
        const bool bLong = xNow - pGroup->m_xLastRequest >= FixpFromInt(1);
        pGroup->m_kTarget.m_kPoint.x = FixpFromBits(bLong ? 0x7F7FFFFFu : 0xFF7FFFFFu);
    }
    kAim.CalcAiming(*pGroup, xNow);
}

bool CWeaponController::CalcAim(const CTarget& kTarget)
{
    if (!m_pOwner)
        return false;
    // The aim group's axes byte is its mode: with both axes (3) it aims
    // along the weapon node; yaw alone (2) waits for its nodes to stand at
    // their exact angles.
    CAimingController::TGroup* pGroup = AimGroup();
    const int iMode = pGroup ? pGroup->m_ucAxes : 0;
    if (iMode == 3)
        return AimedAlongNode(kTarget);
    // Mode 3 has already returned, so this is yaw without the other axis. The set bit also proves
    // pGroup non-null, because iMode is 0 without a group.
    if (iMode & 2) {
        for (const CAimingController::TNode* n = pGroup->m_pNodes; n; n = n->m_pNext)
            if (NormalizeAngleDegExact(n->m_xCurAngle - CAimingController::CalcAngles(*n, kTarget.m_kPoint)) !=
                TFixp{})
                return false;
        return true;
    }
    const Vec3 d = Vec3Sub(kTarget.m_kPoint, OwnerPos(*m_pOwner));
    // The transpose of a rotation is its inverse, so this brings the offset into the owner's own
    // frame.
    const Vec3 l = Mat3MulVec(Mat3Transpose(m_pOwner->GetRotation()), d);
    // A target exactly at the owner's position has no direction and counts as aimed at.
    if (l.x == TFixp{} && l.y == TFixp{} && l.z == TFixp{})
        return true;
    // The facing axis is local -y.
    const TFixp xYaw = Abs(Degrees(FixpAtan2(l.x, -l.y)));
    const TFixp xPitch = Abs(Degrees(FixpAtan2(l.z, FixpSqrt(l.x * l.x + l.y * l.y))));
    // With the default tolerances of 5 and 70, a local offset of (1, -10, 1) has a yaw of about
    // 5.7 degrees and fails, although its pitch, also about 5.7, would pass.
    return xYaw <= m_fAimToleranceYaw && xPitch <= m_fAimTolerancePitch;
}

bool CWeaponController::AimedAlongNode(const CTarget& kTarget) const
{
    CGLNode* pNode = m_pAimNode ? m_pAimNode : m_pFireNode;
    if (!pNode)
        return false;
    const FixpTransform kWorld = pNode->GetWorld();
    // The node's forward is its local -y.
    const Vec3 D{-kWorld.m_Rotate.m[0][1], -kWorld.m_Rotate.m[1][1], -kWorld.m_Rotate.m[2][1]};
    const Vec3& O = kWorld.m_Translate;
    const Vec3& P = kTarget.m_kPoint;
    CMapObject* pObject = GetTargetObject(kTarget);
    if (const TModelData* pModel = pObject ? pObject->GetModel() : nullptr) {
        const float* e = pModel->m_afExtents;
        // The smallest extent becomes the radius of a sphere that the node's ray must hit: extents
        // of 4, 3 and 6 give 3. Below 1 the angle test further down decides instead.
        const TFixp r = FixpDetail::FromFloat(std::min(e[0], std::min(e[1], e[2])));
        if (r >= g_fixpOne)
            return RaySphereHit(P, D, O, r);
    }
    const Vec3 V = Vec3Sub(P, O);
    Vec3 kCross{};
    Vec3Cross(D, V, kCross);
    // The arctangent of cross length over dot product covers 0 to 180 degrees, so a target behind
    // the node gives a large angle and fails; the length of V cancels out.
    const TFixp xAngle = Degrees(FixpAtan2(Vec3Length(kCross), Vec3Dot(D, V)));
    return xAngle <= m_fAimTolerance;
}

void CWeaponController::FaceTarget(const CTarget& kTarget)
{
    COrientationController* pOrient = COrientationController::DynamicCast(
        m_pOwner->GetController(&COrientationController::s_ClassRecord, true));
    if (!pOrient)
        return;
    const Mat3 kRot = m_pOwner->GetRotation();
    const Vec3 kUp{kRot.m[0][2], kRot.m[1][2], kRot.m[2][2]};
    // Points from the target to the owner, because the model's front is its -y. Removing the part
    // along the owner's up axis keeps the turn about that axis.
    Vec3 kDir = Vec3Sub(OwnerPos(*m_pOwner), kTarget.m_kPoint);
    Vec3 kFlat{};
    Vec3RemoveComponent(kDir, kUp, kFlat);
    // The target lies straight above or below, so no heading can be derived.
    if (Vec3Normalize(kFlat) == TFixp{})
        return;
    Vec3 kSide{};
    Vec3Cross(kUp, kFlat, kSide);
    // Columns: side (x), the direction from the target (y, so that -y faces
    // it), up (z).
    Mat3 kTurn{};
    const Vec3 aCols[3] = {kSide, kFlat, kUp};
    for (int c = 0; c < 3; ++c) {
        kTurn.m[0][c] = aCols[c].x;
        kTurn.m[1][c] = aCols[c].y;
        kTurn.m[2][c] = aCols[c].z;
    }
    if (Mat3Equal(kTurn, kRot))
        return;
    pOrient->AddRequest(kTurn);
    const TFixp xNow = Now();
    // A turn that ends within 0.1 seconds gets neither an animation nor the hold on firing.
    if (pOrient->GetEndTime() > xNow + FixpFromDouble(0.1)) {
        CQSID sidAnim = WKey("shoot_turn");
        if (!OwnerAnim(sidAnim))
            sidAnim = !m_spIdleAnim.IsNull() ? m_spIdleAnim : m_spShootAnim;
        if (!sidAnim.IsNull())
            m_pOwner->PlayAnim(sidAnim, -50, FixpFromDouble(1.5), this);
        // Set only when no turn is being timed, so repeated requests while turning do not extend
        // the half-second hold.
        if (m_fTurnStart < TFixp{})
            m_fTurnStart = xNow;
    }
}

// A fight state may veto the change, and then the old state stays. UpdatePhase2 ignores the
// result, so its flow does not depend on the veto.
bool CWeaponController::SetFireState(int iState)
{
    if (iState == m_eFireState)
        return true;
    if (m_pFightState && !m_pFightState->AcceptFireState(m_eFireState, iState))
        return false;
    m_eFireState = iState;
    return true;
}

// Plays the animation and schedules the projectile; Shoot launches it on a later step. Without a
// shoot animation the delay is 0.1 and the fire rate stays as it was.
void CWeaponController::StartShoot(TFixp xNow, const CTarget&)
{
    static const TFixp s_xMinDelay = FixpFromDouble(0.1);
    CAnimation* pShoot = OwnerAnim(m_spShootAnim);
    if (!pShoot) {
        m_fPendingShot = xNow + s_xMinDelay;
        return;
    }
    ApplyHaste();
    const TFixp xLength = pShoot->GetLength();
    if (GetIntDefault(WKey("idle_only"), 0) != 0) {
        pShoot->Reset(xNow);
        // The animation's length takes the place of the configured fire rate, here and in the
        // other branch, so the next shot cannot start before the animation has run its length.
        m_fFireRate = xLength;
        m_pOwner->PlayAnim(m_spShootAnim, -150, xLength, this);
    } else {
        pShoot->Play(xNow, true, true, g_fixpOne);
        m_fFireRate = xLength;
    }
    // Either extreme value means there is no "action" key; both end up below the minimum, so the
    // delay is 0.1. A key at 0.4 gives 0.4, one at 0.05 is raised to 0.1.
    TFixp xKey = pShoot->GetTextKeyTime("action", -kWeaponMax);
    if (xKey == kWeaponMax)
        xKey = -kWeaponMax;
    m_fPendingShot = xNow + (xKey > s_xMinDelay ? xKey : s_xMinDelay);
}

// Blends from the near damage to the base damage over the distance. With damage 100,
// proximity_bonus 1.5, range_near 200 and range_far 1000, a target at 600 is halfway and takes
// 125. Without a bonus both ends are equal and the base is returned.
TFixp CWeaponController::DamageAtDistance(TFixp xDistance)
{
    const TFixp xBase = ParamFixp("damage", TFixp{});
    const TFixp xNear = ParamFixp("range_near", m_fRange);
    const TFixp xFar = ParamFixp("range_far", m_fMinRange);
    const TFixp dNear = HasParam("proximity_bonus") ? xBase * ParamFixp("proximity_bonus", g_fixpOne) : xBase;
    const TFixp dFar = xBase;
    TFixp xDamage = xBase;
    if (dNear != dFar && xNear != xFar) {
        xDamage = FloatRemap(xDistance, xNear, xFar, dNear, dFar);
        const TFixp xLow = dNear < dFar ? dNear : dFar;
        const TFixp xHigh = dNear < dFar ? dFar : dNear;
        // Distances outside the two ranges would extrapolate; the clamp holds the result between
        // the two ends.
        xDamage = FixpClamp(xDamage, xLow, xHigh);
    }
    if (GetIntDefault(WKey("ignore_proximity_range"), 0) != 0)
        xDamage = dNear > dFar ? dNear : dFar;
    return xDamage;
}

void CWeaponController::Shoot(const CTarget& kTarget)
{
    CMapObject* pTargetObject = GetTargetObject(kTarget);
    Actor* pTargetActor = Actor::DynamicCast(pTargetObject);
    // The target may have died between the start of the animation and this moment; the shot is
    // then dropped without projectile, sound or flash.
    if (pTargetActor && pTargetActor->IsDead())
        return;
    Actor* pActor = Actor::DynamicCast(m_pOwner);
    CMapObject* pOwnerObject = CMapObject::DynamicCast(m_pOwner);
    if (!pOwnerObject)
        return;
    if (pActor && pActor->CheckFogReveal(kTarget))
        SetFlareTarget(m_pOwner, Int(3), 1, false, false);
    Vec3 S{};
    if (m_pFireNode)
        S = m_pFireNode->GetWorld().m_Translate;
    else
        m_pOwner->GetCenter(S);
    const Vec3 M = S;

    // Damage by distance.
    TFixp xDistance{};
    if (pTargetObject)
        xDistance = DistanceBetweenObjects(*m_pOwner, *pTargetObject);
    else {
        TFixp xRadius{};
        m_pOwner->GetRadius(xRadius);
        // For a bare point the owner's radius is taken off, so the result can fall below zero for
        // a point inside the owner.
        xDistance = Vec3Length(Vec3Sub(kTarget.m_kPoint, OwnerPos(*m_pOwner))) - xRadius;
    }
    TFixp xDamage = DamageAtDistance(xDistance);
    CQSID sidKind;
    GetSID(WKey("damage_type"), sidKind, true);

    // Aim point.
    CTarget A = kTarget;
    if (m_fDispersion != TFixp{}) {
        // The two offsets have separate draws: with an angle of 90 degrees and r1 of 30, x moves
        // by 30 and y stays. The point is then put back on the ground, and the cleared handle
        // makes the shot go for the point, not the object.
        const TFixp xTheta = TDamageInfo::RandomRange(pOwnerObject->GetMap(), TFixp{}, g_fixpTwo * g_fixpPi, kSource, __LINE__);
        const TFixp r1 = TDamageInfo::RandomRange(pOwnerObject->GetMap(), TFixp{}, m_fDispersion, kSource, __LINE__);
        const TFixp r2 = TDamageInfo::RandomRange(pOwnerObject->GetMap(), TFixp{}, m_fDispersion, kSource, __LINE__);
        A.m_kPoint.x = A.m_kPoint.x + FixpSin(xTheta) * r1;
        A.m_kPoint.y = A.m_kPoint.y + FixpCos(xTheta) * r2;
        if (BaseMap* pMap = pOwnerObject->GetMap())
            A.m_kPoint.z = pMap->GetGroundHeightExact(A.m_kPoint.x, A.m_kPoint.y);
        A.m_uHandle = 0;
    } else if (pTargetObject && HasParam("precision")) {
        const TFixp xPrecision = ParamFixp("precision", Int(100));
        if (xPrecision < Int(100)) {
            const uint32_t uDraw = Draw(kSource, __LINE__);
            const int k = 1 + static_cast<int>(uDraw % 100u);
            // k runs from 1 to 100. With a precision of 80, draws of 1 to 79 keep the aim and 80
            // to 100 turn the shot into a miss.
            if (Int(k) >= xPrecision) {
                Vec3 d = Vec3Sub(A.m_kPoint, S);
                Vec3 kAxis{};
                Vec3MakePerpendicularAxes(d, &kAxis, nullptr);
                const uint32_t uAngle = Draw(kSource, __LINE__);
                const TFixp xAngle =
                    FixpFromInt(static_cast<int>(uAngle % 1000001u)) / Int(1000000) * g_fixpTwo * g_fixpPi;
                Vec3 kAxisD = d;
                Vec3Normalize(kAxisD);
                // Turns the sideways axis by a random angle about the line of fire, so misses
                // spread to all sides of the target.
                kAxis = Mat3MulVec(Mat3FromAxisAngle(xAngle, kAxisD), kAxis);
                TFixp xRadius{};
                pTargetObject->GetRadius(xRadius);
                // The sideways shift is limited by the distance as well as by the target's radius:
                // at a distance of 100 the cap is 17.6, so a radius of 30 is cut to that.
                const TFixp xCap = FixpFromDouble(0.176) * Vec3Length(d);
                Vec3Scale(kAxis, xRadius < xCap ? xRadius : xCap);
                Vec3 kResult = Vec3Add(d, kAxis);
                // Moves the end point 3000 beyond the target, so a missed shot flies past it and
                // does not stop beside it.
                Vec3SetLength(kResult, nullptr, Vec3Length(kResult) + Int(3000));
                A.m_kPoint = Vec3Add(S, kResult);
                A.m_uHandle = 0;
            }
        }
    }

    // The projectile.
    CQVarObject* pShotParams = this;
    CQVarObjectPtr spAlt;
    CQSID sidAlt;
    const TFixp xAltChance = ParamFixp("alt_projectile_chance", TFixp{});
    // No random number is drawn unless an alternative is named and its chance is above zero. If
    // the draw succeeds but the block is absent, the weapon's own parameters remain in use.
    if (GetSID(WKey("alt_projectile"), sidAlt, true) && !sidAlt.IsNull() && xAltChance > TFixp{}) {
        const TFixp u = TDamageInfo::RandomRange(pOwnerObject->GetMap(), TFixp{}, Int(100), kSource, __LINE__);
        if (u < xAltChance) {
            spAlt = GetChild(WKey("alt_projectile"), false);
            if (spAlt)
                pShotParams = spAlt.Get();
        }
    }
    if (CProjectile* pProjectile = CProjectile::Create(pShotParams, m_pOwner, A, false)) {
        fixp kMultiplier;
        // Read from the block that was chosen, so an alternative projectile uses its own
        // multiplier and not the weapon's.
        if (pShotParams->GetVar(WKey("damage_multiplier"), kMultiplier))
            xDamage = xDamage * kMultiplier.m_xValue;
        CQVarObjectPtr spDamageParams = GetChild(WKey("damage"), false);
        TDamageInfo* pDamage = new TDamageInfo(pActor, xDamage, sidKind, spDamageParams.Get());
        // This reference keeps the record alive while it is filled in and handed over; it is
        // released right after SetDamage.
        pDamage->AddRef();
        pDamage->m_bWeaponShot = true;
        if (CanCrit())
            pDamage->RollCritical();
        pProjectile->SetDamage(pDamage);
        pDamage->Release();
        if (m_pFireNode)
            pProjectile->SetOriginFromNode(m_pFireNode);
        pProjectile->SetSource(m_pOwner);
        ++m_iShotsFired;
        // A projectile that fails to launch is still owned here and must be deleted. After a
        // successful launch it is not touched again.
        if (!pProjectile->Launch(Now()))
            delete pProjectile;
    }

    // Traces.
    CQSID sidTrace, sidInstant;
    GetSID(WKey("trace"), sidTrace, true);
    GetSID(WKey("instant_shot"), sidInstant, true);
    // Traces are shown when either end is visible enough; the muzzle flash below depends on the
    // owner alone.
    if ((!sidTrace.IsNull() || !sidInstant.IsNull()) &&
        (pOwnerObject->GetAlpha() >= 0.51f || GetTargetVisibility(A) >= FixpFromDouble(0.51))) {
        Vec3 I = A.m_kPoint;
        // Uses A and not kTarget: after dispersion or a miss its handle is 0, so the trace ends at
        // the shifted point and not on the actor.
        if (Actor* pHit = Actor::DynamicCast(GetTargetObject(A))) {
            Vec3 kOffset{};
            if (pHit->GetImpactOffset(M, kOffset))
                I = Vec3Add(M, kOffset);
        }
        if (!sidTrace.IsNull())
            IShotVisuals::Get().QueueTrace(sidTrace, M, I, m_fFireRate, m_pOwner);
        if (!sidInstant.IsNull())
            IShotVisuals::Get().AddInstantShot(sidInstant, m_pOwner, M, I);
    }
    CQString strSound;
    if (GetStr(strSound, WKey("shoot_snd")) && !strSound.IsEmpty())
        pOwnerObject->PlaySound(strSound.GetText(), 8);
    if (m_pFireScene && !m_kMuzzleFx.IsNull() && pOwnerObject->GetAlpha() >= 0.51f)
        IShotVisuals::Get().AddMuzzleFlash(m_kMuzzleFx, m_pFireScene, m_fFireRate, m_pOwner);
}

void CWeaponController::StopShoot(bool bKeepIdle)
{
    if (CAnimation* pShoot = OwnerAnim(m_spShootAnim)) {
        if (GetIntDefault(WKey("idle_only"), 0) != 0) {
            // bKeepIdle matters only for an idle_only weapon whose owner has a movement
            // controller: its current animation is then left alone.
            if (!(bKeepIdle && m_pOwner->GetMovementController()))
                m_pOwner->PlayIdle(this);
        } else if (pShoot->IsPlaying()) {
            pShoot->Play(Now(), false, false, TFixp{});
        }
    }
    // Makes the next NextBurst choose a variant at once and not count down an old one.
    m_nShotsBeforeShuffle = 0;
}

// Keeps a variant for a number of calls and then picks another. With a shuffle of 3, one call
// picks and leaves 2, the next two only count down and the fourth picks again. A shuffle of 0 or 1
// picks on every call.
void CWeaponController::NextBurst()
{
    if (m_nShotsBeforeShuffle > 0) {
        --m_nShotsBeforeShuffle;
        return;
    }
    int n = m_nShuffleMin;
    // Both ends are included: for 2 to 4 the remainder by 3 is 0 to 2, giving 2, 3 or 4.
    if (m_nShuffleMax != m_nShuffleMin && m_nShuffleMax > m_nShuffleMin)
        n = m_nShuffleMin + static_cast<int>(Draw(kSource, __LINE__) % static_cast<uint32_t>(m_nShuffleMax - m_nShuffleMin + 1));
    m_nShotsBeforeShuffle = n - 1;
    if (m_nAnimVariants > 0) {
        // A single variant uses no random number.
        const int i = m_nAnimVariants == 1 ? 0 : static_cast<int>(Draw(kSource, __LINE__) % static_cast<uint32_t>(m_nAnimVariants));
        m_spIdleAnim = m_akShootIdleNames[i];
        if (!m_akShootAnimNames[i].IsNull() && OwnerAnim(m_akShootAnimNames[i])) {
            m_spShootAnim = m_akShootAnimNames[i];
            m_kShootAnimName = m_akShootAnimNames[i];
        }
    } else {
        m_spIdleAnim = OwnerAnim(WKey("idle")) ? WKey("idle") : CQSID();
    }
}

// Sets the owner's haste, or 1 without one, on every variant, since NextBurst may switch to any of
// them. StartShoot calls this for each shot with an animation, so a change of haste counts from
// the next shot.
void CWeaponController::ApplyHaste()
{
    const TFixp xHaste = m_pOwner ? GetVarOrDefault(m_pOwner, g_fixpOne, "spell_haste") : g_fixpOne;
    if (CAnimation* p = OwnerAnim(m_spShootAnim))
        p->SetSpeed(xHaste);
    for (int i = 0; i < m_nAnimVariants; ++i)
        for (const CQSID& sid : {m_akShootIdleNames[i], m_akShootAnimNames[i]})
            if (CAnimation* p = OwnerAnim(sid))
                p->SetSpeed(xHaste);
}

void CWeaponController::RollBursts()
{
    // Done even without bursts: each call also ends a running pause, so a caller that wants a
    // pause must set m_fIdleUntil afterwards.
    m_fIdleUntil = Int(-1);
    if (m_nMaxBursts == 0)
        return;
    // A reversed range falls back to the minimum, which also keeps the divisor below from reaching
    // zero. For 2 to 5 the remainder by 4 gives 2 to 5 shots, both ends included.
    if (m_nMinBursts == m_nMaxBursts || m_nMaxBursts < m_nMinBursts)
        m_nShotsLeft = m_nMinBursts;
    else
        m_nShotsLeft = m_nMinBursts + static_cast<int>(Draw(kSource, __LINE__) %
                                                       static_cast<uint32_t>(m_nMaxBursts - m_nMinBursts + 1));
}

bool CWeaponController::CanCrit()
{
    return GetIntDefault(WKey("can_crit"), 0) != 0;
}

QCLASS_REGISTER(CWeaponController, CWorldObject::CController)
