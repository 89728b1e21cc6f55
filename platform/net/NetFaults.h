#pragma once
// The send path of the socket layer: the destination guard, then the fault
// shim, then the inner backend.
//
// The guard refuses every send and connect to an address outside its
// allowed prefixes with NET_WSAEACCES. It is off until prefixes are given,
// by NetSetAllowedPrefixes or by the environment variable
// "QUANDOR_NET_ALLOW" ("127.0.0.0/8,10.200.0.0/16"); the tests set it, so
// that no test traffic leaves the machine. A backend whose traffic cannot
// leave the process is not guarded.
//
// The fault shim acts on datagrams: seeded loss, delay with jitter,
// duplication, reordering and partitions per destination. Set by
// NetSetFaults or by "QUANDOR_NET_FAULTS", e.g.
// "seed=7,loss=5,delay=50,jitter=20,dup=1,reorder=1,drop=127.0.0.1:6001"
// (rates in percent; drop: '+'-separated destinations, port 0 for all).
// Held datagrams leave when a later call of the layer finds them due.
#include <cstdint>

#include "platform/net/NetBackend.h"

struct NetFaults
{
    enum : int { MAX_PARTITIONS = 16 };
    uint32_t m_uSeed = 1;
    // Rates in parts per million.
    uint32_t m_uLossPpm = 0;
    uint32_t m_uDuplicatePpm = 0;
    uint32_t m_uReorderPpm = 0;
    uint32_t m_uDelayMs = 0;
    uint32_t m_uJitterMs = 0;
    int m_iPartitions = 0;
    NetSockAddr m_akPartitions[MAX_PARTITIONS];

    bool IsActive() const
    {
        return m_uLossPpm || m_uDuplicatePpm || m_uReorderPpm || m_uDelayMs || m_uJitterMs || m_iPartitions;
    }
};

// False (nothing changed) when the text is malformed.
bool NetParseFaults(const char* pszText, NetFaults& rkFaults);
void NetSetFaults(const NetFaults& kFaults);
NetFaults NetGetFaults();
// Datagrams to the destination are dropped from now on (port 0: every port).
bool NetAddPartition(const NetSockAddr& kDestination);
void NetClearPartitions();
// Datagrams the shim holds for later.
int NetHeldDatagramCount();

// Null or empty text turns the guard off; false (nothing changed) when the
// text is malformed.
bool NetSetAllowedPrefixes(const char* pszText);
bool NetDestinationAllowed(const NetSockAddr& kDestination);
bool NetGuardActive();
