/*
 * Supplies the default behaviour of the animation records and their access to the running map's
 * clock. Starting or stopping a record ends in NotifyOwner, which finds the world object through
 * the record's current sequence and tells it. PlayNotice gives records that drive nothing
 * themselves the same notices, followed by an optional Reset.
 */
#include "Src/Common/Animation/CAnimation.h"

#include "Src/Common/Animation/CGBChain.h"
#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiControllerSequence.h"

BaseMap* AnimationMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

TFixp AnimationLogicTime()
{
    BaseMap* pMap = AnimationMap();
    return pMap ? pMap->GetLogicTime() : g_fixpZero;
}

bool CAnimation::Resolve(CWorldObject*)
{
    return true;
}

void CAnimation::OnStarted(TFixp)
{
    NotifyOwner(true);
}

void CAnimation::OnStopped(TFixp)
{
    NotifyOwner(false);
}

void CAnimation::OnParentPlay(bool, TFixp, CAnimation*) {}
void CAnimation::Update(TFixp) {}
void CAnimation::Reset(TFixp) {}

bool CAnimation::PlayNotice(TFixp xTime, bool bStart, bool bReset)
{
    if (bStart)
        OnStarted(xTime);
    else
        OnStopped(xTime);
    if (bReset)
        Reset(xTime);
    return true;
}

// The default contribution is a single entry, the record itself under its own id; the seed is left
// undrawn.
void CAnimation::AppendTo(CGBChain& kChain, uint32_t&)
{
    kChain.AppendEntry(this, m_sidId);
}

// Walks from sequence to manager to target node to world object; a missing link at any step drops
// the notice silently.
void CAnimation::NotifyOwner(bool bStarted)
{
    CGBSequence* pSequence = GetSequence();
    NiControllerSequence* pkSequence = pSequence ? pSequence->m_spSequence.Get() : nullptr;
    NiControllerManager* pkManager = pkSequence ? pkSequence->GetOwner() : nullptr;
    NiAVObject* pkNode = pkManager ? ::DynamicCast<NiAVObject>(pkManager->GetTarget()) : nullptr;
    if (CWorldObject* pObject = pkNode ? FindWorldObjectForNode(pkNode, false) : nullptr)
        pObject->OnAnimationStateChanged(this, bStarted);
}

QCLASS_REGISTER_ABSTRACT(CAnimation, CQObject)
