#pragma once
// A global shader constant: a name, a value type and the bytes game code and
// effects set every frame. The count is the number of users; the registry's
// map holds no reference of its own.
#include <cstdint>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"

class NiD3DShaderConstant : public CQHeapObject
{
public:
    // Shader value types, shared with attribute descriptions and effect parameters.
    enum ValueType : uint32_t
    {
        VT_BOOL = 1,
        VT_UINT = 3,
        VT_FLOAT = 4,
        VT_POINT2 = 5,
        VT_POINT3 = 6,
        VT_POINT4 = 7,
        VT_MATRIX3 = 8,
        VT_MATRIX4 = 9,
        VT_COLOR = 10,
        VT_TEXTURE = 11,
        VT_FLOATARRAY = 15
    };

    NiD3DShaderConstant(const CQSID& kName, uint32_t uiValueType);
    ~NiD3DShaderConstant();
    NiD3DShaderConstant(const NiD3DShaderConstant&) = delete;
    NiD3DShaderConstant& operator=(const NiD3DShaderConstant&) = delete;

    const CQSID& GetName() const { return m_kName; }
    uint32_t GetValueType() const { return m_uiValueType; }
    uint32_t GetDataSize() const { return m_uiDataSize; }
    const void* GetData() const { return m_pvData; }
    uint32_t GetRefCount() const { return m_uiRefCount; }
    void IncRefCount() { ++m_uiRefCount; }
    // The new count; the caller deletes the constant at 0.
    uint32_t DecRefCount() { return --m_uiRefCount; }

    // The buffer grows to a larger size and never shrinks; only the given
    // bytes are copied. False when the buffer cannot be had.
    bool SetData(uint32_t uiSize, const void* pvData);

private:
    uint32_t m_uiRefCount = 0;
    CQSID m_kName;
    uint32_t m_uiValueType;
    uint32_t m_uiDataSize = 0;
    void* m_pvData = nullptr;
};
