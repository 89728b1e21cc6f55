/*
 * Stands in for a shader constant table whose constants are just a list of names. Lookups turn a
 * name, and then an element index, into a packed handle without touching the log; the setters hand
 * that handle to Record, which turns it back into text, writes one log line and picks the result.
 * No values are stored and the device argument is ignored, so the log line is the sole trace of a
 * set.
 */
#include "platform/gpu/GpuRecordingConstantTable.h"

#include <cstdarg>
#include <cstdio>

#include "platform/gpu/GpuRecordingLog.h"

GpuRecordingConstantTable::GpuRecordingConstantTable(GpuRecordingLog& kLog, std::vector<std::string> kNames,
                                                     uint32_t uiElements)
    : m_kLog(kLog), m_kNames(std::move(kNames)), m_uiElements(uiElements)
{
}

GpuConstantHandle GpuRecordingConstantTable::GetConstantByName(GpuConstantHandle hParent, const char* pcName)
{
    // Names are flat, so a lookup under a parent finds nothing; 0 is the handle for "not found".
    if (hParent || !pcName)
        return 0;
    for (size_t i = 0; i < m_kNames.size(); i++)
    {
        // The index is stored plus one to keep 0 free; with duplicate names the first one wins.
        if (m_kNames[i] == pcName)
            return GpuConstantHandle(i + 1);
    }
    return 0;
}

GpuConstantHandle GpuRecordingConstantTable::GetConstantElement(GpuConstantHandle hConstant, uint32_t uiIndex)
{
    // An element handle has a nonzero high half and so exceeds the name count, which refuses an
    // element of an element.
    if (hConstant == 0 || hConstant > m_kNames.size() || uiIndex >= m_uiElements)
        return 0;
    // For the third name and element 5 this gives 3 in the low half and 6 in the high half,
    // printed by HandleText as name[5]; a high half of 0 means the whole constant.
    return hConstant | (GpuConstantHandle(uiIndex + 1) << 32);
}

std::string GpuRecordingConstantTable::HandleText(GpuConstantHandle h) const
{
    const size_t uName = size_t(h & 0xFFFFFFFFu);
    if (uName == 0 || uName > m_kNames.size())
        return "?";
    if ((h >> 32) == 0)
        return m_kNames[uName - 1];
    char acText[160];
    snprintf(acText, sizeof(acText), "%s[%u]", m_kNames[uName - 1].c_str(), uint32_t((h >> 32) - 1));
    return acText;
}

GpuResult GpuRecordingConstantTable::Record(const char* pcCall, GpuConstantHandle h, const char* pcFormat, ...)
{
    m_kLog.CountCall();
    const GpuResult hr = m_kLog.TakeFailure(pcCall);
    char acArgs[128];
    va_list args;
    va_start(args, pcFormat);
    vsnprintf(acArgs, sizeof(acArgs), pcFormat, args);
    va_end(args);
    // The line is written whether or not a failure was taken, so failed sets show in the log too.
    m_kLog.Add("%s(%s%s)", pcCall, HandleText(h).c_str(), acArgs);
    if (hr != GpuErr::OK)
        return hr;
    // A null handle is logged as "?" and refused, but a scripted failure takes precedence.
    return h ? GpuErr::OK : GpuErr::INVALIDCALL;
}

GpuResult GpuRecordingConstantTable::SetBool(GpuDevice*, GpuConstantHandle h, int32_t iValue)
{
    return Record("Table.SetBool", h, ", %d", iValue);
}

GpuResult GpuRecordingConstantTable::SetInt(GpuDevice*, GpuConstantHandle h, int32_t iValue)
{
    return Record("Table.SetInt", h, ", %d", iValue);
}

GpuResult GpuRecordingConstantTable::SetFloat(GpuDevice*, GpuConstantHandle h, float fValue)
{
    return Record("Table.SetFloat", h, ", %g", fValue);
}

GpuResult GpuRecordingConstantTable::SetVector(GpuDevice*, GpuConstantHandle h, const float* pfVector)
{
    // Just the first component is logged; a null pointer is logged as 0 and not refused.
    return Record("Table.SetVector", h, ", %g", pfVector ? pfVector[0] : 0.0f);
}

GpuResult GpuRecordingConstantTable::SetVectorArray(GpuDevice*, GpuConstantHandle h, const float*, uint32_t uiCount)
{
    return Record("Table.SetVectorArray", h, ", %u", uiCount);
}

GpuResult GpuRecordingConstantTable::SetMatrix(GpuDevice*, GpuConstantHandle h, const GpuMatrix* pMatrix)
{
    return Record("Table.SetMatrix", h, ", %g", pMatrix ? pMatrix->m[0][0] : 0.0f);
}

GpuResult GpuRecordingConstantTable::SetMatrixArray(GpuDevice*, GpuConstantHandle h, const GpuMatrix*,
                                                    uint32_t uiCount)
{
    return Record("Table.SetMatrixArray", h, ", %u", uiCount);
}

GpuResult GpuRecordingConstantTable::SetMatrixTranspose(GpuDevice*, GpuConstantHandle h, const GpuMatrix* pMatrix)
{
    return Record("Table.SetMatrixTranspose", h, ", %g", pMatrix ? pMatrix->m[0][0] : 0.0f);
}

GpuResult GpuRecordingConstantTable::SetMatrixTransposeArray(GpuDevice*, GpuConstantHandle h, const GpuMatrix*,
                                                             uint32_t uiCount)
{
    return Record("Table.SetMatrixTransposeArray", h, ", %u", uiCount);
}
