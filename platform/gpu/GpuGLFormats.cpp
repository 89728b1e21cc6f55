/*
 * Ties each device format to its GL storage and transfer formats in one constant table, and
 * answers what can be made from it. The usability check looks its format up in the table, while
 * the layout and sample count functions take an entry already found. Multisampling runs as a
 * chain: GpuGLSampleCounts turns what the context reports into a bit mask, GpuGLQualityLevels
 * counts the choices in that mask, and GpuGLSamplesFor turns a type and quality back into a number
 * of samples. Only the sample count query calls GL.
 */
#include "platform/gpu/GpuGLFormats.h"

#include <SDL2/SDL.h>
#include <GL/glcorearb.h>

#include <bit>

#include "platform/gpu/GpuGLFunctions.h"
#include "platform/gpu/GpuTypes.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
// These values belong to an extension, so a core header may lack them; the test on the DXT1 name
// stands for all three.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace
{
using F = GpuGLFormat;

// Packed 16-bit formats use the _REV types so that the bit masks read as the
// format names say (alpha or red in the top bits).
const GpuGLFormat kFormats[] = {
    {GpuFmt::A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, F::TEXTURE | F::RENDERTARGET},
    {GpuFmt::X8R8G8B8, GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, F::TEXTURE | F::RENDERTARGET},
    {GpuFmt::R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, F::TEXTURE | F::RENDERTARGET},
    {GpuFmt::X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, F::TEXTURE | F::RENDERTARGET},
    {GpuFmt::A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, F::TEXTURE | F::RENDERTARGET},
    {GpuFmt::A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, F::TEXTURE | F::RENDERTARGET},
    {GpuFmt::A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, F::TEXTURE | F::RENDERTARGET},
    {GpuFmt::L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, F::TEXTURE | F::LUMINANCE},
    {GpuFmt::A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, F::TEXTURE | F::ALPHA_ONLY},
    {GpuFmt::V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, 2, F::TEXTURE},
    {GpuFmt::DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, F::TEXTURE | F::COMPRESSED},
    {GpuFmt::DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, F::TEXTURE | F::COMPRESSED},
    {GpuFmt::DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, F::TEXTURE | F::COMPRESSED},
    {GpuFmt::D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, F::DEPTHSTENCIL},
    {GpuFmt::D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, F::DEPTHSTENCIL},
    {GpuFmt::D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4,
     F::DEPTHSTENCIL | F::HAS_STENCIL},
    {GpuFmt::D24FS8, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8,
     F::DEPTHSTENCIL | F::HAS_STENCIL},
    {GpuFmt::D32F_LOCKABLE, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, F::DEPTHSTENCIL},
    {GpuFmt::DF16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, F::DEPTHTEXTURE},
    {GpuFmt::DF24, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, F::DEPTHTEXTURE},
};
}

const GpuGLFormat* GpuGLFormatTable(uint32_t& uiCount)
{
    uiCount = uint32_t(sizeof(kFormats) / sizeof(kFormats[0]));
    return kFormats;
}

const GpuGLFormat* GpuGLFindFormat(uint32_t uiFormat)
{
    for (const GpuGLFormat& kFormat : kFormats)
    {
        if (kFormat.uiFormat == uiFormat)
            return &kFormat;
    }
    return nullptr;
}

bool GpuGLFormatUsable(uint32_t uiFormat, uint32_t uiUsage, uint32_t uiResourceType, bool bS3TC)
{
    const GpuGLFormat* pFormat = GpuGLFindFormat(uiFormat);
    // Without the extension a compressed format is refused for every usage, just like an unknown
    // one.
    if (!pFormat || ((pFormat->uiFlags & F::COMPRESSED) && !bS3TC))
        return false;
    // GL has no compressed 3D textures of these block formats.
    if ((pFormat->uiFlags & F::COMPRESSED) && uiResourceType == GpuRType::VOLUMETEXTURE)
        return false;
    const bool bTexture = uiResourceType == GpuRType::TEXTURE || uiResourceType == GpuRType::CUBETEXTURE ||
                          uiResourceType == GpuRType::VOLUMETEXTURE;
    // Each path in this branch returns, so a RENDERTARGET bit set together with DEPTHSTENCIL is
    // not looked at.
    if (uiUsage & GpuUsage::DEPTHSTENCIL)
    {
        // As a 2D texture DF24 passes and D24S8 fails, since D24S8 lacks DEPTHTEXTURE; cube and
        // volume depth textures fail for both.
        if (bTexture)
            return (pFormat->uiFlags & F::DEPTHTEXTURE) && uiResourceType == GpuRType::TEXTURE;
        return (pFormat->uiFlags & (F::DEPTHSTENCIL | F::DEPTHTEXTURE)) != 0;
    }
    if ((uiUsage & GpuUsage::RENDERTARGET) && !(pFormat->uiFlags & F::RENDERTARGET))
        return false;
    if (bTexture)
        return (pFormat->uiFlags & F::TEXTURE) != 0;
    return uiResourceType == GpuRType::SURFACE && (pFormat->uiFlags & (F::TEXTURE | F::RENDERTARGET));
}

void GpuGLLevelLayout(const GpuGLFormat& kFormat, uint32_t uiWidth, uint32_t uiHeight, uint32_t& uiPitch,
                      uint32_t& uiRows)
{
    if (kFormat.uiBytesPerPixel == 0)
    {
        const uint32_t uiBlock = kFormat.uiFormat == GpuFmt::DXT1 ? 8 : 16;
        // Partial blocks count as whole ones: a 10x5 DXT1 level has 3 blocks per row, so 24 bytes,
        // and 2 block rows.
        uiPitch = ((uiWidth + 3) / 4) * uiBlock;
        uiRows = (uiHeight + 3) / 4;
        return;
    }
    // Rows are tight: 3 pixels of R5G6B5 take 6 bytes, where GL's default alignment of 4 would
    // step 8.
    uiPitch = uiWidth * kFormat.uiBytesPerPixel;
    uiRows = uiHeight;
}

uint32_t GpuGLSampleCounts(const GpuGLFunctions& gl, const GpuGLFormat& kFormat)
{
    if (!(kFormat.uiFlags & (F::RENDERTARGET | F::DEPTHSTENCIL)))
        return 0;
    GLint iMax = 0;
    gl.GetIntegerv(GL_MAX_SAMPLES, &iMax);
    uint32_t uiCounts = 0;
    // GL 4.2 tells the counts of each format; before it, every count up to the maximum.
    auto pfnQuery = reinterpret_cast<PFNGLGETINTERNALFORMATIVPROC>(SDL_GL_GetProcAddress("glGetInternalformativ"));
    GLint iListed = 0;
    if (pfnQuery)
        pfnQuery(GL_RENDERBUFFER, kFormat.eInternal, GL_NUM_SAMPLE_COUNTS, 1, &iListed);
    // A non-null address does not prove that the context supports the call, so an empty list or a
    // GL error selects the fallback.
    if (pfnQuery && iListed > 0 && gl.GetError() == GL_NO_ERROR)
    {
        GLint aiCounts[32] = {};
        pfnQuery(GL_RENDERBUFFER, kFormat.eInternal, GL_SAMPLES, iListed < 32 ? iListed : 32, aiCounts);
        // A list of 8, 4, 2 with a maximum of 8 gives 0x114, bits 2, 4 and 8.
        for (GLint i = 0; i < iListed && i < 32; i++)
            if (aiCounts[i] >= 2 && aiCounts[i] <= 16 && aiCounts[i] <= iMax)
                uiCounts |= 1u << aiCounts[i];
    }
    else
    {
        // Clears an error the query may have left, so that a later check does not take it for its
        // own.
        gl.GetError();
        for (GLint i = 2; i <= 16 && i <= iMax; i *= 2)
            uiCounts |= 1u << i;
    }
    return uiCounts;
}

uint32_t GpuGLQualityLevels(uint32_t uiCounts, uint32_t uiMultisample)
{
    if (uiMultisample == GpuMultisample::NONE)
        return 1;
    if (uiMultisample == GpuMultisample::NONMASKABLE)
        return uint32_t(std::popcount(uiCounts));
    // Must come before the shift, which is undefined for 32 and above.
    if (uiMultisample > GpuMultisample::SAMPLES_16)
        return 0;
    return (uiCounts >> uiMultisample) & 1;
}

int32_t GpuGLSamplesFor(uint32_t uiCounts, uint32_t uiMultisample, uint32_t uiQuality)
{
    if (uiQuality >= GpuGLQualityLevels(uiCounts, uiMultisample))
        return -1;
    if (uiMultisample != GpuMultisample::NONMASKABLE)
        return int32_t(uiMultisample);
    // The quality drops only at set bits: with 0x114 and quality 1, bit 2 uses it up and bit 4
    // returns 4.
    for (int32_t i = 2; i <= 16; i++)
        if ((uiCounts >> i) & 1 && uiQuality-- == 0)
            return i;
    return -1;
}
