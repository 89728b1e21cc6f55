#pragma once
// The call log and failure script shared by a recording system and its
// devices. Each call is one line, "Name(arg, arg, ...)", numbers in decimal,
// objects as "kind#n" (numbered in creation order) or "null".
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/GpuTypes.h"

class GpuRecordingLog
{
public:
    // While off, calls are counted but not written (a null device for timing).
    void SetRecording(bool bOn) { m_bRecording = bOn; }
    bool IsRecording() const { return m_bRecording; }

    void Add(const char* pcFormat, ...) __attribute__((format(printf, 2, 3)));
    const std::vector<std::string>& GetLines() const { return m_kLines; }
    // The lines from the first that starts with pcPrefix on (all when none does).
    std::vector<std::string> LinesFrom(const char* pcPrefix) const;
    // The lines that start with pcPrefix.
    std::vector<std::string> LinesStartingWith(const char* pcPrefix) const;
    void Clear() { m_kLines.clear(); }
    uint64_t GetCallCount() const { return m_uiCalls; }
    void CountCall() { m_uiCalls++; }

    // The next uiTimes calls of the named operation fail with hr (uiTimes 0:
    // every call until ClearFailures).
    void FailCall(const char* pcName, GpuResult hr, uint32_t uiTimes = 1);
    void ClearFailures() { m_kFailures.clear(); }
    // The scripted failure for this call, or OK; consumes one use.
    GpuResult TakeFailure(const char* pcName)
    {
        return m_kFailures.empty() ? GpuErr::OK : TakeScriptedFailure(pcName);
    }

private:
    GpuResult TakeScriptedFailure(const char* pcName);

    struct Failure
    {
        std::string kName;
        GpuResult hr;
        uint32_t uiTimes;   // 0: unlimited
    };
    std::vector<std::string> m_kLines;
    std::vector<Failure> m_kFailures;
    uint64_t m_uiCalls = 0;
    bool m_bRecording = true;
};
