#pragma once
// How the GL backend stores each device format: GL internal format, the
// client format and type that match the format's bytes in memory (BGRA
// order for the ARGB formats), and what the format can be used for.
#include <cstdint>

struct GpuGLFunctions;

struct GpuGLFormat
{
    enum : uint32_t
    {
        TEXTURE = 0x1,        // sampled 2D and cube textures
        RENDERTARGET = 0x2,   // colour attachment
        DEPTHSTENCIL = 0x4,   // depth attachment (renderbuffer)
        DEPTHTEXTURE = 0x8,   // depth attachment that can also be sampled
        COMPRESSED = 0x10,    // S3TC: only with the extension
        HAS_STENCIL = 0x20,
        LUMINANCE = 0x40,     // one channel swizzled to r, g and b
        ALPHA_ONLY = 0x80,    // one channel swizzled to alpha
    };
    uint32_t uiFormat;
    uint32_t eInternal;
    uint32_t eFormat;
    uint32_t eType;
    uint32_t uiBytesPerPixel;   // 0 for block-compressed formats
    uint32_t uiFlags;
};

// Every format this backend can hold.
const GpuGLFormat* GpuGLFormatTable(uint32_t& uiCount);
// Null for a format this backend cannot hold.
const GpuGLFormat* GpuGLFindFormat(uint32_t uiFormat);

// Whether a resource of that GpuRType with the GpuUsage bits can be made in the format.
bool GpuGLFormatUsable(uint32_t uiFormat, uint32_t uiUsage, uint32_t uiResourceType, bool bS3TC);

// Bytes of one row and number of rows of a level of that size.
void GpuGLLevelLayout(const GpuGLFormat& kFormat, uint32_t uiWidth, uint32_t uiHeight, uint32_t& uiPitch,
                      uint32_t& uiRows);

// Bit n is set when renderbuffers of the format can have n samples (2-16),
// as the current context reports them.
uint32_t GpuGLSampleCounts(const GpuGLFunctions& gl, const GpuGLFormat& kFormat);
// The quality levels of a multisample type over those counts: 1 for a
// supported count or no multisampling, one per count for the non-maskable
// type, 0 when the type cannot be had.
uint32_t GpuGLQualityLevels(uint32_t uiCounts, uint32_t uiMultisample);
// The samples a surface of that type and quality gets: 0 for none, the
// quality's count (lowest first) for the non-maskable type; -1 when the pair
// cannot be had.
int32_t GpuGLSamplesFor(uint32_t uiCounts, uint32_t uiMultisample, uint32_t uiQuality);
