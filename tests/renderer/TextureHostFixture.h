/*
 * Runs texture code against a recording device and shows what it asked for. RecordingTextureHost
 * answers from its own tables and public fields, which a test may change between calls, and keeps
 * unbind requests in m_kUnbound. TextureLoaderScope changes global state, the image loader and the
 * error-image hook, for as long as it lives, so it has to enclose the texture calls whose codes a
 * test wants.
 */
#pragma once
// A texture host over a recording device: full format tables (slots 6 and 7
// empty), a settable skip count and mipmap flags, and the full image loader.
#include <vector>

#include "engine/renderer/NiDX9PixelFormat.h"
#include "engine/renderer/NiDX9SourceTextureData.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTexturePlaceholder.h"
#include "engine/scene/TexturePrefs.h"
#include "tests/renderer/RecordingDeviceHost.h"

class RecordingTextureHost final : public NiDX9TextureHost
{
public:
    RecordingTextureHost() : m_kDevice(MakeTestCaps(8))
    {
        // Runs parallel to NiTextureFormatSlots: entry i is the kind of slot i, so both must keep
        // the same order.
        static const uint32_t s_auiKinds[NI_TEXTURE_FORMAT_SLOTS] = {0, 0, 0, 1, 1, 1, 0, 0, 4, 5, 6, 8, 9, 9};
        for (uint32_t i = 0; i < NI_TEXTURE_FORMAT_SLOTS; i++)
            m_akLayouts[i] = {s_auiKinds[i], 0, NiTextureFormatSlots[i]};
        // The four tables point at the same layouts inside this object, so a change to one layout
        // shows in all of them.
        for (NiDX9TextureFormatTable& kTable : m_akTables)
            for (uint32_t i = 0; i < NI_TEXTURE_FORMAT_SLOTS; i++)
                kTable.m_apSlots[i] = (i == 6 || i == 7) ? nullptr : &m_akLayouts[i];
    }

    GpuDevice* GetD3DDevice() const override { return m_kDevice.GetD3DDevice(); }
    NiRenderer* GetOwningRenderer() const override { return nullptr; }
    // The mask keeps the index within the four tables: 5 gives table 1.
    const NiDX9TextureFormatTable& GetTextureFormats(uint32_t uiTable) const override { return m_akTables[uiTable & 3]; }
    const NiDX9TextureLayout* GetFallbackFormat() const override { return m_akTables[0].m_apSlots[5]; }
    uint32_t GetMipmapSkipLevel() const override { return m_uiSkip; }
    bool GetMipmapByDefault() const override { return m_bMipmapByDefault; }
    bool GetMipmapCubeMaps() const override { return m_bMipmapCubes; }
    CritSection& GetTextureLock() override { return m_kLock; }
    void UnbindTexture(GpuBaseTexture* pkTexture) override { m_kUnbound.push_back(pkTexture); }

    GpuRecordingLog& Log() { return m_kDevice.Log(); }

    RecordingDeviceHost m_kDevice;
    NiDX9TextureLayout m_akLayouts[NI_TEXTURE_FORMAT_SLOTS];
    NiDX9TextureFormatTable m_akTables[4];
    uint32_t m_uiSkip = 0;
    bool m_bMipmapByDefault = false;
    bool m_bMipmapCubes = true;
    CritSection m_kLock;
    std::vector<GpuBaseTexture*> m_kUnbound;
};

inline TexturePrefs Prefs(uint32_t uiPixel, uint32_t uiMipmap, uint32_t uiAlpha)
{
    TexturePrefs kPrefs;
    kPrefs.m_ePixelPref = uiPixel;
    kPrefs.m_eMipmapPref = uiMipmap;
    kPrefs.m_eAlphaPref = uiAlpha;
    return kPrefs;
}

// Installs the full image loader and records the substitute images asked for.
class TextureLoaderScope
{
public:
    TextureLoaderScope()
    {
        NiImageLoaderBase::SetLoader(new NiImageLoader);
        ms_kCodes.clear();
        // Saved before the hook is replaced, so the destructor can put it back.
        m_pfnOld = GetTextureErrorImage;
        // The lambda captures nothing, so the codes go to a static list. It still returns the
        // normal placeholder.
        GetTextureErrorImage = [](NiTexture* pkTexture, uint32_t uiCode) {
            ms_kCodes.push_back(uiCode);
            return GetPlaceholderPixelData(pkTexture, uiCode);
        };
    }
    ~TextureLoaderScope()
    {
        // The hook returns to its former value, whereas the loader is set to null.
        GetTextureErrorImage = m_pfnOld;
        ReleasePlaceholders();
        NiImageLoaderBase::SetLoader(nullptr);
    }
    TextureLoaderScope(const TextureLoaderScope&) = delete;
    TextureLoaderScope& operator=(const TextureLoaderScope&) = delete;

    // Emptied when a scope starts, not when it ends, so the codes can still be read afterwards.
    static inline std::vector<uint32_t> ms_kCodes;

private:
    NiPlaceholderProvider m_pfnOld;
};
