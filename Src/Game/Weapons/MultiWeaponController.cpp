/*
 * Runs a weapon with several fire nodes by pointing the base controller's fire node and shoot
 * animation at one muzzle at a time and letting the base code do the shooting. InitNodes must
 * succeed first: it fills the muzzle slots from the parameters and the owner's model and picks the
 * first usable muzzle. In alternate mode StartShoot and Shoot work on the current muzzle, and
 * NextMuzzle then moves on to the next slot with a node. In simultaneous mode both loop over the
 * muzzles and call the base once for each that has a node.
 */
#include "Src/Game/Weapons/MultiWeaponController.h"

#include <cstdio>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Game/Actors/Actor.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
CQSID MultiKey(const char* psz)
{
    return CQSID(psz, true);
}
}  // namespace

// An unknown "sync" value is refused before the base sees it. An accepted one goes to the base
// like other variables; m_eSyncMode itself is set in InitNodes.
bool CMultiWeaponController::SetVar(CQSID sidName, const CQVariant& in)
{
    if (sidName == MultiKey("sync")) {
        const CQSID sidMode = in.GetSID(false);
        if (sidMode != MultiKey("alternate") && sidMode != MultiKey("simultaneous"))
            return false;
    }
    return CWeaponController::SetVar(sidName, in);
}

void CMultiWeaponController::Save(CQVarObject& target, bool bFull)
{
    CWeaponController::Save(target, bFull);
    // The index counts from 0, and -1 is written while no muzzle has a node.
    target.SetVar(MultiKey("cur_muzzle"), int_(m_iCurMuzzle));
}

void CMultiWeaponController::StopMuzzleAnims()
{
    const TFixp xNow = Now();
    for (int i = 0; i < m_nMuzzles; ++i)
        if (CAnimation* p = OwnerAnim(m_apMuzzleAnims[i]))
            p->Play(xNow, false, false, TFixp{});
}

// Does not check i, so callers pass a valid slot. A muzzle without an animation clears both
// animation members, so the previous muzzle's animation does not carry over.
void CMultiWeaponController::UseMuzzle(int i)
{
    m_pFireNode = m_apMuzzleNodes[i];
    if (!m_bOwnShootAnim) {
        m_spShootAnim = OwnerAnim(m_apMuzzleAnims[i]) ? m_apMuzzleAnims[i] : CQSID();
        m_kShootAnimName = m_spShootAnim;
    }
}

bool CMultiWeaponController::InitNodes()
{
    // Clears all the slots, not just those of the old count, because NextMuzzle walks the whole
    // array.
    for (int i = 0; i < MUZZLES; ++i) {
        m_apMuzzleNodes[i] = nullptr;
        m_apMuzzleAnims[i] = CQSID();
    }
    m_nMuzzles = 0;
    m_iCurMuzzle = -1;
    m_pFireNode = nullptr;
    m_pAimNode = nullptr;
    m_pFireScene = nullptr;
    int iCount = 0;
    // On failure the count stays 0 and the current muzzle -1, so the muzzle loops do nothing.
    if (!GetInt(MultiKey("count"), iCount) || iCount < 1 || iCount > 19)
        return false;
    m_nMuzzles = iCount;
    CQSID sidSync;
    // Without "sync" the mode keeps its earlier value, at first alternate.
    if (GetSID(MultiKey("sync"), sidSync, true))
        m_eSyncMode = sidSync == MultiKey("simultaneous") ? SYNC_SIMULTANEOUS : SYNC_ALTERNATE;

    m_spIdleAnim = CQSID();
    m_nAnimVariants = 0;
    for (int n = 1; n <= ANIM_VARIANTS; ++n) {
        char acKey[32];
        std::snprintf(acKey, sizeof(acKey), "shoot_idle_%d", n);
        CQSID sidIdle;
        // Gaps are closed up: with only shoot_idle_1 and shoot_idle_3 usable, they take entries 0
        // and 1, and the first also becomes the idle animation.
        if (!GetSID(MultiKey(acKey), sidIdle, true) || !OwnerAnim(sidIdle))
            continue;
        if (m_spIdleAnim.IsNull())
            m_spIdleAnim = sidIdle;
        m_akShootIdleNames[m_nAnimVariants] = sidIdle;
        m_akShootAnimNames[m_nAnimVariants++] = CQSID();
    }
    NextBurst();

    CQString strNodePrefix("fire"), strAnimPrefix;
    GetStr(strNodePrefix, MultiKey("node_prefix"));
    const bool bAnimPrefix = GetStr(strAnimPrefix, MultiKey("anim_prefix"));
    NiNode* pRoot = m_pOwner && m_pOwner->GetModel() ? m_pOwner->GetModel()->GetRoot() : nullptr;
    CQString strRoot;
    // A "root_node" that is not found leaves the search at the model's root.
    if (pRoot && GetStr(strRoot, MultiKey("root_node")))
        if (NiNode* pFound = ::DynamicCast<NiNode>(pRoot->GetObjectByName(strRoot.GetText())))
            pRoot = pFound;
    m_kShootAnimName = CQSID();
    GetSID(MultiKey("shoot_anim"), m_kShootAnimName, true);
    // A name the owner has no animation for counts as not given, so the muzzles' own animations
    // are used instead.
    if (!OwnerAnim(m_kShootAnimName))
        m_kShootAnimName = CQSID();
    m_bOwnShootAnim = !m_kShootAnimName.IsNull();
    m_spShootAnim = m_kShootAnimName;
    CGameObject* pGame = CGameObject::DynamicCast(m_pOwner);
    if (HasParam("aim_node"))
        if (NiAVObject* pAim = FindWeaponNode("aim_node", nullptr, true))
            m_pAimNode = pGame ? pGame->GetGLNode(pAim) : nullptr;

    for (int j = 1; j <= m_nMuzzles; ++j) {
        char acKey[32], acPath[160];
        std::snprintf(acKey, sizeof(acKey), "fire_node_%d", j);
        CQString strPath;
        if (!GetStr(strPath, MultiKey(acKey))) {
            std::snprintf(acPath, sizeof(acPath), "%s%d", strNodePrefix.GetText() ? strNodePrefix.GetText() : "", j);
            strPath = acPath;
        }
        NiNode* pNode = pRoot ? ::DynamicCast<NiNode>(pRoot->GetObjectByName(strPath.GetText())) : nullptr;
        // A node without children is not accepted, and its slot stays null. With a count of 3 and
        // only muzzle 2 usable, the current muzzle becomes index 1.
        if (pNode && pNode->GetChildCount() > 0 && pGame) {
            m_apMuzzleNodes[j - 1] = pGame->GetGLNode(pNode);
            if (m_iCurMuzzle < 0 && m_apMuzzleNodes[j - 1]) {
                m_pFireScene = pNode;
                m_pFireNode = m_apMuzzleNodes[j - 1];
                m_iCurMuzzle = j - 1;
            }
        }
        if (m_bOwnShootAnim)
            continue;
        std::snprintf(acKey, sizeof(acKey), "shoot_anim_%d", j);
        CQString strAnim;
        // The muzzle's own key wins over the prefix: with prefix "shoot", muzzle 2 falls back to
        // "shoot2". With neither, the name stays null.
        if (!GetStr(strAnim, MultiKey(acKey)) && bAnimPrefix) {
            std::snprintf(acPath, sizeof(acPath), "%s%d", strAnimPrefix.GetText() ? strAnimPrefix.GetText() : "", j);
            strAnim = acPath;
        }
        const CQSID sidAnim = strAnim.IsEmpty() ? CQSID() : CQSID(strAnim.GetText(), false);
        m_apMuzzleAnims[j - 1] = OwnerAnim(sidAnim) ? sidAnim : CQSID();
    }
    if (!m_bOwnShootAnim && m_iCurMuzzle >= 0)
        m_spShootAnim = m_apMuzzleAnims[m_iCurMuzzle];
    // Having no usable node is logged but is not a failure; the index of -1 makes NextMuzzle
    // return at once.
    if (m_iCurMuzzle < 0)
        LogPrintf("ERR", "dev_errweaponcontrollerinit\r\n");
    return true;
}

void CMultiWeaponController::NextMuzzle()
{
    if (m_iCurMuzzle < 0)
        return;
    // The current muzzle has a node, so the walk ends within one turn.
    for (int k = 0; k < MUZZLES; ++k) {
        // Wraps at the array size, not at the count; slots past the count are null and skipped.
        // With nodes in 0 and 2, the walk from 2 passes 3 to 19 and stops at 0.
        m_iCurMuzzle = (m_iCurMuzzle + 1) % MUZZLES;
        if (m_apMuzzleNodes[m_iCurMuzzle])
            break;
    }
    UseMuzzle(m_iCurMuzzle);
}

void CMultiWeaponController::StartShoot(TFixp xNow, const CTarget& kTarget)
{
    StopMuzzleAnims();
    if (m_eSyncMode != SYNC_SIMULTANEOUS) {
        CWeaponController::StartShoot(xNow, kTarget);
        return;
    }
    for (int i = 0; i < m_nMuzzles; ++i)
        if (m_apMuzzleNodes[i]) {
            // Must come before the base call, which is made once per muzzle with that muzzle's
            // node and animation set.
            UseMuzzle(i);
            CWeaponController::StartShoot(xNow, kTarget);
        }
}

void CMultiWeaponController::Shoot(const CTarget& kTarget)
{
    const bool bLog = NetLogEnabled();
    if (m_eSyncMode == SYNC_SIMULTANEOUS) {
        for (int i = 0; i < m_nMuzzles; ++i) {
            if (!m_apMuzzleNodes[i])
                continue;
            m_pFireNode = m_apMuzzleNodes[i];
            if (bLog)
                LogPrintf("NET", "CMultiWeaponController::Shoot(3)\r\n");
            CWeaponController::Shoot(kTarget);
        }
        return;
    }
    CTarget kUse = kTarget;
    Actor* pTarget = kTarget.m_uHandle ? Actor::DynamicCast(FindObjectByID(kTarget.m_uHandle)) : nullptr;
    // A dead target is replaced through UpdateFire before the shot. If none is found, no shot is
    // made, but the turn still passes to the next muzzle.
    if (pTarget && pTarget->IsDead()) {
        if (bLog)
            LogPrintf("NET", "CMultiWeaponController::Shoot(1)\r\n");
        CTarget kNew;
        if (!UpdateFire(kNew)) {
            NextMuzzle();
            return;
        }
        m_kTarget = kNew;
        kUse = kNew;
    } else if (bLog) {
        LogPrintf("NET", "CMultiWeaponController::Shoot(2)\r\n");
    }
    CWeaponController::Shoot(kUse);
    NextMuzzle();
}

void CMultiWeaponController::StopShoot(bool bKeepIdle)
{
    CWeaponController::StopShoot(bKeepIdle);
    // m_spShootAnim names one animation at a time, so the animations of all the muzzles are
    // handled here.
    StopMuzzleAnims();
}

QCLASS_REGISTER(CMultiWeaponController, CWeaponController)
