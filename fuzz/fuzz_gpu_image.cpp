// Feeds the input to the device layer's image calls: the first byte picks the
// call (information, a 2D texture plain, with a size and skipped levels or as
// one level, a cube map, a volume), the rest is the file. Textures go to a
// recording device that logs nothing.
#include <cstddef>
#include <cstdint>

#include "platform/gpu/GpuImage.h"
#include "platform/gpu/GpuRecordingDevice.h"
#include "platform/gpu/GpuResource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uSize)
{
    static GpuRecordingDevice* s_pkDevice = [] {
        GpuCaps kCaps;
        kCaps.DeviceType = GpuDevType::HAL;
        GpuPresentParams kParams;
        kParams.BackBufferWidth = 4;
        kParams.BackBufferHeight = 4;
        GpuRecordingDevice* pkDevice = new GpuRecordingDevice(nullptr, kCaps, kParams, 0);
        pkDevice->GetLog().SetRecording(false);
        return pkDevice;
    }();
    if (uSize < 2 || uSize > (1 << 20))
        return 0;
    const uint8_t ucCall = pucData[0];
    const uint8_t* pucFile = pucData + 1;
    const uint32_t uiSize = uint32_t(uSize - 1);
    GpuImageInfo kInfo;
    if (GpuFailed(GpuGetImageInfoFromMemory(pucFile, uiSize, &kInfo)))
        return 0;
    // Small files may describe huge images; decoding those proves nothing more.
    if (uint64_t(kInfo.Width) * kInfo.Height * (kInfo.Depth ? kInfo.Depth : 1) > (1u << 20))
        return 0;
    GpuBaseTexture* pkTexture = nullptr;
    switch (ucCall % 4)
    {
    case 0:
    {
        GpuTexture* pk = nullptr;
        GpuCreateTextureFromMemory(s_pkDevice, pucFile, uiSize, &pk);
        pkTexture = pk;
        break;
    }
    case 1:
    {
        GpuTexture* pk = nullptr;
        const uint32_t uiSkip = (ucCall >> 2) & 7;
        // Bit 6 asks for one level of the file's own size.
        const bool bOneLevel = (ucCall & 0x40) != 0;
        GpuCreateTextureFromMemoryEx(s_pkDevice, pucFile, uiSize, bOneLevel ? 0 : (kInfo.Width >> uiSkip) | 1,
                                     bOneLevel ? 0 : (kInfo.Height >> uiSkip) | 1, bOneLevel ? 1 : GpuImageDefault, 0,
                                     (ucCall & 0x20) ? uint32_t(GpuFmt::DXT5) : uint32_t(GpuFmt::UNKNOWN),
                                     GpuPool::MANAGED, GpuImageDefault,
                                     GpuFilter::BOX | (uiSkip << GpuFilter::SKIP_SHIFT), nullptr, &pk);
        pkTexture = pk;
        break;
    }
    case 2:
    {
        GpuCubeTexture* pk = nullptr;
        GpuCreateCubeTextureFromMemory(s_pkDevice, pucFile, uiSize, &pk);
        pkTexture = pk;
        break;
    }
    default:
    {
        GpuVolumeTexture* pk = nullptr;
        GpuCreateVolumeTextureFromMemory(s_pkDevice, pucFile, uiSize, &pk);
        pkTexture = pk;
        break;
    }
    }
    if (pkTexture)
        pkTexture->Release();
    return 0;
}
