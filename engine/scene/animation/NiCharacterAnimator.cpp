/*
 * Plays the sequences of one model by ID: a request becomes an activation, a blend, morph or
 * crossfade, or a chain of such steps, as the description's transitions allow. Loading goes model
 * first, then sequences, because these are added to the manager that LoadModel creates. Update
 * then drives playback: it delivers due events, finishes a running transition before it looks at a
 * new request, and otherwise compares the wanted ID with the playing one. The playing and
 * destination sequences, the chain lists and the event queue are shared by these steps, and Reset
 * clears them together.
 */
#include "engine/scene/animation/NiCharacterAnimator.h"

#include <cstring>
#include <iterator>
#include <string>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/AnimationCallback.h"
#include "engine/scene/animation/NiBoneLODController.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiKfmDescription.h"

NiCharacterAnimator::CallbackRegistration::CallbackRegistration(uint32_t eKind, int32_t iSequenceID,
                                                                const char* pcTextKey)
    : m_eKind(eKind), m_iSequenceID(iSequenceID), m_pcTextKey(NiStrDup(pcTextKey))
{
}

NiCharacterAnimator::CallbackRegistration::~CallbackRegistration()
{
    NiContainerFree(m_pcTextKey);
}

// The sequence ID is compared exactly: ANY_SEQUENCE is no wildcard here, so a registration made
// for it is found only by passing ANY_SEQUENCE again.
bool NiCharacterAnimator::CallbackRegistration::Matches(uint32_t eKind, int32_t iSequenceID,
                                                        const char* pcTextKey) const
{
    if (m_eKind != eKind || m_iSequenceID != iSequenceID)
        return false;
    if (!pcTextKey)
        return true;
    return m_pcTextKey && std::strcmp(m_pcTextKey, pcTextKey) == 0;
}

// ---------------------------------------------------------------------------
NiCharacterAnimator::NiCharacterAnimator() = default;

NiCharacterAnimator::~NiCharacterAnimator() = default;

NiKfmDescription* NiCharacterAnimator::GetDescription() const
{
    return m_spDescription;
}

NiAVObject* NiCharacterAnimator::GetModel() const
{
    return m_spModel;
}

NiControllerManager* NiCharacterAnimator::GetControllerManager() const
{
    return m_spControllerManager;
}

NiBoneLODController* NiCharacterAnimator::GetBoneLODController() const
{
    return m_spBoneLevels;
}

NiControllerSequence* NiCharacterAnimator::GetSequence(int32_t iSequenceID) const
{
    NiControllerSequence* pkSequence = nullptr;
    m_kSequencesByID.GetAt((uint32_t)iSequenceID, pkSequence);
    return pkSequence;
}

bool NiCharacterAnimator::IsLoaded(int32_t iSequenceID) const
{
    return GetSequence(iSequenceID) != nullptr;
}

NiCharacterAnimator* NiCharacterAnimator::Create(const char* pcKfmPath, NiSceneStream* pkStream)
{
    RefPtr<NiKfmDescription> spDescription = new NiKfmDescription;
    if (spDescription->ReadFile(pcKfmPath) != NiKfmDescription::KFM_OK)
        return nullptr;
    return CreateFromDescription(spDescription, pcKfmPath, pkStream);
}

NiCharacterAnimator* NiCharacterAnimator::CreateFromDescription(NiKfmDescription* pkDescription,
                                                                const char* pcKfmPath, NiSceneStream* pkStream)
{
    if (!pkDescription)
        return nullptr;
    SceneFileRecord kRecord;
    // The base path is taken from pcKfmPath and has to be set before loading, since LoadModel and
    // LoadSequence ask the description for full paths.
    SetReferenceFolder(pcKfmPath, kRecord);
    pkDescription->SetBasePath(kRecord.m_acReferenceFolder);

    // The caller takes the animator without a reference of its own.
    NiCharacterAnimator* pkAnimator = new NiCharacterAnimator;
    pkAnimator->m_spDescription = pkDescription;
    NiSceneStream* pkOwnStream = pkStream ? nullptr : new NiSceneStream;
    NiSceneStream& kStream = pkStream ? *pkStream : *pkOwnStream;
    const bool bLoaded = pkAnimator->LoadModel(kStream);
    // Sequences that fail to load do not fail the creation: the result is ignored, and GetSequence
    // returns null for their IDs.
    if (bLoaded)
        pkAnimator->LoadAllSequences(kStream);
    delete pkOwnStream;
    if (!bLoaded)
    {
        delete pkAnimator;
        return nullptr;
    }
    return pkAnimator;
}

// Everything that can fail comes before the members are assigned, so a failed load keeps the old
// model and manager, though their playback has already been reset.
bool NiCharacterAnimator::LoadModel(NiSceneStream& kStream)
{
    Reset();
    NiKfmDescription* pkDescription = m_spDescription;
    if (!pkDescription || !pkDescription->GetModelPath() || !pkDescription->GetModelRoot())
        return false;
    const char* pcPath = pkDescription->GetFullModelPath();
    if (!pcPath || !kStream.LoadFile(pcPath))
        return false;
    NiAVObject* pkModel = DynamicCast<NiAVObject>(kStream.GetObjectAt(0));
    if (!pkModel)
        return false;
    RefPtr<NiAVObject> spModel = pkModel;
    NiAVObject* pkRoot = pkModel->GetObjectByName(pkDescription->GetModelRoot());
    if (!pkRoot)
        return false;
    RefPtr<NiControllerManager> spManager = new NiControllerManager(pkRoot);
    if (NiControllerManager* pkOld = m_spControllerManager)
    {
        // The sequences move to the new manager with their interpolators.
        for (uint32_t i = 0; i < pkOld->GetSequenceArraySize(); i++)
        {
            if (NiControllerSequence* pkSequence = pkOld->GetSequenceAt(i))
            {
                // The local reference keeps the sequence alive between leaving one manager and
                // joining the other. The same object moves, so the entries in m_kSequencesByID
                // still refer to it.
                RefPtr<NiControllerSequence> spSequence = pkOld->RemoveSequence(pkSequence);
                spManager->AddSequence(spSequence);
            }
        }
    }
    m_spModel = spModel;
    m_spControllerManager = spManager;
    m_spBoneLevels = FindBoneLODController(pkModel);
    return true;
}

bool NiCharacterAnimator::LoadAllSequences(NiSceneStream& kStream)
{
    if (!m_spDescription)
        return false;
    uint32_t* puiIDs = nullptr;
    const uint32_t uiCount = m_spDescription->GetSequenceIDs(puiIDs);
    bool bAll = true;
    std::string kPrevious;
    bool bHavePrevious = false;
    for (uint32_t i = 0; i < uiCount; i++)
    {
        const char* pcPath = m_spDescription->GetFullKFPath(puiIDs[i]);
        const std::string kPath = pcPath ? pcPath : "";
        // Neighbouring IDs that share a path use the file already in the stream. With paths a, a,
        // b, a the files loaded are a, b and a again: three loads for four sequences.
        const bool bLoadFile = !bHavePrevious || kPath != kPrevious;
        kPrevious = kPath;
        bHavePrevious = true;
        if (!LoadSequence(puiIDs[i], kStream, bLoadFile))
            bAll = false;
    }
    NiContainerFree(puiIDs);
    return bAll;
}

// With bLoadFile false the stream must still hold the sequence's file; m_uiAnimIndex picks the
// sequence within it. On failure the ID map stays as it was.
bool NiCharacterAnimator::LoadSequence(uint32_t uiID, NiSceneStream& kStream, bool bLoadFile)
{
    NiKfmDescription::KfmSequence* pkEntry = m_spDescription ? m_spDescription->GetSequence(uiID) : nullptr;
    if (!pkEntry || !m_spControllerManager)
        return false;
    if (bLoadFile)
    {
        const char* pcPath = m_spDescription->GetFullKFPath(uiID);
        if (!pcPath || !kStream.LoadFile(pcPath))
            return false;
    }
    NiControllerSequence* pkSequence = m_spControllerManager->AddSequenceFromStream(kStream, pkEntry->m_uiAnimIndex);
    if (!pkSequence)
        return false;
    m_kSequencesByID.SetAt(uiID, pkSequence);
    return true;
}

namespace
{
// The object's first controller of the class; else, for a node, the first
// found in its children, depth first in child order.
template <class T> T* FindControllerBelow(NiAVObject* pkObject)
{
    if (!pkObject)
        return nullptr;
    if (NiTimeController* pkController = pkObject->GetControllerOfType(&T::ms_Type))
        return static_cast<T*>(pkController);
    if (NiNode* pkNode = DynamicCast<NiNode>(pkObject))
    {
        for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
        {
            if (T* pkFound = FindControllerBelow<T>(pkNode->GetAt(i)))
                return pkFound;
        }
    }
    return nullptr;
}
} // namespace

NiControllerManager* NiCharacterAnimator::FindControllerManager(NiAVObject* pkObject)
{
    return FindControllerBelow<NiControllerManager>(pkObject);
}

NiBoneLODController* NiCharacterAnimator::FindBoneLODController(NiAVObject* pkObject)
{
    return FindControllerBelow<NiBoneLODController>(pkObject);
}

// Copies in two passes over one context: CreateClone for the objects, then ProcessClone. The
// manager and the bone level controller are then looked up in the copied tree, so the clone drives
// its own.
NiCharacterAnimator* NiCharacterAnimator::Clone()
{
    if (!m_spModel)
        return nullptr;
    NiCloneContext kContext;
    // Exact names matter because the ID map is rebuilt below by looking up each source sequence's
    // name in the copied manager.
    kContext.m_eNameCopyMode = NAME_COPY_EXACT;
    RefPtr<NiAVObject> spCopy = static_cast<NiAVObject*>(m_spModel->CreateClone(kContext));
    m_spModel->ProcessClone(kContext);

    NiCharacterAnimator* pkClone = new NiCharacterAnimator;
    pkClone->m_spDescription = m_spDescription;
    pkClone->m_spModel = spCopy;
    pkClone->m_spControllerManager = FindControllerManager(spCopy);
    pkClone->m_spBoneLevels = FindBoneLODController(spCopy);
    pkClone->m_pkEventReceiver = m_pkEventReceiver;
    if (NiControllerManager* pkManager = pkClone->m_spControllerManager)
    {
        for (auto* pkNode = m_kSequencesByID.GetFirst(); pkNode; pkNode = m_kSequencesByID.GetNext(pkNode))
        {
            if (NiControllerSequence* pkSequence = pkManager->GetSequenceByName(pkNode->m_Value->GetName()))
                pkClone->m_kSequencesByID.SetAt(pkNode->m_Key, pkSequence);
        }
    }
    // Both animators share the registration objects but each has its own array, so unregistering
    // in one leaves the other's entry in place. The receiver is shared too and can tell them apart
    // by the animator passed to it.
    for (uint32_t i = 0; i < m_kCallbackRegistrations.GetSize(); i++)
        pkClone->m_kCallbackRegistrations.SetAt(i, m_kCallbackRegistrations.GetAt(i));
    // The copied sequences may carry the source's playing state.
    pkClone->Reset();
    return pkClone;
}

// ---------------------------------------------------------------------------
void NiCharacterAnimator::RegisterCallback(uint32_t eKind, int32_t iSequenceID, const char* pcTextKey)
{
    // Removing a match first keeps a repeated registration from being delivered twice. A null text
    // replaces the first registration of that kind and sequence, whatever its text.
    UnregisterCallback(eKind, iSequenceID, pcTextKey);
    m_kCallbackRegistrations.AddFirstEmpty(new CallbackRegistration(eKind, iSequenceID, pcTextKey));
    m_bEventsDirty = true;
}

void NiCharacterAnimator::UnregisterCallback(uint32_t eKind, int32_t iSequenceID, const char* pcTextKey)
{
    for (uint32_t i = 0; i < m_kCallbackRegistrations.GetSize(); i++)
    {
        CallbackRegistration* pkRegistration = m_kCallbackRegistrations.GetAt(i);
        if (!pkRegistration || !pkRegistration->Matches(eKind, iSequenceID, pcTextKey))
            continue;
        // Its queued events go with it: they would be delivered for a
        // registration that no longer exists.
        for (size_t e = m_kEventQueue.size(); e-- > 0;)
        {
            if (m_kEventQueue[e].m_spRegistration == pkRegistration)
                m_kEventQueue.erase(m_kEventQueue.begin() + (ptrdiff_t)e);
        }
        // Comes after the queue is cleaned, since dropping the array's reference may destroy the
        // registration compared above. Only the first match is removed.
        m_kCallbackRegistrations.RemoveAt(i);
        break;
    }
    m_bEventsDirty = true;
}

// Stops playback and returns to the state before any request. The description, model, loaded
// sequences and callback registrations stay, so a new request can be played without loading again.
void NiCharacterAnimator::Reset()
{
    if (NiControllerManager* pkManager = m_spControllerManager)
    {
        for (uint32_t i = 0; i < pkManager->GetSequenceArraySize(); i++)
        {
            NiControllerSequence* pkSequence = pkManager->GetSequenceAt(i);
            if (pkSequence && pkSequence->GetState() != NiControllerSequence::INACTIVE)
                pkSequence->Deactivate(0.0f);
        }
    }
    m_fTime = -FLT_MAX;
    m_iRequestedID = NO_SEQUENCE;
    m_iPlayingID = NO_SEQUENCE;
    m_iDestinationID = NO_SEQUENCE;
    m_pkPlaying = nullptr;
    m_pkDestination = nullptr;
    m_eTransitionKind = TRANSITION_NONE;
    m_bWaitingForKey = false;
    m_fTransitionBegin = FLT_MAX;
    m_fTransitionEnd = -FLT_MAX;
    m_fSourceTimeAtStart = -FLT_MAX;
    m_fChainStepEndTime = -FLT_MAX;
    // With FLT_MAX here and the dirty flag off, Update leaves the event queue alone until
    // something marks the events dirty again.
    m_fLastEventTime = FLT_MAX;
    m_bEventsDirty = false;
    m_pcDestKey = nullptr;
    m_bInChain = false;
    m_kChainStepIDs.clear();
    m_kChainStepDurations.clear();
    m_kEventQueue.clear();
    m_kIndependentIDs.clear();
}

// ---------------------------------------------------------------------------
void NiCharacterAnimator::Update(float fTime)
{
    m_fTime = fTime;
    FireDueEvents(fTime);
    // A running transition is finished first; a request made meanwhile waits in m_iRequestedID and
    // is compared on a later update.
    if (m_eTransitionKind != TRANSITION_NONE)
    {
        UpdateTransition(fTime);
        return;
    }
    // Once the time has passed m_fLastEventTime the queue is rebuilt even if nothing changed,
    // which renews it for a sequence that keeps playing.
    if (m_fLastEventTime < fTime)
    {
        m_bEventsDirty = false;
        RebuildEventQueue();
    }

    int32_t iTarget = m_iRequestedID;
    if (m_bInChain && !ChooseChainTarget(fTime, iTarget))
    {
        // The chain step keeps playing; its events follow it.
        RebuildEventsIfDirty();
        return;
    }

    if (iTarget == m_iPlayingID)
    {
        RebuildEventsIfDirty();
        return;
    }
    if (iTarget == NO_SEQUENCE)
    {
        DeliverNow(EVENT_DEACTIVATED, m_iPlayingID);
        m_iPlayingID = NO_SEQUENCE;
        if (m_pkPlaying)
            m_pkPlaying->Deactivate(0.0f);
        m_pkPlaying = nullptr;
        // Events predicted for the stopped sequence must not follow.
        m_bEventsDirty = false;
        RebuildEventQueue();
        return;
    }
    // From a standstill no transition is needed and the sequence is activated directly. If it is
    // not loaded nothing changes, so the same request is tried again on the next update.
    if (m_iPlayingID == NO_SEQUENCE)
    {
        NiControllerSequence* pkSequence = GetSequence(iTarget);
        if (!pkSequence)
            return;
        pkSequence->Activate(nullptr, 0, true, 1.0f, 0.0f);
        m_iPlayingID = iTarget;
        m_pkPlaying = pkSequence;
        DeliverNow(EVENT_ACTIVATED, m_iPlayingID);
        m_bEventsDirty = true;
        return;
    }
    StartTransition(fTime, iTarget);
    RebuildEventsIfDirty();
}

void NiCharacterAnimator::RebuildEventsIfDirty()
{
    if (!m_bEventsDirty)
        return;
    m_bEventsDirty = false;
    RebuildEventQueue();
}

void NiCharacterAnimator::FireDueEvents(float fTime)
{
    // Relies on the queue being ordered by time. The test is strict: with events at 1.0, 1.5 and
    // 2.0, an update to 1.5 delivers only the first, and the one at 1.5 waits for a later time.
    if (!m_pkEventReceiver || m_kEventQueue.empty() || !(m_kEventQueue.front().m_fTime < fTime))
        return;
    size_t uDue = 1;
    while (uDue < m_kEventQueue.size() && m_kEventQueue[uDue].m_fTime < fTime)
        uDue++;
    // Taken off first: the receiver may register, unregister or reset.
    std::vector<PendingEvent> kDue(std::make_move_iterator(m_kEventQueue.begin()),
                                   std::make_move_iterator(m_kEventQueue.begin() + (ptrdiff_t)uDue));
    m_kEventQueue.erase(m_kEventQueue.begin(), m_kEventQueue.begin() + (ptrdiff_t)uDue);
    // Marked before delivery, so that Update's later steps refill the queue, while a Reset made by
    // the receiver can still clear the flag.
    m_bEventsDirty = true;
    for (const PendingEvent& kEvent : kDue)
        Deliver(kEvent, fTime);
}

void NiCharacterAnimator::Deliver(const PendingEvent& kEvent, float fTime)
{
    AnimationCallback* pkReceiver = m_pkEventReceiver;
    if (!pkReceiver)
        return;
    switch (kEvent.m_eKind)
    {
    case EVENT_ACTIVATED:
        pkReceiver->OnSequenceActivated(this, kEvent.m_iSequenceID, fTime, kEvent.m_fTime);
        break;
    case EVENT_DEACTIVATED:
        pkReceiver->OnSequenceDeactivated(this, kEvent.m_iSequenceID, fTime, kEvent.m_fTime);
        break;
    case EVENT_TEXT_KEY:
        // The event's own reference keeps the registration, and with it this string, alive even if
        // the receiver unregisters it during the call.
        pkReceiver->OnTextKey(this, kEvent.m_iSequenceID, kEvent.m_spRegistration->m_pcTextKey, fTime,
                              kEvent.m_fTime);
        break;
    case EVENT_END:
        pkReceiver->OnSequenceEnd(this, kEvent.m_iSequenceID, fTime, kEvent.m_fTime);
        break;
    default:
        break;
    }
}

void NiCharacterAnimator::DeliverNow(uint32_t eKind, int32_t iSequenceID)
{
    if (!m_pkEventReceiver)
        return;
    const bool bLoaded = IsLoaded(iSequenceID);
    for (uint32_t i = 0; i < m_kCallbackRegistrations.GetSize(); i++)
    {
        // A local reference, because the receiver may unregister this very entry while it is being
        // called.
        RefPtr<CallbackRegistration> spRegistration = m_kCallbackRegistrations.GetAt(i);
        if (!spRegistration || spRegistration->m_eKind != eKind)
            continue;
        if (spRegistration->m_iSequenceID != iSequenceID && !(spRegistration->m_iSequenceID == ANY_SEQUENCE && bLoaded))
            continue;
        PendingEvent kEvent{m_fTime, eKind, iSequenceID, spRegistration};
        Deliver(kEvent, m_fTime);
    }
}

bool NiCharacterAnimator::UpdateTransition(float fTime)
{
    // A blend held back for a source key starts on the first update at or after that key and keeps
    // its full length. Planned for 2.0 to 2.5 and reached at 2.1, it runs from 2.1 to 2.6.
    if (m_bWaitingForKey && m_fTransitionBegin <= fTime)
    {
        if (m_eTransitionKind == TRANSITION_BLEND && m_pkPlaying && m_pkDestination)
        {
            const float fDuration = m_fTransitionEnd - m_fTransitionBegin;
            m_pkPlaying->BlendFrom(m_pcDestKey, m_pkDestination, fDuration, 1.0f, 1.0f);
            m_fTransitionBegin = fTime;
            m_fTransitionEnd = fTime + fDuration;
        }
        m_bWaitingForKey = false;
    }
    if (m_fTransitionEnd < fTime)
    {
        m_eTransitionKind = TRANSITION_NONE;
        m_iPlayingID = m_iDestinationID;
        m_pkPlaying = m_pkDestination;
        m_iDestinationID = NO_SEQUENCE;
        m_pkDestination = nullptr;
        // Rebuilt at once: the new current sequence's events are predicted
        // from its own clock before any of them falls due.
        m_bEventsDirty = false;
        RebuildEventQueue();
        return true;
    }
    return false;
}

// Returns true when iTarget is settled, false while the current step has to play on. Take IDs 5
// and 9 with a first duration of 0.3: arriving at 5 at time 2.0 removes it from the lists, sets
// the end to 2.3 and returns false until the time is past 2.3, when iTarget becomes 9. Arriving at
// 9 empties the lists, ends the chain and gives 9, which by then is the playing sequence.
bool NiCharacterAnimator::ChooseChainTarget(float fTime, int32_t& iTarget)
{
    if (m_kChainStepIDs.empty())
    {
        m_bInChain = false;
        return true;
    }
    if (m_fChainStepEndTime == -FLT_MAX)
    {
        const int32_t iReached = m_kChainStepIDs.front();
        const float fDuration = m_kChainStepDurations.front();
        m_kChainStepIDs.erase(m_kChainStepIDs.begin());
        m_kChainStepDurations.erase(m_kChainStepDurations.begin());
        if (!m_kChainStepIDs.empty())
        {
            float fPlay = fDuration;
            if (fDuration == NiKfmDescription::CHAIN_UNTIL_END)
            {
                fPlay = m_pkPlaying ? m_pkPlaying->FindNextKeyTime("end", fTime) - fTime - CHAIN_STEP_LEAD : 0.0f;
                // Covers an "end" key closer than the lead, and the -FLT_MAX of a missing key,
                // both of which give a negative play time: the chain then moves on at the next
                // later update.
                if (!(fPlay >= 0.0f))
                    fPlay = 0.0f;
            }
            m_fChainStepEndTime = fTime + fPlay;
            return false;
        }
        m_bInChain = false;
        m_fChainStepEndTime = -FLT_MAX;
        iTarget = iReached;
        return true;
    }
    if (fTime <= m_fChainStepEndTime)
        return false;
    iTarget = m_kChainStepIDs.front();
    m_fChainStepEndTime = -FLT_MAX;
    return true;
}

void NiCharacterAnimator::StartTransition(float fTime, int32_t iTarget)
{
    NiKfmDescription* pkDescription = m_spDescription;
    bool bExists = false;
    // Without a transition from the playing sequence to the target this returns before any state
    // is touched, so the current sequence plays on.
    if (!pkDescription || !m_pkPlaying ||
        pkDescription->HasTransition((uint32_t)m_iPlayingID, (uint32_t)iTarget, bExists) != NiKfmDescription::KFM_OK ||
        !bExists)
        return;
    NiControllerSequence* pkDest = GetSequence(iTarget);
    const NiKfmDescription::KfmTransition* pkTransition =
        pkDescription->GetTransition((uint32_t)m_iPlayingID, (uint32_t)iTarget);
    if (!pkDest || !pkTransition)
        return;

    if (pkTransition->GetResolvedType() == NiKfmDescription::CHAIN)
    {
        std::vector<int32_t> kIDs;
        std::vector<float> kDurations;
        for (uint32_t i = 0; i < pkTransition->m_kChainSteps.GetSize(); i++)
        {
            if (const NiKfmDescription::ChainStep* pkStep = pkTransition->m_kChainSteps.GetAt(i))
            {
                kIDs.push_back((int32_t)pkStep->m_uiSequenceID);
                kDurations.push_back(pkStep->m_fDuration);
            }
        }
        // The target is appended as the last step, so chain steps 5 and 6 towards 9 give the IDs
        // 5, 6, 9. Only the move to the first is started here; ChooseChainTarget issues the rest.
        kIDs.push_back(iTarget);
        kDurations.push_back(NiKfmDescription::CHAIN_UNTIL_END);
        // A chain without steps has the target itself as first ID. Its transition is this same
        // chain, so the check below rejects it.
        const int32_t iFirst = kIDs.front();
        NiControllerSequence* pkFirst = GetSequence(iFirst);
        const NiKfmDescription::KfmTransition* pkFirstTransition =
            pkDescription->GetTransition((uint32_t)m_iPlayingID, (uint32_t)iFirst);
        // A chain whose first step is not loaded or cannot be reached plays
        // nothing, as a request without a transition.
        if (!pkFirst || !pkFirstTransition || pkFirstTransition->GetResolvedType() == NiKfmDescription::CHAIN)
            return;
        m_kChainStepIDs = std::move(kIDs);
        m_kChainStepDurations = std::move(kDurations);
        // The rest of the method works on the first step alone, with that step's transition type
        // and duration instead of the chain's.
        iTarget = iFirst;
        pkDest = pkFirst;
        pkTransition = pkFirstTransition;
        m_fChainStepEndTime = -FLT_MAX;
        m_bInChain = true;
    }

    const uint32_t eType = pkTransition->GetResolvedType();
    if (eType != NiKfmDescription::BLEND && eType != NiKfmDescription::MORPH &&
        eType != NiKfmDescription::CROSSFADE)
        return;
    const float fDuration = pkTransition->GetResolvedDuration();
    float fStart = fTime;
    m_pcDestKey = nullptr;
    const uint32_t uiPairs = pkTransition->m_kTextKeyPairs.GetSize();
    if (eType == NiKfmDescription::BLEND && uiPairs > 0)
    {
        m_pkPlaying->Update(fTime, false);
        // FLT_MAX stands for no key found, and the loop keeps the earliest. At time 3.0, with
        // source keys next due at 3.8 and 3.4, the blend starts at 3.4 with the second pair's
        // destination key. On equal times the earlier pair stays.
        fStart = FLT_MAX;
        for (uint32_t i = 0; i < uiPairs; i++)
        {
            const NiKfmDescription::TextKeyPair* pkPair = pkTransition->m_kTextKeyPairs.GetAt(i);
            if (!pkPair)
                continue;
            // A pair without a source key can start at once, so it overrides any key found so far
            // and ends the search.
            if (!pkPair->m_pcSourceKey)
            {
                fStart = fTime;
                m_pcDestKey = pkPair->m_pcDestKey;
                break;
            }
            const float fKey = m_pkPlaying->FindNextKeyTime(pkPair->m_pcSourceKey, fTime);
            if (fKey != -FLT_MAX && fKey >= fTime && fKey < fStart)
            {
                fStart = fKey;
                m_pcDestKey = pkPair->m_pcDestKey;
            }
        }
        // No source key will come again (a clamped clip past it, or a key
        // the clip lacks): the blend starts now rather than never.
        if (fStart == FLT_MAX)
            fStart = fTime;
    }
    const float fEnd = fStart + fDuration;
    pkDest->Update(fTime, false);
    m_fSourceTimeAtStart = m_pkPlaying->GetLastKeyTime();
    switch (eType)
    {
    case NiKfmDescription::BLEND:
        // The exact comparison works because an immediate start assigns fTime itself; a source key
        // lying exactly at fTime also starts the blend here.
        if (fStart == fTime)
            m_pkPlaying->BlendFrom(m_pcDestKey, pkDest, fDuration, 1.0f, 1.0f);
        else
        {
            m_bWaitingForKey = true;
            // Moves the recorded source time on by the wait, scaled by the playing sequence, so
            // that it describes the moment the blend is due to begin.
            m_fSourceTimeAtStart += m_pkPlaying->ComputeScaledTime(fStart - fTime, false);
        }
        m_eTransitionKind = TRANSITION_BLEND;
        break;
    case NiKfmDescription::MORPH:
        m_pkPlaying->StartMorph(pkDest, fDuration, 1.0f, 1.0f);
        m_eTransitionKind = TRANSITION_MORPH;
        break;
    default:
        m_pkPlaying->CrossFade(pkDest, fDuration, 1.0f);
        m_eTransitionKind = TRANSITION_CROSSFADE;
        break;
    }
    m_fTransitionBegin = fStart;
    m_fTransitionEnd = fEnd;
    m_iDestinationID = iTarget;
    m_pkDestination = pkDest;
    m_bEventsDirty = true;
}
