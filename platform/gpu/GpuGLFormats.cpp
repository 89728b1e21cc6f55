#include "platform/gpu/GpuGLFormats.h"

#include <GL/glcorearb.h>

#include "platform/gpu/GpuTypes.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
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
    if (!pFormat || ((pFormat->uiFlags & F::COMPRESSED) && !bS3TC))
        return false;
    const bool bTexture = uiResourceType == GpuRType::TEXTURE || uiResourceType == GpuRType::CUBETEXTURE;
    if (uiUsage & GpuUsage::DEPTHSTENCIL)
    {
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
        uiPitch = ((uiWidth + 3) / 4) * uiBlock;
        uiRows = (uiHeight + 3) / 4;
        return;
    }
    uiPitch = uiWidth * kFormat.uiBytesPerPixel;
    uiRows = uiHeight;
}
