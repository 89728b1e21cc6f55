/*
 * Simulates a network in memory by queueing each sent message with a due time and handing it over
 * when the receiving session polls. Send goes through Post, which copies the bytes and draws a
 * delay; Poll goes through Deliver, which moves due messages into one inbox per sender, and
 * Receive takes them out. Time moves only when the network's clock is advanced, so a test has to
 * advance it and then poll before a delayed message shows up. Network and sessions hold pointers
 * to each other, and each destructor clears the other side's pointer.
 */
#include "library/net/CQFakeSession.h"

#include <cstring>

// Setting the lowest bit keeps the xorshift state from being zero, a value it could never leave.
// Seeds 4 and 5 therefore give the same delays.
CQFakeNetwork::CQFakeNetwork(uint32_t uSeed, uint32_t uStartMs) : m_uNow(uStartMs), m_uRandom(uSeed | 1u)
{
    for (auto& auLinks : m_auLastDue)
        for (uint32_t& uDue : auLinks)
            uDue = uStartMs;
}

// Sessions belong to their callers and may still exist here. With the pointer cleared they report
// no peers and time 0, and their destructors skip Detach.
CQFakeNetwork::~CQFakeNetwork()
{
    for (CQFakeSession* pSession : m_apSessions)
        if (pSession)
            pSession->m_pNetwork = nullptr;
}

CQFakeSession* CQFakeNetwork::CreateSession(int iSlot)
{
    // A slot becomes free again once its session is destroyed, because Detach clears the entry.
    if (iSlot < 0 || iSlot >= IQDatagramSession::MAX_SLOTS || m_apSessions[iSlot])
        return nullptr;
    CQFakeSession* pSession = new CQFakeSession(*this, iSlot);
    m_apSessions[iSlot] = pSession;
    return pSession;
}

void CQFakeNetwork::SetDelayRange(uint32_t uMinMs, uint32_t uMaxMs)
{
    m_uMinDelay = uMinMs;
    // Raising the maximum to the minimum keeps the span computed in Post from wrapping below zero.
    m_uMaxDelay = uMaxMs < uMinMs ? uMinMs : uMaxMs;
}

void CQFakeNetwork::SetSilent(int iSlot, bool bSilent)
{
    if (iSlot >= 0 && iSlot < IQDatagramSession::MAX_SLOTS)
        m_abSilent[iSlot] = bSilent;
}

bool CQFakeNetwork::IsSilent(int iSlot) const
{
    return iSlot >= 0 && iSlot < IQDatagramSession::MAX_SLOTS && m_abSilent[iSlot];
}

void CQFakeNetwork::SetLinkHeld(int iFrom, int iTo, bool bHeld)
{
    if (iFrom >= 0 && iFrom < IQDatagramSession::MAX_SLOTS && iTo >= 0 && iTo < IQDatagramSession::MAX_SLOTS)
        m_abLinkHeld[iFrom][iTo] = bHeld;
}

void CQFakeNetwork::SetDiscarding(int iSlot, bool bDiscard)
{
    if (iSlot >= 0 && iSlot < IQDatagramSession::MAX_SLOTS)
        m_abDiscarding[iSlot] = bDiscard;
}

uint32_t CQFakeNetwork::NextRandom()
{
    // xorshift32: the delays only need to be reproducible.
    m_uRandom ^= m_uRandom << 13;
    m_uRandom ^= m_uRandom >> 17;
    m_uRandom ^= m_uRandom << 5;
    return m_uRandom;
}

void CQFakeNetwork::Post(int iFrom, int iTo, const void* pData, uint32_t uSize)
{
    // Tested before the random draw, so discarded messages do not shift the delays of the others.
    // The sender still sees a successful send.
    if (m_abDiscarding[iTo])
        return;
    // With the default range 5 to 20 the span is 16, the remainder is 0 to 15, and the delay comes
    // out as 5 to 20 ms.
    const uint32_t uSpan = m_uMaxDelay - m_uMinDelay + 1;
    uint32_t uDue = m_uNow + m_uMinDelay + NextRandom() % uSpan;
    // Ordered per link: never due before the link's previous message.
    const uint32_t uLast = m_auLastDue[iFrom][iTo];
    // Signed differences keep the comparison right when the clock wraps. At time 100, with the
    // previous message due at 118, a draw of 107 is moved up to 118.
    if (static_cast<int32_t>(uDue - uLast) < 0 && static_cast<int32_t>(uLast - m_uNow) > 0)
        uDue = uLast;
    m_auLastDue[iFrom][iTo] = uDue;
    TMessage kMessage{iFrom, iTo, uDue, TBytes()};
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    kMessage.m_vecData.assign(pBytes, pBytes + uSize);
    m_lstInFlight.push_back(std::move(kMessage));
}

// Walks the queue in sending order, which together with the non-decreasing due times keeps each
// link in order. Blocked messages stay queued for a later poll.
void CQFakeNetwork::Deliver(int iSlot)
{
    CQFakeSession* pTarget = m_apSessions[iSlot];
    bool abHeld[IQDatagramSession::MAX_SLOTS] = {};
    for (auto it = m_lstInFlight.begin(); it != m_lstInFlight.end();)
    {
        if (it->m_iTo != iSlot)
        {
            ++it;
            continue;
        }
        const int iFrom = it->m_iFrom;
        // A held message holds every later one of its link.
        if (abHeld[iFrom] || m_abSilent[iFrom] || m_abSilent[iSlot] || m_abLinkHeld[iFrom][iSlot] ||
            static_cast<int32_t>(m_uNow - it->m_uDue) < 0)
        {
            abHeld[iFrom] = true;
            ++it;
            continue;
        }
        // A message for a removed peer's inbox is still taken off the queue, so it no longer
        // counts as in flight.
        if (pTarget && !pTarget->m_abRemoved[iFrom])
        {
            pTarget->m_alstInbox[iFrom].push_back(std::move(it->m_vecData));
            // The time of the poll that delivered the message, not the time it fell due.
            pTarget->m_auLastReceive[iFrom] = m_uNow;
        }
        it = m_lstInFlight.erase(it);
    }
}

// Drops what was on its way to the slot, so a later session there starts with nothing pending.
// Messages the leaving session had sent stay queued and still arrive.
void CQFakeNetwork::Detach(int iSlot)
{
    m_apSessions[iSlot] = nullptr;
    for (auto it = m_lstInFlight.begin(); it != m_lstInFlight.end();)
        if (it->m_iTo == iSlot)
            it = m_lstInFlight.erase(it);
        else
            ++it;
}

CQFakeSession::CQFakeSession(CQFakeNetwork& kNetwork, int iSlot) : m_pNetwork(&kNetwork), m_iSlot(iSlot)
{
    // A peer that has not spoken yet counts as heard at creation, so timeouts measured from this
    // value do not start at 0.
    for (uint32_t& uTime : m_auLastReceive)
        uTime = kNetwork.GetTimeMs();
}

CQFakeSession::~CQFakeSession()
{
    if (m_pNetwork)
        m_pNetwork->Detach(m_iSlot);
}

bool CQFakeSession::ValidPeer(int iSlot) const
{
    // Excluding the own slot keeps a send to ALL_PEERS from looping back.
    return iSlot >= 0 && iSlot < MAX_SLOTS && iSlot != m_iSlot;
}

bool CQFakeSession::HasPeer(int iSlot)
{
    return ValidPeer(iSlot) && m_pNetwork && m_pNetwork->m_apSessions[iSlot] && !m_abRemoved[iSlot];
}

bool CQFakeSession::Send(int iSlot, const void* pData, uint32_t uSize)
{
    // A null pointer is accepted only together with size 0, which sends an empty message.
    if (!m_pNetwork || (!pData && uSize))
        return false;
    bool bSent = false;
    for (int i = 0; i < MAX_SLOTS; i++)
        if ((iSlot == ALL_PEERS || iSlot == i) && HasPeer(i) && !m_abDisconnected[i])
        {
            m_pNetwork->Post(m_iSlot, i, pData, uSize);
            bSent = true;
        }
    // One call counts once, however many peers it reached.
    if (bSent)
        m_uSent++;
    return bSent;
}

// The only way messages reach the inboxes. The result also counts messages left unread by earlier
// polls.
int CQFakeSession::Poll()
{
    if (m_pNetwork)
        m_pNetwork->Deliver(m_iSlot);
    int iWaiting = 0;
    for (const auto& lstInbox : m_alstInbox)
        iWaiting += static_cast<int>(lstInbox.size());
    return iWaiting;
}

bool CQFakeSession::Receive(int iSlot, uint8_t*& rpData, uint32_t& ruSize)
{
    rpData = nullptr;
    ruSize = 0;
    if (!ValidPeer(iSlot) || m_alstInbox[iSlot].empty())
        return false;
    CQFakeNetwork::TBytes& vecData = m_alstInbox[iSlot].front();
    const size_t uSize = vecData.size();
    // An empty message still gets one byte, so the caller has a buffer to hand back through
    // FreeData.
    uint8_t* pCopy = static_cast<uint8_t*>(STLAllocBytes(uSize ? uSize : 1, alignof(uint32_t)));
    if (uSize)
        std::memcpy(pCopy, vecData.data(), uSize);
    // Removed only after the copy, since vecData refers to this entry.
    m_alstInbox[iSlot].pop_front();
    rpData = pCopy;
    ruSize = static_cast<uint32_t>(uSize);
    return true;
}

void CQFakeSession::FreeData(uint8_t* pData)
{
    if (pData)
        STLFreeBytes(pData);
}

int CQFakeSession::GetLatency(int)
{
    return m_pNetwork ? m_pNetwork->GetLatency() : 0;
}

uint32_t CQFakeSession::GetLastReceiveTime(int iSlot)
{
    return iSlot >= 0 && iSlot < MAX_SLOTS ? m_auLastReceive[iSlot] : 0;
}

uint32_t CQFakeSession::GetTimeMs()
{
    return m_pNetwork ? m_pNetwork->GetTimeMs() : 0;
}

// Stops sending to the peer but leaves receiving alone: messages from it are still delivered and
// can be read.
void CQFakeSession::Disconnect(int iSlot)
{
    if (ValidPeer(iSlot))
        m_abDisconnected[iSlot] = true;
}

void CQFakeSession::RemovePeer(int iSlot)
{
    if (ValidPeer(iSlot))
    {
        m_abRemoved[iSlot] = true;
        m_alstInbox[iSlot].clear();
    }
}

bool CQFakeSession::IsClosed(int iSlot)
{
    // A missing or removed peer counts as closed. Passing this test also guarantees that the
    // network and peer pointers used below are set.
    if (!HasPeer(iSlot))
        return true;
    // Both ends said goodbye; a silent peer never answers.
    const CQFakeSession* pPeer = m_pNetwork->m_apSessions[iSlot];
    return m_abDisconnected[iSlot] && pPeer->m_abDisconnected[m_iSlot] && !m_pNetwork->IsSilent(iSlot);
}
