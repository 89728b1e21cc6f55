#pragma once
// A renderer on the recording system with shader model 2 caps that have
// integer and boolean registers (256 vertex floats, 32 pixel floats, 16 of
// each other kind), 8 blend stages and 16 samplers.
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9ShaderConstantCache.h"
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
        Log().Clear();
    }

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
