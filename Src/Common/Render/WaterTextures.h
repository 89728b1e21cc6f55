#pragma once
// The process-wide holder of the water shaders' textures: the fresnel and
// foam images and the animated volume, and the texture quality level they
// were last applied at. A texture that is missing leaves its slot empty.
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"

class GpuDevice;
class GpuVolumeTexture;
class NiTexture;

class CWaterTextures : public CQHeapObject
{
public:
    CWaterTextures() = default;
    CWaterTextures(const CWaterTextures&) = delete;
    CWaterTextures& operator=(const CWaterTextures&) = delete;
    ~CWaterTextures();

    // "data/textures/water/fresnel linear.bmp" and "foam.bmp" through the
    // texture lookup, "wateranim.dds" read whole and made on the device.
    void Load(GpuDevice* pDevice);

    NiTexture* GetFresnel() const { return m_spFresnel; }
    NiTexture* GetFoam() const { return m_spFoam; }
    GpuVolumeTexture* GetAnimation() const { return m_pAnimation; }
    // The animated volume as a scene texture on the current renderer (made
    // at first use); null without the volume or a renderer.
    NiTexture* GetAnimationTexture();
    int GetQuality() const { return m_iQuality; }
    void SetQuality(int iQuality) { m_iQuality = iQuality; }

    // Null until the base application makes one.
    static CWaterTextures* Get();
    // Takes ownership; the previous holder is deleted.
    static void Set(CWaterTextures* pHolder);

private:
    RefPtr<NiTexture> m_spFresnel;
    RefPtr<NiTexture> m_spFoam;
    GpuVolumeTexture* m_pAnimation = nullptr;  // one device reference
    RefPtr<NiTexture> m_spAnimationTexture;
    int m_iQuality = -1;
};
