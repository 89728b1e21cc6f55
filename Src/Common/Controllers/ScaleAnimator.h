#pragma once
// CScaleAnimator: grows a map object to a target scale over an eased ramp,
// holds it, and shrinks it back over a second ramp, ending at the scale it
// restores. A second animator on the same object takes over from the first.
// Scale feeds lockstep distances, so every step is TFixp. Active, update
// phase 2; it ends itself (4) at its end time.
#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/TFixp.h"

class CScaleAnimator : public CWorldObject::CController
{
    QCLASS_DECLARE(CScaleAnimator)

public:
    // The class factory's values: 1.5, 0.5 s, 5 s.
    CScaleAnimator();
    CScaleAnimator(TFixp xTarget, TFixp xRamp, TFixp xTotal);

    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase2(float fTime) override;

    // The current scale at the time: base + (target - base) f sin(f pi/2),
    // f rising over the grow ramp and falling over the shrink ramp; held in
    // between.
    virtual void ComputeScale(TFixp xTime);
    // The shrink ramp starts now, down to the restore scale.
    void StartRampDown();

    TFixp GetCurrentScale() const { return m_xCurrent; }
    TFixp GetBaseScale() const { return m_xBase; }
    TFixp GetRestoreScale() const { return m_xRestore; }
    TFixp GetEndTime() const { return m_xEndTime; }

private:
    TFixp m_xTarget{};
    TFixp m_xRamp{};
    TFixp m_xTotal{};
    TFixp m_xStartTime{};
    TFixp m_xEndTime{};
    TFixp m_xRestore{};
    TFixp m_xBase{};
    TFixp m_xCurrent{};
};
