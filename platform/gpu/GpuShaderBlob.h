#pragma once
// The code of a shader program on the GL backend: GLSL 330 text with the
// table that places each constant in D3D-style registers. The device keeps
// bool, int4 and float4 register arrays; the table says which registers fill
// which bytes of the program's uniform block, so that register writes and
// writes by constant name land in the same arrays.
//
// Stored form, little-endian: "QSHB", layer version, stage, the whole size
// in bytes, the DX9 shader version word, GLSL text, block name and size, then
// the constants, samplers and vertex attributes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GpuShaderConstant
{
    enum : uint8_t
    {
        SET_BOOL = 0,
        SET_INT4 = 1,
        SET_FLOAT4 = 2
    };
    enum : uint8_t
    {
        TYPE_BOOL = 0,
        TYPE_INT = 1,
        TYPE_FLOAT = 2
    };
    // How a matrix lies in its registers: one HLSL row or one HLSL column
    // (the DX9 default) per register.
    enum : uint8_t
    {
        CLASS_SCALAR = 0,
        CLASS_VECTOR = 1,
        CLASS_MATRIX_ROWS = 2,
        CLASS_MATRIX_COLUMNS = 3
    };
    std::string kName;
    uint8_t uiSet = SET_FLOAT4;
    uint8_t uiType = TYPE_FLOAT;
    uint8_t uiClass = CLASS_VECTOR;
    uint16_t uiRegister = 0;
    uint16_t uiRegisterCount = 0;
    // Register k fills its first uiBytesPerRegister bytes into the block at
    // uiOffset + 16 k. Every constant has registers of its own, even where the
    // block packs a scalar behind another.
    uint8_t uiBytesPerRegister = 16;
    uint8_t uiRows = 1;
    uint8_t uiColumns = 1;
    uint16_t uiElements = 1;
    uint32_t uiOffset = 0;
};

struct GpuShaderSampler
{
    enum : uint8_t
    {
        KIND_2D = 0,
        KIND_CUBE = 1,
        KIND_3D = 2
    };
    // The GLSL sampler uniform, named after the HLSL sampler.
    std::string kName;
    uint16_t uiRegister = 0;
    uint8_t uiKind = KIND_2D;
};

struct GpuShaderAttribute
{
    // "POSITION", "COLOR", "TEXCOORD", ... without the index.
    std::string kSemantic;
    uint8_t uiIndex = 0;
    uint8_t uiLocation = 0;
};

struct GpuShaderBlob
{
    static constexpr uint32_t MAGIC = 0x42485351; // "QSHB"
    static constexpr uint32_t VERSION = 2;
    // Bytes before the GLSL text.
    static constexpr size_t HEADER = 20;
    enum : uint32_t
    {
        STAGE_VERTEX = 1,
        STAGE_PIXEL = 2
    };
    // Bounds a stored blob must keep.
    static constexpr size_t MAX_TEXT = 4u << 20;
    static constexpr size_t MAX_NAME = 255;
    static constexpr size_t MAX_ENTRIES = 4096;
    static constexpr uint32_t MAX_BLOCK = 64u << 10;
    // Float registers a program may use, the packed ones behind the block
    // included: the device keeps this many per stage.
    static constexpr uint32_t MAX_FLOAT_REGISTERS = MAX_BLOCK / 16;

    uint32_t uiStage = STAGE_VERTEX;
    // 0xFFFE0000 | major << 8 | minor for vertex shaders, 0xFFFF0000 | ...
    // for pixel shaders: the profile the code was compiled for.
    uint32_t uiShaderVersion = 0;
    std::string kGlsl;
    // The uniform block that holds the constants; empty when there are none.
    std::string kBlockName;
    uint32_t uiBlockSize = 0;
    std::vector<GpuShaderConstant> kConstants;
    std::vector<GpuShaderSampler> kSamplers;
    std::vector<GpuShaderAttribute> kAttributes;

    const GpuShaderConstant* FindConstant(const char* pcName) const;
};

// Appends the stored form; false when a field passes the bounds above.
bool GpuShaderBlobWrite(const GpuShaderBlob& kBlob, std::vector<uint8_t>& kOut);
// False for anything but a whole, well-formed blob of this layer version whose
// constants lie inside their block; kBlob is then left empty.
bool GpuShaderBlobRead(const void* pData, size_t uSize, GpuShaderBlob& kBlob);
// True when the bytes start like a blob (magic only).
bool GpuShaderBlobIsBlob(const void* pData, size_t uSize);
// The size and shader version of a blob from its header alone, for callers
// that hold only a pointer to a stored blob of their own; false when the
// first HEADER bytes are not a header of this layer version.
bool GpuShaderBlobHeader(const void* pData, uint32_t& uiSize, uint32_t& uiShaderVersion);
// The shader version word of a profile ("vs_3_0" -> 0xFFFE0300, "ps_2_b" ->
// 0xFFFF0201), 0 for a text that is not a profile.
uint32_t GpuShaderVersionOfProfile(const char* pcProfile);
