#pragma once
// What the shader framework uses of a constant map: its entries and the
// operation that turns them into program constants. Shader-library modules
// supply the maps; shaders and passes hold one reference on each.
#include <cstdint>

#include "engine/scene/NiObject.h"
#include "engine/scene/NiSkinPartition.h"
#include "library/foundation/CQSID.h"

class NiD3DProgram;
class NiDX9GeometryBufferData;
class NiEffectSet;
class NiGeometry;
class NiPropertySet;
class NiSkinInstance;
class SphereBound;
class TextureTransform;
class Transform;
struct GpuMatrix;

// The value kinds of an entry's attribute type (its low 8 bits).
namespace NiD3DConstantKind
{
enum : uint32_t
{
    BOOL = 1,
    UINT = 3,
    FLOAT = 4,
    POINT2 = 5,
    POINT3 = 6,
    POINT4 = 7,
    MATRIX3 = 8,
    MATRIX4 = 9,
    COLOR = 10,
    TEXTURE = 11,
    ARRAY = 14,
    FLOAT_ARRAY = 15,
};
}

class NiD3DShaderConstantMapEntry : public CQHeapObject
{
public:
    enum : uint32_t
    {
        ATTRIB_TYPE_MASK = 0x000000FF,
        SOURCE_SHIFT = 28,
        // The value comes from the geometry's extra datum named by the key.
        SOURCE_EXTRA_DATA = 3,
    };

    NiD3DShaderConstantMapEntry() = default;
    virtual ~NiD3DShaderConstantMapEntry();
    NiD3DShaderConstantMapEntry(const NiD3DShaderConstantMapEntry&) = delete;
    NiD3DShaderConstantMapEntry& operator=(const NiD3DShaderConstantMapEntry&) = delete;

    uint32_t GetAttributeType() const { return m_uiFlags & ATTRIB_TYPE_MASK; }
    bool IsBoundToExtraData() const { return (m_uiFlags >> SOURCE_SHIFT) == SOURCE_EXTRA_DATA; }
    // The name the constant has in a program: the variable name, else the key's text.
    const char* GetConstantName() const;
    void SetVariableName(const char* pcName);

    CQSID m_kKey;
    uint32_t m_uiInternal = 0;   // predefined-constant id
    uint32_t m_uiFlags = 0;
    uint32_t m_uiExtra = 0;
    uint32_t m_uiShaderRegister = 0;
    uint32_t m_uiRegisterCount = 0;
    char* m_pcVariableName = nullptr;
    uint32_t m_uiDataSize = 0;
    uint32_t m_uiDataStride = 0;
    void* m_pvDataSource = nullptr;
};

class NiD3DShaderConstantMap : public NiRefObject
{
public:
    enum : uint32_t
    {
        // Ids of the predefined object constants that code tests for.
        PREDEFINED_PROJ = 1,
        PREDEFINED_LAST_CAMERA_MATRIX = 24,
        PREDEFINED_SKIN_WORLD = 25,
        PREDEFINED_SKIN_WORLD_VIEW_PROJ = 33,
        PREDEFINED_LAST_SKIN_MATRIX = 36,
        PREDEFINED_BONE_MATRIX3 = 37,
        PREDEFINED_BONE_MATRIX4 = 38,
        PREDEFINED_SKIN_BONE_MATRIX3 = 39,
        PREDEFINED_SKIN_BONE_MATRIX4 = 40,
        PREDEFINED_TEX_TRANSFORM_BASE = 41,
        PREDEFINED_LAST_TEX_TRANSFORM = 72,
        PREDEFINED_LIGHT_POS_WS = 73,
        PREDEFINED_MATERIAL_DIFFUSE = 77,
        PREDEFINED_MATERIAL_AMBIENT = 78,
        PREDEFINED_MATERIAL_SPECULAR = 79,
        PREDEFINED_MATERIAL_EMISSIVE = 80,
        PREDEFINED_MATERIAL_POWER = 81,
        PREDEFINED_TAYLOR_SIN = 84,
        PREDEFINED_TAYLOR_COS = 85,
        PREDEFINED_TIME = 86,
        PREDEFINED_SIN_TIME = 87,
        PREDEFINED_COS_TIME = 88,
        PREDEFINED_TAN_TIME = 89,
        PREDEFINED_TIME_SIN_COS_TAN = 90,
        PREDEFINED_FOG_COLOR = 91,
        PREDEFINED_COUNT = 92,
    };
    // The id of a predefined object constant, compared without case. A name
    // that ends in an underscore and one digit ("LightPosWS_2") is looked up
    // without them and the digit goes to uiIndex; uiIndex is untouched otherwise.
    static bool FindPredefinedConstant(const char* pcName, uint32_t& uiID, uint32_t& uiIndex);
    // The device matrix of a texture transform (identity for null): (u, v)
    // maps to the transform's first two rows applied to (u, v, 1); then
    // optionally inverted and transposed.
    static void TextureTransformToMatrix(const TextureTransform* pkTransform, bool bInvert, bool bTranspose,
                                         GpuMatrix& kResult);

    virtual uint32_t GetEntryCount() const = 0;
    virtual NiD3DShaderConstantMapEntry* GetEntry(uint32_t uiIndex) = 0;
    // uiMarker is 1 for a shader-wide map, 0 for a pass's; the result is the map's own.
    virtual uint32_t SetConstants(NiD3DProgram* pkProgram, NiGeometry* pkGeometry, NiSkinInstance* pkSkin,
                                  NiSkinPartition::Partition* pkPartition, NiDX9GeometryBufferData* pkRendererData,
                                  const NiPropertySet* pkState, const NiEffectSet* pkEffects,
                                  const Transform& kWorld, const SphereBound& kWorldBound, uint32_t uiPass,
                                  uint32_t uiMarker) = 0;
};

using NiD3DShaderConstantMapPtr = RefPtr<NiD3DShaderConstantMap>;
