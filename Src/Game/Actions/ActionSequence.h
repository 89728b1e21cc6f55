#pragma once
// CActionSequence: an actor's timed key challenge. While a sequence runs one
// of the keys F5 to F8, drawn from the map's generator, is shown on the unit
// for the step's time; a correct press sends the "ActionSequence" command,
// whose execution confirms the step on every machine and starts the entry's
// program. The unit's script waits for the outcome in its sequence state and
// goes on with ActionSequenceNextAction.
//
// States: 0 off, 1 waiting for the next window, 2 key window open,
// 3 confirmed, 4 finished, 5 ready to start.
#include <cstdint>
#include <memory>
#include <vector>

#include "Src/Game/Actors/ActorStates.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

class Actor;
class BaseMap;
class CAction;
class CQVarObject;

class CActionSequence : public IStateSequence
{
public:
    enum : int
    {
        STATE_OFF = 0,
        STATE_WAITING = 1,
        STATE_WINDOW = 2,
        STATE_CONFIRMED = 3,
        STATE_FINISHED = 4,
        STATE_READY = 5,
        // F5 to F8 in the key-name table; the key before any window.
        KEY_FIRST = 338,
        KEY_LAST = 341,
        KEY_NONE = 256,
    };
    struct TEntry
    {
        std::vector<TFixp> m_aTimes;
        TFixp m_axActivation[2]{};
        CQSID m_sidProgram;
        // One pair per key, F5 first; empty names where a value was not a pair.
        std::vector<CQString> m_aNodes;
        std::vector<CQString> m_aAttachments;
    };

    explicit CActionSequence(Actor& kOwner);
    ~CActionSequence() override;
    CActionSequence(const CActionSequence&) = delete;
    CActionSequence& operator=(const CActionSequence&) = delete;

    virtual void Update(TFixp xNow);
    virtual void SetState(int iState);
    virtual void StartNext(TFixp xNow);
    virtual void Step(TFixp xNow);
    virtual void Confirm(int iActivation) override;
    virtual bool OnKey(int iKey);
    // The definition's "action_sequence" block; nothing without it.
    virtual void Load(CQVarObject* pVars);
    virtual void OnProgramEnded(const CQSID& sidProgram);
    virtual void ShowKey();
    virtual void HideKey();
    virtual bool IsControlledLocally(Actor* pActor);

    // Offers a key press to the runners of the selected local actors, the
    // last started one and the map's sequence actors; true when one took it.
    static bool DispatchKey(BaseMap* pMap, int iKey);
    // The actor whose sequence program was started last (0: none).
    static uint32_t s_hActive;

    // The sequence state's view.
    int GetSequenceState() override { return m_nState; }
    int GetSequenceIndex() override { return m_nStep; }
    int GetActivationCount() override { return m_nActivation; }
    void OnProgramChange(const CQSID& sidFrom, const CQSID& sidTo) override;
    void NextAction(TFixp xNow) override { Step(xNow); }

    int GetState() const { return m_nState; }
    TFixp GetTime() const { return m_fTime; }
    int GetEntryIndex() const { return m_nEntry; }
    int GetStep() const { return m_nStep; }
    int GetKey() const { return m_nKey; }
    CAction* GetAction() const { return m_pAction; }
    const std::vector<std::unique_ptr<TEntry>>& GetEntries() const { return m_aEntries; }

protected:
    Actor* GetOwner() const;
    BaseMap* GetMap() const;
    TEntry* CurrentEntry() const;
    void ForgetAction();

    int m_nState = STATE_OFF;
    TFixp m_fTime{};
    int m_nEntry = 0;
    int m_nStep = 0;
    int m_nActivation = 0;
    std::vector<std::unique_ptr<TEntry>> m_aEntries;
    uint32_t m_hOwner = 0;
    CAction* m_pAction = nullptr;   // the owner's, not counted
    int m_nKey = KEY_NONE;
    BaseMap* m_pMap = nullptr;      // the owner's map at construction
};
