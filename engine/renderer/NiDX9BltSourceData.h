#pragma once
// The renderer data of a blit source: its pixels converted to the back
// buffer's format in a system-memory surface, ready to be copied into the
// current target.
#include <cstdint>

#include "engine/scene/NiRendererData.h"

class GpuSurface;
class NiBltSource;
class NiDX9Renderer;

class NiDX9BltSourceData : public NiRendererData
{
public:
    // Null when the source has no pixels (own or from its file) or they
    // cannot be converted; data without a surface when the device refuses one.
    static NiDX9BltSourceData* Create(NiBltSource* pkSource, NiDX9Renderer* pkRenderer);
    ~NiDX9BltSourceData() override;

    uint32_t GetWidth() const override { return m_uiWidth; }
    uint32_t GetHeight() const override { return m_uiHeight; }
    GpuSurface* GetSurface() const { return m_pkSurface; }

private:
    NiDX9BltSourceData(NiBltSource* pkSource, NiDX9Renderer* pkRenderer)
        : m_pkSource(pkSource), m_pkRenderer(pkRenderer)
    {
    }

    NiBltSource* m_pkSource;
    NiDX9Renderer* m_pkRenderer;
    GpuSurface* m_pkSurface = nullptr;
    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
};
