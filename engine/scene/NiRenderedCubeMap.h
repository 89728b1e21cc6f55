#pragma once
// Six faces the renderer draws into, 128 pixels square.
#include <cstdint>

#include "engine/scene/NiRenderedTexture.h"

class NiRenderedCubeMap : public NiRenderedTexture
{
    NI_DECLARE_CLASS()
public:
    static constexpr uint32_t EDGE = 128;

    // Null without a renderer or when it refuses the cube map.
    static NiRenderedCubeMap* Create(NiRenderer* pkRenderer);

    // Kept for the renderer, which alone knows what it points at.
    void* GetRendererPointer() const { return m_pvRendererPointer; }
    void SetRendererPointer(void* pvPointer) { m_pvRendererPointer = pvPointer; }

private:
    NiRenderedCubeMap() : NiRenderedTexture(EDGE, EDGE) {}

    void* m_pvRendererPointer = nullptr;
};

using NiRenderedCubeMapPtr = RefPtr<NiRenderedCubeMap>;
