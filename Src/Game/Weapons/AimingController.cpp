/*
 * Turns marked scene nodes of a model toward a target point. BuildAimNodes scans the owner's model
 * and sorts pitch and yaw nodes into groups that share one target. SetTarget stores a request,
 * UpdatePhase2 makes clamped target angles of it, and PostUpdate moves the nodes there at their
 * speed, posing logic nodes, sequences or animation blends. The current angle changes only in
 * deterministic updates, so display updates between them pose without altering it. A rebuild frees
 * all groups and nodes, so no pointer to them may be kept across a model change.
 */
#include "Src/Game/Weapons/AimingController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/World/GLNode.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "Src/Game/Actors/Target.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
// Both values serve as marks in a group's target x, not as coordinates. g_xAimFltMax means the
// target was lost and the nodes go back to 0; g_xAimFltMin, set by NewGroup, makes them hold their
// angle. CalcAiming also uses g_xAimFltMax for an axis without nodes.
const TFixp g_xAimFltMax = FixpFromBits(0x7F7FFFFFu);
const TFixp g_xAimFltMin = FixpFromBits(0xFF7FFFFFu);

const CQSID& AimAxisKey()
{
    static const CQSID s_sid("aim_axis", true);
    return s_sid;
}

TFixp AimAbs(TFixp x)
{
    return x < TFixp{} ? -x : x;
}

// Limits are brought into [-180, 180].
TFixp AimLimit(TFixp x)
{
    const TFixp x180 = FixpFromInt(180);
    const TFixp x360 = FixpFromInt(360);
    // Full turns come off until the value fits: 270 becomes -90, while 180 and -180 both stay.
    while (x > x180)
        x = x - x360;
    while (x < -x180)
        x = x + x360;
    return x;
}

TFixp AimNodeVar(NiAVObject* pScene, const char* pszName, TFixp xDefault)
{
    fixp kValue;
    if (!GetVarFromNode(pScene, CQSID(pszName, true), kValue))
        return xDefault;
    return kValue.m_xValue;
}

bool AimNameStarts(const char* pszName, const char* pszPrefix)
{
    return pszName && std::strncmp(pszName, pszPrefix, std::strlen(pszPrefix)) == 0;
}

}  // namespace

// A high limit below the low one means the arc runs through 180: from 150 to -150 it holds 170 and
// -170 but not 0. Both ends belong to the arc.
bool AimInArc(TFixp a, TFixp xLo, TFixp xHi)
{
    if (xHi >= xLo)
        return xLo <= a && a <= xHi;
    return a >= xLo || a <= xHi;
}

// An angle outside the arc goes to the nearer limit, measured the short way round: with -30 to 30,
// 100 is 130 from the low end and 70 from the high one and becomes 30. A tie takes xMin.
TFixp AimClampAngle(TFixp a, TFixp xMin, TFixp xMax)
{
    if (AimInArc(a, xMin, xMax))
        return a;
    const TFixp e = AimAbs(NormalizeAngleDegExact(xMin - a));
    const TFixp f = AimAbs(NormalizeAngleDegExact(xMax - a));
    return f >= e ? xMin : xMax;
}

// Moves s toward g the short way by at most k degrees. A step of 0 returns g itself.
TFixp AimTurnToward(TFixp s, TFixp g, TFixp k, TFixp xMin, TFixp xMax)
{
    TFixp b = NormalizeAngleDegExact(g - s);
    if (k == TFixp{} || b == TFixp{})
        return g;
    // With an arc through 180 the blocked angles lie between xMax and xMin, and xMid is their
    // middle. When the short way crosses it, the turn goes the other way: xMin 60 and xMax 30 have
    // their middle at 45, so from 20 toward 70 a step of 10 leads to 10.
    if (xMax < xMin) {
        const TFixp xMid = (xMin + xMax) / FixpFromInt(2);
        if ((b > TFixp{} && AimInArc(xMid, s, g)) || (b < TFixp{} && AimInArc(xMid, g, s)))
            b = -b;
    }
    b = FixpClamp(b, -k, k);
    return NormalizeAngleDegExact(s + b);
}

bool CAimingController::TNode::IsPitch() const
{
    return m_kAxis.x == FixpFromInt(1) && m_kAxis.y == TFixp{} && m_kAxis.z == TFixp{};
}

bool CAimingController::TNode::IsYaw() const
{
    return m_kAxis.x == TFixp{} && m_kAxis.y == TFixp{} && m_kAxis.z == FixpFromInt(1);
}

// The negative m_xLastVisual tells PostUpdate that its clock has not been set yet.
CAimingController::CAimingController() : m_xLastVisual(FixpFromInt(-1))
{
    m_uFlags |= CONTROLLER_PHASE2 | CONTROLLER_POST_UPDATE;
}

CAimingController::~CAimingController()
{
    ClearGroups();
}

// Frees every group and node; a group pointer handed out earlier by GetAimAxis is dead afterwards.
void CAimingController::ClearGroups()
{
    while (TGroup* pGroup = m_pGroups) {
        m_pGroups = pGroup->m_pNext;
        while (TNode* pNode = pGroup->m_pNodes) {
            pGroup->m_pNodes = pNode->m_pNext;
            if (pNode->m_spScene) {
                auto* pData = ::DynamicCast<NiPtrExtraData>(pNode->m_spScene->GetExtraData(AimAxisKey()));
                // The scene node's data holds a bare pointer to the aim node, so it has to go
                // before the delete. It is left alone when a later aim node on the same scene node
                // has replaced it.
                if (pData && pData->m_pValue == pNode)
                    pNode->m_spScene->RemoveExtraData(AimAxisKey());
            }
            delete pNode;
        }
        delete pGroup;
    }
}

// Falls back to 0 when the owner is no map object or has no map.
TFixp CAimingController::LogicTime() const
{
    CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner);
    BaseMap* pMap = pMapOwner ? pMapOwner->GetMap() : nullptr;
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

bool CAimingController::OwnerDead() const
{
    CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner);
    return pMapOwner && (pMapOwner->GetStateBits() & CMapObject::STATE_DEAD) != 0;
}

void CAimingController::SetOwner(CWorldObject* pOwner)
{
    // Without an owner the groups' logic nodes are not ours to keep; the
    // owner's list may hold the last reference, so nothing follows the base.
    if (!pOwner) {
        ClearGroups();
        CController::SetOwner(nullptr);
        return;
    }
    CController::SetOwner(pOwner);
    BuildAimNodes();
}

// Any model but the owner's present one makes the nodes be rebuilt from the present one and gives
// false.
bool CAimingController::IsModelReady(TModelData* pModel)
{
    if (m_pOwner && pModel == m_pOwner->GetModel())
        return true;
    BuildAimNodes();
    return false;
}

bool CAimingController::OnModelChanged(TModelData* pOldModel, CQObject* pToken)
{
    const bool bResult = CController::OnModelChanged(pOldModel, pToken);
    // The owner made the new model's logic nodes before this call.
    if (!m_pOwner || pOldModel != m_pOwner->GetModel())
        BuildAimNodes();
    return bResult;
}

// The group goes to the front of the list, so later groups come first. Its last request of -1 lets
// a first SetTarget at logic time 0 through.
CAimingController::TGroup* CAimingController::NewGroup(CGLNode* pAnchor)
{
    TGroup* pGroup = new TGroup;
    pGroup->m_pController = this;
    pGroup->m_kTarget = CTarget(0, Vec3{g_xAimFltMin, TFixp{}, TFixp{}}, TFixp{}, TFixp{});
    pGroup->m_xLastRequest = FixpFromInt(-1);
    pGroup->m_pAnchor = pAnchor;
    pGroup->m_pNext = m_pGroups;
    m_pGroups = pGroup;
    return pGroup;
}

// Puts the new aim node in a group: first choice is the group anchored at the scene node's own
// logic node, then the one with the nearest anchor above it in the scene, last a new group
// anchored at the model's root. The last case reads m_pOwner, so an owner is a precondition.
void CAimingController::AddNode(NiAVObject* pScene, bool bPitch, CQVarObject* pBlend)
{
    CGameObject* pGame = CGameObject::DynamicCast(m_pOwner);
    CGLNode* pLogic = pGame ? pGame->GetGLNode(pScene) : nullptr;
    TGroup* pChosen = nullptr;
    for (TGroup* g = m_pGroups; g && pLogic; g = g->m_pNext)
        if (g->m_pAnchor == pLogic) {
            pChosen = g;
            break;
        }
    if (!pChosen) {
        int iBest = -1;
        for (TGroup* g = m_pGroups; g; g = g->m_pNext) {
            NiAVObject* pAnchorScene = g->m_pAnchor ? g->m_pAnchor->GetSceneNode() : nullptr;
            int iSteps = 0;
            // Counts the steps up to the group's anchor: an anchor two parents up gives 2 and wins
            // over one at 4. A group whose anchor has no scene node never matches.
            for (NiAVObject* p = pScene; p; p = p->GetParent(), ++iSteps)
                if (p == pAnchorScene) {
                    if (iBest < 0 || iSteps <= iBest) {
                        iBest = iSteps;
                        pChosen = g;
                    }
                    break;
                }
        }
    }
    if (!pChosen) {
        NiAVObject* pRoot = m_pOwner->GetModel() ? m_pOwner->GetModel()->GetRoot() : nullptr;
        pChosen = NewGroup(pGame ? pGame->GetGLNode(pRoot) : nullptr);
    }
    TNode* pNode = new TNode;
    pNode->m_pGroup = pChosen;
    pNode->m_kAxis = bPitch ? Vec3{FixpFromInt(1), TFixp{}, TFixp{}} : Vec3{TFixp{}, TFixp{}, FixpFromInt(1)};
    const char* pszMin = bPitch ? "min_pitch" : "min_yaw";
    const char* pszMax = bPitch ? "max_pitch" : "max_yaw";
    const char* pszSpeed = bPitch ? "pitch_speed" : "yaw_speed";
    pNode->m_xMin = AimLimit(AimNodeVar(pScene, pszMin, FixpFromInt(-180)));
    pNode->m_xMax = AimLimit(AimNodeVar(pScene, pszMax, FixpFromInt(180)));
    // A speed of 0, also the default, makes UpdateNode go to the target angle at once.
    pNode->m_xSpeed = AimNodeVar(pScene, pszSpeed, TFixp{});
    pNode->m_pLogicNode = pLogic;
    pNode->m_spScene = pScene;
    pNode->m_spBlend = pBlend;
    // "anim" names an animation of the object bound to the node.
    static const CQSID s_sidAnim("anim", true);
    if (auto* pAnimId = ::DynamicCast<NiIntegerExtraData>(pScene->GetExtraData(s_sidAnim)))
        if (CWorldObject* pBound = FindWorldObjectForNode(pScene, false))
            if (CAnimation* pAnim = pBound->FindAnim(CQSID::FromValue(static_cast<uint32_t>(pAnimId->GetValue())), false))
                if (CGBSequence* pSequence = CGBSequence::DynamicCast(pAnim))
                    pNode->m_spSequence = pSequence->m_spSequence;
    // A scene node carries one aim entry, so the newest aim node replaces an older one, as when
    // the blend node lands on a node that already aims.
    pScene->RemoveExtraData(AimAxisKey());
    pScene->AddExtraData(new NiPtrExtraData(AimAxisKey(), pNode));
    pNode->m_pNext = pChosen->m_pNodes;
    pChosen->m_pNodes = pNode;
    // The value 1 marks a pitch node in the group, 2 a yaw node.
    pChosen->m_ucAxes |= bPitch ? 1 : 2;
}

// Starts from nothing, so it may run again at any time. Name prefixes decide: rot_grp, gun_slot
// and jack open a group, rot_x gives a pitch node and rot_z a yaw node.
void CAimingController::BuildAimNodes()
{
    ClearGroups();
    TModelData* pModel = m_pOwner ? m_pOwner->GetModel() : nullptr;
    NiNode* pRoot = pModel ? pModel->GetRoot() : nullptr;
    CGameObject* pGame = CGameObject::DynamicCast(m_pOwner);
    if (!pRoot || !pGame)
        return;
    // Depth first, parents before their children.
    std::vector<NiAVObject*> vecStack{pRoot};
    while (!vecStack.empty()) {
        NiAVObject* pScene = vecStack.back();
        vecStack.pop_back();
        const char* pszName = pScene->GetName();
        if (AimNameStarts(pszName, "rot_grp") || AimNameStarts(pszName, "gun_slot") || AimNameStarts(pszName, "jack"))
            NewGroup(pGame->GetGLNode(pScene));
        else if (AimNameStarts(pszName, "rot_x"))
            AddNode(pScene, true, nullptr);
        else if (AimNameStarts(pszName, "rot_z"))
            AddNode(pScene, false, nullptr);
        // Children are pushed last to first so that the first is popped first. A group's scene
        // node must be seen before the nodes below it, or AddNode would not find its anchor above
        // them.
        if (NiNode* pNode = ::DynamicCast<NiNode>(pScene))
            for (uint32_t i = pNode->GetArrayCount(); i-- > 0;)
                if (NiAVObject* pChild = pNode->GetAt(i))
                    vecStack.push_back(pChild);
    }
    static const CQSID s_sidBlend("blend_aim", true);
    // An owner with "blend_aim" gets one more pitch node, which mixes animations instead of
    // turning a logic node. Its text may name the scene node; when it is empty or not found, the
    // root is used.
    if (CQVarObjectPtr spBlend = m_pOwner->GetChild(s_sidBlend, false)) {
        NiAVObject* pScene = pRoot;
        CQString strNode;
        if (m_pOwner->GetStr(strNode, s_sidBlend) && !strNode.IsEmpty())
            if (NiAVObject* pFound = pRoot->GetObjectByName(strNode.GetText()))
                pScene = pFound;
        AddNode(pScene, true, spBlend.Get());
    }
    // Groups without nodes go.
    TGroup** ppLink = &m_pGroups;
    // ppLink is the link to rewrite, so head and middle are removed alike; after a removal it
    // already holds the next group and stays put. This runs after the blend node, which may still
    // fill an empty group.
    while (TGroup* pGroup = *ppLink) {
        if (pGroup->m_pNodes) {
            ppLink = &pGroup->m_pNext;
            continue;
        }
        *ppLink = pGroup->m_pNext;
        delete pGroup;
    }
}

// The closest node upward that carries aim data decides, so a scene node below rot_x finds the
// group of rot_x. The pointer lasts only until the next ClearGroups.
CAimingController::TGroup* CAimingController::GetAimAxis(NiAVObject* pScene)
{
    for (NiAVObject* p = pScene; p; p = p->GetParent())
        if (auto* pData = ::DynamicCast<NiPtrExtraData>(p->GetExtraData(AimAxisKey())))
            if (pData->m_pValue)
                return static_cast<TNode*>(pData->m_pValue)->m_pGroup;
    return nullptr;
}

bool CAimingController::SetTarget(TGroup& kGroup, const CTarget& kTarget, TFixp xPredictTime)
{
    if (NetLogEnabled())
        LogPrintf("NET", "SetTarget: m_ptTarget: (%s, %s, %s), Predict Time: %s\r\n",
                  FixpToText(kTarget.m_kPoint.x).GetText(), FixpToText(kTarget.m_kPoint.y).GetText(),
                  FixpToText(kTarget.m_kPoint.z).GetText(), FixpToText(xPredictTime).GetText());
    const TFixp xNow = LogicTime();
    // A group takes one request per logic time: the first wins and later ones at the same time are
    // refused.
    if (xNow <= kGroup.m_xLastRequest)
        return false;
    kGroup.m_xLastRequest = xNow;
    CopyTargetRecord(kGroup.m_kTarget, kTarget);
    kGroup.m_xPredictTime = xPredictTime;
    return true;
}

// Sets only the target angles, by logic time; the turning is left to PostUpdate.
int CAimingController::UpdatePhase2(float)
{
    if (OwnerDead())
        return RESULT_NONE;
    const TFixp xTime = LogicTime();
    for (TGroup* g = m_pGroups; g; g = g->m_pNext)
        CalcAiming(*g, xTime);
    return RESULT_BUSY;
}

// Returns by how many degrees the wanted angles lie beyond the limits, not how far the nodes still
// have to turn. Each axis counts its best node and the worse axis is returned: pitch errors of 5
// and 2 with a yaw error of 3 give 3.
TFixp CAimingController::CalcAiming(TGroup& kGroup, TFixp xTime)
{
    if (!kGroup.m_pNodes)
        return TFixp{};
    // A target that is no longer valid is marked lost and its handle dropped; the nodes then turn
    // back to 0, or to the limit nearest to it.
    if (!kGroup.m_kTarget.IsValid(kGroup.m_xPredictTime, false)) {
        kGroup.m_kTarget.m_kPoint.x = g_xAimFltMax;
        kGroup.m_kTarget.m_uHandle = 0;
    }
    if (kGroup.m_kTarget.m_kPoint.x == g_xAimFltMin) {
        for (TNode* n = kGroup.m_pNodes; n; n = n->m_pNext) {
            if (NetLogEnabled())
                LogPrintf("NET", "SetTarget: CalcAiming\r\n");
            // Asking for the current angle ends a turn in progress.
            SetAngle(*n, n->m_xCurAngle, xTime);
        }
        return TFixp{};
    }
    const bool bLost = kGroup.m_kTarget.m_kPoint.x == g_xAimFltMax;
    TFixp xPitch = g_xAimFltMax;
    TFixp xYaw = g_xAimFltMax;
    for (TNode* n = kGroup.m_pNodes; n; n = n->m_pNext) {
        TFixp e;
        if (bLost) {
            e = SetAngle(*n, TFixp{}, xTime);
        } else {
            const Vec3& q = kGroup.m_kTarget.m_kPoint;
            if (NetLogEnabled())
                LogPrintf("NET", "SetTarget: Point: %s, %s, %s, Time: %s\r\n", FixpToText(q.x).GetText(),
                          FixpToText(q.y).GetText(), FixpToText(q.z).GetText(), FixpToText(xTime).GetText());
            e = SetAngle(*n, CalcAngles(*n, q), xTime);
        }
        if (n->IsPitch() && e < xPitch)
            xPitch = e;
        else if (n->IsYaw() && e < xYaw)
            xYaw = e;
    }
    TFixp xError{};
    if (xPitch != g_xAimFltMax)
        xError = xPitch;
    if (xYaw != g_xAimFltMax && xYaw > xError)
        xError = xYaw;
    return xError;
}

TFixp CAimingController::CalcAngles(const TNode& kNode, const Vec3& kPoint)
{
    if (!kNode.m_pLogicNode)
        return TFixp{};
    Vec3 d = Vec3Sub(kPoint, kNode.m_pLogicNode->GetWorld().m_Translate);
    // The direction goes into the parent's frame, since the node's angle is relative to its
    // parent; the transpose undoes the parent's rotation.
    if (CGLNode* pParent = kNode.m_pLogicNode->GetParent())
        d = Mat3MulVec(Mat3Transpose(pParent->GetWorld().m_Rotate), d);
    TFixp xDeg{};
    if (kNode.IsYaw()) {
        // Yaw 0 faces negative y, and a direction of (1, 0, 0) gives -90.
        RadToDegExact(xDeg, FixpAtan2(d.x, -d.y));
        return -xDeg;
    }
    if (kNode.IsPitch()) {
        // Height against horizontal distance: (3, 4, 5) has 5 of each and gives 45 degrees.
        RadToDegExact(xDeg, FixpAtan2(d.z, FixpSqrt(d.x * d.x + d.y * d.y)));
        return xDeg;
    }
    return TFixp{};
}

// Starts a new turn from the current angle and returns what the limits cut off: with limits -30 to
// 30, a request of 50 sets the target to 30 and returns 20.
TFixp CAimingController::SetAngle(TNode& kNode, TFixp xAngle, TFixp xTime)
{
    if (NetLogEnabled())
        LogPrintf("NET", "SetTarget: Angle: %s, Time: %s\r\n", FixpToText(xAngle).GetText(), FixpToText(xTime).GetText());
    kNode.m_xStartTime = xTime;
    kNode.m_xStartAngle = kNode.m_xCurAngle;
    const TFixp a = NormalizeAngleDegExact(xAngle);
    const TFixp v = AimClampAngle(a, kNode.m_xMin, kNode.m_xMax);
    kNode.m_xTargetAngle = v;
    return AimAbs(a - v);
}

// The slowest node decides: 90 degrees at a speed of 45 take 2. Nodes of speed 0 do not turn
// gradually, so they add no time and are kept out of the division.
TFixp CAimingController::GetMaxAimTime(const TGroup& kGroup)
{
    TFixp xMax{};
    for (const TNode* n = kGroup.m_pNodes; n; n = n->m_pNext) {
        if (n->m_xSpeed == TFixp{} || n->m_xTargetAngle == n->m_xCurAngle)
            continue;
        const TFixp t = AimAbs(n->m_xTargetAngle - n->m_xCurAngle) / n->m_xSpeed;
        if (t > xMax)
            xMax = t;
    }
    return xMax;
}

void CAimingController::PostUpdate(float fTime)
{
    if (OwnerDead())
        return;
    const TFixp x = FixpOfFloat(fTime);
    const bool bDeterministic = CQDeterministic::GetDepth() > 0;
    // The first deterministic update only sets the clock; until then no node is moved.
    if (m_xLastVisual < TFixp{}) {
        if (bDeterministic)
            m_xLastVisual = x;
        return;
    }
    // Display updates are spaced by 0.025 times the game speed, so 0.05 at speed 2. Deterministic
    // ones are not held back, since only they store the current angle.
    if (!bDeterministic) {
        CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner);
        BaseMap* pMap = pMapOwner ? pMapOwner->GetMap() : nullptr;
        const TFixp xSpeed = pMap ? pMap->GetGameSpeed() : FixpFromInt(1);
        if (x - m_xLastVisual < FixpFromDouble(0.025) * xSpeed)
            return;
    }
    m_xLastVisual = x;
    for (TGroup* g = m_pGroups; g; g = g->m_pNext)
        for (TNode* n = g->m_pNodes; n; n = n->m_pNext)
            UpdateNode(*n, x);
}

bool CAimingController::UpdateNode(TNode& kNode, TFixp xTime)
{
    // A blended node applies again when the owner's animation changed.
    const bool bChanged = kNode.m_spBlend && m_pOwner && m_pOwner->GetAnim() != kNode.m_sidName;
    if (kNode.m_xCurAngle == kNode.m_xTargetAngle && !bChanged)
        return false;
    TFixp xAngle = kNode.m_xTargetAngle;
    if (kNode.m_xSpeed != TFixp{}) {
        // The angle is worked out from the start of the turn, not added up per update: from 0
        // toward 90 at speed 45 it is 45 after 1 unit of time. The number of display updates in
        // between does not matter.
        const TFixp xStep = (xTime - kNode.m_xStartTime) * kNode.m_xSpeed;
        xAngle = AimTurnToward(kNode.m_xStartAngle, kNode.m_xTargetAngle, xStep, kNode.m_xMin, kNode.m_xMax);
        if (xAngle == kNode.m_xCurAngle && !bChanged)
            return false;
    }
    ApplyAim(kNode, xAngle);
    return true;
}

bool CAimingController::ApplyAim(TNode& kNode, TFixp xAngle)
{
    const TFixp a = NormalizeAngleDegExact(xAngle);
    const TFixp v = AimClampAngle(a, kNode.m_xMin, kNode.m_xMax);
    // A display update poses the node with v and must leave the stored angle alone, because the
    // next turn starts from it.
    if (CQDeterministic::GetDepth() > 0)
        kNode.m_xCurAngle = v;
    if (kNode.m_spBlend) {
        if (m_pOwner) {
            CWorldObject* pOwner = m_pOwner;
            const CQSID sidBase = pOwner->GetAnim();
            // Remembering the animation clears the changed state that UpdateNode tests.
            kNode.m_sidName = sidBase;
            CAnimation* pBaseAnim = pOwner->FindAnim(sidBase, false);
            CGBSequence* pBase = pBaseAnim ? CGBSequence::DynamicCast(pBaseAnim) : nullptr;
            // The blend takes the stored angle, not v, so in a display update it stays at the last
            // deterministic angle.
            AimApplyBlend(*kNode.m_spBlend, sidBase, pBase, kNode.m_xCurAngle, LogicTime(),
                          [pOwner](const CQSID& sid) { return pOwner->FindAnim(sid, false); });
        }
        return a == v;
    }
    if (kNode.m_spSequence)
        ShowAimFrame(kNode, v);
    if (!kNode.m_pLogicNode)
        return a == v;
    const TFixp xRad = DegToRadExact(v);
    Mat3 kRot;
    if (kNode.IsPitch()) {
        kRot = Mat3RotationX(xRad);
    } else {
        Vec3 kAxis = kNode.m_kAxis;
        // Yaw turns about the anchor's z axis: the axis goes to world space through the anchor and
        // then into the parent's frame, so a tilted node between the two does not tilt the turn.
        if (kNode.m_pGroup && kNode.m_pGroup->m_pAnchor)
            kAxis = Mat3MulVec(kNode.m_pGroup->m_pAnchor->GetWorld().m_Rotate, kAxis);
        if (CGLNode* pParent = kNode.m_pLogicNode->GetParent())
            kAxis = Mat3MulVec(Mat3Transpose(pParent->GetWorld().m_Rotate), kAxis);
        kRot = Mat3FromAxisAngle(xRad, kAxis);
    }
    kNode.m_pLogicNode->SetRotate(kRot);
    return a == v;
}

// The first half of the sequence covers the arc from xMin to xMax. With -90 to 90 and a length of
// 4, angle 0 is 90 of 180 degrees and gives 1; angle 90 gives 2.
float AimFrameTime(TFixp xAngle, TFixp xMin, TFixp xMax, float fLength)
{
    const TFixp x360 = FixpFromInt(360);
    TFixp xWay = xAngle - xMin;
    while (xWay < TFixp{})
        xWay = xWay + x360;
    while (xWay >= x360)
        xWay = xWay - x360;
    TFixp xArc = xMax - xMin;
    // Equal limits count as a full circle, which keeps the divisor above 0. Limits of 150 and -150
    // give -300 and then 60.
    while (xArc <= TFixp{})
        xArc = xArc + x360;
    while (xArc > x360)
        xArc = xArc - x360;
    return FloatOfFixp(xWay) / FloatOfFixp(xArc) * 0.5f * fLength;
}

void CAimingController::ShowAimFrame(TNode& kNode, TFixp xAngle)
{
    NiControllerSequence* pSequence = kNode.m_spSequence;
    const float fNow = FloatOfFixp(LogicTime());
    const float fFrame = AimFrameTime(xAngle, kNode.m_xMin, kNode.m_xMax, pSequence->GetEndKeyTime());
    // Attached when inactive; the offset makes the logic time show the frame.
    pSequence->Activate(nullptr, 0, false, 1.0f, 0.0f);
    // Frame time 1 at logic time 10 needs an offset of -9.
    pSequence->SetOffset(fFrame - fNow);
    NiControllerManager* pManager = pSequence->GetOwner();
    if (NiAVObject* pTarget = pManager ? pManager->GetTargetObject() : nullptr)
        pTarget->Update(fNow, true);
    // The pose stays until the next application.
    pSequence->Deactivate(0.0f);
}

namespace
{
// The entry's own value as degrees, 0 when it has none.
TFixp AimEntryAngle(const CQVarIterator& kIt)
{
    const CQVariant* pValue = kIt.GetConstVarPtr();
    TFixp x{};
    if (!pValue || !pValue->GetFixp(&x))
        return TFixp{};
    return x;
}
}  // namespace

// An entry is named after a base animation and its value is the angle w where that animation has
// full weight; its children name aim animations, each with the angle v of its own full weight. The
// entry of sidBase drives the mix, and playing aim animations that are not in use are switched
// off.
void AimApplyBlend(CQVarObject& kDefinition, const CQSID& sidBase, CGBSequence* pBase, TFixp a, TFixp xNow,
                   const std::function<CAnimation*(const CQSID&)>& fnFind)
{
    // The base is kept from the start, and an aim animation put in use stays on when a later entry
    // lists it too.
    std::vector<CQSID> vecKept{sidBase};
    const TFixp xFive = FixpFromInt(5);
    CQVarIterator* pEntries = nullptr;
    kDefinition.CreateIterator(pEntries);
    while (pEntries) {
        const CQSID sidEntry = pEntries->GetName();
        CQVarObjectPtr spEntry = pEntries->GetVarObject();
        if (spEntry) {
            const TFixp w = AimEntryAngle(*pEntries);
            CQVarIterator* pChildren = nullptr;
            spEntry->CreateIterator(pChildren);
            while (pChildren) {
                const CQSID sidAim = pChildren->GetName();
                const TFixp v = AimEntryAngle(*pChildren);
                CAnimation* pAim = fnFind(sidAim);
                if (pAim) {
                    // Only children on the side of w where a lies are used, and none when a is
                    // less than 5 degrees from w.
                    const bool bSide = w > a ? v <= w : v >= w;
                    if (sidEntry == sidBase && AimAbs(a - w) >= xFive && bSide) {
                        if (!pAim->IsPlaying())
                            pAim->Play(xNow, true, false, TFixp{});
                        vecKept.push_back(sidAim);
                        // Beyond v the angle stops at v. With w 0, v 40 and a 10, t is 0.75: the
                        // base gets 0.75 and the aim animation 0.25.
                        const TFixp x = v < w ? FixpClamp(a, v, w) : FixpClamp(a, w, v);
                        const TFixp t = FloatRemap(x, w, v, g_fixpOne, TFixp{});
                        if (pBase && pBase->m_spSequence)
                            pBase->m_spSequence->SetWeight(FloatOfFixp(t));
                        CGBSequence* pAimSeq = pAim->GetSequence();
                        if (pAimSeq && pAimSeq->m_spSequence)
                            pAimSeq->m_spSequence->SetWeight(FloatOfFixp(g_fixpOne - t));
                    } else if (pAim->IsPlaying() &&
                               std::find(vecKept.begin(), vecKept.end(), sidAim) == vecKept.end()) {
                        pAim->Play(xNow, false, false, TFixp{});
                    }
                }
                CQVarIterator::NextVisible(pChildren);
            }
        }
        CQVarIterator::NextVisible(pEntries);
    }
}

// Writes groups and nodes as children "#1", "#2" and so on in list order, so the names depend on
// the order BuildAimNodes produced. A "dump" value other than 0 in the target adds readable
// details.
void CAimingController::Save(CQVarObject& target, bool bFull)
{
    CController::Save(target, bFull);
    const bool bDump = target.GetIntDefault(CQSID("dump", true), 0) != 0;
    if (bDump)
        target.SetFixp(CQSID("last_update", true), m_xLastVisual);
    int iGroup = 0;
    char szName[32];
    for (TGroup* g = m_pGroups; g; g = g->m_pNext) {
        std::snprintf(szName, sizeof(szName), "#%d", ++iGroup);
        CQVarObjectPtr spGroup = target.GetChild(CQSID(szName, true), true);
        if (!spGroup)
            continue;
        if (bDump) {
            NiAVObject* pScene = g->m_pAnchor ? g->m_pAnchor->GetSceneNode() : nullptr;
            const char* pszName = pScene && pScene->GetName() ? pScene->GetName() : "???";
            spGroup->SetVar(CQSID("node", true), str(CQString(pszName)));
        }
        spGroup->SetFixp(CQSID("target_x", true), g->m_kTarget.m_kPoint.x);
        spGroup->SetFixp(CQSID("target_y", true), g->m_kTarget.m_kPoint.y);
        spGroup->SetFixp(CQSID("target_z", true), g->m_kTarget.m_kPoint.z);
        spGroup->SetInt(CQSID("target_h", true), static_cast<int>(g->m_kTarget.m_uHandle));
        spGroup->SetFixp(CQSID("predict_time", true), g->m_xPredictTime);
        spGroup->SetFixp(CQSID("last_request", true), g->m_xLastRequest);
        int iNode = 0;
        for (TNode* n = g->m_pNodes; n; n = n->m_pNext) {
            std::snprintf(szName, sizeof(szName), "#%d", ++iNode);
            CQVarObjectPtr spNode = spGroup->GetChild(CQSID(szName, true), true);
            if (!spNode)
                continue;
            spNode->SetFixp(CQSID("start_time", true), n->m_xStartTime);
            spNode->SetFixp(CQSID("start_angle", true), n->m_xStartAngle);
            spNode->SetFixp(CQSID("cur_angle", true), n->m_xCurAngle);
            spNode->SetFixp(CQSID("tgt_angle", true), n->m_xTargetAngle);
            if (!bDump)
                continue;
            char szDump[512];
            const char* pszAnim =
                n->m_spSequence && n->m_spSequence->GetName() ? n->m_spSequence->GetName() : "???";
            const char* pszAxis = n->IsPitch() ? "x" : (n->IsYaw() ? "z" : "???");
            const char* pszScene = n->m_spScene && n->m_spScene->GetName() ? n->m_spScene->GetName() : "???";
            std::snprintf(szDump, sizeof(szDump), "axis: %s, node: %s, anim: %s, min: %f, max: %f, speed: %f",
                          pszAxis, pszScene, pszAnim, static_cast<double>(FloatOfFixp(n->m_xMin)),
                          static_cast<double>(FloatOfFixp(n->m_xMax)), static_cast<double>(FloatOfFixp(n->m_xSpeed)));
            spNode->SetVar(CQSID("dump", true), str(CQString(szDump)));
            if (!n->m_pLogicNode)
                continue;
            const FixpTransform kWorld = n->m_pLogicNode->GetWorld();
            spNode->SetFixp(CQSID("node_pos_x", true), kWorld.m_Translate.x);
            spNode->SetFixp(CQSID("node_pos_y", true), kWorld.m_Translate.y);
            spNode->SetFixp(CQSID("node_pos_z", true), kWorld.m_Translate.z);
            // The rotation as angle and axis.
            const Mat3& m = kWorld.m_Rotate;
            const double dTrace = FloatOfFixp(m.m[0][0]) + FloatOfFixp(m.m[1][1]) + FloatOfFixp(m.m[2][2]);
            // The trace of a rotation is 1 plus twice the cosine: a quarter turn has trace 1 and
            // cosine 0. Rounding can push the value past 1 or -1, outside the arc cosine's domain,
            // hence the clamp.
            double dCos = (dTrace - 1.0) / 2.0;
            dCos = dCos > 1.0 ? 1.0 : (dCos < -1.0 ? -1.0 : dCos);
            const TFixp xAngle = FixpAcos(FixpFromDouble(dCos));
            // These differences across the diagonal point along the rotation axis, with a length
            // of twice the sine of the angle.
            Vec3 kAxis{m.m[2][1] - m.m[1][2], m.m[0][2] - m.m[2][0], m.m[1][0] - m.m[0][1]};
            Vec3Unitize(kAxis);
            spNode->SetFixp(CQSID("node_rot_angle", true), xAngle);
            spNode->SetFixp(CQSID("node_rot_x", true), kAxis.x);
            spNode->SetFixp(CQSID("node_rot_y", true), kAxis.y);
            spNode->SetFixp(CQSID("node_rot_z", true), kAxis.z);
        }
    }
}

QCLASS_REGISTER(CAimingController, CWorldObject::CController)
