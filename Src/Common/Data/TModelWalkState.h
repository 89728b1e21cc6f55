#pragma once
// What the preparation walk of a model carries from object to object.
#include <cstdint>
#include <vector>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"

class NiParticleSystem;

struct TModelWalkState
{
    // Replaced particle systems stay referenced until the walk ends.
    std::vector<RefPtr<NiParticleSystem>, CQSTLAllocator<RefPtr<NiParticleSystem>>> m_aReplaced;
    uint8_t m_bSeenTop = 0;      // a node "pt_top"
    uint8_t m_bSeenGround = 0;   // a node "pt_ground"
    uint8_t m_bUpdateAgain = 0;  // the tree must be updated again
};
