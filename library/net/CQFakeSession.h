#pragma once
// An in-memory datagram network for tests and benchmarks: sessions of up to
// eight slots exchange reliable, ordered messages on a virtual clock. Each
// message is delayed by a seeded draw within a range (order per link is
// kept), and a slot can go silent: nothing from or to it is delivered until
// it speaks again. One link can be held alone: its messages wait in flight
// until it is let go. The network outlives its sessions.
#include <cstdint>
#include <deque>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/net/IQDatagramSession.h"

class CQFakeSession;

class CQFakeNetwork
{
public:
    CQFakeNetwork(uint32_t uSeed, uint32_t uStartMs);
    ~CQFakeNetwork();
    CQFakeNetwork(const CQFakeNetwork&) = delete;
    CQFakeNetwork& operator=(const CQFakeNetwork&) = delete;

    // A session for a free slot (0 to 7), owned by the caller; null when the
    // slot is taken or out of range.
    CQFakeSession* CreateSession(int iSlot);

    uint32_t GetTimeMs() const { return m_uNow; }
    void Advance(uint32_t uMs) { m_uNow += uMs; }
    // One-way delay of each message, drawn from [min, max] ms.
    void SetDelayRange(uint32_t uMinMs, uint32_t uMaxMs);
    // The round-trip time every session reports.
    void SetLatency(int iMs) { m_iLatency = iMs; }
    int GetLatency() const { return m_iLatency; }
    void SetSilent(int iSlot, bool bSilent);
    bool IsSilent(int iSlot) const;
    // Holds the messages from one slot to another (in order) until released.
    void SetLinkHeld(int iFrom, int iTo, bool bHeld);
    // Messages to the slot are thrown away when sent (a peer that only talks).
    void SetDiscarding(int iSlot, bool bDiscard);
    // Messages sent and not yet delivered.
    size_t GetInFlightCount() const { return m_lstInFlight.size(); }

private:
    friend class CQFakeSession;
    using TBytes = std::vector<uint8_t, CQSTLAllocator<uint8_t>>;
    struct TMessage
    {
        int m_iFrom;
        int m_iTo;
        uint32_t m_uDue;
        TBytes m_vecData;
    };

    uint32_t NextRandom();
    void Post(int iFrom, int iTo, const void* pData, uint32_t uSize);
    // Moves the due messages to iSlot into its session's inboxes.
    void Deliver(int iSlot);
    void Detach(int iSlot);

    uint32_t m_uNow;
    uint32_t m_uRandom;
    uint32_t m_uMinDelay = 5;
    uint32_t m_uMaxDelay = 20;
    int m_iLatency = 40;
    bool m_abSilent[IQDatagramSession::MAX_SLOTS] = {};
    bool m_abLinkHeld[IQDatagramSession::MAX_SLOTS][IQDatagramSession::MAX_SLOTS] = {};
    bool m_abDiscarding[IQDatagramSession::MAX_SLOTS] = {};
    CQFakeSession* m_apSessions[IQDatagramSession::MAX_SLOTS] = {};
    uint32_t m_auLastDue[IQDatagramSession::MAX_SLOTS][IQDatagramSession::MAX_SLOTS] = {};
    std::deque<TMessage, CQSTLAllocator<TMessage>> m_lstInFlight;
};

class CQFakeSession : public IQDatagramSession
{
public:
    ~CQFakeSession() override;

    bool HasPeer(int iSlot) override;
    bool Send(int iSlot, const void* pData, uint32_t uSize) override;
    int Poll() override;
    bool Receive(int iSlot, uint8_t*& rpData, uint32_t& ruSize) override;
    void FreeData(uint8_t* pData) override;
    int GetLatency(int iSlot) override;
    uint32_t GetLastReceiveTime(int iSlot) override;
    uint32_t GetTimeMs() override;
    void Disconnect(int iSlot) override;
    void RemovePeer(int iSlot) override;
    bool IsClosed(int iSlot) override;

    int GetSlot() const { return m_iSlot; }
    // Messages this session sent, for tests that count traffic.
    uint32_t GetSentCount() const { return m_uSent; }

private:
    friend class CQFakeNetwork;
    CQFakeSession(CQFakeNetwork& kNetwork, int iSlot);
    bool ValidPeer(int iSlot) const;

    CQFakeNetwork* m_pNetwork;
    int m_iSlot;
    uint32_t m_uSent = 0;
    bool m_abRemoved[MAX_SLOTS] = {};
    bool m_abDisconnected[MAX_SLOTS] = {};
    uint32_t m_auLastReceive[MAX_SLOTS] = {};
    std::deque<CQFakeNetwork::TBytes, CQSTLAllocator<CQFakeNetwork::TBytes>> m_alstInbox[MAX_SLOTS];
};
