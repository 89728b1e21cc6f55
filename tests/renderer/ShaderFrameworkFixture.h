#pragma once
// A renderer on the recording system with shader model 2 caps that have
// integer and boolean registers (256 vertex floats, 32 pixel floats, 16 of
// each other kind), 8 blend stages and 16 samplers.
#include "engine/renderer/NiD3DRenderStateSet.h"
#include "engine/renderer/NiD3DShaderPass.h"
#include "engine/renderer/NiD3DStageUnit.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9ShaderConstantCache.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "tests/renderer/RendererFixture.h"

class ShaderFrameworkFixture : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        GpuCaps& kCaps = Script().kHalCaps;
        kCaps.MaxVertexShaderConst = 256;
        kCaps.VS20Caps.DynamicFlowControlDepth = 24;
        kCaps.PS20Caps.DynamicFlowControlDepth = 24;
        kCaps.MaxSimultaneousTextures = 8;
        ASSERT_NE(Make(), nullptr);
        NiD3DShaderPass::SetRenderer(m_spRenderer);
        NiD3DStageUnit::SetRenderer(m_spRenderer);
        Log().Clear();
    }
    void TearDown() override
    {
        NiD3DShaderPass::SetRenderer(nullptr);
        NiD3DStageUnit::SetRenderer(nullptr);
        NiD3DShaderPass::DestroyPools();
        NiD3DRenderStateSet::DestroyPools();
        RendererFixture::TearDown();
    }
    // A 4x4 RGBA texture with the given number of levels.
    static NiSourceTexture* MakeTexture(uint32_t uiLevels)
    {
        TexturePrefs kPrefs;
        kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_TRUE32;
        kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_SMOOTH;
        kPrefs.m_eMipmapPref = uiLevels > 1 ? TexturePrefs::MIPPREF_YES : TexturePrefs::MIPPREF_NO;
        return NiSourceTexture::Create(kPrefs, NiPixelData::Create(4, 4, NiPixelLayout::RGBA32, uiLevels));
    }
    std::vector<std::string> Calls() { return Log().GetLines(); }

    NiDX9DeviceState& State() { return *m_spRenderer->GetDeviceState(); }
    NiDX9ShaderConstantCache& Cache() { return *State().GetShaderConstantCache(); }
    // The pending range of a kind as {first, end}.
    std::pair<uint32_t, uint32_t> Dirty(NiDX9ShaderConstantCache::Kind eKind)
    {
        uint32_t uiFirst = 0, uiEnd = 0;
        Cache().GetDirtyRange(eKind, uiFirst, uiEnd);
        return {uiFirst, uiEnd};
    }
    const float* FloatRegister(NiDX9ShaderConstantCache::Kind eKind, uint32_t uiRegister)
    {
        return static_cast<const float*>(Cache().GetValues(eKind)) + 4 * uiRegister;
    }
};
