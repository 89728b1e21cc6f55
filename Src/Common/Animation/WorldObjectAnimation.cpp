// The world object's animation operations: records named on model nodes,
// the lookup through the animation controller or the model data, requests
// (the controller made on the first one) and the idle.
#include <cstring>

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiCharacterAnimator.h"

namespace
{
// The cast is unchecked, so an object's animation controller has to be a CAnimationController.
// Null stays null.
CAnimationController* AnimationControllerOf(const CWorldObject& kObject)
{
    return static_cast<CAnimationController*>(kObject.GetAnimationController());
}
}  // namespace

void CWorldObject::AddAnim(CAnimation* pAnim)
{
    if (!pAnim)
        return;
    static const CQSID s_sidAnim("anim", true);
    const CQSID sidId = pAnim->GetId();
    NiNode* pRoot = GetRoot();
    const char* pszId = sidId.GetTextPointer();
    // The text of the animation's id is also the name of the model node that gets the record.
    NiAVObject* pNode = pRoot && pszId && *pszId ? pRoot->GetObjectByName(pszId) : nullptr;
    // The node must belong to this object and not to another one found below the same root. A node
    // that already has an "anim" record keeps it. The mask drops the top bit, so the stored number
    // is not negative: 0x80000005 becomes 5.
    if (pNode && FindWorldObjectForNode(pNode, false) == this && !pNode->GetExtraData(s_sidAnim))
        pNode->AddExtraData(new NiIntegerExtraData(s_sidAnim, static_cast<int32_t>(sidId.GetValue() & 0x7FFFFFFFu)));
    // Ambient animations run by themselves.
    if (pszId && std::strncmp(pszId, "amb_", 4) == 0)
        pAnim->Play(AnimationLogicTime(), true, false, g_fixpZero);
}

CAnimation* CWorldObject::FindAnim(const CQSID& sidId, bool bResolveAlias)
{
    // bResolveAlias matters just with a controller; the model's lookup by key does not take it.
    if (CAnimationController* pController = AnimationControllerOf(*this))
        return pController->FindAnimation(bResolveAlias, sidId);
    return m_pModel ? m_pModel->FindAnimByKey(sidId) : nullptr;
}

CQSID CWorldObject::GetAnim()
{
    if (CAnimationController* pController = AnimationControllerOf(*this))
        return pController->GetCurrentId();
    NiCharacterAnimator* pkSet = GetAnimationSet(this);
    // -2 stands for no requested sequence, the same value PlayIdle sets when there is no idle.
    if (pkSet && pkSet->m_iRequestedID != -2)
        if (CGBSequence* pSequence = m_pModel->FindSequence(pkSet->m_iRequestedID))
            return pSequence->m_sidId;
    return CQSID();
}

CAnimationController* MakeSureOfAnimationController(CWorldObject& kObject)
{
    if (CAnimationController* pController = AnimationControllerOf(kObject))
        return pController;
    // Without an animation set no controller is made, and PlayAnim returns false.
    if (!GetAnimationSet(&kObject))
        return nullptr;
    // Attached without params: it reads the object's "animation" block.
    return static_cast<CAnimationController*>(kObject.CreateController(&CAnimationController::s_ClassRecord));
}

bool CWorldObject::PlayAnim(const CQSID& sidId, int iPriority, TFixp xDuration, const void* pRequester)
{
    // Once the controller exists, FindAnim, GetAnim and PlayIdle go through it instead of the
    // model and the animation set.
    CAnimationController* pController = MakeSureOfAnimationController(*this);
    return pController && pController->AddRequest(iPriority, xDuration, pRequester, sidId);
}

bool CWorldObject::PlayIdle(const void* pRequester)
{
    // With a controller, just this requester's request is withdrawn, and its result is returned.
    // Without one, the idle sequence is set directly and pRequester plays no part.
    if (CAnimationController* pController = AnimationControllerOf(*this))
        return pController->RemoveRequestOf(pRequester);
    NiCharacterAnimator* pkSet = GetAnimationSet(this);
    if (!pkSet)
        return false;
    static const CQSID s_sidIdle("idle", true);
    CAnimation* pIdle = FindAnim(s_sidIdle, true);
    CGBSequence* pSequence = pIdle ? pIdle->GetSequence() : nullptr;
    SetActiveSequence(pSequence ? pSequence->m_iSequenceId : -2, pkSet);
    return true;
}
