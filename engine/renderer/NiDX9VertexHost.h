#pragma once
// What vertex declarations and packing read of the renderer that owns them.
// The renderer implements it; tests implement it over a recording device.
#include <cstdint>

class GpuDevice;
class NiDX9BufferCache;

class NiDX9VertexHost
{
public:
    virtual GpuDevice* GetD3DDevice() const = 0;
    virtual NiDX9BufferCache* GetBufferCache() const = 0;
    virtual uint32_t GetMaxStreams() const = 0;
    // True when the renderer runs with software vertex processing.
    virtual bool GetSoftwareVertexProcessing() const = 0;

protected:
    ~NiDX9VertexHost() = default;
};
