#pragma once
// CScriptedEventQueue: a queue that plays a script of text events, each due
// at a step number (step n runs at n times the step length). It never waits:
// before a step it hands out that step's events, then lets the step run. The
// text of each event goes to a handler when the event executes. With a
// recorder each executed event is written to it ("events" -> "#k": "step",
// "text"); Replay reads such a recording back. The checksums it is given are
// kept in order, with the step they belong to.
#include <cstdint>
#include <string>
#include <vector>

#include "Src/Game/GameMap/CMapEventQueue.h"

class CScriptedEventQueue : public CMapEventQueue
{
public:
    using THandler = void (*)(const std::string& strText, void* pUser);
    struct TScriptEvent
    {
        int32_t m_iStep = 0;
        std::string m_strText;
    };
    struct TChecksum
    {
        int32_t m_iStep = 0;
        int32_t m_iSum = 0;
    };
    enum : int32_t { MAX_TEXT = 1024 };

    CScriptedEventQueue(THandler pfnHandler, void* pUser) : m_pfnHandler(pfnHandler), m_pUser(pUser) {}
    ~CScriptedEventQueue() override;

    // Events of one step run in the order added; steps must not decrease.
    // False (nothing added) for a step below 1 or before the last one, or a
    // text longer than MAX_TEXT.
    bool Add(int32_t iStep, const std::string& strText);
    // The events of a recording; false (and nothing added) when it holds a
    // malformed entry.
    bool Replay(CQVarObject& kRecording);

    bool CanAdvance() override;
    void SetTime(TFixp xTime) override;
    bool GetEvent(CEvent*& rpEvent) override;
    void DeleteEvent(CEvent* pEvent) override;
    void SetCheckSum(int32_t iSum) override;
    // Paused by hand, or once the stop step ran.
    bool IsPaused() override { return m_bPaused || (m_iStopStep > 0 && m_iSteps >= m_iStopStep); }
    bool WantsCheckSum() override { return m_bWantsCheckSum; }

    void SetPaused(bool bPaused) { m_bPaused = bPaused; }
    // 0: no stop.
    void SetStopStep(int32_t iStep) { m_iStopStep = iStep; }
    void SetWantsCheckSum(bool bWants) { m_bWantsCheckSum = bWants; }
    int32_t GetStepCount() const { return m_iSteps; }
    const std::vector<TChecksum>& GetChecksums() const { return m_vecChecksums; }

private:
    class CTextEvent;

    THandler m_pfnHandler;
    void* m_pUser;
    std::vector<TScriptEvent> m_vecEvents;
    size_t m_uNext = 0;
    int32_t m_iSteps = 0;
    int32_t m_iRecorded = 0;
    bool m_bPaused = false;
    int32_t m_iStopStep = 0;
    bool m_bWantsCheckSum = true;
    std::vector<TChecksum> m_vecChecksums;
};
