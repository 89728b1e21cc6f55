/*
 * Holds the data that callers and the device interface exchange by pointer, without behaviour of
 * its own. Members start at zero or null, apart from the viewport's MaxZ, so a caller sets only
 * the fields it needs. For some fields that zero carries meaning: caps with DeviceType 0 count as
 * unreadable, and a zero back-buffer count asks for the default. The records own nothing they
 * point to, and plain assignment copies them whole.
 */
#pragma once
// Plain records passed through the graphics-device interface: device caps,
// presentation parameters, adapter and mode descriptions, surface and buffer
// descriptions, vertex elements, viewports, materials and locked regions.
// Fields are the ones the renderer reads; values use the numbering of
// GpuTypes.h.
#include <cstdint>

// Shader model 2.0 extended caps of one shader kind.
struct GpuShaderCaps2
{
    uint32_t Caps = 0;
    int32_t DynamicFlowControlDepth = 0;
    int32_t NumTemps = 0;
    int32_t StaticFlowControlDepth = 0;
    int32_t NumInstructionSlots = 0;
};

// GetDeviceCaps in the recording system copies this record in one assignment, so a new field
// reaches callers without further code. A default-constructed record counts as no device at all,
// because DeviceType is 0.
struct GpuCaps
{
    uint32_t DeviceType = 0;   // 0 when the caps could not be read
    uint32_t AdapterOrdinal = 0;
    uint32_t Caps = 0;
    uint32_t Caps2 = 0;
    uint32_t Caps3 = 0;
    uint32_t PresentationIntervals = 0;
    uint32_t DevCaps = 0;
    uint32_t PrimitiveMiscCaps = 0;
    uint32_t RasterCaps = 0;
    uint32_t ZCmpCaps = 0;
    uint32_t SrcBlendCaps = 0;
    uint32_t DestBlendCaps = 0;
    uint32_t AlphaCmpCaps = 0;
    uint32_t ShadeCaps = 0;
    uint32_t TextureCaps = 0;
    uint32_t TextureFilterCaps = 0;
    uint32_t CubeTextureFilterCaps = 0;
    uint32_t TextureAddressCaps = 0;
    uint32_t MaxTextureWidth = 0;
    uint32_t MaxTextureHeight = 0;
    uint32_t MaxTextureAspectRatio = 0;
    uint32_t MaxAnisotropy = 0;
    uint32_t StencilCaps = 0;
    uint32_t FVFCaps = 0;
    uint32_t TextureOpCaps = 0;
    uint32_t MaxTextureBlendStages = 0;
    uint32_t MaxSimultaneousTextures = 0;
    uint32_t VertexProcessingCaps = 0;
    uint32_t MaxActiveLights = 0;
    uint32_t MaxUserClipPlanes = 0;
    uint32_t MaxVertexBlendMatrices = 0;
    uint32_t MaxVertexBlendMatrixIndex = 0;
    float MaxPointSize = 0.0f;
    uint32_t MaxPrimitiveCount = 0;
    uint32_t MaxVertexIndex = 0;
    uint32_t MaxStreams = 0;
    uint32_t MaxStreamStride = 0;
    uint32_t VertexShaderVersion = 0;
    uint32_t MaxVertexShaderConst = 0;
    uint32_t PixelShaderVersion = 0;
    // Float registers of pixel shaders; 0: the count of the version.
    uint32_t MaxPixelShaderConst = 0;
    uint32_t NumSimultaneousRTs = 0;
    uint32_t DeclTypes = 0;
    GpuShaderCaps2 VS20Caps;
    GpuShaderCaps2 PS20Caps;
    uint32_t MaxVertexShader30InstructionSlots = 0;
    uint32_t MaxPixelShader30InstructionSlots = 0;
};

// Device creation may change this record. The recording system replaces a zero BackBufferCount, an
// UNKNOWN format and a windowed 0 x 0 size, so callers should read the real values back
// afterwards.
struct GpuPresentParams
{
    uint32_t BackBufferWidth = 0;
    uint32_t BackBufferHeight = 0;
    uint32_t BackBufferFormat = 0;
    uint32_t BackBufferCount = 0;
    uint32_t MultiSampleType = 0;
    uint32_t MultiSampleQuality = 0;
    uint32_t SwapEffect = 0;
    void* hDeviceWindow = nullptr;   // the window layer's handle, opaque here
    bool Windowed = false;
    bool EnableAutoDepthStencil = false;
    uint32_t AutoDepthStencilFormat = 0;
    uint32_t Flags = 0;
    uint32_t FullScreen_RefreshRateInHz = 0;
    uint32_t PresentationInterval = 0;
};

// The text fields are fixed arrays stored inside the record, so a copy is independent of its
// source. Text must fit with its terminator: at most 511 characters for Driver and Description, 31
// for DeviceName.
struct GpuAdapterIdentifier
{
    char Driver[512] = {};
    char Description[512] = {};
    char DeviceName[32] = {};
    uint64_t DriverVersion = 0;
    uint32_t VendorId = 0;
    uint32_t DeviceId = 0;
    uint32_t SubSysId = 0;
    uint32_t Revision = 0;
    uint8_t DeviceIdentifier[16] = {};
    uint32_t WHQLLevel = 0;
};

// Format takes part in enumeration: modes are counted and indexed separately for each format, so
// the same size and refresh rate may appear once per format.
struct GpuDisplayMode
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RefreshRate = 0;
    uint32_t Format = 0;
};

struct GpuSurfaceDesc
{
    uint32_t Format = 0;
    uint32_t Type = 0;
    uint32_t Usage = 0;
    uint32_t Pool = 0;
    uint32_t MultiSampleType = 0;
    uint32_t MultiSampleQuality = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
};

struct GpuVolumeDesc
{
    uint32_t Format = 0;
    uint32_t Type = 0;
    uint32_t Usage = 0;
    uint32_t Pool = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Depth = 0;
};

struct GpuBufferDesc
{
    uint32_t Format = 0;   // VERTEXDATA, INDEX16 or INDEX32
    uint32_t Type = 0;
    uint32_t Usage = 0;
    uint32_t Pool = 0;
    uint32_t Size = 0;
    uint32_t FVF = 0;      // vertex buffers only
};

// Pitch is the distance in bytes from one row to the next, which may be more than the row's pixels
// take up. Step with it rather than with the width: with a Pitch of 256, row 3 starts 768 bytes
// after pBits.
struct GpuLockedRect
{
    int32_t Pitch = 0;
    void* pBits = nullptr;
};

// The same idea with a second step: row y of slice z starts at z * SlicePitch + y * RowPitch bytes
// from pBits.
struct GpuLockedBox
{
    int32_t RowPitch = 0;
    int32_t SlicePitch = 0;
    void* pBits = nullptr;
};

struct GpuRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A declaration ends with the element {0xFF, 0, UNUSED, 0, 0, 0}.
struct GpuVertexElement
{
    // GpuDeclEnd fills these members by position, so their order must not change.
    uint16_t Stream = 0;
    uint16_t Offset = 0;
    uint8_t Type = 0;
    uint8_t Method = 0;
    uint8_t Usage = 0;
    uint8_t UsageIndex = 0;
};
// Builds the end marker, with 17 as the UNUSED type. A list needs room for it too: three real
// elements take four entries.
constexpr GpuVertexElement GpuDeclEnd() { return GpuVertexElement{0xFF, 0, 17, 0, 0, 0}; }

struct GpuViewport
{
    uint32_t X = 0;
    uint32_t Y = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    float MinZ = 0.0f;
    // Starts at 1 so that a default viewport spans depth 0 to 1 instead of an empty range.
    float MaxZ = 1.0f;
};

struct GpuColorValue
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

struct GpuMaterial
{
    GpuColorValue Diffuse;
    GpuColorValue Ambient;
    GpuColorValue Specular;
    GpuColorValue Emissive;
    float Power = 0.0f;
};

// Row-major 4x4, row vectors times the matrix.
struct GpuMatrix
{
    // The first index is the row. As vectors multiply from the left, a translation sits in m[3][0]
    // to m[3][2]. The default is all zeros, not the identity.
    float m[4][4] = {};
};

struct GpuVector3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Type 1 point, 2 spot, 3 directional.
struct GpuLight
{
    // The default 0 is none of the three kinds, so Type has to be set before the light is used.
    uint32_t Type = 0;
    GpuColorValue Diffuse;
    GpuColorValue Specular;
    GpuColorValue Ambient;
    GpuVector3 Position;
    GpuVector3 Direction;
    float Range = 0.0f;
    float Falloff = 0.0f;
    float Attenuation0 = 0.0f;
    float Attenuation1 = 0.0f;
    float Attenuation2 = 0.0f;
    float Theta = 0.0f;
    float Phi = 0.0f;
};
