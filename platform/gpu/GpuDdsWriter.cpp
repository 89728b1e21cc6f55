/*
 * Turns a block of uncompressed pixels into a DDS image held in a byte vector. GpuWriteDds checks
 * the format and sizes, writes a 128-byte header field by field in little-endian order and then
 * copies the rows after it without their padding. GpuSaveSurfaceToDdsInMemory feeds it from a
 * locked surface. The output vector is replaced on success and left as it was when the input is
 * refused.
 */
#include "platform/gpu/GpuDdsWriter.h"

#include <cstring>

#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuResource.h"

namespace
{
enum : uint32_t
{
    HEADER_BYTES = 128,
    DDSD_CAPS = 0x1,
    DDSD_HEIGHT = 0x2,
    DDSD_WIDTH = 0x4,
    DDSD_PITCH = 0x8,
    DDSD_PIXELFORMAT = 0x1000,
    DDSD_DEPTH = 0x800000,
    DDPF_ALPHAPIXELS = 0x1,
    DDPF_RGB = 0x40,
    DDPF_LUMINANCE = 0x20000,
    DDPF_BUMPDUDV = 0x80000,
    DDSCAPS_COMPLEX = 0x8,
    DDSCAPS_TEXTURE = 0x1000,
    DDSCAPS2_VOLUME = 0x200000,
};

struct TPixelFormat
{
    uint32_t uiFormat;
    uint32_t uiFlags;
    uint32_t uiBits;
    uint32_t auiMask[4];
};

// Each entry ties a format number to its header flags, bits per pixel and channel masks. A format
// without an entry is refused by GpuWriteDds, and an alpha mask of 0 says that the top byte
// carries nothing.
const TPixelFormat s_akFormats[] = {
    {GpuFmt::A8R8G8B8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {GpuFmt::X8R8G8B8, DDPF_RGB, 32, {0xFF0000, 0xFF00, 0xFF, 0}},
    {GpuFmt::R8G8B8, DDPF_RGB, 24, {0xFF0000, 0xFF00, 0xFF, 0}},
    {GpuFmt::L8, DDPF_LUMINANCE, 8, {0xFF, 0, 0, 0}},
    {GpuFmt::Q8W8V8U8, DDPF_BUMPDUDV, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
};

void PutLE32(uint8_t* puc, uint32_t uiValue)
{
    for (int i = 0; i < 4; i++)
        puc[i] = uint8_t(uiValue >> (8 * i));
}
}

bool GpuWriteDds(uint32_t uiFormat, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth, const void* pvPixels,
                 uint32_t uiRowPitch, uint32_t uiSlicePitch, std::vector<uint8_t>& kOut)
{
    const TPixelFormat* pkFormat = nullptr;
    for (const TPixelFormat& k : s_akFormats)
        if (k.uiFormat == uiFormat)
            pkFormat = &k;
    if (!pkFormat || !pvPixels || uiWidth == 0 || uiHeight == 0 || uiDepth == 0)
        return false;
    // Sizes are worked out in 64 bits so that a large width cannot wrap before the limit below is
    // tested.
    const uint64_t uRowBytes = uint64_t(uiWidth) * (pkFormat->uiBits / 8);
    if (uiRowPitch < uRowBytes || (uiDepth > 1 && uiSlicePitch < uint64_t(uiRowPitch) * uiHeight))
        return false;
    const uint64_t uBytes = uRowBytes * uiHeight * uiDepth;
    if (uBytes > 0x7FFFFFFFu - HEADER_BYTES)
        return false;

    kOut.assign(size_t(HEADER_BYTES + uBytes), 0);
    uint8_t* puc = kOut.data();
    memcpy(puc, "DDS ", 4);
    PutLE32(puc + 4, 124);
    const bool bVolume = uiDepth > 1;
    PutLE32(puc + 8, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT | (bVolume ? uint32_t(DDSD_DEPTH) : 0u));
    PutLE32(puc + 12, uiHeight);
    PutLE32(puc + 16, uiWidth);
    // The header states the packed row size and not the caller's pitch, because the copy below
    // drops the padding. A 3-pixel R8G8B8 row at a pitch of 12 is written as 9 bytes.
    PutLE32(puc + 20, uint32_t(uRowBytes));
    PutLE32(puc + 24, bVolume ? uiDepth : 0);
    PutLE32(puc + 28, 1);
    PutLE32(puc + 76, 32);
    PutLE32(puc + 80, pkFormat->uiFlags);
    PutLE32(puc + 88, pkFormat->uiBits);
    for (int i = 0; i < 4; i++)
        PutLE32(puc + 92 + 4 * i, pkFormat->auiMask[i]);
    PutLE32(puc + 108, DDSCAPS_TEXTURE | (bVolume ? uint32_t(DDSCAPS_COMPLEX) : 0u));
    PutLE32(puc + 112, bVolume ? uint32_t(DDSCAPS2_VOLUME) : 0u);

    const uint8_t* pucSource = static_cast<const uint8_t*>(pvPixels);
    uint8_t* pucOut = puc + HEADER_BYTES;
    for (uint32_t z = 0; z < uiDepth; z++) {
        for (uint32_t y = 0; y < uiHeight; y++) {
            memcpy(pucOut, pucSource + size_t(z) * uiSlicePitch + size_t(y) * uiRowPitch, size_t(uRowBytes));
            pucOut += uRowBytes;
        }
    }
    return true;
}

GpuResult GpuSaveSurfaceToDdsInMemory(GpuSurface* pSurface, std::vector<uint8_t>& kOut)
{
    if (!pSurface)
        return GpuErr::INVALIDCALL;
    GpuSurfaceDesc kDesc;
    if (GpuFailed(pSurface->GetDesc(&kDesc)))
        return GpuErr::INVALIDCALL;
    GpuLockedRect kLocked;
    if (GpuFailed(pSurface->LockRect(&kLocked, nullptr, GpuLock::READONLY)))
        return GpuErr::INVALIDCALL;
    // The surface is unlocked whether or not the write succeeded, so the result is kept until
    // after UnlockRect.
    const bool bWritten = kLocked.Pitch > 0 && GpuWriteDds(kDesc.Format, kDesc.Width, kDesc.Height, 1, kLocked.pBits,
                                                           uint32_t(kLocked.Pitch), 0, kOut);
    pSurface->UnlockRect();
    return bWritten ? GpuResult(GpuErr::OK) : GpuResult(GpuErr::INVALIDCALL);
}
