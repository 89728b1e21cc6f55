/*
 * Builds a recording device from given caps and hands it out through the device-state host
 * interface, so that the calls of code under test end up in a log. MakeTestCaps supplies the caps,
 * the constructor makes the device from them, and a test then reads the log through Log or Lines.
 * The host keeps one reference from construction to destruction, so a device pointer got from it
 * needs its own reference to outlive the host.
 */
#pragma once
// A renderer stand-in for the device-state tests: a recording device with
// scripted caps, its behaviour flags and the 16-bit-depth flag.
#include <string>
#include <vector>

#include "engine/renderer/NiDX9DeviceStateHost.h"
#include "platform/gpu/GpuRecordingDevice.h"
#include "platform/gpu/GpuTypes.h"

inline GpuCaps MakeTestCaps(uint32_t uiStages, uint32_t uiRasterCaps = 0, uint32_t uiAddressCaps = 0)
{
    GpuCaps kCaps;
    kCaps.DeviceType = GpuDevType::HAL;
    kCaps.MaxTextureBlendStages = uiStages;
    kCaps.MaxSimultaneousTextures = uiStages;
    kCaps.RasterCaps = uiRasterCaps;
    kCaps.TextureAddressCaps = uiAddressCaps;
    return kCaps;
}

class RecordingDeviceHost final : public NiDX9DeviceStateHost
{
public:
    explicit RecordingDeviceHost(const GpuCaps& kCaps, uint32_t uiBehaviorFlags = GpuCreate::HARDWARE_VERTEXPROCESSING,
                                 bool bDepth16 = false)
        : m_uiBehaviorFlags(uiBehaviorFlags), m_bDepth16(bDepth16)
    {
        GpuPresentParams kParams;
        kParams.BackBufferWidth = 64;
        kParams.BackBufferHeight = 32;
        kParams.BackBufferFormat = GpuFmt::X8R8G8B8;
        kParams.Windowed = true;
        m_pDevice = new GpuRecordingDevice(nullptr, kCaps, kParams, uiBehaviorFlags);
    }
    ~RecordingDeviceHost() { m_pDevice->Release(); }
    // Not copyable, because each copy's destructor would release the one reference that the
    // constructor got from new.
    RecordingDeviceHost(const RecordingDeviceHost&) = delete;
    RecordingDeviceHost& operator=(const RecordingDeviceHost&) = delete;

    GpuDevice* GetD3DDevice() const override { return m_pDevice; }
    uint32_t GetBehaviorFlags() const override { return m_uiBehaviorFlags; }
    bool GetDepth16() const override { return m_bDepth16; }

    GpuRecordingDevice& Device() { return *m_pDevice; }
    GpuRecordingLog& Log() { return m_pDevice->GetLog(); }
    const std::vector<std::string>& Lines() { return m_pDevice->GetLog().GetLines(); }

private:
    GpuRecordingDevice* m_pDevice;
    uint32_t m_uiBehaviorFlags;
    bool m_bDepth16;
};
