#pragma once
// The constant table of a program blob: names resolve to the blob's
// registers and every setter writes whole registers through the device's
// register calls, so that writes by name and by register meet in the same
// register arrays.
#include "platform/gpu/GpuConstantTable.h"
#include "platform/gpu/GpuShaderBlob.h"

class GpuBlobConstantTable final : public GpuConstantTable
{
public:
    // Null unless the bytes are a well-formed blob; the table comes with one reference.
    static GpuBlobConstantTable* Create(const void* pCode, size_t uSize);
    const char* GetLabel() const override { return "blobtable"; }

    const GpuShaderBlob& GetBlob() const { return m_kBlob; }

    GpuConstantHandle GetConstantByName(GpuConstantHandle hParent, const char* pcName) override;
    GpuConstantHandle GetConstantElement(GpuConstantHandle hConstant, uint32_t uiIndex) override;

    GpuResult SetBool(GpuDevice* pDevice, GpuConstantHandle h, int32_t iValue) override;
    GpuResult SetInt(GpuDevice* pDevice, GpuConstantHandle h, int32_t iValue) override;
    GpuResult SetFloat(GpuDevice* pDevice, GpuConstantHandle h, float fValue) override;
    GpuResult SetVector(GpuDevice* pDevice, GpuConstantHandle h, const float* pfVector) override;
    GpuResult SetVectorArray(GpuDevice* pDevice, GpuConstantHandle h, const float* pfVectors,
                             uint32_t uiCount) override;
    GpuResult SetMatrix(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrix) override;
    GpuResult SetMatrixArray(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrices,
                             uint32_t uiCount) override;
    GpuResult SetMatrixTranspose(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrix) override;
    GpuResult SetMatrixTransposeArray(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrices,
                                      uint32_t uiCount) override;

private:
    // The registers a handle names: the whole constant or one element.
    struct Target
    {
        const GpuShaderConstant* pConstant = nullptr;
        uint32_t uiRegister = 0;
        uint32_t uiRegisters = 0;
        uint32_t uiElements = 0;
    };

    explicit GpuBlobConstantTable(GpuShaderBlob&& kBlob) : m_kBlob(std::move(kBlob)) {}
    Target Resolve(GpuConstantHandle h) const;
    // Writes float4 registers, turned into the constant's own set.
    GpuResult WriteRegisters(GpuDevice* pDevice, const Target& kTarget, const float* pfRegisters,
                             uint32_t uiCount) const;
    GpuResult WriteMatrices(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrices, uint32_t uiCount,
                            bool bTranspose) const;

    GpuShaderBlob m_kBlob;
};
