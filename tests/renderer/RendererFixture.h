/*
 * Scripts an adapter and runs NiDX9Renderer on it, for tests of renderer creation and of the
 * device calls that follow. SetUp puts a fresh recording system in the static s_pScript and
 * registers Factory, which hands that system out. Make then creates the renderer, and Device,
 * Params, Log and Lines show the outcome. Changes through Script() belong between SetUp and Make
 * if creation is to see them. TearDown drops the renderer before the system it was made on.
 */
#pragma once
// A renderer on a scripted recording system: a 1024x768 desktop, HAL and
// reference devices that run X8R8G8B8 and R5G6B5, the usual texture formats,
// four depth formats and multisampling of X8R8G8B8 (2 and 4 samples and
// non-maskable with three quality levels).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiTexturePlaceholder.h"
#include "platform/gpu/GpuRecordingDevice.h"
#include "platform/gpu/GpuRecordingSystem.h"

inline GpuCaps MakeRendererCaps(uint32_t uiDevType)
{
    GpuCaps kCaps;
    kCaps.DeviceType = uiDevType;
    kCaps.MaxTextureBlendStages = 8;
    kCaps.MaxSimultaneousTextures = 8;
    kCaps.PresentationIntervals = GpuPresentInterval::IMMEDIATE | GpuPresentInterval::ONE;
    kCaps.DevCaps = GpuDevCaps::PUREDEVICE | GpuDevCaps::HWTRANSFORMANDLIGHT;
    kCaps.MaxVertexBlendMatrices = 4;
    kCaps.MaxStreams = 4;
    kCaps.NumSimultaneousRTs = 4;
    kCaps.PixelShaderVersion = GpuPixelShaderVersion(2, 0);
    kCaps.VertexShaderVersion = GpuVertexShaderVersion(2, 0);
    kCaps.TextureCaps = GpuTextureCaps::PROJECTED | GpuTextureCaps::MIPCUBEMAP;
    return kCaps;
}

inline GpuAdapterScript MakeRendererAdapter()
{
    GpuAdapterScript kAdapter;
    snprintf(kAdapter.kIdentifier.Description, sizeof(kAdapter.kIdentifier.Description), "Scripted adapter");
    kAdapter.kDesktopMode = GpuDisplayMode{1024, 768, 60, GpuFmt::X8R8G8B8};
    kAdapter.kModes = {GpuDisplayMode{800, 600, 60, GpuFmt::X8R8G8B8}, GpuDisplayMode{1024, 768, 60, GpuFmt::X8R8G8B8},
                       GpuDisplayMode{1024, 768, 75, GpuFmt::X8R8G8B8}, GpuDisplayMode{800, 600, 60, GpuFmt::R5G6B5}};
    kAdapter.kHalCaps = MakeRendererCaps(GpuDevType::HAL);
    kAdapter.kRefCaps = MakeRendererCaps(GpuDevType::REF);
    const uint32_t auiColor[] = {GpuFmt::A8R8G8B8, GpuFmt::X8R8G8B8, GpuFmt::R5G6B5};
    const uint32_t auiDepth[] = {GpuFmt::D16, GpuFmt::D24S8, GpuFmt::D24X8, GpuFmt::D24FS8};
    const uint32_t auiTextures[] = {GpuFmt::X1R5G5B5, GpuFmt::R5G6B5, GpuFmt::X8R8G8B8, GpuFmt::A1R5G5B5,
                                    GpuFmt::A4R4G4B4, GpuFmt::A8R8G8B8, GpuFmt::DXT1,     GpuFmt::DXT5};
    // Both device types get the same rows: 2 device types, 3 render targets, 4 depth formats, 12
    // depth matches and 16 texture rows each, plus one for multisampling. The casts make the
    // list's elements uint32_t whatever type the constants have.
    for (uint32_t uiDevType : {uint32_t(GpuDevType::HAL), uint32_t(GpuDevType::REF)})
    {
        for (uint32_t uiFormat : {uint32_t(GpuFmt::X8R8G8B8), uint32_t(GpuFmt::R5G6B5)})
            kAdapter.kDeviceTypes.push_back({uiDevType, GPU_ANY, uiFormat, GPU_ANY});
        for (uint32_t uiFormat : auiColor)
            kAdapter.kFormats.push_back({uiDevType, GPU_ANY, GpuUsage::RENDERTARGET, GpuRType::SURFACE, uiFormat});
        for (uint32_t uiDepth : auiDepth)
        {
            kAdapter.kFormats.push_back({uiDevType, GPU_ANY, GpuUsage::DEPTHSTENCIL, GpuRType::SURFACE, uiDepth});
            // Pairs this depth format with each colour format, so a new entry in either array
            // extends the matches by itself.
            for (uint32_t uiFormat : auiColor)
                kAdapter.kDepthMatches.push_back({uiDevType, GPU_ANY, uiFormat, uiDepth});
        }
        for (uint32_t uiFormat : auiTextures)
        {
            kAdapter.kFormats.push_back({uiDevType, GPU_ANY, 0, GpuRType::TEXTURE, uiFormat});
            kAdapter.kFormats.push_back({uiDevType, GPU_ANY, 0, GpuRType::CUBETEXTURE, uiFormat});
        }
        // Non-maskable (type 1), 2 and 4 samples.
        kAdapter.kMultisamples.push_back({uiDevType, GpuFmt::X8R8G8B8, GPU_ANY, 0x1 | 0x2 | 0x8, 3});
    }
    return kAdapter;
}

class RendererFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NiDX9Renderer::UnloadD3D9();
        // The fixture owns the reference that comes with new, and TearDown gives it back.
        // References taken through Factory are counted on top of it.
        s_pScript = new GpuRecordingSystem;
        s_pScript->AddAdapter(MakeRendererAdapter());
        NiDX9Renderer::SetSystemFactory(&Factory);
    }
    void TearDown() override
    {
        // The order matters: the renderer goes while its system still exists, and the factory is
        // unregistered before s_pScript becomes null, because Factory uses that pointer without a
        // check.
        m_spRenderer = nullptr;
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(nullptr);
        s_pScript->Release();
        s_pScript = nullptr;
        // Images made for textures the device refused outlive the renderer;
        // a later test would count them as its own.
        ReleasePlaceholders();
    }

    GpuAdapterScript& Script() { return s_pScript->GetAdapterScript(0); }
    GpuRecordingLog& Log() { return s_pScript->GetLog(); }

    // Windowed 800 x 600 X8R8G8B8 with D24S8 unless told otherwise.
    NiDX9Renderer* Make(uint32_t uiUseFlags = NiDX9Renderer::USE_MULTITHREADED, uint32_t uiDeviceDesc = 0,
                        uint32_t uiFrameBufferMode = 0, uint32_t uiDepth = GpuFmt::D24S8, uint32_t uiWidth = 800,
                        uint32_t uiHeight = 600, uint32_t uiInterval = 1, uint32_t uiSwap = 0)
    {
        // Lets go of the previous renderer before Create runs. Assigning the result alone would
        // keep the old one alive until the new one was finished, with both on the same scripted
        // system.
        m_spRenderer = nullptr;
        m_spRenderer = NiDX9Renderer::Create(uiWidth, uiHeight, uiUseFlags, Window(), Window(), uiDeviceDesc, 3,
                                             uiDepth, uiInterval, uiSwap, uiFrameBufferMode);
        // The fixture keeps the reference, so the pointer is good until the next Make or TearDown.
        // It is null when creation gave no renderer.
        return m_spRenderer;
    }
    // Needs a renderer from Make. The cast is unchecked and relies on the device having come from
    // the recording system.
    GpuRecordingDevice& Device() { return *static_cast<GpuRecordingDevice*>(m_spRenderer->GetD3DDevice()); }
    const GpuPresentParams& Params() { return Device().GetPresentParams(); }
    // A fixed non-null value in place of a window handle. Nothing lies behind it, so it may be
    // passed on and compared but not dereferenced.
    static void* Window() { return reinterpret_cast<void*>(uintptr_t(0x1000)); }

    std::vector<std::string> Lines(const char* pcPrefix) { return Log().LinesStartingWith(pcPrefix); }
    // Index of the first line starting with the prefix, or -1.
    int32_t IndexOf(const char* pcPrefix)
    {
        const std::vector<std::string>& kLines = Log().GetLines();
        for (size_t i = 0; i < kLines.size(); i++)
        {
            // With position 0, rfind tries a match at the start of the line only, where find would
            // go on to search the rest.
            if (kLines[i].rfind(pcPrefix, 0) == 0)
                return int32_t(i);
        }
        return -1;
    }

    NiDX9RendererPtr m_spRenderer;
    // Static because Factory has no fixture object to reach it through.
    static inline GpuRecordingSystem* s_pScript = nullptr;

private:
    static GpuSystem* Factory()
    {
        // The caller gets a reference of its own, so releasing it leaves the fixture's in place.
        s_pScript->AddRef();
        return s_pScript;
    }
};
