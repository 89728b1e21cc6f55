#pragma once
// One attribute a shader exposes (a value the artist or the game sets), with
// its type, its default value and, for some types, a range.
#include <cstdint>

#include "engine/scene/ShaderInfoBase.h"

class Color;
class ColorA;
class Point2;
class Point3;

class ShaderAttributeInfo : public ShaderInfoBase
{
public:
    enum AttributeType : uint32_t
    {
        ATTR_UNDEFINED = 0,
        ATTR_BOOL = 1,
        ATTR_STRING = 2,
        ATTR_UINT = 3,
        ATTR_FLOAT = 4,
        ATTR_POINT2 = 5,
        ATTR_POINT3 = 6,
        ATTR_POINT4 = 7,
        ATTR_MATRIX3 = 8,
        ATTR_MATRIX4 = 9,
        ATTR_COLOR = 10,
        ATTR_TEXTURE = 11,
        ATTR_ARRAY = 15,
    };
    enum : uint32_t
    {
        FLAG_RANGED = 0x1,
    };
    // Bytes of the value area and of each range area.
    enum : uint32_t
    {
        VALUE_SIZE = 64
    };

    ShaderAttributeInfo();
    ~ShaderAttributeInfo() override;

    virtual bool SaveBinary(SceneBinaryStream& kStream) const;
    virtual bool LoadBinary(SceneBinaryStream& kStream);
    // Name, description, type, flags, value and range of the other.
    virtual void Assign(const ShaderAttributeInfo& kOther);

    // Writers: each makes the attribute of its type.
    virtual void SetBool(bool bValue);
    // The text is copied into the old block when it fits; null or "" frees it.
    virtual void SetString(const char* pcValue);
    virtual void SetUnsignedInt(uint32_t uiValue);
    virtual void SetFloat(float fValue);
    virtual void SetPoint2(const Point2& kValue);
    virtual void SetPoint3(const Point3& kValue);
    virtual void SetPoint4(const float afValue[4]);
    // Nine floats, row by row.
    virtual void SetMatrix3(const float afValue[9]);
    virtual void SetMatrix4(const float afValue[16]);
    virtual void SetColor(const ColorA& kValue);
    virtual void SetTexture(uint32_t uiSlot, const char* pcTextureName);
    // m x n four-byte values; pData may be null for a zeroed block.
    virtual void SetArray(const void* pData, uint32_t uiM, uint32_t uiN);

    // Readers: false, output untouched, unless the attribute is of the type.
    virtual bool GetBool(bool& bValue) const;
    virtual bool GetString(const char*& pcValue) const;
    virtual bool GetUnsignedInt(uint32_t& uiValue) const;
    virtual bool GetFloat(float& fValue) const;
    virtual bool GetPoint2(Point2& kValue) const;
    virtual bool GetPoint3(Point3& kValue) const;
    virtual bool GetPoint4(float afValue[4]) const;
    virtual bool GetMatrix3(float afValue[9]) const;
    virtual bool GetMatrix4(float afValue[16]) const;
    virtual bool GetColor(ColorA& kValue) const;
    virtual bool GetTexture(uint32_t& uiSlot, const char*& pcTextureName) const;
    virtual bool GetArray(const void*& pData, uint32_t& uiM, uint32_t& uiN) const;

    // Only for ATTR_ARRAY: frees the old block and allocates m x n x 4 bytes,
    // none when either is 0; false (and no block) when the size cannot be
    // allocated.
    bool SetArraySize(uint32_t uiM, uint32_t uiN);

    // Each answers false and changes nothing unless the attribute is of a
    // type the values fit: u32 for strings and unsigned ints, floats for
    // floats, points for points, three or four floats for colours.
    bool SetRange(uint32_t uiMin, uint32_t uiMax);
    bool SetRange(float fMin, float fMax);
    bool SetRange(const Point2& kMin, const Point2& kMax);
    bool SetRange(const Point3& kMin, const Point3& kMax);
    bool SetRange(const float afMin[4], const float afMax[4]);
    bool SetRange(const Color& kMin, const Color& kMax);
    bool SetRange(const ColorA& kMin, const ColorA& kMax);
    // The raw range areas.
    const uint8_t* GetRangeMin() const { return m_aucMin; }
    const uint8_t* GetRangeMax() const { return m_aucMax; }

    uint32_t GetType() const { return m_uiType; }
    uint32_t GetFlags() const { return m_uiFlags; }
    void SetFlags(uint32_t uiFlags) { m_uiFlags = uiFlags; }
    bool IsRanged() const { return (m_uiFlags & FLAG_RANGED) != 0; }

private:
    void SetValue(uint32_t uiType, const void* pData, uint32_t uiSize);
    bool GetValue(uint32_t uiType, void* pData, uint32_t uiSize) const;
    bool SetRangeBytes(uint32_t uiType, const void* pMin, const void* pMax, uint32_t uiSize);
    void FreeArray();
    // The bytes of the value and of each range end in the stored form.
    static uint32_t StoredValueSize(uint32_t uiType);
    static uint32_t StoredRangeSize(uint32_t uiType);

    uint32_t m_uiType = ATTR_UNDEFINED;
    uint32_t m_uiFlags = 0;
    uint8_t m_aucValue[VALUE_SIZE] = {};
    uint8_t m_aucMin[VALUE_SIZE] = {};
    uint8_t m_aucMax[VALUE_SIZE] = {};
    char* m_pcString = nullptr;         // ATTR_STRING
    uint32_t m_uiStringCapacity = 0;
    char* m_pcTextureName = nullptr;    // ATTR_TEXTURE
    uint8_t* m_pucArray = nullptr;      // ATTR_ARRAY
    uint32_t m_uiArrayM = 0;
    uint32_t m_uiArrayN = 0;
};

using ShaderAttributeInfoPtr = RefPtr<ShaderAttributeInfo>;
