/*
 * Declares the box emitter, which adds three sizes to the volume emitter and overrides
 * ComputeVolumePosition to turn them into a point.
 */
#pragma once
// A volume emitter whose particles start inside an axis-aligned box centred on the emitter object's origin.
#include "engine/scene/particle/NiPSysVolumeEmitter.h"

class NiPSysBoxEmitter : public NiPSysVolumeEmitter
{
    NI_DECLARE_CLASS()
public:
    NiPSysBoxEmitter();
    NiPSysBoxEmitter(const char* pcName, const Parameters& kParameters, NiAVObject* pkEmitterObject, float fWidth, float fHeight, float fDepth);

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // Reads the sizes anew on each call, so a setter takes effect from the next position computed.
    void ComputeVolumePosition(const Transform& kTransform, Point3& kPosition, ParticleInfo& kInfo) override;

    float GetWidth() const { return m_fEmitterWidth; }
    void SetWidth(float f) { m_fEmitterWidth = f; }
    float GetHeight() const { return m_fEmitterHeight; }
    void SetHeight(float f) { m_fEmitterHeight = f; }
    float GetDepth() const { return m_fEmitterDepth; }
    void SetDepth(float f) { m_fEmitterDepth = f; }

private:
    // Full side lengths, not half: a width of 4 spans x from -2 to 2. At the default of zero the
    // box has no extent on that axis.
    float m_fEmitterWidth = 0.0f;
    float m_fEmitterHeight = 0.0f;
    float m_fEmitterDepth = 0.0f;
};
