#pragma once
// A constant table over a fixed list of names that writes each set into a
// recording log: "Table.SetMatrix(name, count)", array elements as
// "name[i]". Scripted failures are taken by the call's own name
// ("Table.SetMatrix").
#include <string>
#include <vector>

#include "platform/gpu/GpuConstantTable.h"

class GpuRecordingLog;

class GpuRecordingConstantTable final : public GpuConstantTable
{
public:
    // Element handles exist for indices below uiElements of every name.
    GpuRecordingConstantTable(GpuRecordingLog& kLog, std::vector<std::string> kNames, uint32_t uiElements = 16);
    const char* GetLabel() const override { return "table"; }

    GpuConstantHandle GetConstantByName(GpuConstantHandle hParent, const char* pcName) override;
    GpuConstantHandle GetConstantElement(GpuConstantHandle hConstant, uint32_t uiIndex) override;

    GpuResult SetBool(GpuDevice*, GpuConstantHandle h, int32_t iValue) override;
    GpuResult SetInt(GpuDevice*, GpuConstantHandle h, int32_t iValue) override;
    GpuResult SetFloat(GpuDevice*, GpuConstantHandle h, float fValue) override;
    GpuResult SetVector(GpuDevice*, GpuConstantHandle h, const float* pfVector) override;
    GpuResult SetVectorArray(GpuDevice*, GpuConstantHandle h, const float* pfVectors, uint32_t uiCount) override;
    GpuResult SetMatrix(GpuDevice*, GpuConstantHandle h, const GpuMatrix* pMatrix) override;
    GpuResult SetMatrixArray(GpuDevice*, GpuConstantHandle h, const GpuMatrix* pMatrices, uint32_t uiCount) override;
    GpuResult SetMatrixTranspose(GpuDevice*, GpuConstantHandle h, const GpuMatrix* pMatrix) override;
    GpuResult SetMatrixTransposeArray(GpuDevice*, GpuConstantHandle h, const GpuMatrix* pMatrices,
                                      uint32_t uiCount) override;

private:
    // Handles are 1 + name index, with the element number + 1 in the high half.
    std::string HandleText(GpuConstantHandle h) const;
    GpuResult Record(const char* pcCall, GpuConstantHandle h, const char* pcFormat, ...)
        __attribute__((format(printf, 4, 5)));

    GpuRecordingLog& m_kLog;
    std::vector<std::string> m_kNames;
    uint32_t m_uiElements;
};
