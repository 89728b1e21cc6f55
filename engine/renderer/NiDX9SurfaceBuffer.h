#pragma once
// The surfaces a render target draws into: a colour surface, the depth
// surface that goes with it, their size and the colour format's layout. The
// back buffer, rendered textures and their multisampled copies each have one.
// Targets are set on the device through one renderer-wide cache, so that a
// surface already set is not set again.
#include <cstdint>

#include "library/foundation/CQAllocator.h"
#include "platform/gpu/GpuRecords.h"

class GpuBaseTexture;
class GpuCubeTexture;
class GpuDevice;
class GpuSurface;
class GpuTexture;
struct NiDX9FormatLayout;

// What the surface buffers read of the renderer.
class NiDX9RenderTargetHost
{
public:
    // The adapter accepts the depth format beside the colour format.
    virtual bool DepthStencilMatches(uint32_t uiColorFormat, uint32_t uiDepthFormat) const = 0;
    virtual uint32_t GetMaxSimultaneousTargets() const = 0;
    virtual bool GetIndependentBitDepths() const = 0;

protected:
    ~NiDX9RenderTargetHost() = default;
};

class NiDX9SurfaceBuffer : public CQHeapObject
{
public:
    static constexpr uint32_t MAX_TARGETS = 4;

    virtual ~NiDX9SurfaceBuffer();
    NiDX9SurfaceBuffer(const NiDX9SurfaceBuffer&) = delete;
    NiDX9SurfaceBuffer& operator=(const NiDX9SurfaceBuffer&) = delete;

    // Makes the result visible: nothing for a texture's own surface, a copy
    // into the texture, or a present.
    virtual bool Publish() { return true; }
    virtual void ReleaseResources();

    // Sets the buffer as target uiIndex (and, for index 0, its depth).
    bool SetAsRenderTarget(uint32_t uiIndex, GpuDevice* pkDevice);
    // The target already set fits beside the buffer: same size, not
    // multisampled, and the same bit depth unless the device mixes them.
    static bool IsCompatibleTarget(GpuSurface* pkSet, const NiDX9SurfaceBuffer& kBuffer);

    GpuSurface* GetColorSurface() const { return m_pkColor; }
    GpuSurface* GetDepthSurface() const { return m_pkDepth; }
    uint32_t GetWidth() const { return m_uiWidth; }
    uint32_t GetHeight() const { return m_uiHeight; }
    const NiDX9FormatLayout* GetPixelLayout() const { return m_pkLayout; }

    // The renderer-wide cache of the targets set on the device.
    static void SetTargetCaps(uint32_t uiSimultaneousTargets, bool bIndependentBitDepths);
    static bool HasTargetCaps() { return ms_uiTargetCount != 0; }
    static GpuSurface* GetCachedTarget(uint32_t uiIndex) { return uiIndex < MAX_TARGETS ? ms_apTargets[uiIndex] : nullptr; }
    static GpuSurface* GetCachedDepth() { return ms_pkDepth; }
    // Forgets one entry (the device's target there was set to null).
    static void ClearCachedTarget(uint32_t uiIndex)
    {
        if (uiIndex < MAX_TARGETS)
            ms_apTargets[uiIndex] = nullptr;
    }
    // Forgets every entry and the caps (device gone, or between tests).
    static void ResetTargetCache();

protected:
    NiDX9SurfaceBuffer() = default;
    // Takes the colour surface (its reference passes to the buffer): size and
    // layout come from its description. False when that cannot be read.
    bool AdoptColor(GpuSurface* pkColor);
    // Shares a depth surface when it is at least the buffer's size and the
    // adapter accepts it with the colour format.
    void ShareDepth(GpuSurface* pkDepth, const NiDX9RenderTargetHost& kHost);
    bool CreateDepth(GpuDevice* pkDevice, uint32_t uiFormat, uint32_t uiMultisample, uint32_t uiQuality);
    void ReleaseSurfaces();

    GpuSurface* m_pkColor = nullptr;
    GpuSurface* m_pkDepth = nullptr;
    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
    NiDX9FormatLayout* m_pkLayout = nullptr;

    static GpuSurface* ms_apTargets[MAX_TARGETS];
    static GpuSurface* ms_pkDepth;
    static uint32_t ms_uiTargetCount;
    static bool ms_bIndependentBitDepths;
};

// A render target on level 0 of a texture, or of one face of a cube texture.
class NiDX9TextureSurfaceBuffer : public NiDX9SurfaceBuffer
{
public:
    ~NiDX9TextureSurfaceBuffer() override;
    static NiDX9TextureSurfaceBuffer* Create(GpuTexture* pkTexture, uint32_t uiDepthFormat, GpuDevice* pkDevice);
    // Without depth when the given one does not fit.
    static NiDX9TextureSurfaceBuffer* Create(GpuTexture* pkTexture, GpuSurface* pkDepth,
                                             const NiDX9RenderTargetHost& kHost);
    // Depth is the other buffer's, or a new 16-bit one of the face's size.
    static NiDX9TextureSurfaceBuffer* CreateCubeFace(GpuCubeTexture* pkTexture, uint32_t uiFace,
                                                     const NiDX9SurfaceBuffer* pkShareWith, GpuDevice* pkDevice);

    void ReleaseResources() override;
    GpuBaseTexture* GetTexture() const { return m_pkTexture; }

private:
    NiDX9TextureSurfaceBuffer() = default;
    GpuBaseTexture* m_pkTexture = nullptr;
};

// A separate (multisampled) colour target whose result is copied into level 0
// of a texture.
class NiDX9CopySurfaceBuffer : public NiDX9SurfaceBuffer
{
public:
    ~NiDX9CopySurfaceBuffer() override;
    static NiDX9CopySurfaceBuffer* Create(GpuTexture* pkTexture, uint32_t uiDepthFormat, GpuDevice* pkDevice,
                                          uint32_t uiMultisample, uint32_t uiQuality);
    static NiDX9CopySurfaceBuffer* Create(GpuTexture* pkTexture, GpuSurface* pkDepth, GpuDevice* pkDevice,
                                          const NiDX9RenderTargetHost& kHost, uint32_t uiMultisample,
                                          uint32_t uiQuality);

    bool Publish() override;
    void ReleaseResources() override;
    GpuTexture* GetTexture() const { return m_pkTexture; }

private:
    NiDX9CopySurfaceBuffer() = default;
    static NiDX9CopySurfaceBuffer* CreateTarget(GpuTexture* pkTexture, GpuDevice* pkDevice, uint32_t uiMultisample,
                                                uint32_t uiQuality);

    GpuTexture* m_pkTexture = nullptr;
    GpuDevice* m_pkDevice = nullptr;
};

// The device's own back buffer and depth surface.
class NiDX9BackBuffer : public NiDX9SurfaceBuffer
{
public:
    ~NiDX9BackBuffer() override;
    // The first back buffer takes the target count and bit-depth flag into
    // the cache.
    static NiDX9BackBuffer* Create(GpuDevice* pkDevice, const GpuPresentParams& kParams,
                                   const NiDX9RenderTargetHost& kHost);

    bool Publish() override;
    void ReleaseResources() override;
    // Lets go of every surface so that the device can be reset.
    bool ReleaseForReset();
    // Takes the reset device's surfaces.
    bool Restore(GpuDevice* pkDevice);

    const GpuPresentParams& GetPresentParams() const { return m_kParams; }
    GpuPresentParams& GetPresentParams() { return m_kParams; }

private:
    NiDX9BackBuffer() = default;
    GpuPresentParams m_kParams;
    GpuDevice* m_pkDevice = nullptr;
};
