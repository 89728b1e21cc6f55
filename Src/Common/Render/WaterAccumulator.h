#pragma once
// The map's transparent-geometry sorter: blended geometry is drawn back to
// front as by the alpha accumulator; the water splat layer and geometry
// that writes no depth are kept apart and drawn after it, each in the order
// it came.
#include <vector>

#include "engine/scene/NiAlphaAccumulator.h"

class CWaterAccumulator : public NiAlphaAccumulator
{
    NI_DECLARE_CLASS()

public:
    CWaterAccumulator() = default;
    ~CWaterAccumulator() override = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    // "__WaterSplat" (any case) to the splats, geometry whose z-buffer
    // property does not write depth to the depth-write-off list, the rest
    // as the alpha accumulator decides.
    bool RegisterObject(NiGeometry* pkGeometry) override;
    // The sorted blended geometry, then the splats, then the depth-write-off
    // geometry; both lists emptied, the camera forgotten.
    void FinishAccumulating() override;

    size_t GetWaterSplatCount() const { return m_vecWaterSplats.size(); }
    size_t GetDepthWriteOffCount() const { return m_vecDepthWriteOff.size(); }

protected:
    // Not held: valid between the start of a cull and its finish.
    std::vector<NiGeometry*> m_vecWaterSplats;
    std::vector<NiGeometry*> m_vecDepthWriteOff;
};
