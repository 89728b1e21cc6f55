#pragma once
// The abstract renderer the scene graph talks to. Geometry asks the current
// renderer to draw it, textures, palettes and blit sources ask it for their
// renderer data, cameras ask it for the size of the current target. There is
// at most one renderer at a time; constructing one makes it current.
#include <cstdint>

#include "engine/scene/NiObject.h"
#include "engine/scene/NiSystem.h"

class ColorA;
class Color;
class NiAccumulator;
class NiBltSource;
class NiDynamicEffect;
class NiEffectSet;
class NiGeometry;
class NiGeometryData;
class NiLines;
class NiMaterialProperty;
class NiPalette;
class NiParticles;
class NiPixelData;
class NiPixelLayout;
class NiPropertySet;
class NiRenderedCubeMap;
class NiRenderedTexture;
class NiScreenPolygon;
class NiScreenTexture;
class NiSkinInstance;
class NiSkinPartition;
class NiSourceCubeMap;
class NiSourceTexture;
class NiTexture;
class NiTriShape;
class NiTriStrips;
class Point3;
class ViewFrustum;
struct TexturePrefs;

// A rectangle of the render target in target fractions: left, right, top,
// bottom, y growing upward (the full target is 0, 1, 1, 0).
struct NiViewport
{
    float m_fLeft = 0.0f;
    float m_fRight = 1.0f;
    float m_fTop = 1.0f;
    float m_fBottom = 0.0f;
};

// A rectangle in pixels, edges inclusive.
struct NiPixelRect
{
    uint32_t m_uiLeft = 0;
    uint32_t m_uiRight = 0;
    uint32_t m_uiTop = 0;
    uint32_t m_uiBottom = 0;
};

class NiRenderer : public NiObject
{
    NI_DECLARE_CLASS()
public:
    enum ClearFlags : uint32_t
    {
        CLEAR_BACKBUFFER = 0x1,
        CLEAR_STENCIL = 0x2,
        CLEAR_ZBUFFER = 0x4,
        CLEAR_ALL = 0x7,
    };

    NiRenderer();
    ~NiRenderer() override;

    // The current renderer, or null.
    static NiRenderer* GetRenderer() { return s_pkRenderer; }

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void AppendDebugLines(DebugLineList& kLines) const override;

    // Device description.
    virtual const char* GetDriverInfo() const = 0;
    virtual uint32_t GetFlags() const = 0;
    virtual const NiPixelLayout* FindClosestPixelFormat(const TexturePrefs& kPrefs,
                                                        const NiPixelLayout& kLayout) const = 0;
    // Render into a rendered texture, or the back buffer for null.
    virtual bool SetRenderTarget(NiRenderedTexture* pkTarget) = 0;
    virtual void DisplayFrame() = 0;
    // Bits of ClearFlags inside the rectangle (the whole target for null).
    virtual void ClearBuffer(const NiViewport* pkRect, uint32_t uiFlags) = 0;
    virtual bool GetLeftRightSwap() const { return false; }
    virtual bool SetLeftRightSwap(bool) { return false; }
    virtual bool UseWBuffer(bool bUse) { return !bUse; }

    // The current render target, in pixels; 0 when there is none.
    virtual uint32_t GetTargetWidth() const = 0;
    virtual uint32_t GetTargetHeight() const = 0;
    virtual uint32_t GetTargetColorDepth() const = 0;
    // A copy of a rectangle of the back buffer (all of it for null).
    virtual NiPixelData* TakeScreenShot(const NiPixelRect* pkRect) = 0;
    virtual void BlitToTarget(NiBltSource* pkSource, const NiPixelRect* pkSourceRect, uint32_t uiX,
                              uint32_t uiY) = 0;

    virtual void SetDepthClear(float) {}
    virtual void SetBackgroundColorRaw(uint32_t uiARGB) = 0;
    virtual void SetBackgroundColorA(const ColorA& kColor) = 0;
    virtual void SetBackgroundColor(const Color& kColor) = 0;
    virtual void GetBackgroundColor(ColorA& kColor) const = 0;
    virtual void SetStencilClear(uint32_t) {}
    virtual float GetMaxFogValue() const { return 1.0f; }
    virtual void SetMaxFogValue(float) {}

    virtual bool IsTextureReady(NiTexture* pkTexture) = 0;
    // Deletes the renderer data of every texture in the texture list.
    virtual bool PurgeAllTextureData() = 0;
    virtual bool PurgeTexture(NiTexture* pkTexture) = 0;
    virtual bool SetMipmapSkipLevel(uint32_t uiLevels) = 0;
    virtual uint32_t GetMipmapSkipLevel() const = 0;
    virtual bool PrecacheGeometry(NiGeometry* pkGeometry) { (void)pkGeometry; return false; }

    // Draw with the given property and effect sets until the override ends.
    virtual void SetStateOverride(NiPropertySet* pkProperties, NiEffectSet* pkEffects);
    virtual void ClearStateOverride();
    // Draw calls of geometry: its property and effect sets become the
    // current sets (not held), then DrawShape or DrawTriStrips.
    virtual void RenderShape(NiTriShape* pkShape);
    virtual void RenderTriStrips(NiTriStrips* pkStrips);
    virtual void BeginFrame() {}
    virtual void EndFrame() {}
    // View, projection and viewport for every draw until the next call.
    virtual void SetCameraData(const Point3& kWorldLoc, const Point3& kWorldDir, const Point3& kWorldUp,
                               const Point3& kWorldRight, const ViewFrustum& kFrustum,
                               const NiViewport& kPort) = 0;
    virtual void DrawShape(NiTriShape* pkShape) = 0;
    virtual void DrawTriStrips(NiTriStrips* pkStrips) = 0;
    virtual void DrawParticles(NiParticles* pkParticles) = 0;
    virtual void DrawParticlesScaled(NiParticles* pkParticles) = 0;
    virtual void DrawLines(NiLines* pkLines) = 0;
    virtual void DrawScreenPolygon(NiScreenPolygon* pkPolygon) = 0;
    virtual void DrawScreenTexture(NiScreenTexture* pkTexture) = 0;

    virtual void ReleaseGeometryData(NiGeometryData* pkData) = 0;
    virtual void ReleaseMaterial(NiMaterialProperty* pkMaterial) = 0;
    virtual void ReleaseEffectData(NiDynamicEffect* pkEffect) = 0;
    virtual void ReleaseScreenTextureData(NiScreenTexture* pkTexture) = 0;
    virtual void ReleaseSkinPartitionData(NiSkinPartition* pkPartition) = 0;
    virtual void ReleaseSkinInstanceData(NiSkinInstance* pkSkin) = 0;
    virtual void ReleaseScreenPolygonData(NiScreenPolygon* pkPolygon) = 0;

    // Build the object's renderer data and store it in the object, which owns
    // it from then on; false when the object cannot be used.
    virtual bool CreateSourceTextureData(NiSourceTexture* pkTexture) = 0;
    virtual bool CreateRenderedTextureData(NiRenderedTexture* pkTexture) = 0;
    virtual bool CreateRenderedCubeMapData(NiRenderedCubeMap*) { return false; }
    virtual bool CreateSourceCubeMapData(NiSourceCubeMap*) { return false; }
    virtual bool UpdatePaletteData(NiPalette* pkPalette) = 0;
    virtual bool CreateBltSourceData(NiBltSource*) { return true; }

    // u = x / width, v = 1 - y / height of the current target; false and no
    // output when either size is 0.
    bool PixelToViewport(uint32_t uiX, uint32_t uiY, float& fU, float& fV) const;

    NiAccumulator* GetSorter() const { return m_spSorter; }
    void SetSorter(NiAccumulator* pkSorter);

    NiPropertySet* GetCurrentProperties() const { return m_pkCurrProp; }
    NiEffectSet* GetCurrentEffects() const { return m_pkCurrEffects; }
    // The sets the next overlay draws with (cameras set them per polygon).
    void SetCurrentProperties(NiPropertySet* pkSet) { m_pkCurrProp = pkSet; }
    void SetCurrentEffects(NiEffectSet* pkSet) { m_pkCurrEffects = pkSet; }
    bool GetStateOverride() const { return m_bStateOverride; }
    uint32_t GetActivePlanes() const { return m_uiActivePlanes; }
    void SetActivePlanes(uint32_t uiPlanes) { m_uiActivePlanes = uiPlanes; }

    // Taken around frame work and the release of geometry data.
    CritSection& GetRenderingLock() { return m_kRenderingLock; }
    // Taken while renderer data of textures, palettes and blit sources is
    // created or refreshed.
    CritSection& GetTextureDataLock() { return m_kTextureDataLock; }

protected:
    RefPtr<NiAccumulator> m_spSorter;
    NiPropertySet* m_pkCurrProp = nullptr;
    NiEffectSet* m_pkCurrEffects = nullptr;
    CritSection m_kRenderingLock;
    CritSection m_kTextureDataLock;
    bool m_bStateOverride = false;
    uint32_t m_uiActivePlanes = 0;

private:
    static NiRenderer* s_pkRenderer;
};

using NiRendererPtr = RefPtr<NiRenderer>;

// The engine-wide manager of geometry groups; only the renderer implements
// it. Its base answers fixed defaults.
class RendererGroupManager : public CQHeapObject
{
public:
    RendererGroupManager() = default;
    virtual ~RendererGroupManager();
    RendererGroupManager(const RendererGroupManager&) = delete;
    RendererGroupManager& operator=(const RendererGroupManager&) = delete;

    static RendererGroupManager* GetManager() { return s_pkManager; }
    static void SetManager(RendererGroupManager* pkManager) { s_pkManager = pkManager; }

    virtual void* CreateGroup(uint32_t, uint32_t) { return nullptr; }
    virtual bool DestroyGroup(void*) { return false; }
    virtual bool IsGroupEmpty(void*) const { return true; }
    virtual bool AddScreenTexture(void*, NiScreenTexture*) { return false; }
    virtual bool AddScreenPolygon(void*, NiScreenPolygon*) { return false; }
    virtual bool AddGeometry(void*, NiGeometryData*) { return false; }
    virtual bool RemoveScreenTexture(NiScreenTexture*) { return false; }
    virtual bool RemoveScreenPolygon(NiScreenPolygon*) { return false; }
    virtual bool RemoveGeometry(NiGeometryData*) { return false; }

private:
    static RendererGroupManager* s_pkManager;
};
