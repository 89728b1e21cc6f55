#pragma once
// The renderer's own object for a texture, palette or blit source. The
// scene graph only owns and deletes it and asks it for the size it realised.
#include <cstdint>

#include "library/foundation/CQAllocator.h"

class NiRendererData : public CQHeapObject
{
public:
    virtual ~NiRendererData() = default;
    virtual uint32_t GetWidth() const { return 0; }
    virtual uint32_t GetHeight() const { return 0; }
};
