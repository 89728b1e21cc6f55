/*
 * Wraps one controller sequence of a model as an animation record, with fixed-point times outside
 * and floats towards the engine. A description record, where there is one, supplies length and
 * text keys; otherwise they come from the sequence. SetSpeed sets m_xSpeed and the sequence's
 * frequency together, which keeps these two sources of time in step. Root motion is settled once,
 * in the constructor, and is measured there if neither the caller nor a record supplies it.
 */
#include "Src/Common/Animation/CGBSequence.h"

#include <cstring>

#include "Src/Common/Animation/CGBChain.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"
#include "library/foundation/FixpVector.h"

namespace
{
// The animator and every time controller of its target node at the time.
void PoseAt(NiCharacterAnimator& kAnimator, NiAVObject& kTarget, float fTime)
{
    kAnimator.Update(fTime);
    for (NiTimeController* p = kTarget.GetControllers(); p; p = p->GetNext())
        p->Update(fTime);
}
}  // namespace

CGBSequence::CGBSequence(NiCharacterAnimator* pkAnimator, const TAnimMovement* pMovement, const TAnimRecord* pRecord,
                         CQSID sidId, NiControllerSequence* pkSequence, int32_t iSequenceId)
    : m_iSequenceId(iSequenceId), m_pRecord(pRecord)
{
    m_sidId = sidId;
    // An id of -2 means no lookup. The sequence has to be stored before MeasureMovement runs,
    // which reads m_spSequence.
    if (!pkSequence && pkAnimator && iSequenceId != -2)
        pkSequence = pkAnimator->GetSequence(iSequenceId);
    m_spSequence = pkSequence;
    // m_pMovement may point into the caller's or the record's data, which then has to outlive this
    // object.
    if (pMovement)
        m_pMovement = pMovement;
    else if (pRecord)
        m_pMovement = &pRecord->m_kMovement;
    else {
        MeasureMovement(pkAnimator);
        m_pMovement = &m_kOwnMovement;
    }
}

void CGBSequence::MeasureMovement(NiCharacterAnimator* pkAnimator)
{
    NiControllerSequence* pkSequence = m_spSequence;
    NiControllerManager* pkManager = pkAnimator ? pkAnimator->GetControllerManager() : nullptr;
    NiAVObject* pkTarget = pkManager ? pkManager->GetTargetObject() : nullptr;
    if (!pkSequence || !pkTarget)
        return;
    // The pose is the model's own again afterwards: instances are cloned
    // from this tree.
    const Transform kSaved = pkTarget->GetLocalTransform();
    const uint32_t eCycle = pkSequence->GetCycleType();
    // Clamped, the sequence holds its last pose at the end key. A looping one could wrap to its
    // first pose there, and the displacement would come out as none.
    pkSequence->SetCycleType(NiControllerSequence::CLAMP);
    pkSequence->Activate(nullptr, 0, true, 1.0f, 0.0f);
    // The first update after activation sets the sequence's start time, so the pose at 0 has to
    // come before the pose at the end.
    PoseAt(*pkAnimator, *pkTarget, 0.0f);
    const Point3 kStart = pkTarget->GetTranslate();
    const float fDuration = pkSequence->GetEndKeyTime();
    PoseAt(*pkAnimator, *pkTarget, fDuration);
    const Point3 kEnd = pkTarget->GetTranslate();
    const Vec3 kDisplacement = Vec3Sub(Vec3{AnimFromFloat(kEnd.x), AnimFromFloat(kEnd.y), AnimFromFloat(kEnd.z)},
                                       Vec3{AnimFromFloat(kStart.x), AnimFromFloat(kStart.y), AnimFromFloat(kStart.z)});
    TAnimMovement& kMove = m_kOwnMovement;
    kMove.m_kStart = kStart;
    kMove.m_kVelocity = Point3(AnimToFloat(kDisplacement.x), AnimToFloat(kDisplacement.y), AnimToFloat(kDisplacement.z));
    kMove.m_xTime = AnimFromFloat(fDuration);
    kMove.m_xDistance = Vec3Length(kDisplacement);
    // A move from (0, 0, 0) to (3, 4, 0) in a time of 2 gives distance 5 and speed 2.5; a zero
    // time gives speed 0 instead of a division by zero.
    kMove.m_xSpeed = kMove.m_xTime > g_fixpZero ? kMove.m_xDistance / kMove.m_xTime : g_fixpZero;
    if (eCycle == NiControllerSequence::LOOP || eCycle == NiControllerSequence::CLAMP)
        pkSequence->SetCycleType(eCycle);
    pkSequence->Deactivate(0.0f);
    pkTarget->SetLocalTransform(kSaved);
}

CGBSequence::~CGBSequence() = default;

TFixp CGBSequence::GetLength()
{
    if (m_pRecord)
        return m_pRecord->m_xDuration / m_xSpeed;
    if (!m_spSequence)
        return g_fixpZero;
    // Keys from 0.5 to 2.5 at frequency 2 give a length of 1.
    const TFixp xSpan = AnimFromFloat(m_spSequence->GetEndKeyTime()) - AnimFromFloat(m_spSequence->GetBeginKeyTime());
    return xSpan / AnimFromFloat(m_spSequence->GetFrequency());
}

bool CGBSequence::Play(TFixp xTime, bool bStart, bool bReset, TFixp xBlend)
{
    NiControllerSequence* pkSequence = m_spSequence;
    if (!bStart) {
        OnStopped(xTime);
        // A sequence already easing out is left to finish, so a second stop does not begin its
        // fade again.
        if (pkSequence && pkSequence->GetState() != NiControllerSequence::INACTIVE &&
            pkSequence->GetState() != NiControllerSequence::EASINGOUT)
            pkSequence->Deactivate(AnimToFloat(xBlend));
        return true;
    }
    OnStarted(xTime);
    if (!pkSequence)
        return true;
    // Deactivating with no ease time makes the sequence inactive at once, so the state read below
    // lets it be activated from its start. Without bReset, a sequence that is active and not
    // easing out plays on.
    if (bReset && pkSequence->GetState() != NiControllerSequence::INACTIVE)
        pkSequence->Deactivate(0.0f);
    const uint32_t eState = pkSequence->GetState();
    if (eState != NiControllerSequence::INACTIVE && eState != NiControllerSequence::EASINGOUT)
        return true;
    pkSequence->Activate(nullptr, 0, bReset, 1.0f, AnimToFloat(xBlend));
    return true;
}

void CGBSequence::Reset(TFixp)
{
    // Activating anew with a start over clears the start time: the sequence
    // restarts from its first key at the next update.
    NiControllerSequence* pkSequence = m_spSequence;
    if (!pkSequence || pkSequence->GetState() != NiControllerSequence::ANIMATING)
        return;
    // The weight is read before Deactivate and handed back, so the restart does not change the
    // sequence's share in the blend.
    const float fWeight = pkSequence->GetSequenceWeight();
    pkSequence->Deactivate(0.0f);
    pkSequence->Activate(nullptr, 0, true, fWeight, 0.0f);
}

bool CGBSequence::IsPlaying()
{
    return m_spSequence && m_spSequence->GetState() != NiControllerSequence::INACTIVE;
}

bool CGBSequence::IsLooping()
{
    return m_spSequence && m_spSequence->GetCycleType() == NiControllerSequence::LOOP;
}

void CGBSequence::SetLooping(bool bOn)
{
    if (m_spSequence)
        m_spSequence->SetCycleType(bOn ? NiControllerSequence::LOOP : NiControllerSequence::CLAMP);
}

void CGBSequence::SetSpeed(TFixp xSpeed)
{
    m_xSpeed = xSpeed;
    if (m_spSequence)
        m_spSequence->SetFrequency(AnimToFloat(xSpeed));
}

TFixp CGBSequence::GetTextKeyTime(const char* pszKey, TFixp xAfter)
{
    if (!pszKey)
        return AnimTimeUnset();
    // The result is the first match in list order that lies strictly after xAfter. The record's
    // keys decide alone: if the name is missing there, the sequence's own keys are not tried.
    if (m_pRecord) {
        for (const TAnimKeyframe& key : m_pRecord->m_aKeyframes) {
            const TFixp t = key.m_xTime / GetSpeed();
            if (t > xAfter && std::strcmp(key.m_strName.GetText(), pszKey) == 0)
                return t;
        }
        return AnimTimeUnset();
    }
    const NiTextKeyExtraData* pkKeys = m_spSequence ? m_spSequence->GetTextKeys() : nullptr;
    if (!pkKeys)
        return AnimTimeUnset();
    const TFixp xBegin = AnimFromFloat(m_spSequence->GetBeginKeyTime());
    const TFixp xFrequency = AnimFromFloat(m_spSequence->GetFrequency());
    for (uint32_t i = 0; i < pkKeys->GetKeyCount(); ++i) {
        const NiTextKeyExtraData::TextKey& key = pkKeys->GetKeys()[i];
        // Key times are turned into playing time: a key at 1.5 with begin 0.5 and frequency 2 lies
        // at 0.5.
        const TFixp t = (AnimFromFloat(key.m_fTime) - xBegin) / xFrequency;
        if (t > xAfter && key.m_pcText && std::strcmp(key.m_pcText, pszKey) == 0)
            return t;
    }
    return AnimTimeUnset();
}

void CGBSequence::AppendTo(CGBChain& kChain, uint32_t&)
{
    kChain.AppendEntry(this, m_sidId);
}

QCLASS_REGISTER_ABSTRACT(CGBSequence, CAnimation)
