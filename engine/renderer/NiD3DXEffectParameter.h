#pragma once
// The effect parameters the engine understands and where their values come
// from at draw time: a predefined value the renderer computes, a global
// shader constant, an extra datum of the drawn geometry named like the
// parameter, or a texture (a texture map of the drawn object, or a file named
// by an annotation). Parameters that are not predefined also become
// attribute descriptions of their effect file.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiSkinPartition.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"

class GpuBaseTexture;
class GpuEffectBase;
class NiGeometry;
class NiPropertySet;
class NiSkinInstance;
class ShaderAttributeInfo;

using GpuEffectHandle = const void*;

// One effect parameter as parsed, consumed at once by BuildParameter. Texts
// belong to the effect.
struct NiD3DXParameterDesc
{
    enum Kind : uint32_t
    {
        KIND_NONE = 0,
        KIND_MATRIX = 1,
        KIND_VECTOR = 2,
        KIND_FLOAT = 3,
        KIND_BOOLEAN = 4,
        KIND_INTEGER = 5,
        KIND_TEXTURE = 6,
        KIND_PREDEFINED = 7,
    };
    enum TextureKind : uint32_t
    {
        TEXTURE_NONE = 0,
        TEXTURE_2D = 1,
        TEXTURE_VOLUME = 2,
        TEXTURE_CUBE = 3,
    };

    uint32_t m_uiKind = KIND_NONE;
    bool m_bGlobal = false;
    CQSID m_kName;
    const char* m_pcDescription = nullptr;
    bool m_bHidden = false;

    // Matrix: 16 values row by row; vector: 4 values.
    float m_afValue[16] = {};
    uint32_t m_uiRows = 0;
    uint32_t m_uiColumns = 0;
    float m_afMax[4] = {};
    float m_afMin[4] = {};
    uint32_t m_uiElements = 0;
    bool m_bColor = false;

    float m_fValue = 0.0f;
    float m_fMax = 0.0f;
    float m_fMin = 0.0f;
    bool m_bValue = false;
    int32_t m_iValue = 0;
    int32_t m_iMax = 0;
    int32_t m_iMin = 0;

    GpuBaseTexture* m_pkTexture = nullptr;   // the effect's, not held
    uint32_t m_uiTextureKind = TEXTURE_2D;
    const char* m_pcFileName = nullptr;
    const char* m_pcFunction = nullptr;
    const char* m_pcTarget = nullptr;
    int32_t m_iWidth = -1;
    int32_t m_iHeight = -1;
    int32_t m_iDepth = -1;
    const char* m_pcMapName = nullptr;
    int32_t m_iMapIndex = -1;

    const char* m_pcSemantic = nullptr;
    uint32_t m_uiPredefined = 0;
};

class NiD3DXEffectParameter : public CQHeapObject
{
public:
    // Texture-map codes of the drawn object's texturing property.
    enum : uint32_t
    {
        MAP_BASE = 0x200000,
        MAP_DARK = 0x300000,
        MAP_DETAIL = 0x400000,
        MAP_GLOSS = 0x500000,
        MAP_GLOW = 0x600000,
        MAP_BUMP = 0x700000,
        MAP_DECAL = 0x1000000,
        MAP_SHADER = 0x2000000,
        MAP_KIND_MASK = 0xFFFF0000,
        MAP_INDEX_MASK = 0x0000FFFF,
    };
    // The flag bit of a hidden parameter's attribute description.
    enum : uint32_t
    {
        ATTRIBUTE_HIDDEN = 0x2,
    };

    NiD3DXEffectParameter() = default;
    // Releases the texture, the global constant reference and the texts.
    ~NiD3DXEffectParameter();
    NiD3DXEffectParameter(const NiD3DXEffectParameter&) = delete;
    NiD3DXEffectParameter& operator=(const NiD3DXEffectParameter&) = delete;

    // False for a parameter the engine does not handle. ruiShaderMapCounter
    // is the effect file's counter of unnamed texture maps.
    static bool ParseParameter(GpuEffectBase* pkEffect, GpuEffectHandle hParameter, uint32_t& ruiShaderMapCounter,
                               NiD3DXParameterDesc& kDesc);
    // A predefined value of the semantic (the table of predefined object
    // constants, then the inverse / transpose forms of its names).
    static bool ParsePredefined(const char* pcSemantic, bool bColumnMajor, uint32_t uiElements,
                                NiD3DXParameterDesc& kDesc);
    // Fills this parameter from the description; non-global parameters that
    // are not predefined add an attribute (one per name) to the list.
    bool BuildParameter(const NiD3DXParameterDesc& kDesc, PtrList<ShaderAttributeInfo>& kAttributes);
    // Sets the value on the effect before a pass; false when there is none.
    bool SetParameterValue(const NiPropertySet* pkState, NiGeometry* pkGeometry, GpuEffectBase* pkEffect,
                           NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition);

    // Looks the handle up by name; null when the effect has no such parameter.
    GpuEffectHandle ResolveHandle(GpuEffectBase* pkEffect);
    GpuEffectHandle GetHandle() const { return m_hParameter; }
    void ClearHandle() { m_hParameter = nullptr; }
    // Drops the texture created from the file (made again on first use).
    void ReleaseTexture();

    const CQSID& GetName() const { return m_kName; }
    bool IsGlobal() const { return m_bGlobal; }
    uint32_t GetPredefined() const { return m_uiPredefined; }
    uint32_t GetKind() const { return m_uiKind; }
    uint32_t GetTextureKind() const { return m_uiTextureKind; }
    uint32_t GetComponentCount() const { return m_uiComponents; }
    uint32_t GetElementCount() const { return m_uiElements; }
    uint32_t GetTextureMapIndex() const { return m_uiTextureMapIndex; }
    const char* GetTextureFile() const { return m_pcTexture; }
    const char* GetTarget() const { return m_pcTarget; }
    uint32_t GetTextureMapCode() const { return m_uiTextureMapCode; }
    GpuBaseTexture* GetTexture() const { return m_pkTexture; }
    uint32_t GetColumns() const { return m_uiColumns; }
    uint32_t GetRows() const { return m_uiRows; }
    uint32_t GetDepth() const { return m_uiDepth; }
    bool IsUsed() const { return m_bUsed; }
    void SetUsed(bool bUsed) { m_bUsed = bUsed; }

    // BoneMatrix3, BoneMatrix4, SkinBoneMatrix3, SkinBoneMatrix4: arrays of
    // bones.
    static bool IsBoneMatrixID(uint32_t uiID);

    // The bone-matrix scratch buffer shared by all parameters; freed at
    // library shutdown.
    static void FreeBoneScratch();

private:
    bool SetPredefinedValue(const NiPropertySet* pkState, NiGeometry* pkGeometry, GpuEffectBase* pkEffect,
                            NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition);
    bool SetTextureMapValue(const NiPropertySet* pkState, GpuEffectBase* pkEffect);
    bool SetFileTextureValue(GpuEffectBase* pkEffect);
    bool SetGlobalValue(GpuEffectBase* pkEffect);
    bool SetExtraDataValue(NiGeometry* pkGeometry, GpuEffectBase* pkEffect);
    bool SetMatrixValue(GpuEffectBase* pkEffect, const float* pfValues, uint32_t uiCount);

    GpuEffectHandle m_hParameter = nullptr;
    CQSID m_kName;
    bool m_bGlobal = false;
    uint32_t m_uiPredefined = 0;
    uint32_t m_uiKind = NiD3DXParameterDesc::KIND_NONE;
    uint32_t m_uiTextureKind = NiD3DXParameterDesc::TEXTURE_NONE;
    uint32_t m_uiComponents = 0;
    uint32_t m_uiElements = 0;
    uint32_t m_uiTextureMapIndex = 0;
    char* m_pcTexture = nullptr;   // file name, or the function of a procedural texture
    char* m_pcTarget = nullptr;
    uint32_t m_uiTextureMapCode = 0;
    GpuBaseTexture* m_pkTexture = nullptr;
    uint32_t m_uiColumns = 0;
    uint32_t m_uiRows = 0;
    uint32_t m_uiDepth = 0;
    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
    bool m_bUsed = false;
    bool m_bHoldsGlobal = false;   // the registry took this parameter's reference
    bool m_bReportedSkinWorld = false;
};
