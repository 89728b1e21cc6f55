#pragma once
// Pixel rectangles copied from a texture onto the screen over a camera's
// scene. Only what cameras use of it lives here so far: the change flags the
// renderer reads and clears.
#include <cstdint>

#include "engine/scene/NiObject.h"

class NiScreenTexture : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiScreenTexture() = default;
    ~NiScreenTexture() override = default;

    uint16_t GetChangeFlags() const { return m_usChangeFlags; }
    void SetChangeFlags(uint16_t usFlags) { m_usChangeFlags = usFlags; }

protected:
    uint16_t m_usChangeFlags = 0;
};

using NiScreenTexturePtr = RefPtr<NiScreenTexture>;
