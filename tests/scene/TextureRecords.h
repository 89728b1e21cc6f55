#pragma once
// Scene-file records of textures and pixel data written field by field, for
// the texture and texturing-property tests.
#include <cstdint>
#include <vector>

#include "engine/scene/NiPixelLayout.h"
#include "tests/scene/NiSceneRecords.h"

struct SourceTextureRecord
{
    const char* m_pcName = "tex";
    bool m_bExternal = true;
    const char* m_pcFileName = nullptr;
    // -1 for none; old files without a file name write a has-pixels byte.
    int32_t m_iPixelLink = -1;
    uint32_t m_auiPrefs[3] = {6, 2, 3};
    uint8_t m_ucReleasable = 1;
    uint8_t m_ucRendererLoads = 0;
};

// An NiSourceTexture record in the form of the writer's version.
inline TestRecord SourceTexture(uint32_t uiVersion, const SourceTextureRecord& k)
{
    NiSceneWriter w(uiVersion);
    WriteNETPart(w, k.m_pcName);
    w.U8(k.m_bExternal ? 1 : 0);
    if (uiVersion > NiStreamVersion(10, 0, 1, 3))
    {
        w.String(k.m_pcFileName ? k.m_pcFileName : "");
        w.U32((uint32_t)k.m_iPixelLink);
    }
    else if (k.m_bExternal)
        w.String(k.m_pcFileName ? k.m_pcFileName : "");
    else
    {
        w.U8(k.m_iPixelLink >= 0 ? 1 : 0);
        if (k.m_iPixelLink >= 0)
            w.U32((uint32_t)k.m_iPixelLink);
    }
    for (uint32_t uiPref : k.m_auiPrefs)
        w.U32(uiPref);
    w.U8(k.m_ucReleasable);
    if (uiVersion >= NiStreamVersion(10, 1, 0, 103))
        w.U8(k.m_ucRendererLoads);
    return RawRecord("NiSourceTexture", w);
}

// A current-version NiPixelData record: one level of 32-bit RGBA pixels.
inline TestRecord PixelData2x1(uint32_t uiFirst, uint32_t uiSecond)
{
    NiSceneWriter w(V_CURRENT);
    const NiPixelLayout& kLayout = NiPixelLayout::RGBA32;
    w.U32(kLayout.m_eKind);
    for (uint32_t uiMask : kLayout.m_auiMask)
        w.U32(uiMask);
    w.U32(kLayout.m_uiBitsPerPixel);
    w.U32(kLayout.m_uiDescriptor);
    w.U32(kLayout.m_uiShifts);
    w.U32(kLayout.m_uiExtra);
    w.U32((uint32_t)-1);   // palette
    w.U32(1);              // levels
    w.U32(4);              // bytes per pixel
    w.U32(2);
    w.U32(1);
    w.U32(0);
    w.U32(8);
    w.U32(uiFirst);
    w.U32(uiSecond);
    return RawRecord("NiPixelData", w);
}
