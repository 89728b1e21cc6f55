/*
 * Stands in for a real device behind the engine's renderer interface, so that a test can check
 * what the engine asked for and in what order. Most overrides pass their call to Log or LogNamed,
 * which add one text entry and one object pointer; some also copy their arguments into public
 * fields for the test to read. Simple setters and fixed answers leave no entry. ClearLog starts a
 * fresh recording between two steps of a test.
 */
#pragma once
// A renderer for tests: it draws nothing and logs every call it receives, by
// name and in order; calls about a named scene object carry its name
// ("DrawShape box"). Each log entry also keeps the object the call was about
// (null for none). Target size and the answers of the creation calls are set
// by the test.
#include <string>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiObjectNET.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriStrips.h"
#include "engine/scene/NiViewFrustum.h"

class TestRecordingRenderer : public NiRenderer
{
public:
    // Mutable so that the queries log as well.
    mutable std::vector<std::string> m_kCalls;
    // Runs parallel to m_kCalls: entry i of both belongs to the same call, so code that adds to
    // one must add to the other. The pointers are plain and keep nothing alive, so compare the
    // addresses rather than follow them once the object may be gone.
    mutable std::vector<const void*> m_kObjects;
    uint32_t m_uiWidth = 640;
    uint32_t m_uiHeight = 480;
    // Read by CreateSourceTextureData and CreateRenderedTextureData; false lets a test see how the
    // caller takes a failed creation. UpdatePaletteData ignores it.
    bool m_bCreateResult = true;
    ColorA m_kBackground;

    // What the last SetCameraData and ClearBuffer received.
    Point3 m_kCameraLocation;
    Point3 m_kCameraDirection;
    Point3 m_kCameraUp;
    Point3 m_kCameraRight;
    ViewFrustum m_kCameraFrustum;
    NiViewport m_kCameraPort;
    NiViewport m_kClearRect;
    uint32_t m_uiClearFlags = 0;
    // The current sets when each screen polygon was drawn.
    std::vector<NiPropertySet*> m_kPolygonProperties;
    // Index i here and in m_kPolygonProperties stands for the same DrawScreenPolygon call since
    // the last ClearLog, not for entry i of the call log. Only pointers are kept, so a set changed
    // later shows its later contents.
    std::vector<NiEffectSet*> m_kPolygonEffects;

    void Log(const char* pcCall, const void* pObject = nullptr) const
    {
        m_kCalls.emplace_back(pcCall);
        m_kObjects.push_back(pObject);
    }
    void LogNamed(const char* pcCall, const NiObject* pkObject) const
    {
        std::string kEntry = pcCall;
        // An object that is no NiObjectNET, or that has no name, is logged under the bare call
        // name; its pointer is stored either way.
        const NiObjectNET* pkNamed = DynamicCast<NiObjectNET>(pkObject);
        if (pkNamed && pkNamed->GetName())
            kEntry += std::string(" ") + pkNamed->GetName();
        m_kCalls.push_back(kEntry);
        m_kObjects.push_back(pkObject);
    }
    // Empties the four lists together so that their indices keep matching. Camera, clear and
    // background values, the test's settings and the mipmap skip level stay, so a field read
    // afterwards may date from before the call.
    void ClearLog()
    {
        m_kCalls.clear();
        m_kObjects.clear();
        m_kPolygonProperties.clear();
        m_kPolygonEffects.clear();
    }

    const char* GetDriverInfo() const override { return "recording"; }
    uint32_t GetFlags() const override { return 0; }
    const NiPixelLayout* FindClosestPixelFormat(const TexturePrefs&, const NiPixelLayout&) const override
    {
        return nullptr;
    }
    bool SetRenderTarget(NiRenderedTexture*) override { Log("SetRenderTarget"); return true; }
    void DisplayFrame() override { Log("DisplayFrame"); }
    void ClearBuffer(const NiViewport* pkRect, uint32_t uiFlags) override
    {
        Log("ClearBuffer");
        // A null rectangle is stored as a default NiViewport, so a test cannot tell it from a
        // default one passed in.
        m_kClearRect = pkRect ? *pkRect : NiViewport();
        m_uiClearFlags = uiFlags;
    }
    // Asking for the size leaves an entry too, so a test that compares the whole log has to expect
    // one for each query.
    uint32_t GetTargetWidth() const override { Log("GetTargetWidth"); return m_uiWidth; }
    uint32_t GetTargetHeight() const override { Log("GetTargetHeight"); return m_uiHeight; }
    uint32_t GetTargetColorDepth() const override { return 32; }
    NiPixelData* TakeScreenShot(const NiPixelRect*) override { Log("TakeScreenShot"); return nullptr; }
    void BlitToTarget(NiBltSource*, const NiPixelRect*, uint32_t, uint32_t) override { Log("BlitToTarget"); }
    void SetBackgroundColorRaw(uint32_t) override {}
    void SetBackgroundColorA(const ColorA& kColor) override { m_kBackground = kColor; }
    // A colour without alpha is stored as opaque, so GetBackgroundColor then gives back alpha 1.
    void SetBackgroundColor(const Color& kColor) override { m_kBackground = ColorA(kColor.r, kColor.g, kColor.b, 1.0f); }
    void GetBackgroundColor(ColorA& kColor) const override { kColor = m_kBackground; }
    bool IsTextureReady(NiTexture*) override { return true; }
    bool PurgeAllTextureData() override { Log("PurgeAllTextureData"); return true; }
    bool PurgeTexture(NiTexture*) override { Log("PurgeTexture"); return true; }
    bool SetMipmapSkipLevel(uint32_t uiLevels) override { m_uiSkip = uiLevels; return true; }
    uint32_t GetMipmapSkipLevel() const override { return m_uiSkip; }

    void BeginFrame() override { Log("BeginFrame"); }
    void EndFrame() override { Log("EndFrame"); }
    void SetCameraData(const Point3& kLocation, const Point3& kDirection, const Point3& kUp, const Point3& kRight,
                       const ViewFrustum& kFrustum, const NiViewport& kPort) override
    {
        Log("SetCameraData");
        m_kCameraLocation = kLocation;
        m_kCameraDirection = kDirection;
        m_kCameraUp = kUp;
        m_kCameraRight = kRight;
        m_kCameraFrustum = kFrustum;
        m_kCameraPort = kPort;
    }
    // LogNamed takes an NiObject, so shapes and strips need their full class definitions here. The
    // particle and line calls below use Log, whose const void* accepts a pointer to a class that
    // is only declared, and their entries carry no name.
    void DrawShape(NiTriShape* pkShape) override { LogNamed("DrawShape", pkShape); }
    void DrawTriStrips(NiTriStrips* pkStrips) override { LogNamed("DrawTriStrips", pkStrips); }
    void DrawParticles(NiParticles* pkParticles) override { Log("DrawParticles", pkParticles); }
    void DrawParticlesScaled(NiParticles* pkParticles) override { Log("DrawParticlesScaled", pkParticles); }
    void DrawLines(NiLines* pkLines) override { Log("DrawLines", pkLines); }
    void DrawScreenPolygon(NiScreenPolygon* pkPolygon) override
    {
        Log("DrawScreenPolygon", pkPolygon);
        // The current sets belong to the renderer's state and can be replaced before the next
        // draw, so they are noted during the call, one push to each list.
        m_kPolygonProperties.push_back(m_pkCurrProp);
        m_kPolygonEffects.push_back(m_pkCurrEffects);
    }
    void DrawScreenTexture(NiScreenTexture* pkTexture) override { Log("DrawScreenTexture", pkTexture); }

    // The Release calls free nothing; they only note which object the engine let go of.
    void ReleaseGeometryData(NiGeometryData* pkData) override { Log("ReleaseGeometryData", pkData); }
    void ReleaseMaterial(NiMaterialProperty* pkMaterial) override { Log("ReleaseMaterial", pkMaterial); }
    void ReleaseEffectData(NiDynamicEffect* pkEffect) override { Log("ReleaseEffectData", pkEffect); }
    void ReleaseScreenTextureData(NiScreenTexture* pkTexture) override { Log("ReleaseScreenTextureData", pkTexture); }
    void ReleaseSkinPartitionData(NiSkinPartition* pkPartition) override { Log("ReleaseSkinPartitionData", pkPartition); }
    void ReleaseSkinInstanceData(NiSkinInstance* pkSkin) override { Log("ReleaseSkinInstanceData", pkSkin); }
    void ReleaseScreenPolygonData(NiScreenPolygon* pkPolygon) override { Log("ReleaseScreenPolygonData", pkPolygon); }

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
