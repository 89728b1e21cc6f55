#pragma once
// What the device-state cache reads of the renderer that owns it. The
// renderer implements it; tests implement it over a recording device.
#include <cstdint>

class GpuDevice;

class NiDX9DeviceStateHost
{
public:
    // The device the cache sets states on (held by the cache while it lives).
    virtual GpuDevice* GetD3DDevice() const = 0;
    // GpuCreate flags the device was created with (vertex processing kind).
    virtual uint32_t GetBehaviorFlags() const = 0;
    // True when the depth format is D16_LOCKABLE, D15S1 or D16.
    virtual bool GetDepth16() const = 0;

protected:
    ~NiDX9DeviceStateHost() = default;
};
