/*
 * Stores one typed shader attribute and moves it to and from a binary stream. m_uiType decides
 * which storage counts: small values are bytes in m_aucValue, while strings, texture names and
 * arrays have heap blocks of their own. The typed writers set the type together with the value,
 * and the readers check it first. Range ends sit in two parallel byte areas and are stored only
 * while FLAG_RANGED is set. SaveBinary and LoadBinary must agree field for field.
 */
#include "engine/scene/ShaderAttributeInfo.h"

#include <cstring>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiShader.h"

namespace
{
// A 3 x 3 matrix sits in the value area as three rows of four floats.
constexpr uint32_t MATRIX3_ROW_BYTES = 3 * sizeof(float);
// Row r starts at byte 16 x r and fills 12 bytes, so a matrix ends at byte 44. The fourth float of
// each row is padding.
constexpr uint32_t MATRIX3_ROW_STRIDE = 4 * sizeof(float);
} // namespace

ShaderAttributeInfo::ShaderAttributeInfo() = default;

ShaderAttributeInfo::~ShaderAttributeInfo()
{
    NiContainerFree(m_pcString);
    NiContainerFree(m_pcTextureName);
    FreeArray();
}

void ShaderAttributeInfo::FreeArray()
{
    // Pointer and dimensions are cleared together, so GetArray and SaveBinary never see a size
    // without its data.
    NiContainerFree(m_pucArray);
    m_pucArray = nullptr;
    m_uiArrayM = 0;
    m_uiArrayN = 0;
}

// uiSize must not exceed VALUE_SIZE; the 4 x 4 matrix fills the area exactly with 64 bytes. Bytes
// beyond uiSize keep their old content.
void ShaderAttributeInfo::SetValue(uint32_t uiType, const void* pData, uint32_t uiSize)
{
    m_uiType = uiType;
    std::memcpy(m_aucValue, pData, uiSize);
}

bool ShaderAttributeInfo::GetValue(uint32_t uiType, void* pData, uint32_t uiSize) const
{
    // The match is exact and nothing is converted: a colour cannot be read as a Point4, though
    // both are four floats.
    if (m_uiType != uiType)
        return false;
    std::memcpy(pData, m_aucValue, uiSize);
    return true;
}

// ---------------------------------------------------------------------------
void ShaderAttributeInfo::SetBool(bool bValue)
{
    // Only the first byte of the value area is written, which is why the code for bools looks at
    // m_aucValue[0] alone.
    const uint8_t ucValue = bValue ? 1 : 0;
    SetValue(ATTR_BOOL, &ucValue, 1);
}

void ShaderAttributeInfo::SetString(const char* pcValue)
{
    m_uiType = ATTR_STRING;
    const size_t uLength = pcValue ? std::strlen(pcValue) : 0;
    // Null and "" both end as a null pointer. The type is already set, so GetString then succeeds
    // and gives null.
    if (uLength == 0)
    {
        NiContainerFree(m_pcString);
        m_pcString = nullptr;
        m_uiStringCapacity = 0;
        return;
    }
    // The capacity counts the terminator: "red" needs 4 bytes, so a block of 4 or more is reused.
    if (uLength + 1 > m_uiStringCapacity)
    {
        NiContainerFree(m_pcString);
        m_pcString = static_cast<char*>(NiContainerAlloc(uLength + 1));
        m_uiStringCapacity = (uint32_t)(uLength + 1);
    }
    std::memcpy(m_pcString, pcValue, uLength + 1);
}

void ShaderAttributeInfo::SetUnsignedInt(uint32_t uiValue)
{
    SetValue(ATTR_UINT, &uiValue, sizeof(uiValue));
}

void ShaderAttributeInfo::SetFloat(float fValue)
{
    SetValue(ATTR_FLOAT, &fValue, sizeof(fValue));
}

void ShaderAttributeInfo::SetPoint2(const Point2& kValue)
{
    const float af[2] = {kValue.x, kValue.y};
    SetValue(ATTR_POINT2, af, sizeof(af));
}

void ShaderAttributeInfo::SetPoint3(const Point3& kValue)
{
    const float af[3] = {kValue.x, kValue.y, kValue.z};
    SetValue(ATTR_POINT3, af, sizeof(af));
}

void ShaderAttributeInfo::SetPoint4(const float afValue[4])
{
    SetValue(ATTR_POINT4, afValue, 4 * sizeof(float));
}

void ShaderAttributeInfo::SetMatrix3(const float afValue[9])
{
    // SetValue would copy the nine floats without gaps, so the type is set here and each row is
    // placed by itself: element 3 goes to byte 16, element 6 to byte 32.
    m_uiType = ATTR_MATRIX3;
    for (uint32_t uiRow = 0; uiRow < 3; uiRow++)
        std::memcpy(m_aucValue + uiRow * MATRIX3_ROW_STRIDE, afValue + 3 * uiRow, MATRIX3_ROW_BYTES);
}

void ShaderAttributeInfo::SetMatrix4(const float afValue[16])
{
    SetValue(ATTR_MATRIX4, afValue, 16 * sizeof(float));
}

void ShaderAttributeInfo::SetColor(const ColorA& kValue)
{
    const float af[4] = {kValue.r, kValue.g, kValue.b, kValue.a};
    SetValue(ATTR_COLOR, af, sizeof(af));
}

void ShaderAttributeInfo::SetTexture(uint32_t uiSlot, const char* pcTextureName)
{
    // The slot number lives in the value area, the name in a separate block that the attribute
    // owns.
    SetValue(ATTR_TEXTURE, &uiSlot, sizeof(uiSlot));
    NiContainerFree(m_pcTextureName);
    m_pcTextureName = ShaderTextCopy(pcTextureName);
}

void ShaderAttributeInfo::SetArray(const void* pData, uint32_t uiM, uint32_t uiN)
{
    // The type must be set first, because SetArraySize refuses any other. If the size is refused,
    // the attribute is still an array, of 0 x 0.
    m_uiType = ATTR_ARRAY;
    if (SetArraySize(uiM, uiN) && m_pucArray && pData)
        std::memcpy(m_pucArray, pData, (size_t)uiM * uiN * 4);
}

bool ShaderAttributeInfo::SetArraySize(uint32_t uiM, uint32_t uiN)
{
    if (m_uiType != ATTR_ARRAY)
        return false;
    // The old block goes before the size is checked, so a refused size also loses the previous
    // array.
    FreeArray();
    // The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32. The limit keeps
    // the byte count, four per element, within 32 bits as well.
    const uint64_t uiElements = (uint64_t)uiM * uiN;
    if (uiElements > UINT32_MAX / 4)
        return false;
    m_uiArrayM = uiM;
    m_uiArrayN = uiN;
    // An array of 0 x 5 keeps both dimensions but has a null pointer.
    if (uiElements)
    {
        m_pucArray = static_cast<uint8_t*>(NiContainerAlloc((size_t)uiElements * 4));
        std::memset(m_pucArray, 0, (size_t)uiElements * 4);
    }
    return true;
}

// ---------------------------------------------------------------------------
bool ShaderAttributeInfo::GetBool(bool& bValue) const
{
    if (m_uiType != ATTR_BOOL)
        return false;
    bValue = m_aucValue[0] != 0;
    return true;
}

bool ShaderAttributeInfo::GetString(const char*& pcValue) const
{
    if (m_uiType != ATTR_STRING)
        return false;
    // This is the attribute's own buffer, not a copy; a later SetString, Assign or LoadBinary can
    // overwrite or free it.
    pcValue = m_pcString;
    return true;
}

bool ShaderAttributeInfo::GetUnsignedInt(uint32_t& uiValue) const
{
    return GetValue(ATTR_UINT, &uiValue, sizeof(uiValue));
}

bool ShaderAttributeInfo::GetFloat(float& fValue) const
{
    return GetValue(ATTR_FLOAT, &fValue, sizeof(fValue));
}

bool ShaderAttributeInfo::GetPoint2(Point2& kValue) const
{
    float af[2];
    if (!GetValue(ATTR_POINT2, af, sizeof(af)))
        return false;
    kValue = Point2(af[0], af[1]);
    return true;
}

bool ShaderAttributeInfo::GetPoint3(Point3& kValue) const
{
    float af[3];
    if (!GetValue(ATTR_POINT3, af, sizeof(af)))
        return false;
    kValue = Point3(af[0], af[1], af[2]);
    return true;
}

bool ShaderAttributeInfo::GetPoint4(float afValue[4]) const
{
    return GetValue(ATTR_POINT4, afValue, 4 * sizeof(float));
}

bool ShaderAttributeInfo::GetMatrix3(float afValue[9]) const
{
    if (m_uiType != ATTR_MATRIX3)
        return false;
    // Undoes the spacing of SetMatrix3, so the caller gets nine floats without padding.
    for (uint32_t uiRow = 0; uiRow < 3; uiRow++)
        std::memcpy(afValue + 3 * uiRow, m_aucValue + uiRow * MATRIX3_ROW_STRIDE, MATRIX3_ROW_BYTES);
    return true;
}

bool ShaderAttributeInfo::GetMatrix4(float afValue[16]) const
{
    return GetValue(ATTR_MATRIX4, afValue, 16 * sizeof(float));
}

bool ShaderAttributeInfo::GetColor(ColorA& kValue) const
{
    float af[4];
    if (!GetValue(ATTR_COLOR, af, sizeof(af)))
        return false;
    kValue = ColorA(af[0], af[1], af[2], af[3]);
    return true;
}

bool ShaderAttributeInfo::GetTexture(uint32_t& uiSlot, const char*& pcTextureName) const
{
    if (!GetValue(ATTR_TEXTURE, &uiSlot, sizeof(uiSlot)))
        return false;
    pcTextureName = m_pcTextureName;
    return true;
}

bool ShaderAttributeInfo::GetArray(const void*& pData, uint32_t& uiM, uint32_t& uiN) const
{
    if (m_uiType != ATTR_ARRAY)
        return false;
    // The caller borrows the block, which lasts only until the array is resized, replaced or
    // freed. The pointer is null when either dimension is 0.
    pData = m_pucArray;
    uiM = m_uiArrayM;
    uiN = m_uiArrayN;
    return true;
}

// ---------------------------------------------------------------------------
bool ShaderAttributeInfo::SetRangeBytes(uint32_t uiType, const void* pMin, const void* pMax, uint32_t uiSize)
{
    // A range can be set only once the attribute has its type, so the value is written first.
    if (m_uiType != uiType)
        return false;
    std::memcpy(m_aucMin, pMin, uiSize);
    std::memcpy(m_aucMax, pMax, uiSize);
    // From here on the range is part of the stored form; with the flag clear the range bytes are
    // left out.
    m_uiFlags |= FLAG_RANGED;
    return true;
}

bool ShaderAttributeInfo::SetRange(uint32_t uiMin, uint32_t uiMax)
{
    if (m_uiType != ATTR_STRING && m_uiType != ATTR_UINT)
        return false;
    // Passing the current type lets the check in SetRangeBytes succeed for both types accepted
    // above.
    return SetRangeBytes(m_uiType, &uiMin, &uiMax, sizeof(uint32_t));
}

bool ShaderAttributeInfo::SetRange(float fMin, float fMax)
{
    return SetRangeBytes(ATTR_FLOAT, &fMin, &fMax, sizeof(float));
}

bool ShaderAttributeInfo::SetRange(const Point2& kMin, const Point2& kMax)
{
    const float afMin[2] = {kMin.x, kMin.y};
    const float afMax[2] = {kMax.x, kMax.y};
    return SetRangeBytes(ATTR_POINT2, afMin, afMax, sizeof(afMin));
}

bool ShaderAttributeInfo::SetRange(const Point3& kMin, const Point3& kMax)
{
    const float afMin[3] = {kMin.x, kMin.y, kMin.z};
    const float afMax[3] = {kMax.x, kMax.y, kMax.z};
    return SetRangeBytes(ATTR_POINT3, afMin, afMax, sizeof(afMin));
}

bool ShaderAttributeInfo::SetRange(const float afMin[4], const float afMax[4])
{
    return SetRangeBytes(ATTR_POINT4, afMin, afMax, 4 * sizeof(float));
}

bool ShaderAttributeInfo::SetRange(const Color& kMin, const Color& kMax)
{
    // Both ends get alpha 1, so the range leaves alpha no room to vary. The attribute itself must
    // still be ATTR_COLOR.
    return SetRange(ColorA(kMin.r, kMin.g, kMin.b, 1.0f), ColorA(kMax.r, kMax.g, kMax.b, 1.0f));
}

bool ShaderAttributeInfo::SetRange(const ColorA& kMin, const ColorA& kMax)
{
    const float afMin[4] = {kMin.r, kMin.g, kMin.b, kMin.a};
    const float afMax[4] = {kMax.r, kMax.g, kMax.b, kMax.a};
    return SetRangeBytes(ATTR_COLOR, afMin, afMax, sizeof(afMin));
}

// ---------------------------------------------------------------------------
void ShaderAttributeInfo::Assign(const ShaderAttributeInfo& kOther)
{
    // Without this test, assigning an attribute to itself would free its array and texture name
    // before they are copied.
    if (&kOther == this)
        return;
    SetName(kOther.GetName());
    SetDescription(kOther.GetDescription());
    // The array and texture name are dropped whatever the new type is. The string block stays, so
    // that SetString can reuse it.
    FreeArray();
    NiContainerFree(m_pcTextureName);
    m_pcTextureName = nullptr;
    m_uiType = kOther.m_uiType;
    m_uiFlags = kOther.m_uiFlags;
    switch (m_uiType)
    {
    case ATTR_STRING:
        SetString(kOther.m_pcString);
        break;
    case ATTR_MATRIX3:
    {
        // The matrix goes through a packed copy, so only its nine floats are transferred and not
        // the padding.
        float af[9];
        kOther.GetMatrix3(af);
        SetMatrix3(af);
        break;
    }
    case ATTR_TEXTURE:
    {
        uint32_t uiSlot = 0;
        std::memcpy(&uiSlot, kOther.m_aucValue, sizeof(uiSlot));
        SetTexture(uiSlot, kOther.m_pcTextureName);
        break;
    }
    case ATTR_ARRAY:
        // Copies the contents into a new block, so the two attributes never share one. For an
        // empty source the dimensions are still taken over.
        SetArray(kOther.m_pucArray, kOther.m_uiArrayM, kOther.m_uiArrayN);
        break;
    default:
        // A size of 0 means the type keeps nothing in the value area; otherwise the whole area is
        // copied, whatever the size.
        if (StoredValueSize(m_uiType))
            std::memcpy(m_aucValue, kOther.m_aucValue, VALUE_SIZE);
        break;
    }
    // The range bytes are copied even while FLAG_RANGED is clear, so setting the flag on the copy
    // later brings up the source's range.
    if (StoredRangeSize(m_uiType))
    {
        std::memcpy(m_aucMin, kOther.m_aucMin, VALUE_SIZE);
        std::memcpy(m_aucMax, kOther.m_aucMax, VALUE_SIZE);
    }
}

// ---------------------------------------------------------------------------
uint32_t ShaderAttributeInfo::StoredValueSize(uint32_t uiType)
{
    switch (uiType)
    {
    case ATTR_BOOL:
    case ATTR_UINT:
    case ATTR_FLOAT:
    case ATTR_TEXTURE:
        return 4;
    case ATTR_POINT2:
        return 8;
    case ATTR_POINT3:
        return 12;
    case ATTR_POINT4:
    case ATTR_COLOR:
        return 16;
    case ATTR_MATRIX3:
        // 36 bytes, since the stream holds the rows without their padding.
        return 3 * MATRIX3_ROW_BYTES;
    case ATTR_MATRIX4:
        return 64;
    default:
        return 0;
    }
}

uint32_t ShaderAttributeInfo::StoredRangeSize(uint32_t uiType)
{
    switch (uiType)
    {
    // A string's range is a pair of unsigned numbers, as the integer SetRange accepts it, hence 4
    // bytes per end.
    case ATTR_STRING:
    case ATTR_UINT:
    case ATTR_FLOAT:
        return 4;
    case ATTR_POINT2:
        return 8;
    case ATTR_POINT3:
        return 12;
    case ATTR_POINT4:
    case ATTR_COLOR:
        return 16;
    // Bools, matrices, textures and arrays have no range bytes, even with FLAG_RANGED set.
    default:
        return 0;
    }
}

bool ShaderAttributeInfo::SaveBinary(SceneBinaryStream& kStream) const
{
    // Flags and type go ahead of the value because LoadBinary needs both to know how many value
    // and range bytes follow.
    if (!SaveBase(kStream) || !ShaderWriteU32(kStream, m_uiFlags) || !ShaderWriteU32(kStream, m_uiType))
        return false;
    switch (m_uiType)
    {
    case ATTR_BOOL:
        // A bool takes one byte in memory but a full 32-bit word in the stream.
        return ShaderWriteU32(kStream, m_aucValue[0] ? 1 : 0);
    case ATTR_STRING:
        // Strings keep only the maximum of their range.
        return ShaderWriteString(kStream, m_pcString) && (!IsRanged() || ShaderWriteBytes(kStream, m_aucMax, 4));
    case ATTR_MATRIX3:
        for (uint32_t uiRow = 0; uiRow < 3; uiRow++)
        {
            if (!ShaderWriteBytes(kStream, m_aucValue + uiRow * MATRIX3_ROW_STRIDE, MATRIX3_ROW_BYTES))
                return false;
        }
        return true;
    case ATTR_TEXTURE:
        return ShaderWriteBytes(kStream, m_aucValue, 4) && ShaderWriteString(kStream, m_pcTextureName);
    case ATTR_ARRAY:
        // The 32-bit byte count cannot overflow, because SetArraySize and LoadBinary both refuse
        // more than UINT32_MAX / 4 elements.
        return ShaderWriteU32(kStream, m_uiArrayM) && ShaderWriteU32(kStream, m_uiArrayN) &&
               ShaderWriteBytes(kStream, m_pucArray, m_uiArrayM * m_uiArrayN * 4);
    default:
    {
        const uint32_t uiValue = StoredValueSize(m_uiType);
        // A ranged Point3 writes 12 bytes each for value, minimum and maximum, 36 in all; without
        // the flag only the first 12.
        const uint32_t uiRange = IsRanged() ? StoredRangeSize(m_uiType) : 0;
        return ShaderWriteBytes(kStream, m_aucValue, uiValue) && ShaderWriteBytes(kStream, m_aucMin, uiRange) &&
               ShaderWriteBytes(kStream, m_aucMax, uiRange);
    }
    }
}

bool ShaderAttributeInfo::LoadBinary(SceneBinaryStream& kStream)
{
    // Flags and type are read straight into the fields, so after a later failure the attribute can
    // have the new type with old value bytes.
    if (!LoadBase(kStream) || !ShaderReadU32(kStream, m_uiFlags) || !ShaderReadU32(kStream, m_uiType))
        return false;
    switch (m_uiType)
    {
    case ATTR_BOOL:
    {
        uint32_t uiValue = 0;
        if (!ShaderReadU32(kStream, uiValue))
            return false;
        SetBool(uiValue != 0);
        return true;
    }
    case ATTR_STRING:
    {
        // Read into a local first, so a failed read leaves the old string in place. On success the
        // attribute owns the new block.
        char* pcText = nullptr;
        if (!ShaderReadString(kStream, pcText))
            return false;
        NiContainerFree(m_pcString);
        m_pcString = pcText;
        // Must match the block just taken over, because SetString relies on it to decide whether a
        // new text fits.
        m_uiStringCapacity = pcText ? (uint32_t)std::strlen(pcText) + 1 : 0;
        // Only the maximum is in the stream, so the minimum keeps the value it had before loading.
        return !IsRanged() || ShaderReadBytes(kStream, m_aucMax, 4);
    }
    case ATTR_MATRIX3:
        for (uint32_t uiRow = 0; uiRow < 3; uiRow++)
        {
            if (!ShaderReadBytes(kStream, m_aucValue + uiRow * MATRIX3_ROW_STRIDE, MATRIX3_ROW_BYTES))
                return false;
        }
        return true;
    case ATTR_TEXTURE:
    {
        char* pcName = nullptr;
        if (!ShaderReadBytes(kStream, m_aucValue, 4) || !ShaderReadString(kStream, pcName))
            return false;
        NiContainerFree(m_pcTextureName);
        m_pcTextureName = pcName;
        return true;
    }
    case ATTR_ARRAY:
    {
        uint32_t uiM = 0;
        uint32_t uiN = 0;
        if (!ShaderReadU32(kStream, uiM) || !ShaderReadU32(kStream, uiN))
            return false;
        FreeArray();
        // Applies the same limit as SetArraySize, before the counts from the stream are used to
        // size a block.
        const uint64_t uiElements = (uint64_t)uiM * uiN;
        if (uiElements > UINT32_MAX / 4)
            return false;
        char* pcBlock = nullptr;
        if (!ShaderReadBlock(kStream, (size_t)uiElements * 4, false, pcBlock))
            return false;
        // Pointer and dimensions are set only after the block was read, so a failure leaves an
        // empty 0 x 0 array.
        m_pucArray = reinterpret_cast<uint8_t*>(pcBlock);
        m_uiArrayM = uiM;
        m_uiArrayN = uiN;
        return true;
    }
    default:
    {
        // The sizes follow from the type and flags just read and mirror SaveBinary; a type without
        // fixed-size data gives 0 for both.
        const uint32_t uiValue = StoredValueSize(m_uiType);
        const uint32_t uiRange = IsRanged() ? StoredRangeSize(m_uiType) : 0;
        return ShaderReadBytes(kStream, m_aucValue, uiValue) && ShaderReadBytes(kStream, m_aucMin, uiRange) &&
               ShaderReadBytes(kStream, m_aucMax, uiRange);
    }
    }
}
