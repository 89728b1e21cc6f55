#pragma once
// The named constants of one compiled program: handles found by name (and
// array elements by index) and setters that write through the device. A
// handle is 0 when nothing of that name exists. Matrices are row-major
// 4x4; the transposing setters write each matrix turned over.
#include <cstdint>

#include "platform/gpu/GpuResource.h"

class GpuDevice;
using GpuConstantHandle = uintptr_t;

class GpuConstantTable : public GpuResource
{
public:
    uint32_t GetType() const override { return 0; }

    // A null parent searches the top level.
    virtual GpuConstantHandle GetConstantByName(GpuConstantHandle hParent, const char* pcName) = 0;
    virtual GpuConstantHandle GetConstantElement(GpuConstantHandle hConstant, uint32_t uiIndex) = 0;

    virtual GpuResult SetBool(GpuDevice* pDevice, GpuConstantHandle h, int32_t iValue) = 0;
    virtual GpuResult SetInt(GpuDevice* pDevice, GpuConstantHandle h, int32_t iValue) = 0;
    virtual GpuResult SetFloat(GpuDevice* pDevice, GpuConstantHandle h, float fValue) = 0;
    // Four floats.
    virtual GpuResult SetVector(GpuDevice* pDevice, GpuConstantHandle h, const float* pfVector) = 0;
    virtual GpuResult SetVectorArray(GpuDevice* pDevice, GpuConstantHandle h, const float* pfVectors,
                                     uint32_t uiCount) = 0;
    virtual GpuResult SetMatrix(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrix) = 0;
    virtual GpuResult SetMatrixArray(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrices,
                                     uint32_t uiCount) = 0;
    virtual GpuResult SetMatrixTranspose(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrix) = 0;
    virtual GpuResult SetMatrixTransposeArray(GpuDevice* pDevice, GpuConstantHandle h, const GpuMatrix* pMatrices,
                                              uint32_t uiCount) = 0;
};
