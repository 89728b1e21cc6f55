#pragma once
// The base of the time controllers that take their values from interpolators:
// how a controller sequence finds a controller's interpolators by name, hands
// it a blend interpolator and poses an interpolator at the target's value.
// Bit 5 of the controller flags marks a controller that a sequence's blend
// interpolator drives.
#include <cstdint>

#include "engine/scene/NiTimeController.h"

class NiBlendInterpolator;
class NiInterpolator;

class NiInterpController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    static constexpr uint16_t INVALID_INDEX = 0xFFFF;

    NiInterpController();

    void LoadFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    virtual uint16_t GetInterpolatorCount() const = 0;
    virtual const char* GetInterpolatorID(uint16_t usIndex) = 0;
    virtual uint16_t GetInterpolatorIndex(const char* pcID) const = 0;
    virtual NiInterpolator* GetInterpolator(uint16_t usIndex) const = 0;
    virtual void SetInterpolator(NiInterpolator* pkInterpolator, uint16_t usIndex) = 0;
    virtual void ResetTimeExtrema() = 0;
    virtual const char* GetControllerKey() = 0;
    // Each new object without a reference of its own; null when it cannot be made.
    virtual NiInterpolator* CreatePoseInterpolator(uint16_t usIndex) = 0;
    virtual void SynchronizePoseInterpolator(NiInterpolator* pkInterpolator, uint16_t usIndex) = 0;
    virtual NiBlendInterpolator* CreateBlendInterpolator(uint16_t usIndex, bool bManagerControlled, bool bAccumulate,
                                                         float fWeightThreshold, uint8_t ucArraySize) = 0;
    virtual void ExtendToTimeRange(float fStart, float fEnd) = 0;
    virtual bool InterpolatorIsCorrectType(NiInterpolator* pkInterpolator, uint16_t usIndex) const = 0;

    bool GetManagerControlled() const { return (m_usFlags & MANAGER_CONTROLLED_MASK) != 0; }
    void SetManagerControlled(bool bOn) { SetBits(MANAGER_CONTROLLED_MASK, bOn ? MANAGER_CONTROLLED_MASK : 0); }

protected:
    // The copy of a clone: the time-controller members.
    void CopyMembers(NiInterpController* pkDest, NiCloneContext& context) { NiTimeController::CopyMembers(pkDest, context); }
};

using NiInterpControllerPtr = RefPtr<NiInterpController>;
