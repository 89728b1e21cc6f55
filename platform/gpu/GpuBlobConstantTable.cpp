/*
 * Sets shader constants by name, using the constant list read from a shader blob. A lookup gives a
 * handle, Resolve turns it into a register range, and the setters bring their values into rows of
 * four floats for WriteRegisters, which limits the count and calls the device function for the
 * shader's stage and the constant's register set. SetInt has a direct path for integer registers.
 */
#include "platform/gpu/GpuBlobConstantTable.h"

#include <vector>

#include "platform/gpu/GpuDevice.h"

namespace
{
// Handles: constant index + 1, with element index + 1 in the high half.
constexpr uint32_t ELEMENT_SHIFT = 16;
} // namespace

// Null when the blob cannot be read; otherwise the table owns the parsed blob, not the caller's
// bytes.
GpuBlobConstantTable* GpuBlobConstantTable::Create(const void* pCode, size_t uSize)
{
    GpuShaderBlob kBlob;
    if (!GpuShaderBlobRead(pCode, uSize, kBlob))
        return nullptr;
    return new GpuBlobConstantTable(std::move(kBlob));
}

// Constants have no named members here, so any parent gives 0. The name must match exactly; 0 also
// means not found, which is why handles count from 1.
GpuConstantHandle GpuBlobConstantTable::GetConstantByName(GpuConstantHandle hParent, const char* pcName)
{
    if (hParent || !pcName)
        return 0;
    for (size_t u = 0; u < m_kBlob.kConstants.size(); ++u)
        if (m_kBlob.kConstants[u].kName == pcName)
            return GpuConstantHandle(u + 1);
    return 0;
}

// Takes the handle of a whole constant, not of an element. The constant at index 2 has handle 3,
// and its element 4 has 3 | (5 << 16) = 0x50003.
GpuConstantHandle GpuBlobConstantTable::GetConstantElement(GpuConstantHandle hConstant, uint32_t uiIndex)
{
    const Target kTarget = Resolve(hConstant);
    if (!kTarget.pConstant || (hConstant >> ELEMENT_SHIFT) != 0 || uiIndex >= kTarget.pConstant->uiElements)
        return 0;
    return hConstant | (GpuConstantHandle(uiIndex + 1) << ELEMENT_SHIFT);
}

// A bad index or element returns a target without a constant, which the callers test for.
GpuBlobConstantTable::Target GpuBlobConstantTable::Resolve(GpuConstantHandle h) const
{
    Target kTarget;
    const uint64_t uiIndex = h & ((GpuConstantHandle(1) << ELEMENT_SHIFT) - 1);
    const uint64_t uiElement = h >> ELEMENT_SHIFT;
    if (uiIndex == 0 || uiIndex > m_kBlob.kConstants.size())
        return kTarget;
    const GpuShaderConstant& k = m_kBlob.kConstants[uiIndex - 1];
    const uint32_t uiPerElement = k.uiRegisterCount / k.uiElements;
    if (uiElement > k.uiElements)
        return kTarget;
    kTarget.pConstant = &k;
    if (uiElement == 0)
    {
        kTarget.uiRegister = k.uiRegister;
        kTarget.uiRegisters = k.uiRegisterCount;
        kTarget.uiElements = k.uiElements;
    }
    else
    {
        // With 12 registers from register 10 shared by 3 elements, each has 4, so the second
        // element (uiElement 2) starts at register 14.
        kTarget.uiRegister = k.uiRegister + uint32_t(uiElement - 1) * uiPerElement;
        kTarget.uiRegisters = uiPerElement;
        kTarget.uiElements = 1;
    }
    return kTarget;
}

// Expects four floats for each register, whatever the register set. The count is cut to the
// target's range, so a long array cannot spill into the next constant; a count of 0 succeeds
// without touching the device.
GpuResult GpuBlobConstantTable::WriteRegisters(GpuDevice* pDevice, const Target& kTarget, const float* pfRegisters,
                                               uint32_t uiCount) const
{
    if (!pDevice || !kTarget.pConstant || !pfRegisters)
        return GpuErr::INVALIDCALL;
    if (uiCount > kTarget.uiRegisters)
        uiCount = kTarget.uiRegisters;
    if (uiCount == 0)
        return GpuErr::OK;
    const bool bVertex = m_kBlob.uiStage == GpuShaderBlob::STAGE_VERTEX;
    if (kTarget.pConstant->uiSet == GpuShaderConstant::SET_FLOAT4)
        return bVertex ? pDevice->SetVertexShaderConstantF(kTarget.uiRegister, pfRegisters, uiCount)
                       : pDevice->SetPixelShaderConstantF(kTarget.uiRegister, pfRegisters, uiCount);
    std::vector<int32_t> kValues;
    if (kTarget.pConstant->uiSet == GpuShaderConstant::SET_INT4)
    {
        // The conversion drops the fraction: 2.7 becomes 2 and -2.7 becomes -2.
        for (uint32_t u = 0; u < 4 * uiCount; ++u)
            kValues.push_back(int32_t(pfRegisters[u]));
        return bVertex ? pDevice->SetVertexShaderConstantI(kTarget.uiRegister, kValues.data(), uiCount)
                       : pDevice->SetPixelShaderConstantI(kTarget.uiRegister, kValues.data(), uiCount);
    }
    // One bool per register, from the register's first component.
    for (uint32_t u = 0; u < uiCount; ++u)
        kValues.push_back(pfRegisters[4 * u] != 0.0f ? 1 : 0);
    return bVertex ? pDevice->SetVertexShaderConstantB(kTarget.uiRegister, kValues.data(), uiCount)
                   : pDevice->SetPixelShaderConstantB(kTarget.uiRegister, kValues.data(), uiCount);
}

// Passing 1 or 0 as a float suits the three register sets, since WriteRegisters converts it as
// needed.
GpuResult GpuBlobConstantTable::SetBool(GpuDevice* pDevice, GpuConstantHandle h, int32_t iValue)
{
    return SetFloat(pDevice, h, iValue ? 1.0f : 0.0f);
}

GpuResult GpuBlobConstantTable::SetInt(GpuDevice* pDevice, GpuConstantHandle h, int32_t iValue)
{
    const Target kTarget = Resolve(h);
    // A null device falls through to SetFloat, which ends in INVALIDCALL. Through float, 16777217
    // would arrive as 16777216.
    if (kTarget.pConstant && kTarget.pConstant->uiSet == GpuShaderConstant::SET_INT4 && pDevice)
    {
        // Integers pass exactly, without a round trip through float.
        const int32_t aiValue[4] = {iValue, 0, 0, 0};
        return m_kBlob.uiStage == GpuShaderBlob::STAGE_VERTEX
                   ? pDevice->SetVertexShaderConstantI(kTarget.uiRegister, aiValue, 1)
                   : pDevice->SetPixelShaderConstantI(kTarget.uiRegister, aiValue, 1);
    }
    return SetFloat(pDevice, h, float(iValue));
}

GpuResult GpuBlobConstantTable::SetFloat(GpuDevice* pDevice, GpuConstantHandle h, float fValue)
{
    // A whole register is written, so its other three components become 0.
    const float afRegister[4] = {fValue, 0.0f, 0.0f, 0.0f};
    return WriteRegisters(pDevice, Resolve(h), afRegister, 1);
}

GpuResult GpuBlobConstantTable::SetVector(GpuDevice* pDevice, GpuConstantHandle h, const float* pfVector)
{
    return WriteRegisters(pDevice, Resolve(h), pfVector, 1);
}

GpuResult GpuBlobConstantTable::SetVectorArray(GpuDevice* pDevice, GpuConstantHandle h, const float* pfVectors,
                                               uint32_t uiCount)
{
    return WriteRegisters(pDevice, Resolve(h), pfVectors, uiCount);
}

// Builds the registers for up to uiCount matrices, then writes them in one call. Through an
// element handle at most one matrix is written.
GpuResult GpuBlobConstantTable::WriteMatrices(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrices,
                                              uint32_t uiCount, bool bTranspose) const
{
    const Target kTarget = Resolve(h);
    if (!kTarget.pConstant || !pMatrices)
        return GpuErr::INVALIDCALL;
    const GpuShaderConstant& k = *kTarget.pConstant;
    // Taken from the constant, because kTarget.uiRegisters covers the whole array when the handle
    // names no element.
    const uint32_t uiPerElement = k.uiRegisterCount / k.uiElements;
    if (uiCount > kTarget.uiElements)
        uiCount = kTarget.uiElements;
    // Registers hold HLSL columns (the default) or rows of each matrix.
    const bool bColumns = (k.uiClass == GpuShaderConstant::CLASS_MATRIX_COLUMNS) != bTranspose;
    // Elements are packed at the constant's own size. One with 3 registers gets the first three
    // columns or rows and the fourth is left out; registers past the fourth stay 0.
    std::vector<float> kRegisters(size_t(4) * uiPerElement * uiCount, 0.0f);
    for (uint32_t e = 0; e < uiCount; ++e)
        for (uint32_t r = 0; r < uiPerElement && r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                kRegisters[(size_t(e) * uiPerElement + r) * 4 + c] =
                    bColumns ? pMatrices[e].m[c][r] : pMatrices[e].m[r][c];
    return WriteRegisters(pDevice, kTarget, kRegisters.data(), uiPerElement * uiCount);
}

GpuResult GpuBlobConstantTable::SetMatrix(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrix)
{
    return WriteMatrices(pDevice, h, pMatrix, 1, false);
}

GpuResult GpuBlobConstantTable::SetMatrixArray(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrices,
                                               uint32_t uiCount)
{
    return WriteMatrices(pDevice, h, pMatrices, uiCount, false);
}

// Shares the path of SetMatrix, with rows and columns exchanged.
GpuResult GpuBlobConstantTable::SetMatrixTranspose(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrix)
{
    return WriteMatrices(pDevice, h, pMatrix, 1, true);
}

GpuResult GpuBlobConstantTable::SetMatrixTransposeArray(GpuDevice* pDevice, GpuConstantHandle h,
                                                        const GpuMatrix* pMatrices, uint32_t uiCount)
{
    return WriteMatrices(pDevice, h, pMatrices, uiCount, true);
}
