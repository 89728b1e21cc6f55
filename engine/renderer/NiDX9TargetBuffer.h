#pragma once
// A render target the renderer draws into: a colour surface (the back
// buffer, level 0 of a rendered texture or one face of a rendered cube map),
// the depth surface that goes with it, its size and pixel layout, and the
// renderer-wide cache of the surfaces last set for target indices 0-3.
// The renderer's frame, reset and rendered-texture code use only these calls.
#include <cstdint>

#include "engine/scene/NiPixelLayout.h"
#include "library/foundation/CQAllocator.h"
#include "platform/gpu/GpuRecords.h"

class GpuCubeTexture;
class GpuDevice;
class GpuSurface;
class GpuTexture;

class NiDX9TargetBuffer : public CQHeapObject
{
public:
    enum : uint32_t
    {
        MAX_TARGETS = 4
    };

    // The device's render target 0 and depth surface, with the parameters
    // every later reset uses. Null when the device gives no target.
    static NiDX9TargetBuffer* CreateBackBuffer(GpuDevice* pkDevice, const GpuPresentParams& kParams);
    // Level 0 of the texture with a new depth surface of that format (no
    // depth for format 0). Null when the level or depth cannot be made.
    static NiDX9TargetBuffer* CreateOnTexture(GpuTexture* pkTexture, uint32_t eDepthFormat, GpuDevice* pkDevice);
    // Level 0 of the texture sharing a depth surface at least as large as it
    // (a smaller or unreadable one is not used).
    static NiDX9TargetBuffer* CreateOnTexture(GpuTexture* pkTexture, GpuSurface* pkDepth);
    // Level 0 of a cube face; depth from pkShare when it has one, else a new
    // D16 surface of the face size.
    static NiDX9TargetBuffer* CreateOnCubeFace(GpuCubeTexture* pkCube, uint32_t uiFace, NiDX9TargetBuffer* pkShare,
                                               GpuDevice* pkDevice);
    ~NiDX9TargetBuffer();
    NiDX9TargetBuffer(const NiDX9TargetBuffer&) = delete;
    NiDX9TargetBuffer& operator=(const NiDX9TargetBuffer&) = delete;

    // Sets the colour surface at the index (and for index 0 the depth
    // surface) unless the cache shows it set already.
    bool SetAsRenderTarget(uint32_t uiIndex, GpuDevice* pkDevice);
    // The back buffer presents; texture targets have nothing to do.
    bool Publish();
    // The back buffer gives up its surfaces so that the device can reset ...
    bool ReleaseForReset();
    // ... and takes the device's new ones afterwards.
    bool Restore(GpuDevice* pkDevice);

    bool IsBackBuffer() const { return m_bBackBuffer; }
    GpuSurface* GetColorSurface() const { return m_pkColor; }
    GpuSurface* GetDepthSurface() const { return m_pkDepth; }
    uint32_t GetWidth() const { return m_uiWidth; }
    uint32_t GetHeight() const { return m_uiHeight; }
    uint32_t GetFormat() const { return m_eFormat; }
    const NiPixelLayout& GetPixelLayout() const { return m_kLayout; }
    GpuPresentParams& GetPresentParams() { return m_kParams; }

    // The surface last set at a target index (not held), or null.
    static GpuSurface* GetCachedTarget(uint32_t uiIndex);
    static void ClearCachedTarget(uint32_t uiIndex);
    // Forgets every cached surface (a new device).
    static void ResetCache();

private:
    NiDX9TargetBuffer() = default;
    bool TakeColor(GpuSurface* pkColor);
    void ReleaseSurfaces();

    GpuSurface* m_pkColor = nullptr;
    GpuSurface* m_pkDepth = nullptr;
    GpuDevice* m_pkDevice = nullptr;   // held by back buffers only
    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
    uint32_t m_eFormat = 0;
    NiPixelLayout m_kLayout;
    GpuPresentParams m_kParams;
    bool m_bBackBuffer = false;
};
