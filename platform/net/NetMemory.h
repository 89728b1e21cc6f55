#pragma once
// An in-memory network for one-process tests: datagram sockets bound to
// virtual addresses, delivered at once (the fault shim above adds delays and
// losses), on a virtual clock that only Advance moves. Waits never block.
// A datagram to 255.255.255.255 reaches every socket bound to its port.
// Install it with NetSetInnerBackend; stream sockets are not offered.
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/net/NetBackend.h"

class NetMemoryNetwork final : public NetBackend
{
public:
    enum : uint32_t { QUEUE_LIMIT = 512, MAX_DATAGRAM = 65507 };

    explicit NetMemoryNetwork(uint32_t uStartMs = 0);
    ~NetMemoryNetwork() override;
    NetMemoryNetwork(const NetMemoryNetwork&) = delete;
    NetMemoryNetwork& operator=(const NetMemoryNetwork&) = delete;

    void Advance(uint32_t uMs) { m_uNow += uMs; }
    void SetNow(uint32_t uMs) { m_uNow = uMs; }
    // The source address of sockets bound to the any-address (host order).
    void SetHostAddress(uint32_t uAddress) { m_uHostAddress = uAddress; }
    // Datagrams waiting at the socket bound to the address.
    int QueuedAt(const NetSockAddr& kAddress) const;
    // Datagrams delivered so far.
    uint64_t GetDeliveredCount() const { return m_uDelivered; }

    int Open(int iType) override;
    void Close(int iHandle) override;
    bool Bind(int iHandle, const NetSockAddr& kAddress) override;
    bool Listen(int iHandle, int iBacklog) override;
    int Accept(int iHandle, NetSockAddr* pPeer) override;
    bool Connect(int iHandle, const NetSockAddr& kAddress) override;
    int Send(int iHandle, const void* pData, size_t uSize, int iFlags) override;
    int Recv(int iHandle, void* pBuffer, size_t uSize, int iFlags) override;
    int SendTo(int iHandle, const void* pData, size_t uSize, int iFlags, const NetSockAddr& kTo) override;
    int RecvFrom(int iHandle, void* pBuffer, size_t uSize, int iFlags, NetSockAddr* pFrom) override;
    bool SetBlocking(int iHandle, bool bBlocking) override;
    bool SetOption(int iHandle, int iOption, int iValue) override;
    int GetSocketError(int iHandle) override;
    bool GetSockName(int iHandle, NetSockAddr& rkAddress) override;
    int Wait(int iHandle, int iEvents, uint32_t uMs, int& riReady) override;
    uint32_t NowMs() override { return m_uNow; }
    bool IsLocalOnly() const override { return true; }

private:
    struct TDatagram
    {
        NetSockAddr m_kFrom;
        std::vector<uint8_t> m_vecData;
    };
    struct TSocket
    {
        bool m_bOpen = false;
        bool m_bBound = false;
        bool m_bBroadcast = false;
        NetSockAddr m_kAddress;
        std::deque<TDatagram> m_lstQueue;
    };
    enum : int { HANDLE_BASE = 1000 };

    TSocket* Find(int iHandle);
    const TSocket* FindBound(const NetSockAddr& kAddress) const;
    bool PortTaken(uint32_t uAddrN, uint16_t uPortN) const;
    // Binds to an ephemeral port of the any-address when unbound.
    bool EnsureBound(TSocket& kSocket);

    uint32_t m_uNow;
    uint32_t m_uHostAddress = 0x7F000001u;
    uint16_t m_uNextPort = 49152;
    uint64_t m_uDelivered = 0;
    std::vector<TSocket> m_vecSockets;
};
