#pragma once
// Extra vertex streams a shader's geometry preparation supplies: declaration
// entries whose parameter has bit 31 set read stream (parameter & 0x7FFFFFFF)
// from here.
#include <cstdint>

class NiD3DExtraStreamSource
{
public:
    virtual ~NiD3DExtraStreamSource() = default;
    virtual uint16_t GetSourceFormat(uint32_t uiStream) const = 0;
    virtual uint32_t GetElementSize(uint32_t uiStream) const = 0;
    virtual uint32_t GetStride(uint32_t uiStream) const = 0;
    // At least the vertex count's elements of GetStride bytes, or null.
    virtual const void* GetData(uint32_t uiStream) const = 0;
};
