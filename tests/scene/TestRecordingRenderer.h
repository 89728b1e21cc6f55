#pragma once
// A renderer for tests: it draws nothing and logs every call it receives, by
// name, in order. Target size and the answers of the creation calls are set
// by the test.
#include <string>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiRenderer.h"

class TestRecordingRenderer : public NiRenderer
{
public:
    std::vector<std::string> m_kCalls;
    uint32_t m_uiWidth = 640;
    uint32_t m_uiHeight = 480;
    bool m_bCreateResult = true;
    ColorA m_kBackground;

    void Log(const char* pcCall) { m_kCalls.emplace_back(pcCall); }

    const char* GetDriverInfo() const override { return "recording"; }
    uint32_t GetFlags() const override { return 0; }
    const NiPixelLayout* FindClosestPixelFormat(const TexturePrefs&, const NiPixelLayout&) const override
    {
        return nullptr;
    }
    bool SetRenderTarget(NiRenderedTexture*) override { Log("SetRenderTarget"); return true; }
    void DisplayFrame() override { Log("DisplayFrame"); }
    void ClearBuffer(const NiViewport*, uint32_t) override { Log("ClearBuffer"); }
    uint32_t GetTargetWidth() const override { return m_uiWidth; }
    uint32_t GetTargetHeight() const override { return m_uiHeight; }
    uint32_t GetTargetColorDepth() const override { return 32; }
    NiPixelData* TakeScreenShot(const NiPixelRect*) override { Log("TakeScreenShot"); return nullptr; }
    void BlitToTarget(NiBltSource*, const NiPixelRect*, uint32_t, uint32_t) override { Log("BlitToTarget"); }
    void SetBackgroundColorRaw(uint32_t) override {}
    void SetBackgroundColorA(const ColorA& kColor) override { m_kBackground = kColor; }
    void SetBackgroundColor(const Color& kColor) override { m_kBackground = ColorA(kColor.r, kColor.g, kColor.b, 1.0f); }
    void GetBackgroundColor(ColorA& kColor) const override { kColor = m_kBackground; }
    bool IsTextureReady(NiTexture*) override { return true; }
    bool PurgeAllTextureData() override { Log("PurgeAllTextureData"); return true; }
    bool PurgeTexture(NiTexture*) override { Log("PurgeTexture"); return true; }
    bool SetMipmapSkipLevel(uint32_t uiLevels) override { m_uiSkip = uiLevels; return true; }
    uint32_t GetMipmapSkipLevel() const override { return m_uiSkip; }

    void BeginFrame() override { Log("BeginFrame"); }
    void EndFrame() override { Log("EndFrame"); }
    void SetCameraData(const Point3&, const Point3&, const Point3&, const Point3&, const ViewFrustum&,
                       const NiViewport&) override
    {
        Log("SetCameraData");
    }
    void DrawShape(NiTriShape*) override { Log("DrawShape"); }
    void DrawTriStrips(NiTriStrips*) override { Log("DrawTriStrips"); }
    void DrawParticles(NiParticles*) override { Log("DrawParticles"); }
    void DrawParticlesScaled(NiParticles*) override { Log("DrawParticlesScaled"); }
    void DrawLines(NiLines*) override { Log("DrawLines"); }
    void DrawScreenPolygon(NiScreenPolygon*) override { Log("DrawScreenPolygon"); }
    void DrawScreenTexture(NiScreenTexture*) override { Log("DrawScreenTexture"); }

    void ReleaseGeometryData(NiGeometryData*) override { Log("ReleaseGeometryData"); }
    void ReleaseMaterial(NiMaterialProperty*) override { Log("ReleaseMaterial"); }
    void ReleaseEffectData(NiDynamicEffect*) override { Log("ReleaseEffectData"); }
    void ReleaseScreenTextureData(NiScreenTexture*) override { Log("ReleaseScreenTextureData"); }
    void ReleaseSkinPartitionData(NiSkinPartition*) override { Log("ReleaseSkinPartitionData"); }
    void ReleaseSkinInstanceData(NiSkinInstance*) override { Log("ReleaseSkinInstanceData"); }
    void ReleaseScreenPolygonData(NiScreenPolygon*) override { Log("ReleaseScreenPolygonData"); }

    bool CreateSourceTextureData(NiSourceTexture*) override
    {
        Log("CreateSourceTextureData");
        return m_bCreateResult;
    }
    bool CreateRenderedTextureData(NiRenderedTexture*) override
    {
        Log("CreateRenderedTextureData");
        return m_bCreateResult;
    }
    bool UpdatePaletteData(NiPalette*) override
    {
        Log("UpdatePaletteData");
        return true;
    }

private:
    uint32_t m_uiSkip = 0;
};
