#pragma once
// The measure a level-of-detail node chooses its child by: shareable between
// nodes; each node's world update overwrites the world values.
#include <cstdint>

#include "engine/scene/NiObject.h"

class NiCamera;
class NiLODNode;

class NiLODData : public NiObject
{
    NI_DECLARE_CLASS()
public:
    // The level for a camera: a child index, or -1 for none.
    virtual int32_t GetLODLevel(const NiCamera* pkCamera, NiLODNode* pkNode) const = 0;
    virtual void UpdateWorldData(NiLODNode* pkNode) = 0;
    virtual NiLODData* Duplicate() const = 0;
    // The child index a level stands for.
    virtual int32_t GetLODIndex(int32_t iLevel) const = 0;
};

using NiLODDataPtr = RefPtr<NiLODData>;
