/*
 * Waits until an owner's animation or leftover particles are done and then asks for the owner to
 * be ended. SetOwner notes whether the model holds particles, SetStartTime arms the wait, and
 * UpdatePhase2 compares the time with the start plus GetDuration before it looks for live
 * particles. PrepareOwner and StopEmitters walk the owner's scene graph and leave particles
 * already born to die out by themselves. FLT_MAX means "not known" in the duration and "not
 * started" in the start time.
 */
#include "Src/Common/Controllers/AnimDurationController.h"

#include <algorithm>
#include <cstdint>

#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/EffectBudgets.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiLight.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
int PrepareNode(NiAVObject* pObject, const char*, void*)
{
    // Particle systems are tested first because NiParticleSystem is itself an NiGeometry and would
    // otherwise be culled with the meshes.
    if (::DynamicCast<NiParticleSystem>(pObject))
        return 1;
    if (NiGeometry* pGeometry = ::DynamicCast<NiGeometry>(pObject)) {
        pGeometry->SetAppCulled(true);
    } else if (NiLight* pLight = ::DynamicCast<NiLight>(pObject)) {
        pLight->SetDimmer(0.0f);
        pLight->IncRevisionID();
    }
    return 1;
}

int StopNodeEmitters(NiAVObject* pObject, const char*, void*)
{
    // Only the emitter controllers are stopped; the system's other controllers run on, so that
    // particles already born can age and die.
    if (NiParticleSystem* pSystem = ::DynamicCast<NiParticleSystem>(pObject))
        for (NiTimeController* p = pSystem->GetControllers(); p; p = p->GetNext())
            if (::DynamicCast<NiPSysEmitterCtlr>(p))
                p->SetActive(false);
    return 1;
}

// Stops the walk at the first particle system with live particles.
int FindLiveParticles(NiAVObject* pObject, const char*, void* pUser)
{
    NiParticleSystem* pSystem = ::DynamicCast<NiParticleSystem>(pObject);
    NiGeometryData* pData = pSystem ? pSystem->GetModelData() : nullptr;
    if (!pData || pData->GetActiveVertexCount() == 0)
        return 1;
    *static_cast<bool*>(pUser) = true;
    return 0;
}

// The length of the owner's current animation; else of its "idle", else of
// the model's first animation, which the owner then plays for good.
float AnimatedDuration(CWorldObject& kOwner, TModelData& kModel)
{
    const CQSID sidCurrent = kOwner.GetAnim();
    CGBSequence* pAnim = sidCurrent.IsNull() ? nullptr : kModel.FindAnimByKey(sidCurrent);
    if (pAnim)
        return AnimToFloat(pAnim->GetLength());
    // Also reached when the current animation is not one of this model's. Only this fallback
    // starts an animation; a current one is measured and left as it is.
    static const CQSID s_sidIdle("idle", true);
    pAnim = kModel.FindAnimByKey(s_sidIdle);
    if (!pAnim) {
        if (kModel.m_aAnimData.empty())
            return 0.0f;
        pAnim = kModel.m_aAnimData.front();
    }
    const float fLength = AnimToFloat(pAnim->GetLength());
    kOwner.PlayAnim(pAnim->m_sidId, 0, AnimTimeForever(), nullptr);
    return fLength;
}

NiNode* OwnerRoot(CWorldObject* pOwner)
{
    TModelData* pModel = pOwner ? pOwner->GetModel() : nullptr;
    return pModel ? pModel->GetRoot() : nullptr;
}
}  // namespace

void CAnimDurationController::SetOwner(CWorldObject* pOwner)
{
    // This has to come before the base call, while m_pOwner is still the owner being left. The
    // INT32_MAX test keeps the counter from overflowing.
    if (m_bCounted && m_pOwner && !pOwner) {
        TEffectBudgets& kBudgets = GetEffectBudgets();
        if (kBudgets.m_iImpactEffects < INT32_MAX)
            ++kBudgets.m_iImpactEffects;
    }
    CController::SetOwner(pOwner);
    if (pOwner) {
        const TModelData* pModel = pOwner->GetModel();
        m_bWaitForParticles = pModel && (pModel->m_uFlags & TModelData::FLAG_PARTICLES);
    }
}

void CAnimDurationController::SetStartTime(float fTime)
{
    m_fStartTime = fTime;
    SetActive(fTime != FLT_MAX);
}

void CAnimDurationController::PrepareOwner()
{
    if (NiNode* pRoot = OwnerRoot(m_pOwner))
        TraverseScene(pRoot, &PrepareNode, nullptr, nullptr);
    CMapObject* pObject = CMapObject::DynamicCast(m_pOwner);
    if (pObject && pObject->GetModel() && (pObject->GetModel()->m_uFlags & TModelData::FLAG_LIGHT) &&
        !pObject->IsHidden())
        CMapObject::RegisterLights(*pObject);
}

void CAnimDurationController::StopEmitters()
{
    if (NiNode* pRoot = OwnerRoot(m_pOwner))
        TraverseScene(pRoot, &StopNodeEmitters, nullptr, nullptr);
}

float CAnimDurationController::GetDuration()
{
    // The first result is kept, even the 0 of an owner without a model, so a model that arrives
    // later does not change it.
    if (m_fDuration != FLT_MAX)
        return m_fDuration;
    TModelData* pModel = m_pOwner ? m_pOwner->GetModel() : nullptr;
    if (!pModel) {
        m_fDuration = 0.0f;
    } else if (pModel->m_spAnimator) {
        m_fDuration = AnimatedDuration(*m_pOwner, *pModel);
    } else {
        float fLength = 0.0f, fLoop = 0.0f;
        pModel->GetDefaultTiming(fLength, fLoop, true);
        // Without an animator the default length counts for at most 2 seconds: 5.0 becomes 2.0,
        // while 1.2 stays 1.2.
        m_fDuration = std::min(fLength, 2.0f);
    }
    return m_fDuration;
}

int CAnimDurationController::UpdatePhase2(float fNow)
{
    const float d = GetDuration();
    // With start 10 and duration 3, an update at 12 stops here and one at 13 goes on. A start of
    // -FLT_MAX or a duration of 0 skips this wait.
    if (m_fStartTime != FLT_MAX && m_fStartTime != -FLT_MAX && d != 0.0f && fNow < m_fStartTime + d)
        return RESULT_NONE;
    TModelData* pModel = m_pOwner ? m_pOwner->GetModel() : nullptr;
    if (m_bWaitForParticles && (!pModel || !pModel->m_spAnimator)) {
        bool bLive = false;
        if (NiNode* pRoot = OwnerRoot(m_pOwner))
            TraverseScene(pRoot, &FindLiveParticles, nullptr, &bLive);
        if (bLive)
            return RESULT_NONE;
    }
    // The strict comparison means that a zero duration ends the owner only at an update later than
    // the start, not at the start itself.
    return m_fStartTime != FLT_MAX && fNow > m_fStartTime ? RESULT_END_OBJECT : RESULT_NONE;
}

QCLASS_REGISTER(CAnimDurationController, CWorldObject::CController)
