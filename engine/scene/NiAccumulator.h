#pragma once
// The renderer's sorter. While a camera culls a scene, every visible geometry
// offers itself to the renderer's current accumulator, which keeps it to draw
// later or refuses it (the geometry then draws at once). When culling is
// over, FinishAccumulating sorts what was kept and draws it.
#include "engine/scene/NiObject.h"

class NiCamera;
class NiGeometry;

class NiAccumulator : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiAccumulator() = default;
    ~NiAccumulator() override = default;

    // False while the accumulator works for a camera already (that camera
    // stays); otherwise remembers the camera and answers true.
    virtual bool StartAccumulating(NiCamera* pkCamera);
    // Draws what was kept and forgets the camera; nothing without a camera.
    virtual void FinishAccumulating();
    // True when the accumulator keeps the geometry to draw it later.
    virtual bool RegisterObject(NiGeometry* pkGeometry) = 0;
    // Puts what was kept into drawing order.
    virtual void Sort() = 0;

    // The camera being accumulated for; null when idle.
    NiCamera* GetCamera() const { return m_pkCamera; }

protected:
    NiCamera* m_pkCamera = nullptr;    // not held
};

using NiAccumulatorPtr = RefPtr<NiAccumulator>;
