#pragma once
// condition: the game's run-time class of mission conditions (created by
// the name "condition"). It tells the map script of every change, gives the
// kinds that test areas and groups their evaluation intervals, and reports
// cached references until an evaluated condition of its map is edited.
#include <cstdint>

#include "Src/Common/Controllers/CCondition.h"

class BaseMap;
struct lua_State;

class condition : public CCondition
{
    QCLASS_DECLARE(condition)

public:
    condition() = default;
    ~condition() override = default;

    // For a root condition, unless muted: map.onConditionChanging (the
    // actor's table, else the trigger object's, or nil,
    // name, the state it changes to, the time of the change, then the times
    // of the last true, last false and last change, and of the last
    // evaluation) in the interface's script state.
    void OnValueChanged(TFixp fTime) override;
    TFixp GetInterval() const override;
    // Editing a condition that was evaluated stops every condition from
    // caching its references.
    void MarkChanged() override;
    bool AreReferencesCached() const override;
    bool IsRunTimeCondition() const override { return true; }

    void SetMuted(bool bMuted) { m_bMuted = bMuted; }
    bool IsMuted() const { return m_bMuted; }

    // Pushes the actor table of the object with that handle; false (nothing
    // pushed) when there is none. Installed by the actors' script module.
    using TPushActorTable = bool (*)(lua_State* pState, uint32_t uHandle);
    static void SetActorTablePusher(TPushActorTable pfnPush);
    // The map's mark that one of its evaluated conditions was edited (false
    // without a map).
    static bool WasEvaluatedConditionEdited(BaseMap* pMap);

private:
    bool m_bMuted = false;
};
