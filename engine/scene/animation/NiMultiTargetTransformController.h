#pragma once
// Drives the local transforms of many objects of a character at once: one
// slot per object, each with a transform blend embedded in the controller
// (sequences add their interpolators to it) and the object it moves. Only
// objects marked for selective update move.
#include <cstdint>

#include "engine/scene/animation/NiBlendTransformInterpolator.h"
#include "engine/scene/animation/NiInterpController.h"

class NiAVObject;

class NiMultiTargetTransformController : public NiInterpController
{
    NI_DECLARE_CLASS()
public:
    // The embedded blend of a slot. It reports itself as a transform blend;
    // its reference count is raised once when it is made, so the references
    // that sequences take and drop never delete it. Each starts a cache
    // line, so that the members a single-entry update reads share one.
    class alignas(64) SlotInterpolator final : public NiBlendTransformInterpolator
    {
    public:
        SlotInterpolator() { IncRefCount(); }
        void CopyFrom(SlotInterpolator& kSource, NiCloneContext& context) { kSource.CopyMembersTo(*this, context); }
    };

    NiMultiTargetTransformController() = default;
    explicit NiMultiTargetTransformController(uint16_t usNumInterps);
    ~NiMultiTargetTransformController() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    // No skip test: the blends take the sequences' times.
    void Update(float fTime) override;
    bool AcceptsTarget(NiObjectNET* pTarget) const override;

    uint16_t GetInterpolatorCount() const override { return m_usNumInterps; }
    const char* GetInterpolatorID(uint16_t usIndex) override;
    // Exact, case-sensitive; only filled slots.
    uint16_t GetInterpolatorIndex(const char* pcID) const override;
    NiInterpolator* GetInterpolator(uint16_t usIndex) const override;
    void SetInterpolator(NiInterpolator*, uint16_t) override {}
    void ResetTimeExtrema() override;
    const char* GetControllerKey() override { return nullptr; }
    NiInterpolator* CreatePoseInterpolator(uint16_t usIndex) override;
    void SynchronizePoseInterpolator(NiInterpolator*, uint16_t) override {}
    // The slot's own blend; nothing is made.
    NiBlendInterpolator* CreateBlendInterpolator(uint16_t usIndex, bool bManagerControlled, bool bAccumulate,
                                                 float fWeightThreshold, uint8_t ucArraySize) override;
    void ExtendToTimeRange(float fStart, float fEnd) override;
    bool InterpolatorIsCorrectType(NiInterpolator* pkInterpolator, uint16_t usIndex) const override;

    // The first free slot takes the object; INVALID_INDEX when none is free.
    uint16_t AddInterpolatorTarget(NiAVObject* pkTarget);
    NiAVObject* GetInterpolatorTarget(uint16_t usIndex) const
    {
        return usIndex < m_usNumInterps ? m_ppkTargets[usIndex] : nullptr;
    }

private:
    // New slot arrays of the count, every target null.
    void SetNumInterps(uint16_t usNumInterps);
    void FreeSlots();

    uint16_t m_usNumInterps = 0;
    SlotInterpolator* m_pkBlendInterps = nullptr;
    NiAVObject** m_ppkTargets = nullptr;    // not held
    // A target whose comparison reaches this controller again (the object
    // that carries it) is not compared a second time.
    mutable bool m_bComparing = false;
};
