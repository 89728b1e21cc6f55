#pragma once
// CQMPEventQueue: the lockstep queue of a multiplayer game. Each machine
// stamps its own events safely in its future and sends them to every peer;
// the simulation may pass a time only when every player still in the game
// has an event queued after it. Due events come out in time order, the lower
// slot first on equal stamps. Every step's idle event carries a checksum that
// every machine compares with its own. Dropped players are completed from
// the others' histories; a machine asked to complete one drops it too, so
// all survivors end with the same last event of it.
//
// Packets (reliable, ordered, little-endian):
//   0 event:   [0]=0 [1..4] class id [5..8] sequence [9..] event bytes
//   1 request: [0]=1 [1] dropped slot [2..5] requester's last sequence
//   2 relay:   [0]=2 [1] dropped slot [2..5] class id (0: bare) [6..9]
//              sequence [10..13] responder's last sequence [14..] bytes
//   3 resume:  [0]=3 [1..4] parameter
//   4 text:    [0]=4 [1..4] float [5..8] float [9] value [10..] UTF-16 text
#include <cstdint>
#include <deque>

#include "library/net/CQEventQueue.h"

class IQDatagramSession;

class CQMPEventQueue : public CQEventQueue
{
    QCLASS_DECLARE(CQMPEventQueue)

public:
    enum : int { MAX_PLAYERS = 8 };
    enum : uint32_t
    {
        SEQ_NONE = 0xFFFFFFFFu,
        TIMEOUT_NONE = 0xFFFFFFFFu,
        HISTORY_SIZE = 1000,
        // Relays answer at most this many missing events; a requester
        // lacking more learns of it as a desync of the dropped slot.
        MAX_RELAYED = HISTORY_SIZE - 2,
        CHECKSUM_RING = 256,
        EXIT_WAIT_MS = 7000,
    };
    enum : uint32_t
    {
        EVENT_HEADER = 9,
        RELAY_HEADER = 14,
        REQUEST_SIZE = 6,
        RESUME_SIZE = 5,
        TEXT_HEADER = 10,
        // Events bigger than this are neither sent nor read.
        MAX_EVENT_BYTES = 16384,
    };

    // Lockstep control events; their player field holds a slot from 0.
    class CMPIdleEvent : public CEvent
    {
        QCLASS_DECLARE(CMPIdleEvent)

    public:
        int GetDataSize() override { return 20; }
        void Execute() override;
        bool Load(CQVarObject& source) override;
        bool Save(CQVarObject& target) override;

        uint32_t m_uCheckSum = 0;
        uint8_t m_ucCheckSumIndex = 0;
        TFixp m_fPrevTime{};
    };
    class CMPExitEvent : public CEvent
    {
        QCLASS_DECLARE(CMPExitEvent)

    public:
        int GetDataSize() override { return 8; }
        void Execute() override;
    };
    class CMPPauseEvent : public CEvent
    {
        QCLASS_DECLARE(CMPPauseEvent)

    public:
        int GetDataSize() override { return 12; }
        void Execute() override;
        bool Load(CQVarObject& source) override;
        bool Save(CQVarObject& target) override;

        int32_t m_iParam = 0;
    };

    struct THistoryEntry
    {
        uint8_t* m_pBuffer = nullptr; // the received packet, freed with FreeData
        const uint8_t* m_pEvent = nullptr;
        uint32_t m_uEventBytes = 0;
        uint32_t m_uClassId = 0;
        uint32_t m_uSeq = SEQ_NONE;
    };

    struct TMPPlayerQueue
    {
        std::deque<CEvent*, CQSTLAllocator<CEvent*>> m_lstEvents;
        uint8_t m_bFinished = 0;
        THistoryEntry m_akHistory[HISTORY_SIZE];
        uint32_t m_uHistoryNext = 0;
        uint32_t m_uLastSeq = SEQ_NONE;
        uint8_t m_bDropping = 0;
        uint8_t m_abAcks[MAX_PLAYERS] = {};
        CQString m_strName;
        int32_t m_aiInfo[3] = {0, 0, 0};
        TFixp m_fLatest{};
    };

    // Takes the session (owned) and the own slot; records for the own slot
    // and every slot where the session holds a peer. Becomes the current
    // lockstep queue.
    CQMPEventQueue(IQDatagramSession* pSession, uint8_t ucOwnSlot);
    ~CQMPEventQueue() override;

    bool CanAdvance() override;
    void SetTime(TFixp fTime) override;
    bool GetEvent(CEvent*& rpEvent) override;
    bool AddEvent(CEvent* pEvent) override;
    bool IsLagging(int iSlot) override;
    bool HasPlayer(int iSlot) override;
    void SetCheckSum(uint32_t uCheckSum) override;
    void Update() override;
    void Exit(bool bReport) override;
    void Pause(bool bPause, uint8_t ucPlayer, int32_t iParam) override;
    void SendText(uint8_t ucPlayer, const char16_t* pszText, uint8_t ucValue, const float* pfValues2) override;
    bool IsNetworked() override { return true; }
    void SetStarted(bool bStarted) override { m_bStarted = bStarted ? 1 : 0; }
    void SetMinOffset(float fSeconds) override;

    virtual void DisconnectPlayer(int iSlot);
    virtual void OnDesync(int iSlot);
    virtual void AddPlayer(int iSlot);
    virtual void RemovePlayer(int iSlot);
    virtual void DropPlayer(int iSlot);
    virtual void SetTimeout(uint32_t uMs);
    virtual void SetPlayerName(int iSlot, CQString strName);
    virtual const CQString* GetPlayerName(int iSlot);
    virtual void SetPlayerInfo(int iSlot, const int32_t* piInfo3);
    virtual const int32_t* GetPlayerInfo(int iSlot);
    virtual void SetPlayerValue(int iSlot, int32_t iValue);
    virtual int32_t GetPlayerValue(int iSlot);
    virtual bool IsStarted() { return m_bStarted != 0; }

    // Stamps an own event (time safely ahead, strictly rising).
    void StampEvent(CEvent& kEvent);

    uint8_t GetOwnSlot() const { return m_ucOwnSlot; }
    TFixp GetTime() const { return m_fTime; }
    uint8_t GetChecksumIndex() const { return m_ucChecksumIndex; }
    uint32_t GetChecksumAt(uint8_t ucIndex) const { return m_auChecksums[ucIndex]; }
    bool HasReportedDesync() const { return m_bDesyncReported != 0; }
    // Between Exit and the close of every session (or the exit wait).
    bool IsExiting() const { return m_bExiting != 0; }
    const TMPPlayerQueue* GetPlayerRecord(int iSlot) const;
    IQDatagramSession* GetSession() const { return m_pSession; }

    // The current lockstep queue; null outside a multiplayer game.
    static CQMPEventQueue* s_pCurrent;

private:
    // The sender check: a control event names slot s, any other class s + 1,
    // and its stamp lies after the slot's latest one.
    bool AcceptsEvent(int iSlot, const CEvent& kEvent, uint32_t uClassId);
    // The event of a received body, or null (logged) when it is refused.
    CEvent* ReadEvent(int iSlot, uint32_t uClassId, const uint8_t* pBytes, uint32_t uSize);
    void Enqueue(TMPPlayerQueue& kPlayer, CEvent* pEvent);
    void StoreHistory(TMPPlayerQueue& kPlayer, uint8_t* pBuffer, uint32_t uOffset, uint32_t uSize,
                      uint32_t uClassId, uint32_t uSeq);
    // Handles one packet; false when the buffer was not kept.
    bool HandlePacket(int iSender, uint8_t* pData, uint32_t uSize);
    bool HandleEvent(int iSender, uint8_t* pData, uint32_t uSize);
    void HandleRequest(int iSender, const uint8_t* pData, uint32_t uSize);
    bool HandleRelay(int iSender, uint8_t* pData, uint32_t uSize);
    void HandleResume(int iSender, const uint8_t* pData, uint32_t uSize);
    void HandleText(int iSender, const uint8_t* pData, uint32_t uSize);
    void ResolveDrops();
    void DeletePlayer(int iSlot);
    bool IsControlClass(uint32_t uClassId) const;

    IQDatagramSession* m_pSession;
    uint8_t m_ucOwnSlot;
    uint8_t m_ucPlayerCount = 0;
    TFixp m_fTime;
    TFixp m_fChecksumTime;
    TFixp m_fStampStep;
    TFixp m_fNextStamp;
    TFixp m_fMinOffset;
    TMPPlayerQueue* m_apPlayers[MAX_PLAYERS] = {};
    int32_t m_aiPlayerValues[MAX_PLAYERS] = {};
    uint32_t m_auChecksums[CHECKSUM_RING] = {};
    uint8_t m_ucChecksumIndex = 0;
    uint8_t m_bDesyncReported = 0;
    uint8_t m_bExiting = 0;
    uint32_t m_uExitStart = 0;
    uint32_t m_uPendingDrops = 0;
    uint32_t m_uTimeout = TIMEOUT_NONE;
    uint8_t m_bStarted = 0;
    uint32_t m_auControlIds[3] = {};
};
