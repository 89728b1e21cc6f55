#pragma once
// An interpolator controller with exactly one interpolator, and the update
// rule its subclasses share: a manager-controlled controller evaluates at
// every update (its blend interpolator takes the sequences' times), any other
// only when the skip test lets it or its interpolator always updates.
#include <cstdint>

#include "engine/scene/NiRefPtr.h"
#include "engine/scene/animation/NiInterpController.h"
#include "engine/scene/animation/NiInterpValue.h"
#include "engine/scene/animation/NiInterpolator.h"

class NiSingleInterpController : public NiInterpController
{
    NI_DECLARE_CLASS()
public:
    NiSingleInterpController() = default;
    ~NiSingleInterpController() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    bool AcceptsTarget(NiObjectNET* pTarget) const override;

    // The index is ignored throughout: there is one interpolator.
    uint16_t GetInterpolatorCount() const override { return 1; }
    const char* GetInterpolatorID(uint16_t) override { return nullptr; }
    uint16_t GetInterpolatorIndex(const char*) const override { return 0; }
    NiInterpolator* GetInterpolator(uint16_t) const override { return m_spInterpolator; }
    void SetInterpolator(NiInterpolator* pkInterpolator, uint16_t) override { m_spInterpolator = pkInterpolator; }
    void ResetTimeExtrema() override;
    const char* GetControllerKey() override { return nullptr; }
    void ExtendToTimeRange(float fStart, float fEnd) override;

    virtual bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const = 0;

    NiInterpolator* GetInterpolator() const { return m_spInterpolator; }

protected:
    // Steps 1 to 3 of every update: true when the interpolator is to be asked
    // for its value at m_fLastControllerTime.
    bool ShouldEvaluate(float fTime);
    // The whole rule for one value kind: true when kValue received a value
    // to write into the target.
    template <class TValue> bool EvaluateValue(float fTime, TValue& kValue)
    {
        return ShouldEvaluate(fTime) &&
               NiInterpValue<TValue>::Update(m_spInterpolator, m_fLastControllerTime, m_pTarget, kValue);
    }
    // The copy of a clone: the time-controller members and a clone of the
    // interpolator of its own.
    void CopyMembers(NiSingleInterpController* pkDest, NiCloneContext& context);
    // Files before 10.1.0.104 keep key data in the controller, after its own
    // fields: the link is read here, and in the link pass a new key
    // interpolator on that data becomes the interpolator, with its constant
    // keys collapsed.
    static void LoadOldKeyDataLink(NiSceneStream& stream);
    using MakeKeyInterpolator = NiInterpolator* (*)(NiObject* pkData);
    void LinkOldKeyData(NiSceneStream& stream, const NiTypeRecord& kDataType, MakeKeyInterpolator pfnMake);
    template <class TInterp, class TData> static NiInterpolator* MakeOnKeyData(NiObject* pkData)
    {
        return new TInterp(static_cast<TData*>(pkData));
    }

    RefPtr<NiInterpolator> m_spInterpolator;
};

// Files before this version keep key data in the controllers.
constexpr uint32_t NI_INTERPOLATOR_LINK_VERSION = 0x0A010068;  // 10.1.0.104
