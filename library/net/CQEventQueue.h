#pragma once
// CQEventQueue: the common base of the simulation's event queues (single
// player, replay, lockstep). It numbers the event classes for transmission
// (1-based positions of the registry's event classes in name order),
// checksums that numbering, records handed-out events into a property
// object, keeps a log channel and reports to one callback.
//
// CQEventQueue::CEvent: a time-stamped event that writes itself into and
// reads itself from a property object. In a CQMemoryStream its bytes are the
// 4 bytes of m_fTime, 1 byte of m_ucPlayer, then what the subclass writes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/TFixp.h"

// What a queue hands to its callback; which fields are used depends on the
// code.
struct TQueueCallbackInfo
{
    enum : int32_t
    {
        CODE_EXIT_FINISHED = 0,
        CODE_PAUSE = 1,
        CODE_TEXT = 2,
        CODE_EXIT_EXECUTED = 4,
        CODE_DROP_RESOLVED = 5,
        CODE_SILENT = 6,
        CODE_DESYNC = 7,
    };
    int32_t m_iCode = 0;
    void* m_pUserData = nullptr;
    uint8_t m_ucPlayer = 0; // codes 1 and 2
    uint8_t m_ucFlag = 0;   // code 1: 1 pause, 0 resume; code 2: the text's byte value
    int32_t m_iParam = 0;   // code 1
    const char16_t* m_pszText = nullptr; // code 2, zero-terminated
    int32_t m_iTextBytes = 0;            // code 2, without the terminator
    float m_afValues[2] = {0.0f, 0.0f};  // code 2
    uint8_t m_ucSlot = 0;                // codes 4 to 7
    TFixp m_fTime{};                     // code 6: the queue's time
    uint32_t m_uElapsed = 0;             // code 6: ms since the player was heard
};

class CQEventQueue : public CQObject
{
    QCLASS_DECLARE(CQEventQueue)

public:
    class CEvent : public CQObject
    {
        QCLASS_DECLARE(CEvent)

    public:
        enum : uint8_t { PLAYER_UNSET = 255 };
        // Stream bytes of the base fields.
        enum : uint32_t { BASE_BYTES = 5 };

        CEvent();
        ~CEvent() override;

        // An upper bound of the bytes Save writes into a CQMemoryStream.
        virtual int GetDataSize();
        virtual void Execute() = 0;
        // "time" (fixp) then "player" (char); false when either is missing.
        virtual bool Load(CQVarObject& source);
        virtual bool Save(CQVarObject& target);

        CEvent* m_pNext = nullptr;
        TFixp m_fTime{};
        uint8_t m_ucPlayer = PLAYER_UNSET;
    };

    enum : int32_t
    {
        ERROR_NONE = 0,
        ERROR_BAD_ARGUMENT = 1,
        ERROR_NOT_NOW = 3,
        ERROR_NOT_STARTED = 4,
    };

    using TCallback = void (*)(const TQueueCallbackInfo& kInfo);
    using TClassList = std::vector<const TClassRecord*, CQSTLAllocator<const TClassRecord*>>;

    CQEventQueue();
    ~CQEventQueue() override;
    CQEventQueue(const CQEventQueue&) = delete;
    CQEventQueue& operator=(const CQEventQueue&) = delete;

    virtual bool CanAdvance();
    virtual void SetTime(TFixp fTime);
    // The next due event (null with success when none is due); false with
    // the error set when the queue cannot tell yet. The caller executes the
    // event and hands it to DeleteEvent.
    virtual bool GetEvent(CEvent*& rpEvent);
    // Queues a copy of an event of this machine; the caller keeps pEvent.
    virtual bool AddEvent(CEvent* pEvent);
    virtual void DeleteEvent(CEvent* pEvent);
    virtual bool IsLagging(int iSlot);
    virtual bool HasPlayer(int iSlot);
    virtual void SetCheckSum(uint32_t uCheckSum);
    virtual void SetCallback(TCallback pfnCallback, void* pUserData);
    virtual int32_t GetError();
    virtual void SetError(int32_t iError);
    // Takes a reference to the recorder (null: none), releases the old one.
    virtual bool SetRecorder(CQVarObject* pRecorder);
    // Kept for the front-end's session name; every queue ignores it.
    virtual void SetSessionName(CQString strName);
    virtual void RecordEvent(CEvent* pEvent);
    // Null for id 0, ids past the list, classes without a factory.
    virtual CEvent* CreateEvent(uint32_t uClassId);
    // 0 when the event's class is not in the list.
    virtual uint32_t GetClassId(const CEvent* pEvent);
    virtual void Update();
    virtual void Exit(bool bReport);
    virtual void Pause(bool bPause, uint8_t ucPlayer, int32_t iParam);
    virtual bool IsPaused();
    virtual void SendText(uint8_t ucPlayer, const char16_t* pszText, uint8_t ucValue, const float* pfValues2);
    virtual bool IsNetworked();
    virtual void OpenLog(const char* pszChannel, const char* pszFile, uint32_t uFlags);
    virtual void SetStarted(bool bStarted);
    virtual void SetMinOffset(float fSeconds);

    // With bList: the child "eventqueue" gets each class name under the
    // numeric key of its id; else the class-list checksum as "eq_checksum".
    static void WriteChecksumData(CQVarObject& target, CQEventQueue& kQueue, bool bList);
    // The checksum of a class list as the queues compute it.
    static uint32_t ComputeClassListChecksum(const TClassList& list);
    // The registry's event classes in name order.
    static TClassList CollectEventClasses();
    // A recorded event: from its "bytes" (the stream form as hex) when the
    // section has them, else from its keys. False when neither loads.
    static bool LoadRecordedEvent(CEvent& kEvent, CQVarObject& source);

    // Recorded events larger than this keep only their keys.
    enum : uint32_t { MAX_RECORDED_BYTES = 16384 };

    const TClassList& GetClassList() const { return m_vecClasses; }
    uint32_t GetClassListChecksum() const { return m_uClassChecksum; }
    uint32_t GetRecordCounter() const { return m_uRecordCounter; }
    CQVarObject* GetRecorder() const { return m_pRecorder; }

protected:
    // Fills in the user data; nothing without a callback.
    void Report(TQueueCallbackInfo kInfo);
    bool HasCallback() const { return m_pfnCallback != nullptr; }
    // Through the queue's log channel; nothing when none is open.
    void Log(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    bool IsLogging() const { return !m_strLogChannel.IsEmpty(); }
    // A new event of pEvent's class that went through pEvent's stream bytes;
    // null when any step fails.
    CEvent* CopyThroughBytes(CEvent* pEvent);

    TCallback m_pfnCallback = nullptr;
    void* m_pUserData = nullptr;
    int32_t m_iError = ERROR_NONE;
    CQString m_strLogChannel;
    uint8_t m_bPaused = 0;
    uint8_t m_bExitReported = 0;
    TClassList m_vecClasses;
    uint32_t m_uClassChecksum = 0;
    CQVarObject* m_pRecorder = nullptr;
    uint32_t m_uRecordCounter = 1;
};
