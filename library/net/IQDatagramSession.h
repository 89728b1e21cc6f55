#pragma once
// What the lockstep queue needs of the datagram session between up to eight
// peers in slots 0 to 7: reliable, ordered messages to all peers, the
// messages received from one peer, latency, last-heard times and the
// connection's end. Message buffers belong to the session until FreeData.
#include <cstdint>

class IQDatagramSession
{
public:
    enum : int { MAX_SLOTS = 8, ALL_PEERS = -1 };

    virtual ~IQDatagramSession() = default;

    // True when a peer occupies the slot (never the own slot).
    virtual bool HasPeer(int iSlot) = 0;
    // A reliable, ordered message to one slot, or to ALL_PEERS.
    virtual bool Send(int iSlot, const void* pData, uint32_t uSize) = 0;
    // Moves what arrived into the per-peer inboxes; the number of messages
    // waiting there.
    virtual int Poll() = 0;
    // The oldest waiting message of the slot; false when there is none.
    virtual bool Receive(int iSlot, uint8_t*& rpData, uint32_t& ruSize) = 0;
    virtual void FreeData(uint8_t* pData) = 0;
    // Round-trip time in ms; ALL_PEERS: the largest over the peers.
    virtual int GetLatency(int iSlot) = 0;
    // The session clock (ms, wrapping) when the slot was last heard from.
    virtual uint32_t GetLastReceiveTime(int iSlot) = 0;
    // The session clock in ms, wrapping at 2^32.
    virtual uint32_t GetTimeMs() = 0;
    virtual void Disconnect(int iSlot) = 0;
    virtual void RemovePeer(int iSlot) = 0;
    // True when the connection to the slot has ended (or never existed).
    virtual bool IsClosed(int iSlot) = 0;
};
