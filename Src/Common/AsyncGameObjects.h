#pragma once
// Game objects outside the lockstep simulation's bookkeeping. CAsyncGameObject
// is built silent (a handle of the map's second table, no start, done or
// move log lines, never refused a move). CFOWProxyGameObject is the
// placeholder an actor leaves where it was last seen when the fog of war
// hides it: drawn with the actor's model, listed on the minimap, and ended
// on the tick after its spot is seen again.
#include "Src/Common/GameObject.h"
#include "library/foundation/CQSID.h"

class CAsyncGameObject : public CGameObject
{
    QCLASS_DECLARE(CAsyncGameObject)

public:
    CAsyncGameObject() : CGameObject(true) {}
};

class CFOWProxyGameObject : public CAsyncGameObject
{
    QCLASS_DECLARE(CFOWProxyGameObject)

public:
    CFOWProxyGameObject();

    // Pinned in the tick list and listed on the minimap.
    bool Start() override;
    void Done() override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using CAsyncGameObject::UpdatePhase2;
    void SetFadedOut() override { m_uChangeFlags |= CHANGE_FADED_OUT; }
    // Seen again: the proxy dies and its actor shows itself.
    void ClearFadedOut() override;
    void GetSelectionColor(float* pfOut) override;

    bool IsDead() const { return m_bDead; }

    // Filled by the actor that makes the proxy.
    uint32_t m_hSource = 0;
    uint8_t m_ucSourceFaction = 0;
    bool m_bSourceIsBuilding = false;
    bool m_bSourceTargetable = false;
    bool m_bSourceIsArtifact = false;
    float m_afColor[3] = {0.0f, 0.0f, 0.0f};
    CQSID m_sidSourceDefinition;

private:
    bool m_bDead = false;
};
