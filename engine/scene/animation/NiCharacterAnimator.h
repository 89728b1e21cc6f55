#pragma once
// Drives one animated model from its animation description: loads the model
// and every sequence the description lists, then, one request at a time,
// moves from the playing sequence to the requested one by the transition the
// description defines (blend, morph, cross-fade or a chain through further
// sequences), and tells a callback object of sequence starts, ends and text
// keys at the times they happen on screen.
#include <cfloat>
#include <cstdint>
#include <vector>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiObject.h"

class AnimationCallback;
class NiAVObject;
class NiBoneLODController;
class NiControllerManager;
class NiControllerSequence;
class NiKfmDescription;
class NiSceneStream;

class NiCharacterAnimator : public NiRefObject
{
public:
    enum EventKind : uint32_t
    {
        EVENT_ACTIVATED = 0,
        EVENT_DEACTIVATED = 1,
        EVENT_TEXT_KEY = 2,
        EVENT_END = 3,
    };
    enum TransitionKind : uint32_t
    {
        TRANSITION_NONE = 0,
        TRANSITION_BLEND = 1,
        TRANSITION_MORPH = 2,
        TRANSITION_CROSSFADE = 3,
    };
    static constexpr int32_t NO_SEQUENCE = -2;
    static constexpr int32_t ANY_SEQUENCE = -1;
    // A chain step leaves this long before its "end" key.
    static constexpr float CHAIN_STEP_LEAD = 0.0333f;

    // Null when the description cannot be read or the model not loaded.
    static NiCharacterAnimator* Create(const char* pcKfmPath, NiSceneStream* pkStream = nullptr);
    static NiCharacterAnimator* CreateFromDescription(NiKfmDescription* pkDescription, const char* pcKfmPath,
                                                      NiSceneStream* pkStream = nullptr);
    ~NiCharacterAnimator() override;

    bool LoadModel(NiSceneStream& kStream);
    bool LoadAllSequences(NiSceneStream& kStream);
    bool LoadSequence(uint32_t uiID, NiSceneStream& kStream, bool bLoadFile);
    // A new animator on a deep copy of the model, sharing the description
    // and the callback registrations.
    NiCharacterAnimator* Clone();

    static NiControllerManager* FindControllerManager(NiAVObject* pkObject);
    static NiBoneLODController* FindBoneLODController(NiAVObject* pkObject);

    // Text null: no text. An equal registration is replaced.
    void RegisterCallback(uint32_t eKind, int32_t iSequenceID, const char* pcTextKey);
    // With text null the first registration of the kind and id goes,
    // whatever its text.
    void UnregisterCallback(uint32_t eKind, int32_t iSequenceID, const char* pcTextKey);
    void SetCallbackObject(AnimationCallback* pkReceiver) { m_pkEventReceiver = pkReceiver; }
    AnimationCallback* GetCallbackObject() const { return m_pkEventReceiver; }

    // Stops every sequence and returns to idle; loaded sequences and the
    // registrations stay.
    void Reset();
    void Update(float fTime);

    // Sequences whose events are predicted from their own clocks alone.
    void AddIndependentID(int32_t iSequenceID) { m_kIndependentIDs.push_back(iSequenceID); }

    NiKfmDescription* GetDescription() const;
    NiAVObject* GetModel() const;
    NiControllerManager* GetControllerManager() const;
    NiBoneLODController* GetBoneLODController() const;
    NiControllerSequence* GetSequence(int32_t iSequenceID) const;
    int32_t GetPlayingID() const { return m_iPlayingID; }
    int32_t GetDestinationID() const { return m_iDestinationID; }
    uint32_t GetTransitionKind() const { return m_eTransitionKind; }
    bool IsWaitingForKey() const { return m_bWaitingForKey; }
    bool IsInChain() const { return m_bInChain; }
    float GetTransitionBegin() const { return m_fTransitionBegin; }
    float GetTransitionEnd() const { return m_fTransitionEnd; }
    float GetChainStepEndTime() const { return m_fChainStepEndTime; }
    float GetLastEventTime() const { return m_fLastEventTime; }
    uint32_t GetPendingEventCount() const { return (uint32_t)m_kEventQueue.size(); }

    // The id the game asks for; NO_SEQUENCE asks for silence.
    int32_t m_iRequestedID = NO_SEQUENCE;

private:
    class CallbackRegistration : public NiRefObject
    {
    public:
        CallbackRegistration(uint32_t eKind, int32_t iSequenceID, const char* pcTextKey);
        ~CallbackRegistration() override;
        // Equal kind and id, and the same text (any text for null).
        bool Matches(uint32_t eKind, int32_t iSequenceID, const char* pcTextKey) const;

        uint32_t m_eKind;
        int32_t m_iSequenceID;
        char* m_pcTextKey;
    };
    struct PendingEvent
    {
        float m_fTime;
        uint32_t m_eKind;
        int32_t m_iSequenceID;
        // Held, so that the text stays while the event waits or is delivered.
        RefPtr<CallbackRegistration> m_spRegistration;
    };
    struct TransitionTiming;

    NiCharacterAnimator();

    // Update stages.
    void FireDueEvents(float fTime);
    bool UpdateTransition(float fTime);
    bool ChooseChainTarget(float fTime, int32_t& iTarget);
    void StartTransition(float fTime, int32_t iTarget);
    void DeliverNow(uint32_t eKind, int32_t iSequenceID);
    void Deliver(const PendingEvent& kEvent, float fTime);

    // The event queue.
    void RebuildEventQueue();
    void RebuildEventsIfDirty();
    void QueueEvent(float fTime, uint32_t eKind, int32_t iSequenceID, CallbackRegistration* pkRegistration);
    float PredictEvent(uint32_t eKind, int32_t iSequenceID, const char* pcTextKey);
    float PredictActivation(int32_t iSequenceID) const;
    float PredictDeactivation(int32_t iSequenceID) const;
    float PredictTextKey(int32_t iSequenceID, const char* pcTextKey);
    float PredictDestinationKey(const char* pcTextKey);
    bool IsIndependent(int32_t iSequenceID) const;
    bool IsLoaded(int32_t iSequenceID) const;

    RefPtr<NiKfmDescription> m_spDescription;
    RefPtr<NiAVObject> m_spModel;
    RefPtr<NiControllerManager> m_spControllerManager;
    RefPtr<NiBoneLODController> m_spBoneLevels;
    AnimationCallback* m_pkEventReceiver = nullptr;     // not owned
    float m_fTime = -FLT_MAX;
    bool m_bEventsDirty = false;
    float m_fLastEventTime = FLT_MAX;
    uint32_t m_eTransitionKind = TRANSITION_NONE;
    bool m_bWaitingForKey = false;
    float m_fTransitionBegin = FLT_MAX;
    float m_fTransitionEnd = -FLT_MAX;
    float m_fSourceTimeAtStart = -FLT_MAX;
    const char* m_pcDestKey = nullptr;      // the description's text
    int32_t m_iPlayingID = NO_SEQUENCE;
    NiControllerSequence* m_pkPlaying = nullptr;
    int32_t m_iDestinationID = NO_SEQUENCE;
    NiControllerSequence* m_pkDestination = nullptr;
    bool m_bInChain = false;
    float m_fChainStepEndTime = -FLT_MAX;
    std::vector<int32_t> m_kChainStepIDs;
    std::vector<float> m_kChainStepDurations;
    PtrMap<uint32_t, NiControllerSequence*> m_kSequencesByID{37};
    RefArray<CallbackRegistration> m_kCallbackRegistrations{0, 3};
    std::vector<PendingEvent> m_kEventQueue;
    std::vector<int32_t> m_kIndependentIDs;
};

using NiCharacterAnimatorPtr = RefPtr<NiCharacterAnimator>;
