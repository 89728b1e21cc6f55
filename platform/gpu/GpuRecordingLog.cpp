/*
 * Keeps formatted call lines in call order, searches them by prefix, and hands out scripted
 * failures by operation name. Clearing the lines leaves the call counter and the failure script as
 * they are.
 */
#include "platform/gpu/GpuRecordingLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void GpuRecordingLog::Add(const char* pcFormat, ...)
{
    m_uiCalls++;
    if (!m_bRecording)
        return;
    // A longer line is cut to 511 characters plus the terminator.
    char acLine[512];
    va_list args;
    va_start(args, pcFormat);
    vsnprintf(acLine, sizeof(acLine), pcFormat, args);
    va_end(args);
    m_kLines.emplace_back(acLine);
}

std::vector<std::string> GpuRecordingLog::LinesFrom(const char* pcPrefix) const
{
    size_t uiLength = strlen(pcPrefix);
    for (size_t i = 0; i < m_kLines.size(); i++)
    {
        if (m_kLines[i].compare(0, uiLength, pcPrefix) == 0)
            return std::vector<std::string>(m_kLines.begin() + i, m_kLines.end());
    }
    return m_kLines;
}

std::vector<std::string> GpuRecordingLog::LinesStartingWith(const char* pcPrefix) const
{
    size_t uiLength = strlen(pcPrefix);
    std::vector<std::string> kResult;
    for (const std::string& kLine : m_kLines)
    {
        if (kLine.compare(0, uiLength, pcPrefix) == 0)
            kResult.push_back(kLine);
    }
    return kResult;
}

void GpuRecordingLog::FailCall(const char* pcName, GpuResult hr, uint32_t uiTimes)
{
    m_kFailures.push_back(Failure{pcName, hr, uiTimes});
}

GpuResult GpuRecordingLog::TakeScriptedFailure(const char* pcName)
{
    // Entries for one name are used in the order added: with A twice and then B once, three calls
    // get A, A, B. An entry with uiTimes 0 is never used up, so it hides later ones of that name.
    for (size_t i = 0; i < m_kFailures.size(); i++)
    {
        Failure& kFailure = m_kFailures[i];
        if (kFailure.kName != pcName)
            continue;
        GpuResult hr = kFailure.hr;
        if (kFailure.uiTimes != 0 && --kFailure.uiTimes == 0)
            m_kFailures.erase(m_kFailures.begin() + i);
        return hr;
    }
    return GpuErr::OK;
}
