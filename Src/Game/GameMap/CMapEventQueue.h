#pragma once
// The map's event queue as the tick sees it: the gate (pause, advance, events
// handed out), the time and checksum it is told, its callback and recorder.
// The base queue never wants checksums; the lockstep queue (CMapMPEventQueue)
// does, and there is at most one of those per process. The network library's
// queues (CQEventQueue and its kinds) reach the tick through
// CNetEventQueueBridge.
//
// The network debug options (NetDebugOptions.h): the first shows the sync
// banner of a desync, the second writes the tick's destroy logs and the third
// writes the checksum dumps.
#include <cstdint>

#include "Src/Common/World/NetDebugOptions.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

class CQVarObject;

class CMapEventQueue
{
public:
    // An event that runs inside the step of its time.
    class CEvent
    {
    public:
        virtual ~CEvent() = default;
        virtual void Execute() = 0;

        CEvent* m_pNext = nullptr;
    };

    // What the queue hands to the map's callback. The word carries the pause
    // mode (0: shown locally) or the UTF-16 text of a chat line; codes 4 to 6
    // carry a player slot and a game time too.
    struct TCallback
    {
        int32_t m_iCode = 0;
        void* m_pUserData = nullptr;
        uint8_t m_ucPlayer = 0;
        uint8_t m_ucFlag = 0;
        uintptr_t m_uWord = 0;
        uint8_t m_ucSlot = 0;
        float m_fTime = 0.0f;
    };
    enum ECallbackCode : int32_t
    {
        CB_EXIT_FINISHED = 0,
        CB_PAUSE = 1,
        CB_TEXT = 2,
        CB_EXIT_EXECUTED = 4,
        CB_DROP_RESOLVED = 5,
        CB_STALL = 6,
        CB_DESYNC = 7,
    };
    using TCallbackFunction = int (*)(const TCallback& kRecord);

    virtual ~CMapEventQueue() = default;

    // True when the step may run without asking for events.
    virtual bool CanAdvance() { return false; }
    virtual void SetTime(TFixp xTime) { m_xTime = xTime; }
    // False when the map must wait; true with or without an event (null).
    virtual bool GetEvent(CEvent*& rpEvent)
    {
        rpEvent = nullptr;
        return false;
    }
    // The event goes back to the queue, which frees it.
    virtual void DeleteEvent(CEvent* pEvent) { delete pEvent; }
    virtual void SetCheckSum(int32_t /*iSum*/) {}
    virtual void SetCallback(TCallbackFunction pfnCallback, void* pUserData)
    {
        m_pfnCallback = pfnCallback;
        m_pCallbackData = pUserData;
    }
    // The executed events are written into the ini file (not owned; null:
    // none).
    virtual void SetRecorder(CQVarObject* pIni) { m_pRecorder = pIni; }
    virtual bool IsPaused() { return false; }
    virtual bool WantsCheckSum() { return false; }
    // The queue's own part of the state dump.
    virtual void WriteChecksumData(CQVarObject& /*target*/, bool /*bDetailed*/) {}

    TFixp GetTime() const { return m_xTime; }

protected:
    // Calls the installed callback with the user data filled in.
    int Callback(TCallback kRecord);

    TFixp m_xTime{};
    TCallbackFunction m_pfnCallback = nullptr;
    void* m_pCallbackData = nullptr;
    CQVarObject* m_pRecorder = nullptr;
};

// The lockstep queue: players by slot (0-based), their lag and latency.
class CMapMPEventQueue : public CMapEventQueue
{
public:
    enum : int { MAX_PLAYERS = 16 };

    bool WantsCheckSum() override { return true; }

    virtual bool IsStarted() = 0;
    virtual bool HasPlayer(int iSlot) = 0;
    virtual bool IsLagging(int iSlot) = 0;
    virtual void DropPlayer(int iSlot) = 0;
    // False when the slot has no name or colour.
    virtual bool GetPlayerName(int iSlot, CQStringW& strName) = 0;
    virtual bool GetPlayerColor(int iSlot, uint32_t& uColor) = 0;
    // The player's index as the interface knows it.
    virtual uint8_t GetPlayerValue(int iSlot) = 0;
    // False when the slot has no player record.
    virtual bool GetPlayerLatency(int iSlot, int32_t& iLatency) = 0;
    virtual bool HasPlayerRecords() = 0;
    virtual uint8_t GetOwnSlot() = 0;
    virtual uint8_t GetChecksumRingIndex() = 0;
    virtual bool HasReportedDesync() = 0;

    // The process's lockstep queue (not owned); null when none exists.
    static CMapMPEventQueue* GetCurrent();
    static void SetCurrent(CMapMPEventQueue* pQueue);
};

