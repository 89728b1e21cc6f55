/*
 * Runs a timed effect on a world object: models named in a parameter block are attached to its
 * points and an optional animation is played until the time runs out. The constructor reads the
 * block, Start settles the duration while it attaches, Update compares the clock with m_xStart
 * plus m_xDuration, and Stop removes what Start attached. An unset m_xStart means not started.
 * ForEachAttachment is the shared walk over the block, so removals address the same point and
 * model pairs as the attaching did.
 */
#include "Src/Common/Animation/CCompositeAnim.h"

#include <strings.h>

#include <cstring>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/WorldObject.h"
#include "library/foundation/CQVariant.h"

namespace
{
// The larger of a model's default length and action time (the database's
// entry: the same on every machine, whether an attachment was made or not).
TFixp ModelTiming(const char* pszModel)
{
    TModelData* pModel = g_Data ? g_Data->GetModel(pszModel) : nullptr;
    // Without the database or the model's entry the time is unset. Otherwise a length of 2 and an
    // action time of 3 give 3.
    if (!pModel)
        return AnimTimeUnset();
    float fLength = 0.0f;
    float fAction = 0.0f;
    pModel->GetDefaultTiming(fLength, fAction, true);
    const TFixp xLength = AnimFromFloat(fLength);
    const TFixp xAction = AnimFromFloat(fAction);
    return xLength > xAction ? xLength : xAction;
}

CAttachmentsController* AttachmentsOf(CWorldObject* pObject, bool bCreate)
{
    return pObject ? static_cast<CAttachmentsController*>(pObject->GetAttachments(bCreate)) : nullptr;
}
}  // namespace

CCompositeAnim::CCompositeAnim(CQVarObject* pBlock, const CQSID& sidId, TFixp xDefaultDuration)
    : m_spParams(pBlock), m_xDuration(xDefaultDuration)
{
    static const CQSID s_sidDuration("duration", true);
    static const CQSID s_sidInfinite("infinite", true);
    static const CQSID s_sidAnim("anim", true);
    m_sidId = sidId;
    if (xDefaultDuration > g_fixpZero)
        m_uFlags |= FLAG_FIXED_DURATION;
    if (!pBlock)
        return;
    // The block's own duration takes the place of the default, and a non-zero "infinite" wins over
    // both because it is read last.
    if (pBlock->GetFixp(s_sidDuration, m_xDuration))
        m_uFlags |= FLAG_FIXED_DURATION;
    if (pBlock->GetIntDefault(s_sidInfinite, 0) != 0) {
        m_uFlags |= FLAG_FIXED_DURATION;
        m_xDuration = AnimTimeForever();
    }
    CQString strAnim;
    if (pBlock->GetStr(strAnim, s_sidAnim) && !strAnim.IsEmpty())
        m_sidAnim = CQSID(strAnim.GetText(), true);
}

CCompositeAnim::~CCompositeAnim() = default;

template <class F>
void CCompositeAnim::ForEachAttachment(F&& fn)
{
    static const CQSID s_sidAttach("attach", true);
    static const CQSID s_sidModel("model", true);
    if (!m_spParams)
        return;
    // With an "attach" child, each of its entries counts. Without one the block itself is
    // searched, and the "pt_" prefix tells attachment points from its other parameters, such as
    // "duration".
    CQVarObjectPtr spAttach = m_spParams->GetChild(s_sidAttach, false);
    CQVarObject* pSource = spAttach ? spAttach.Get() : m_spParams.Get();
    CQVarIterator* pChain = nullptr;
    pSource->CreateIterator(pChain);
    while (pChain) {
        const char* pszPoint = pChain->GetName().GetTextPointer();
        pszPoint = pszPoint ? pszPoint : "";
        if (spAttach || std::strncmp(pszPoint, "pt_", 3) == 0) {
            CQVarObjectPtr spEntry = pChain->GetVarObject();
            CQString strModel;
            // An entry is either a block with a "model" value or a plain value whose text is the
            // model; for a plain value the callback gets a null block. strModel lives for one
            // pass, so a callback must not keep the text pointer.
            if (spEntry)
                spEntry->GetStr(strModel, s_sidModel);
            else if (const CQVariant* pValue = pChain->GetConstVarPtr())
                strModel = pValue->ToValueText();
            fn(pszPoint, strModel.GetText(), spEntry.Get());
        }
        CQVarIterator::NextVisible(pChain);
    }
}

bool CCompositeAnim::Resolve(CWorldObject* pObject)
{
    m_pOwner = pObject;
    return pObject != nullptr;
}

CAnimation* CCompositeAnim::FindAnimRecord()
{
    return m_pOwner && !m_sidAnim.IsNull() ? m_pOwner->FindAnim(m_sidAnim, true) : nullptr;
}

// Takes the object as an argument because Start calls it before m_pOwner is set. A fixed duration
// is divided by the speed, so 6 at speed 2 gives 3, while an animation's length is used as it
// comes.
TFixp CCompositeAnim::GetDuration(CWorldObject* pObject)
{
    if (m_uFlags & FLAG_FIXED_DURATION)
        return m_xDuration / m_xSpeed;
    CAnimation* pAnim = pObject && !m_sidAnim.IsNull() ? pObject->FindAnim(m_sidAnim, true) : nullptr;
    return pAnim ? pAnim->GetLength() : g_fixpZero;
}

bool CCompositeAnim::Start(CWorldObject* pObject, TFixp xTime, bool bQuiet)
{
    static const CQSID s_sidMinDuration("min_duration", true);
    m_xDuration = GetDuration(pObject);
    m_xStart = xTime;
    m_pOwner = pObject;
    CAttachmentsController* pAttachments = AttachmentsOf(pObject, true);
    const bool bFixed = (m_uFlags & FLAG_FIXED_DURATION) != 0;
    ForEachAttachment([&](const char* pszPoint, const char* pszModel, CQVarObject* pVars) {
        int iMade = pAttachments ? pAttachments->AttachModel(pszPoint, pszModel, pVars, nullptr) : -1;
        // The budget follows the local graphics setting; the duration must
        // not, so a refusal by the budget alone counts the nodes it would
        // have taken.
        if (iMade < 0 && pAttachments && GetAttachmentBudget() <= 0)
            iMade = pAttachments->CountTargets(pszPoint, pszModel);
        // Attachments can lengthen the record but not shorten it: an animation of 2 with models of
        // 3 and 5 gives 5. A fixed duration or a quiet start ignores their times, and so does an
        // entry for which no target was counted.
        if (iMade > 0 && !bQuiet && !bFixed) {
            const TFixp xTiming = ModelTiming(pszModel);
            if (xTiming > m_xDuration)
                m_xDuration = xTiming;
        }
    });
    TFixp xMin{0};
    if (m_spParams && m_spParams->GetFixp(s_sidMinDuration, xMin) && xMin > m_xDuration)
        m_xDuration = xMin;
    if (m_xDuration <= g_fixpZero) {
        m_xDuration = GetDuration(pObject);
        // The attaching above has already happened and m_xStart is already set, so both have to be
        // taken back, or IsStarted would report a record that never ran.
        if (m_xDuration == g_fixpZero) {
            // A failed start leaves nothing hanging and the record stopped.
            if (pAttachments)
                ForEachAttachment([&](const char* pszPoint, const char* pszModel, CQVarObject*) {
                    pAttachments->RemoveByNodeAndModel(pszPoint, pszModel);
                });
            m_xStart = AnimTimeUnset();
            return false;
        }
    }
    // Hands the stored speed to the animation before it is played; FindAnimRecord needs the
    // m_pOwner set above.
    SetSpeed(m_xSpeed);
    m_uFlags |= FLAG_FIXED_DURATION;
    if (!m_sidAnim.IsNull() && pObject)
        pObject->PlayAnim(m_sidAnim, 0, m_xDuration, this);
    return true;
}

void CCompositeAnim::Stop()
{
    // A second call returns here, as the first one unset m_xStart. Below, the controller is asked
    // for without creating one, since an object that has none has nothing to remove.
    if (!IsStarted())
        return;
    if (!m_sidAnim.IsNull() && m_pOwner)
        m_pOwner->PlayIdle(this);
    if (CAttachmentsController* pAttachments = AttachmentsOf(m_pOwner, false))
        ForEachAttachment([&](const char* pszPoint, const char* pszModel, CQVarObject*) {
            pAttachments->RemoveByNodeAndModel(pszPoint, pszModel);
        });
    m_xStart = AnimTimeUnset();
}

void CCompositeAnim::Restart()
{
    static const CQSID s_sidLoop("loop", true);
    static const CQSID s_sidStack("stack", true);
    static const CQSID s_sidReset("reset", true);
    static const CQSID s_sidOnce("once", true);
    static const CQSID s_sidReplay("replay", true);
    const TFixp xNow = AnimationLogicTime();
    CAttachmentsController* pAttachments = AttachmentsOf(m_pOwner, false);
    if (pAttachments)
        ForEachAttachment([&](const char* pszPoint, const char* pszModel, CQVarObject* pVars) {
            float fLength = 0.0f;
            float fAction = 0.0f;
            if (!pAttachments->GetAnimTimes(pszPoint, pszModel, fLength, fAction))
                return;
            const TFixp xLength = AnimFromFloat(fLength);
            const TFixp xAction = AnimFromFloat(fAction);
            const bool bLoop = pVars ? pVars->GetIntDefault(s_sidLoop, 1) != 0 : true;
            // The default mode: a looping entry with a known action time is kept as it is, others
            // are replayed. An entry without a block counts as looping. A "stack" text replaces
            // this choice.
            CQSID sidMode = bLoop && !IsAnimTimeUnset(xAction) ? s_sidOnce : s_sidReplay;
            CQString strStack;
            if (pVars && pVars->GetStr(strStack, s_sidStack) && !strStack.IsEmpty())
                sidMode = CQSID(strStack.GetText(), true);
            if (sidMode == s_sidOnce)
                return;
            if (sidMode == s_sidReplay) {
                TFixp xCreated{0};
                const TFixp xSpan = xLength > xAction ? xLength : xAction;
                // Replay lets the model finish first: created at 5 with length 2 and action time
                // 1, it stays until 7 and is then removed and attached anew. If no creation time
                // is found, it is replaced at once.
                if (pAttachments->GetCreationTime(pszPoint, pszModel, xCreated) && xNow < xCreated + xSpan)
                    return;
                pAttachments->RemoveByNodeAndModel(pszPoint, pszModel);
            } else if (sidMode == s_sidReset) {
                pAttachments->RemoveByNodeAndModel(pszPoint, pszModel);
            }
            // Replay and reset arrive here with the old model removed; a mode that matches none of
            // the three names attaches without removing anything first.
            pAttachments->AttachModel(pszPoint, pszModel, pVars, nullptr);
        });
    m_xStart = xNow;
}

bool CCompositeAnim::PlayOn(CWorldObject* pObject, bool bStart)
{
    const TFixp xTime = AnimationLogicTime();
    if (bStart) {
        OnStarted(xTime);
        return IsStarted() ? false : Start(pObject, xTime, true);
    }
    OnStopped(xTime);
    Stop();
    return true;
}

void CCompositeAnim::Update(TFixp xTime)
{
    // Started at 10 with a duration of 2, the record stops at the first update at 12 or later.
    if (IsStarted() && m_xStart + m_xDuration <= xTime)
        Stop();
}

bool CCompositeAnim::Play(TFixp xTime, bool bStart, bool bReset, TFixp)
{
    return PlayNotice(xTime, bStart, bReset);
}

void CCompositeAnim::SetSpeed(TFixp xSpeed)
{
    m_xSpeed = xSpeed;
    if (CAnimation* pAnim = FindAnimRecord())
        pAnim->SetSpeed(xSpeed);
}

TFixp CCompositeAnim::GetTextKeyTime(const char* pszKey, TFixp xAfter)
{
    CAnimation* pAnim = FindAnimRecord();
    return pAnim ? pAnim->GetTextKeyTime(pszKey, xAfter) : AnimTimeUnset();
}

CGBSequence* CCompositeAnim::GetSequence()
{
    CAnimation* pAnim = FindAnimRecord();
    return pAnim ? pAnim->GetSequence() : nullptr;
}

QCLASS_REGISTER(CCompositeAnim, CAnimation)
