#pragma once
// The old aiming controller: turns its AV object so that one axis points away
// from (or, flipped, at) another object, at every update. Old files are
// converted into a transform controller with a look-at interpolator.
#include <cstdint>

#include "engine/scene/NiTimeController.h"

class NiAVObject;

class NiLookAtController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        FLIP_MASK = 0x0001,
        AXIS_MASK = 0x0006,
        AXIS_POS = 1,
    };

    NiLookAtController();

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void ProcessClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    // The target is not held: one the loaded scene does not keep is dropped.
    void PostLinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    bool AffectsTransform() const override { return true; }
    bool AcceptsTarget(NiObjectNET* pkTarget) const override;

    uint16_t GetAimOptions() const { return m_usAimOptions; }
    void SetAimOptions(uint16_t usOptions) { m_usAimOptions = usOptions; }
    bool GetFlip() const { return (m_usAimOptions & FLIP_MASK) != 0; }
    uint16_t GetAxis() const { return (uint16_t)((m_usAimOptions & AXIS_MASK) >> AXIS_POS); }
    NiAVObject* GetLookAt() const { return m_pkLookAt; }
    void SetLookAt(NiAVObject* pkLookAt) { m_pkLookAt = pkLookAt; }

private:
    uint16_t m_usAimOptions = 0;
    NiAVObject* m_pkLookAt = nullptr;   // not held
};

// Files up to this version keep the aim and path options in the upper bits
// of the controller flag word.
constexpr uint32_t NI_OPTIONS_IN_FLAGS_LAST_VERSION = 0x0A000101;  // 10.0.1.1
