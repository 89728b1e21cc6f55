#pragma once
// condition: the game's run-time class of mission conditions (created by
// the name "condition"). It tells the map script of every change, gives the
// kinds that test areas and groups their evaluation intervals, and reports
// cached references until an evaluated condition is edited.
#include <cstdint>

#include "Src/Common/CCondition.h"

struct lua_State;

class condition : public CCondition
{
    QCLASS_DECLARE(condition)

public:
    condition() = default;
    ~condition() override = default;

    // Unless muted: map.onConditionChanging (owner's actor table or nil,
    // name, the state it changes to, the time of the change, then the times
    // of the last true, last false and last change, and of the last
    // evaluation) in the interface's script state.
    void OnValueChanged(TFixp fTime) override;
    TFixp GetInterval() const override;
    // Editing a condition that was evaluated stops every condition from
    // caching its references.
    void MarkChanged() override;
    bool AreReferencesCached() const override;

    void SetMuted(bool bMuted) { m_bMuted = bMuted; }
    bool IsMuted() const { return m_bMuted; }

    // Pushes the actor table of the object with that handle; false (nothing
    // pushed) when there is none. Installed by the actors' script module.
    using TPushActorTable = bool (*)(lua_State* pState, uint32_t uHandle);
    static void SetActorTablePusher(TPushActorTable pfnPush);
    // The process-wide mark that an evaluated condition was edited.
    static bool WasEvaluatedConditionEdited();
    static void ResetEditedMark();

private:
    bool m_bMuted = false;
};
