#pragma once
// The map's resource deposits. CXenolite is an actor that never unblocks
// its outline once cut into the navigation mesh and cannot be selected on
// mission maps. CXenoliteStarter is a placeholder actor that waits a random
// time ("wait_time" lo, hi: a lockstep draw), plays its "appear" animation
// and then replaces itself with a "Xenolite" object.
#include "Src/Game/Actors/Actor.h"

class CXenolite : public Actor
{
    QCLASS_DECLARE(CXenolite)

public:
    // Only blocking reaches the map object.
    void SetPassable(bool bBlock, bool bRebuild) override;
    bool IsSelectable() override;
};

class CXenoliteStarter : public Actor
{
    QCLASS_DECLARE(CXenoliteStarter)

public:
    // The actor's start, then the started flag waits for the draw of
    // "wait_time"; false (not started) without it.
    bool Start() override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using Actor::UpdatePhase2;
    // Marks the object hidden by the fog; its fog proxy learns that it
    // stands for a deposit.
    void SetFogHidden(bool bHidden) override;

    float GetPhaseStart() const { return m_fPhaseStart; }
    float GetPhaseEnd() const { return m_fPhaseEnd; }
    bool IsAppearing() const { return m_bAppearing; }

private:
    float m_fPhaseStart = 0.0f;
    float m_fPhaseEnd = 0.0f;
    bool m_bAppearing = false;
};
