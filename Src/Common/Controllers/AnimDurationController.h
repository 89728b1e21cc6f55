#pragma once
// CAnimDurationController: ends its owner once the owner's animation, or
// the particles still alive in its model, are done. The game objects give
// it to the stand-alone node objects that outlive their models (sounds and
// nodes handed over when a model goes). Active, update phase 2 only.
#include <cfloat>
#include <cstdint>

#include "Src/Common/Controllers/WorldObjectController.h"

class CAnimDurationController : public CWorldObject::CController
{
    QCLASS_DECLARE(CAnimDurationController)

public:
    CAnimDurationController() { m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2; }

    // With an owner, waits for particles when the owner's model holds a
    // particle system.
    void SetOwner(CWorldObject* pOwner) override;
    // 5 (end the owner) once the start time and the duration have passed
    // and no particle lives on; else 0.
    int UpdatePhase2(float fTime) override;

    // Active exactly while the start time is not FLT_MAX.
    void SetStartTime(float fTime);
    // Hides the owner's geometry (particle systems stay) and switches its
    // lights off; a visible map object's model with lights is relit.
    void PrepareOwner();
    // No particle system of the owner's model emits any more.
    void StopEmitters();
    // The owner's animation length, worked out on first need.
    float GetDuration();

    // Set by the impact-effect code that spent a place of the impact-effect
    // budget on the owner: the place is given back when the owner is left.
    void SetCounted(bool bCounted) { m_bCounted = bCounted; }
    bool IsCounted() const { return m_bCounted; }
    float GetStartTime() const { return m_fStartTime; }
    bool WaitsForParticles() const { return m_bWaitForParticles; }

private:
    float m_fDuration = FLT_MAX;     // not known yet
    float m_fStartTime = FLT_MAX;    // not started
    bool m_bWaitForParticles = false;
    bool m_bCounted = false;
};
