#pragma once
// The lockstep queue's view of a datagram session: reliable messages on
// channel 0xFFFF, one session slot per player.
#include "library/net/IQDatagramSession.h"

class CQNetSession;

class CQNetSessionLink : public IQDatagramSession
{
public:
    // Takes the session (owned).
    explicit CQNetSessionLink(CQNetSession* pSession);
    ~CQNetSessionLink() override;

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

    CQNetSession* GetSession() const { return m_pSession; }

private:
    CQNetSession* m_pSession;
};
