/*
 * Sends the current value of an effect parameter to the effect, picking the source by how the
 * parameter is set up: renderer matrices and scene state, a texture map of the drawn object, a
 * texture loaded from file, a registered global constant, or extra data on the geometry.
 * SetParameterValue is the entry point and hands over to one private setter per source; matrices
 * from global constants and from extra data meet again in SetMatrixValue. The setters use
 * m_hParameter as it stands, so the handle must already belong to the effect passed in. File
 * textures are created on first use and kept in the parameter, while bone matrices pass through
 * one static scratch buffer shared by all parameters.
 */
#include "engine/renderer/NiD3DXEffectParameter.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/renderer/NiD3DShaderConstantMap.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DXEffectInclude.h"
#include "engine/renderer/NiD3DXEffectLoader.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9SourceTextureData.h"
#include "engine/scene/NiBooleanExtraData.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTexturingProperty.h"
#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuImage.h"
#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuResource.h"

namespace
{
using Ids = NiD3DShaderConstantMap;
// ---------------------------------------------------------------------------
// Matrix arithmetic for row-vector matrices (v' = v M), row-major storage.
GpuMatrix Multiply(const GpuMatrix& kA, const GpuMatrix& kB)
{
    // The product is built in a local and returned by value, so a caller may assign it back to one
    // of its operands. With row vectors the left matrix applies first, which is why world, view
    // and projection are multiplied in that order.
    GpuMatrix kResult;
    for (int r = 0; r < 4; r++)
    {
        for (int c = 0; c < 4; c++)
        {
            float fSum = 0.0f;
            for (int k = 0; k < 4; k++)
                fSum += kA.m[r][k] * kB.m[k][c];
            kResult.m[r][c] = fSum;
        }
    }
    return kResult;
}

// The inverse through the adjugate (cofactors of 2x2 minors) in double
// precision; a singular matrix gives false and leaves the output alone.
bool Inverse(const GpuMatrix& kIn, GpuMatrix& kOut)
{
    // All 16 inputs are copied before anything is written, so kIn and kOut may be the same matrix;
    // SendMatrix relies on this.
    double a[16];
    for (int i = 0; i < 16; i++)
        a[i] = kIn.m[i / 4][i % 4];
    // s0 to s5 are the 2x2 minors of the upper two rows and c0 to c5 those of the lower two. Each
    // s is paired in the determinant with the c of the two remaining columns, for example s0
    // (columns 0 and 1) with c5 (columns 2 and 3).
    const double s0 = a[0] * a[5] - a[4] * a[1];
    const double s1 = a[0] * a[6] - a[4] * a[2];
    const double s2 = a[0] * a[7] - a[4] * a[3];
    const double s3 = a[1] * a[6] - a[5] * a[2];
    const double s4 = a[1] * a[7] - a[5] * a[3];
    const double s5 = a[2] * a[7] - a[6] * a[3];
    const double c5 = a[10] * a[15] - a[14] * a[11];
    const double c4 = a[9] * a[15] - a[13] * a[11];
    const double c3 = a[9] * a[14] - a[13] * a[10];
    const double c2 = a[8] * a[15] - a[12] * a[11];
    const double c1 = a[8] * a[14] - a[12] * a[10];
    const double c0 = a[8] * a[13] - a[12] * a[9];
    const double dDet = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Only an exact zero or a non-finite determinant is refused; a nearly singular matrix is still
    // inverted and can give very large values.
    if (dDet == 0.0 || !std::isfinite(dDet))
        return false;
    // For a diagonal matrix (2, 1, 1, 1), s0 is 2 and c5 is 1, so the determinant is 2, d is 0.5
    // and b[0] = a[5] * c5 * d = 0.5.
    const double d = 1.0 / dDet;
    const double b[16] = {
        (a[5] * c5 - a[6] * c4 + a[7] * c3) * d,   (-a[1] * c5 + a[2] * c4 - a[3] * c3) * d,
        (a[13] * s5 - a[14] * s4 + a[15] * s3) * d, (-a[9] * s5 + a[10] * s4 - a[11] * s3) * d,
        (-a[4] * c5 + a[6] * c2 - a[7] * c1) * d,  (a[0] * c5 - a[2] * c2 + a[3] * c1) * d,
        (-a[12] * s5 + a[14] * s2 - a[15] * s1) * d, (a[8] * s5 - a[10] * s2 + a[11] * s1) * d,
        (a[4] * c4 - a[5] * c2 + a[7] * c0) * d,   (-a[0] * c4 + a[1] * c2 - a[3] * c0) * d,
        (a[12] * s4 - a[13] * s2 + a[15] * s0) * d, (-a[8] * s4 + a[9] * s2 - a[11] * s0) * d,
        (-a[4] * c3 + a[5] * c1 - a[6] * c0) * d,  (a[0] * c3 - a[1] * c1 + a[2] * c0) * d,
        (-a[12] * s3 + a[13] * s1 - a[14] * s0) * d, (a[8] * s3 - a[9] * s1 + a[10] * s0) * d,
    };
    for (int i = 0; i < 16; i++)
        kOut.m[i / 4][i % 4] = float(b[i]);
    return true;
}

GpuMatrix Identity()
{
    // Only the diagonal is written, so this counts on a new GpuMatrix starting out as zeros.
    // SetMatrixValue counts on the same.
    GpuMatrix kResult;
    for (int i = 0; i < 4; i++)
        kResult.m[i][i] = 1.0f;
    return kResult;
}

// The three or four rows of a stored bone matrix; three are completed with
// (0, 0, 0, 1).
GpuMatrix BoneMatrix(const uint8_t* pucBone, uint32_t uiRows)
{
    GpuMatrix kResult = Identity();
    // The rows are tightly packed, 48 bytes for three and 64 for four. uiRows must not exceed 4,
    // or the copy would run past the matrix. memcpy also spares the byte pointer from having to be
    // aligned for floats.
    memcpy(&kResult, pucBone, uiRows * 4 * sizeof(float));
    return kResult;
}

// The scratch the bone arrays are sent from; grown, never shrunk.
GpuMatrix* s_pkBoneScratch = nullptr;
// Capacity of the scratch in matrices, not the number in use. It must change together with the
// pointer, because BoneScratch decides by this count alone whether the buffer can be reused.
uint32_t s_uiBoneScratchCount = 0;

// Growing discards the old contents, so a caller has to write every matrix it sends and must
// finish with the buffer before the next request. Requests for 20, 30 and then 25 bones allocate
// twice, and the third reuses the buffer of 30.
GpuMatrix* BoneScratch(uint32_t uiCount)
{
    if (uiCount > s_uiBoneScratchCount)
    {
        delete[] s_pkBoneScratch;
        s_pkBoneScratch = new GpuMatrix[uiCount];
        s_uiBoneScratchCount = uiCount;
    }
    return s_pkBoneScratch;
}

// May be null, so each setter that uses the renderer tests the result first.
NiDX9Renderer* EffectRenderer() { return NiD3DXEffectLoader::GetEffectRenderer(); }

// Asks the effect on every call instead of storing the answer. If the description can't be
// fetched, the parameter is treated as row-major.
bool IsColumnMajor(GpuEffectBase* pkEffect, GpuEffectHandle hParameter)
{
    GpuEffectParameterDesc kInfo;
    return pkEffect->GetParameterDesc(hParameter, &kInfo) == GpuErr::OK &&
           kInfo.Class == GpuEffectClass::MATRIX_COLUMNS;
}

// Inverts when asked, then sets it plainly or transposed.
void SendMatrix(GpuEffectBase* pkEffect, GpuEffectHandle hParameter, GpuMatrix kMatrix, bool bInverse,
                bool bTranspose)
{
    // kMatrix is a by-value copy, so inverting it in place leaves the caller's matrix alone. The
    // result of Inverse is not examined: a singular matrix goes on to the effect uninverted.
    if (bInverse)
        Inverse(kMatrix, kMatrix);
    if (bTranspose)
        pkEffect->SetMatrixTranspose(hParameter, &kMatrix.m[0][0]);
    else
        pkEffect->SetMatrix(hParameter, &kMatrix.m[0][0]);
}

// The texture map of the texturing property for a map slot (0-5 the base
// maps, 6 + n decal n) or, for bShader, the n-th shader map.
NiTexturingProperty::Map* FindMap(const NiPropertySet* pkState, uint32_t uiSlot, bool bShader)
{
    // A missing property set and a missing texturing property both end as null, which callers
    // treat as having no map.
    auto* pkTexturing = pkState ? static_cast<NiTexturingProperty*>(pkState->GetProperty(NiProperty::TEXTURING))
                                : nullptr;
    if (!pkTexturing)
        return nullptr;
    // Shader maps are held apart from the base and decal maps and have their own count, so the
    // slot is checked against the list it belongs to. A slot past the end gives null.
    if (bShader)
        return uiSlot < pkTexturing->GetShaderMapCount() ? pkTexturing->GetShaderMap(uiSlot) : nullptr;
    return uiSlot < pkTexturing->GetMaps().GetSize() ? pkTexturing->GetMap(uiSlot) : nullptr;
}

// The bone matrices the renderer computed into the skin instance: rows of
// four floats per bone, for the bones the buffer was made for.
void BoneBuffer(NiSkinInstance* pkSkin, const uint8_t*& rpucBuffer, uint32_t& ruiRows, uint32_t& ruiBones)
{
    // A row count other than 3 or 4 gives a null buffer, while the bone count is still filled in.
    // Callers therefore have to test the buffer before using the other two outputs.
    ruiRows = NiDX9Renderer::GetBoneMatrixRows(pkSkin);
    ruiBones = pkSkin->GetRendererScratch().m_uiCount;
    rpucBuffer = (ruiRows == 3 || ruiRows == 4)
                   ? reinterpret_cast<const uint8_t*>(NiDX9Renderer::GetBoneMatrices(pkSkin))
                   : nullptr;
}
} // namespace

void NiD3DXEffectParameter::ReleaseTexture()
{
    // Clearing the pointer after the release makes a second call do nothing, and the null pointer
    // is also what lets SetFileTextureValue load the file again.
    if (m_pkTexture)
        m_pkTexture->Release();
    m_pkTexture = nullptr;
}

void NiD3DXEffectParameter::FreeBoneScratch()
{
    delete[] s_pkBoneScratch;
    s_pkBoneScratch = nullptr;
    // Without this reset, the next BoneScratch call for a small count would take the freed buffer
    // as big enough and return null.
    s_uiBoneScratchCount = 0;
}

// Expands a packed list of floats to a full 4x4 matrix and sets it. uiCount is in floats, not
// bytes. With 16 or more the first 16 are taken as they are, whatever the column count; shorter
// lists are read as 3x3 or 4x3 when the parameter has three columns and as 3x4 otherwise. Too few
// values give false and leave the effect untouched.
bool NiD3DXEffectParameter::SetMatrixValue(GpuEffectBase* pkEffect, const float* pfValues, uint32_t uiCount)
{
    GpuMatrix kMatrix;
    float* pfOut = &kMatrix.m[0][0];
    if (uiCount >= 16)
        memcpy(pfOut, pfValues, 16 * sizeof(float));
    else if (m_uiColumns == 3)
    {
        // Anything but three rows is read as four, so a three-column parameter needs 9 or 12
        // values.
        const uint32_t uiRows = m_uiRows == 3 ? 3 : 4;
        if (uiCount < uiRows * 3)
            return false;
        // The source has three floats per row but the matrix has four, so rows can't be copied in
        // one block: value 5 is r = 1, c = 2 and lands in m[1][2], not m[1][1].
        for (uint32_t r = 0; r < 3; r++)
        {
            for (uint32_t c = 0; c < 3; c++)
                kMatrix.m[r][c] = pfValues[r * 3 + c];
        }
        if (uiRows == 4)
        {
            // The fourth packed row, values 9 to 11, holds the translation in the row-vector
            // convention.
            kMatrix.m[3][0] = pfValues[9];
            kMatrix.m[3][1] = pfValues[10];
            kMatrix.m[3][2] = pfValues[11];
        }
        kMatrix.m[3][3] = 1.0f;
    }
    else
    {
        // Twelve values are three whole rows of four, so they can be copied in one piece; the last
        // row becomes (0, 0, 0, 1).
        if (uiCount < 12)
            return false;
        memcpy(pfOut, pfValues, 12 * sizeof(float));
        kMatrix.m[3][3] = 1.0f;
    }
    // The values were laid out row by row above, so a parameter declared with column storage takes
    // them through the transposing call.
    if (IsColumnMajor(pkEffect, m_hParameter))
        pkEffect->SetMatrixTranspose(m_hParameter, pfOut);
    else
        pkEffect->SetMatrix(m_hParameter, pfOut);
    return true;
}

// The order of the tests sets the priority between sources. A predefined value wins over
// everything, and a texture-map code is tested before the texture kind, so a parameter with such a
// code takes the drawn object's map and never falls back to a file.
bool NiD3DXEffectParameter::SetParameterValue(const NiPropertySet* pkState, NiGeometry* pkGeometry,
                                              GpuEffectBase* pkEffect, NiSkinInstance* pkSkin,
                                              NiSkinPartition::Partition* pkPartition)
{
    if (!pkEffect)
        return false;
    // Zero means the parameter is not predefined.
    if (m_uiPredefined)
        return SetPredefinedValue(pkState, pkGeometry, pkEffect, pkSkin, pkPartition);
    if (m_uiTextureMapCode)
        return SetTextureMapValue(pkState, pkEffect);
    if (m_uiKind == NiD3DXParameterDesc::KIND_TEXTURE)
        return SetFileTextureValue(pkEffect);
    // The predefined and texture sources above can run without geometry. From here on it is
    // required, for global constants as well as for extra data.
    if (!pkGeometry)
        return false;
    if (m_bGlobal)
        return SetGlobalValue(pkEffect);
    return SetExtraDataValue(pkGeometry, pkEffect);
}

bool NiD3DXEffectParameter::SetTextureMapValue(const NiPropertySet* pkState, GpuEffectBase* pkEffect)
{
    // The upper 16 bits select the kind of map and the lower 16 the index within it, so 0x1000002
    // is decal 2.
    const uint32_t uiKind = m_uiTextureMapCode & MAP_KIND_MASK;
    const uint32_t uiIndex = m_uiTextureMapCode & MAP_INDEX_MASK;
    NiTexturingProperty::Map* pkMap = nullptr;
    // Shader and decal maps use the index. For the others the kind alone gives the slot: MAP_GLOW
    // yields (0x600000 - 0x200000) / 0x100000 = 4.
    if (uiKind == MAP_SHADER)
        pkMap = FindMap(pkState, uiIndex, true);
    else if (uiKind == MAP_DECAL)
        pkMap = FindMap(pkState, NiTexturingProperty::DECAL_BASE + uiIndex, false);
    else
        pkMap = FindMap(pkState, (uiKind - MAP_BASE) / 0x100000, false);
    NiTexture* pkTexture = pkMap ? pkMap->GetTexture() : nullptr;
    NiDX9Renderer* pkRenderer = EffectRenderer();
    NiDX9TextureProvider* pkProvider = pkRenderer ? pkRenderer->GetTextureProvider() : nullptr;
    if (!pkTexture || !pkProvider)
        return false;
    // Both flags are here only because the provider call needs somewhere to write them; the setter
    // doesn't use them.
    bool bCreated = false;
    bool bHasLevels = true;
    GpuBaseTexture* pkD3DTexture = pkProvider->GetD3DTexture(pkTexture, bCreated, bHasLevels);
    if (!pkD3DTexture)
        return false;
    pkEffect->SetTexture(m_hParameter, pkD3DTexture);
    return true;
}

// Loads the file on first use and afterwards just sets the kept texture. A failed read or creation
// isn't remembered, so the next call tries again. A parameter with a target counts as procedural
// and is set only if it already has a texture.
bool NiD3DXEffectParameter::SetFileTextureValue(GpuEffectBase* pkEffect)
{
    NiDX9Renderer* pkRenderer = EffectRenderer();
    GpuDevice* pkDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
    // Procedural textures are never made here.
    if (!m_pkTexture && !m_pcTarget && m_pcTexture && pkDevice &&
        m_uiTextureKind != NiD3DXParameterDesc::TEXTURE_NONE)
    {
        std::vector<uint8_t> kBytes;
        if (NiD3DXEffectInclude::ReadFile(m_pcTexture, kBytes))
        {
            const uint32_t uiSize = uint32_t(kBytes.size());
            if (m_uiTextureKind == NiD3DXParameterDesc::TEXTURE_2D)
            {
                // Each branch creates into a local of its own type and stores it only on success,
                // so m_pkTexture stays null after a failure. The stored pointer carries the
                // reference from creation, which ReleaseTexture gives back.
                GpuTexture* pkTexture = nullptr;
                if (!GpuFailed(GpuCreateTextureFromMemoryEx(pkDevice, kBytes.data(), uiSize, m_uiWidth, m_uiHeight,
                                                            GpuImageDefault, 0, 0, GpuPool::MANAGED,
                                                            GpuImageDefault, GpuImageDefault, nullptr, &pkTexture)))
                    m_pkTexture = pkTexture;
            }
            else if (m_uiTextureKind == NiD3DXParameterDesc::TEXTURE_VOLUME)
            {
                // Unlike the 2D case, which leaves the number of mip levels to the default, a
                // volume texture is created with a single level.
                GpuVolumeTexture* pkTexture = nullptr;
                if (!GpuFailed(GpuCreateVolumeTextureFromMemoryEx(pkDevice, kBytes.data(), uiSize, m_uiWidth,
                                                                  m_uiHeight, m_uiDepth, 1, 0, 0, GpuPool::MANAGED,
                                                                  GpuImageDefault, GpuImageDefault, nullptr,
                                                                  &pkTexture)))
                    m_pkTexture = pkTexture;
            }
            else
            {
                // Cube textures take their size from the file; the width, height and depth of the
                // parameter play no part.
                GpuCubeTexture* pkTexture = nullptr;
                if (!GpuFailed(GpuCreateCubeTextureFromMemory(pkDevice, kBytes.data(), uiSize, &pkTexture)))
                    m_pkTexture = pkTexture;
            }
        }
    }
    // Catches all the ways to end up without a texture: no device, no file name, a procedural
    // texture, a failed read or a failed creation.
    if (!m_pkTexture)
        return false;
    pkEffect->SetTexture(m_hParameter, m_pkTexture);
    return true;
}

// Sizes from the registry are in bytes, and each kind checks them before reading the data. On a
// mismatch nothing is set and the result is false.
bool NiD3DXEffectParameter::SetGlobalValue(GpuEffectBase* pkEffect)
{
    uint32_t uiSize = 0;
    const void* pvData = nullptr;
    if (!NiD3DShaderRegistry::GetGlobalConstant(uiSize, pvData, m_kName) || !pvData)
        return false;
    const float* pf = static_cast<const float*>(pvData);
    switch (m_uiKind)
    {
    case NiD3DXParameterDesc::KIND_FLOAT:
        if (uiSize != 4)
            return false;
        pkEffect->SetFloat(m_hParameter, pf[0]);
        return true;
    case NiD3DXParameterDesc::KIND_VECTOR:
    {
        // Arrays are sent in whole vectors of 16 bytes and a remainder is dropped: 40 bytes give
        // two vectors.
        if (m_uiElements >= 2)
        {
            if (uiSize < 16)
                return false;
            pkEffect->SetVectorArray(m_hParameter, pf, uiSize / 16);
            return true;
        }
        // Short vectors are completed from (0, 0, 0, 1), so 12 bytes become (x, y, z, 1) and 8
        // bytes (x, y, 0, 1). A single float of 4 bytes is refused.
        float af[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (uiSize == 8 || uiSize == 12)
            memcpy(af, pf, uiSize);
        else if (uiSize >= 16)
            memcpy(af, pf, 16);
        else
            return false;
        pkEffect->SetVector(m_hParameter, af);
        return true;
    }
    case NiD3DXParameterDesc::KIND_BOOLEAN:
        // A boolean constant is stored as one byte, not as a 4-byte value.
        if (uiSize != 1)
            return false;
        pkEffect->SetBool(m_hParameter, *static_cast<const uint8_t*>(pvData) != 0);
        return true;
    case NiD3DXParameterDesc::KIND_INTEGER:
        if (uiSize != 4)
            return false;
        pkEffect->SetInt(m_hParameter, *static_cast<const int32_t*>(pvData));
        return true;
    case NiD3DXParameterDesc::KIND_MATRIX:
        // SetMatrixValue counts in floats, so the byte size is divided by 4: 48 bytes become 12
        // values.
        return SetMatrixValue(pkEffect, pf, uiSize / 4);
    default:
        return false;
    }
}

// Finds the datum by the parameter's own name. Its class must fit the parameter kind; there is no
// conversion, so an integer datum under the name of a float parameter gives false.
bool NiD3DXEffectParameter::SetExtraDataValue(NiGeometry* pkGeometry, GpuEffectBase* pkEffect)
{
    NiExtraData* pkExtra = pkGeometry->GetExtraData(m_kName);
    if (!pkExtra)
        return false;
    switch (m_uiKind)
    {
    case NiD3DXParameterDesc::KIND_FLOAT:
        if (auto* pkFloat = DynamicCast<NiFloatExtraData>(pkExtra))
        {
            pkEffect->SetFloat(m_hParameter, pkFloat->GetValue());
            return true;
        }
        return false;
    case NiD3DXParameterDesc::KIND_BOOLEAN:
        if (auto* pkBool = DynamicCast<NiBooleanExtraData>(pkExtra))
        {
            pkEffect->SetBool(m_hParameter, pkBool->GetValue());
            return true;
        }
        return false;
    case NiD3DXParameterDesc::KIND_INTEGER:
        if (auto* pkInt = DynamicCast<NiIntegerExtraData>(pkExtra))
        {
            pkEffect->SetInt(m_hParameter, pkInt->GetValue());
            return true;
        }
        return false;
    case NiD3DXParameterDesc::KIND_VECTOR:
        if (auto* pkFloats = DynamicCast<NiFloatsExtraData>(pkExtra))
        {
            const uint32_t uiCount = pkFloats->GetSize();
            const float* pf = pkFloats->GetArray();
            if (!pf || uiCount == 0)
                return false;
            // Array parameters need at least one full vector, and leftover floats are dropped: 10
            // floats are sent as two vectors.
            if (m_uiElements >= 2)
            {
                if (uiCount < 4)
                    return false;
                pkEffect->SetVectorArray(m_hParameter, pf, uiCount / 4);
                return true;
            }
            float af[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            // Takes between one and four floats and keeps the defaults for the rest, so a single
            // float x becomes (x, 0, 0, 1). Floats beyond the fourth are ignored.
            memcpy(af, pf, (uiCount < 4 ? uiCount : 4) * sizeof(float));
            pkEffect->SetVector(m_hParameter, af);
            return true;
        }
        // A vector may also come from a color datum, tried only when the datum is not a float
        // array.
        if (auto* pkColor = DynamicCast<NiColorExtraData>(pkExtra))
        {
            const ColorA& kColor = pkColor->GetColor();
            // A three-component parameter has no use for the stored alpha, so the fourth value is
            // fixed at 1.
            const float af[4] = {kColor.r, kColor.g, kColor.b, m_uiComponents == 3 ? 1.0f : kColor.a};
            pkEffect->SetVector(m_hParameter, af);
            return true;
        }
        return false;
    case NiD3DXParameterDesc::KIND_MATRIX:
        // The array pointer is tested first because SetMatrixValue copies from it without a check
        // of its own.
        if (auto* pkFloats = DynamicCast<NiFloatsExtraData>(pkExtra))
            return pkFloats->GetArray() && SetMatrixValue(pkEffect, pkFloats->GetArray(), pkFloats->GetSize());
        return false;
    default:
        return false;
    }
}

// Returns true even when the renderer, skin or property a value needs is absent; nothing is sent
// then and the effect keeps what it had. The time values are the exception and return false when
// their datum is missing.
bool NiD3DXEffectParameter::SetPredefinedValue(const NiPropertySet* pkState, NiGeometry* pkGeometry,
                                               GpuEffectBase* pkEffect, NiSkinInstance* pkSkin,
                                               NiSkinPartition::Partition* pkPartition)
{
    const uint32_t uiID = m_uiPredefined;
    NiDX9Renderer* pkRenderer = EffectRenderer();
    if (uiID >= Ids::PREDEFINED_PROJ && uiID <= Ids::PREDEFINED_LAST_CAMERA_MATRIX)
    {
        if (!pkRenderer)
            return true;
        // Proj, InvProj, View, InvView, World, InvWorld, WorldView, ...; then
        // the same twelve transposed.
        const uint32_t uiBase = (uiID - Ids::PREDEFINED_PROJ) % 12;
        // The ID offset encodes three choices: 12 and up means transposed, an odd remainder means
        // inverted, and half the remainder picks the product. Offset 19 is transposed with
        // remainder 7, so it is inverted, and 7 / 2 = 3 picks world times view. The order of the
        // IDs must therefore not change.
        const bool bTranspose = uiID - Ids::PREDEFINED_PROJ >= 12;
        const GpuMatrix& kView = pkRenderer->GetViewMatrix();
        const GpuMatrix& kProj = pkRenderer->GetProjectionMatrix();
        const GpuMatrix& kWorld = pkRenderer->GetWorldMatrix();
        GpuMatrix kMatrix;
        switch (uiBase / 2)
        {
        case 0: kMatrix = kProj; break;
        case 1: kMatrix = kView; break;
        case 2: kMatrix = kWorld; break;
        case 3: kMatrix = Multiply(kWorld, kView); break;
        case 4: kMatrix = Multiply(kView, kProj); break;
        default: kMatrix = Multiply(Multiply(kWorld, kView), kProj); break;
        }
        SendMatrix(pkEffect, m_hParameter, kMatrix, (uiBase & 1) != 0, bTranspose);
        return true;
    }
    if (uiID >= Ids::PREDEFINED_SKIN_WORLD && uiID <= Ids::PREDEFINED_LAST_SKIN_MATRIX)
    {
        if (!pkSkin)
            return true;
        // The world matrix comes from the skin instance and not from the renderer, so these IDs
        // can differ from the plain world forms above.
        const GpuMatrix* pkSkinWorld = NiDX9Renderer::GetSkinWorldMatrix(pkSkin);
        if (!pkSkinWorld)
        {
            // A shader that is not a skin shader, or one without its bone
            // count: reported once, the parameter left as it is.
            if (uiID >= Ids::PREDEFINED_SKIN_WORLD_VIEW_PROJ && !m_bReportedSkinWorld)
            {
                // The flag belongs to this parameter, so each affected parameter reports once
                // instead of on every draw.
                m_bReportedSkinWorld = true;
                ShowSceneMessage("Critical error! Possibly not skin shader is used or the maximum number of bones "
                                 "is not specified!");
            }
            return true;
        }
        // IDs come in groups of four: bit 0 of the variant inverts and bit 1 transposes.
        // SKIN_WORLD + 6 gives variant 2, transposed but not inverted.
        const uint32_t uiVariant = (uiID - Ids::PREDEFINED_SKIN_WORLD) % 4;
        GpuMatrix kMatrix = *pkSkinWorld;
        // The two tests build on each other, since the view-projection IDs also pass the first
        // one: view is multiplied in before projection. Without a renderer the skin world matrix
        // is sent alone.
        if (pkRenderer && uiID >= Ids::PREDEFINED_SKIN_WORLD + 4)
            kMatrix = Multiply(kMatrix, pkRenderer->GetViewMatrix());
        if (pkRenderer && uiID >= Ids::PREDEFINED_SKIN_WORLD_VIEW_PROJ)
            kMatrix = Multiply(kMatrix, pkRenderer->GetProjectionMatrix());
        SendMatrix(pkEffect, m_hParameter, kMatrix, (uiVariant & 1) != 0, (uiVariant & 2) != 0);
        return true;
    }
    if (NiD3DXEffectParameter::IsBoneMatrixID(uiID))
    {
        // Bones are sent per partition, so both the skin and the partition are needed.
        if (!pkSkin || !pkPartition)
            return true;
        const uint32_t uiRows = (uiID == Ids::PREDEFINED_BONE_MATRIX3 || uiID == Ids::PREDEFINED_SKIN_BONE_MATRIX3) ? 3 : 4;
        const uint8_t* pucBuffer = nullptr;
        uint32_t uiStoredRows = 0;
        uint32_t uiStored = 0;
        BoneBuffer(pkSkin, pucBuffer, uiStoredRows, uiStored);
        if (!pucBuffer || !pkPartition->m_pusPaletteBones)
            return true;
        // Only as many bones as the array parameter holds are sent, and only
        // the rows the buffer has are read.
        uint32_t uiBones = pkPartition->m_usPaletteSize;
        // An element count of 0 sets no limit. With a palette of 30 bones and an array of 25, only
        // the first 25 palette entries are sent.
        if (m_uiElements && uiBones > m_uiElements)
            uiBones = m_uiElements;
        // If the parameter wants four rows but the buffer stores three, three are copied and
        // BoneMatrix supplies the last one. If it wants three and four are stored, the fourth is
        // not read.
        const uint32_t uiCopyRows = uiRows < uiStoredRows ? uiRows : uiStoredRows;
        GpuMatrix* pkScratch = BoneScratch(m_uiElements > uiBones ? m_uiElements : uiBones);
        for (uint32_t i = 0; i < uiBones; i++)
        {
            // The palette translates the partition's own bone index i into an index into the
            // skin's bones. An index beyond the stored bones gets an identity matrix instead of a
            // read past the end of the buffer. The step between bones is the buffer's stride,
            // independent of how many rows are copied.
            const uint32_t uiBone = pkPartition->m_pusPaletteBones[i];
            pkScratch[i] = uiBone < uiStored ? BoneMatrix(pucBuffer + size_t(uiBone) * NiDX9Renderer::GetBoneMatrixStride(pkSkin), uiCopyRows)
                                             : Identity();
        }
        pkEffect->SetMatrixTransposeArray(m_hParameter, &pkScratch[0].m[0][0], uiBones);
        return true;
    }
    if (uiID >= Ids::PREDEFINED_TEX_TRANSFORM_BASE && uiID <= Ids::PREDEFINED_LAST_TEX_TRANSFORM)
    {
        // Four variants per map: offset 26 gives map 6 and variant 2, a decal transform sent
        // transposed.
        const uint32_t uiMap = (uiID - Ids::PREDEFINED_TEX_TRANSFORM_BASE) / 4;
        const uint32_t uiVariant = (uiID - Ids::PREDEFINED_TEX_TRANSFORM_BASE) % 4;
        NiTexturingProperty::Map* pkMap = nullptr;
        // Maps 6 and 7 stand for the decal and shader groups, so m_uiTextureMapIndex says which
        // one is meant. Lower numbers are already the slot.
        if (uiMap == 7)
            pkMap = FindMap(pkState, m_uiTextureMapIndex, true);
        else if (uiMap == 6)
            pkMap = FindMap(pkState, NiTexturingProperty::DECAL_BASE + m_uiTextureMapIndex, false);
        else
            pkMap = FindMap(pkState, uiMap, false);
        GpuMatrix kMatrix;
        // Bit 0 of the variant is dealt with in this call, so SendMatrix below is told not to
        // invert. A missing map passes a null transform, and a matrix is still sent.
        NiD3DShaderConstantMap::TextureTransformToMatrix(pkMap ? pkMap->GetTextureTransform() : nullptr,
                                                         (uiVariant & 1) != 0, false, kMatrix);
        SendMatrix(pkEffect, m_hParameter, kMatrix, false, (uiVariant & 2) != 0);
        return true;
    }
    switch (uiID)
    {
    case Ids::PREDEFINED_MATERIAL_DIFFUSE:
    case Ids::PREDEFINED_MATERIAL_AMBIENT:
    case Ids::PREDEFINED_MATERIAL_SPECULAR:
    case Ids::PREDEFINED_MATERIAL_EMISSIVE:
    case Ids::PREDEFINED_MATERIAL_POWER:
    {
        auto* pkMaterial =
            pkState ? static_cast<NiMaterialProperty*>(pkState->GetProperty(NiProperty::MATERIAL)) : nullptr;
        if (!pkMaterial)
            return true;
        if (uiID == Ids::PREDEFINED_MATERIAL_POWER)
        {
            pkEffect->SetFloat(m_hParameter, pkMaterial->GetShineness());
            return true;
        }
        const Color& kColor = uiID == Ids::PREDEFINED_MATERIAL_DIFFUSE   ? pkMaterial->GetDiffuseColor()
                            : uiID == Ids::PREDEFINED_MATERIAL_AMBIENT  ? pkMaterial->GetAmbientColor()
                            : uiID == Ids::PREDEFINED_MATERIAL_SPECULAR ? pkMaterial->GetSpecularColor()
                                                           : pkMaterial->GetEmittance();
        // All four colors share this path, and each carries the material's one alpha as its fourth
        // value.
        const float af[4] = {kColor.r, kColor.g, kColor.b, pkMaterial->GetAlpha()};
        pkEffect->SetVector(m_hParameter, af);
        return true;
    }
    case Ids::PREDEFINED_TAYLOR_SIN:
    {
        static const float s_afSin[4] = {1.0f, -0.161616161f, 0.00833330024f, -0.000198409994f};
        pkEffect->SetVector(m_hParameter, s_afSin);
        return true;
    }
    case Ids::PREDEFINED_TAYLOR_COS:
    {
        static const float s_afCos[4] = {-0.5f, -0.0416666642f, -0.00138888892f, 0.0000248015876f};
        pkEffect->SetVector(m_hParameter, s_afCos);
        return true;
    }
    case Ids::PREDEFINED_TIME:
    case Ids::PREDEFINED_SIN_TIME:
    case Ids::PREDEFINED_COS_TIME:
    case Ids::PREDEFINED_TAN_TIME:
    case Ids::PREDEFINED_TIME_SIN_COS_TAN:
    {
        // The time is read from a float datum on the geometry and not from a clock, so it moves on
        // only when that datum is updated.
        auto* pkTime = pkGeometry ? DynamicCast<NiFloatExtraData>(pkGeometry->GetExtraData(CQSID("SGE_UpdateTime")))
                                  : nullptr;
        if (!pkTime)
            return false;
        const float t = pkTime->GetValue();
        if (uiID == Ids::PREDEFINED_TIME)
            pkEffect->SetFloat(m_hParameter, t);
        else if (uiID == Ids::PREDEFINED_SIN_TIME)
            pkEffect->SetFloat(m_hParameter, std::sin(t));
        else if (uiID == Ids::PREDEFINED_COS_TIME)
            pkEffect->SetFloat(m_hParameter, std::cos(t));
        else if (uiID == Ids::PREDEFINED_TAN_TIME)
            pkEffect->SetFloat(m_hParameter, std::tan(t));
        else
        {
            // Packs the time with its sine, cosine and tangent in x, y, z and w; the angle is in
            // radians.
            const float af[4] = {t, std::sin(t), std::cos(t), std::tan(t)};
            pkEffect->SetVector(m_hParameter, af);
        }
        return true;
    }
    case Ids::PREDEFINED_FOG_COLOR:
    {
        auto* pkFog = pkState ? static_cast<NiFogProperty*>(pkState->GetProperty(NiProperty::FOG)) : nullptr;
        if (!pkFog)
            return true;
        const Color& kColor = pkFog->GetFogColor();
        // The fog color has only three components, so the fourth is fixed at 1.
        const float af[4] = {kColor.r, kColor.g, kColor.b, 1.0f};
        pkEffect->SetVector(m_hParameter, af);
        return true;
    }
    default:
        // Light positions and directions, eye position and direction.
        return true;
    }
}
