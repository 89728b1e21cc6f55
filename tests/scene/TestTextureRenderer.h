/*
 * Each create call logs its own name, and the four that take a texture then go through Store,
 * which honours m_bCreateResult and attaches a TestTextureData. TestTextureData counts its live
 * instances, so a test can see when renderer data are freed. TextureListLength gives the same kind
 * of check for the textures themselves.
 */
#pragma once
// A recording renderer that also stores renderer data into the textures it
// accepts, of a size and replacement state the test sets.
#include "engine/scene/NiBltSource.h"
#include "engine/scene/NiRenderedCubeMap.h"
#include "engine/scene/NiSourceCubeMap.h"
#include "engine/scene/NiTextureRendererData.h"
#include "tests/scene/TestRecordingRenderer.h"

class TestTextureData : public NiTextureRendererData
{
public:
    TestTextureData(uint32_t uiWidth, uint32_t uiHeight, bool bReplacement)
        : m_uiWidth(uiWidth), m_uiHeight(uiHeight), m_bReplacement(bReplacement)
    {
        ms_iLive++;
    }
    ~TestTextureData() override { ms_iLive--; }
    uint32_t GetWidth() const override { return m_uiWidth; }
    uint32_t GetHeight() const override { return m_uiHeight; }
    bool IsReplacement() const override { return m_bReplacement; }

    uint32_t m_uiWidth;
    uint32_t m_uiHeight;
    bool m_bReplacement;
    // Shared by all instances and never reset here, so it carries over from test to test within a
    // program.
    static inline int ms_iLive = 0;
};

class TestTextureRenderer : public TestRecordingRenderer
{
public:
    // Read when Store creates data. Changing these three fields later leaves data already attached
    // as they were.
    uint32_t m_uiDataWidth = 16;
    uint32_t m_uiDataHeight = 8;
    bool m_bReplacement = false;

    bool CreateSourceTextureData(NiSourceTexture* pkTexture) override
    {
        Log("CreateSourceTextureData");
        return Store(pkTexture);
    }
    bool CreateRenderedTextureData(NiRenderedTexture* pkTexture) override
    {
        Log("CreateRenderedTextureData");
        return Store(pkTexture);
    }
    bool CreateRenderedCubeMapData(NiRenderedCubeMap* pkCube) override
    {
        Log("CreateRenderedCubeMapData");
        return Store(pkCube);
    }
    bool CreateSourceCubeMapData(NiSourceCubeMap* pkCube) override
    {
        Log("CreateSourceCubeMapData");
        return Store(pkCube);
    }
    // Attaches nothing: the source is ignored and only the set result goes back.
    bool CreateBltSourceData(NiBltSource*) override
    {
        Log("CreateBltSourceData");
        return m_bCreateResult;
    }

private:
    bool Store(NiTexture* pkTexture)
    {
        if (!m_bCreateResult)
            return false;
        // Data already present are kept, so a second create call succeeds without a new
        // allocation, even if the size fields have changed since.
        if (!pkTexture->GetRendererData())
            pkTexture->SetRendererData(new TestTextureData(m_uiDataWidth, m_uiDataHeight, m_bReplacement));
        return true;
    }
};

// The number of textures in the global texture list.
inline uint32_t TextureListLength()
{
    uint32_t uiCount = 0;
    for (NiTexture* pkTexture = NiTexture::GetListHead(); pkTexture; pkTexture = pkTexture->GetListNext())
        uiCount++;
    return uiCount;
}
