/*
 * Adapts a CQNetSession to the IQDatagramSession calls by passing each one on to the session it
 * owns, so the session lives exactly as long as the link.
 */
#include "library/net/CQNetSessionLink.h"

#include "library/net/CQNetSession.h"

CQNetSessionLink::CQNetSessionLink(CQNetSession* pSession) : m_pSession(pSession) {}

CQNetSessionLink::~CQNetSessionLink()
{
    delete m_pSession;
}

bool CQNetSessionLink::HasPeer(int iSlot)
{
    // The own slot counts as no peer, whatever the session says about it.
    return iSlot != m_pSession->GetOwnSlot() && m_pSession->HasPeer(iSlot);
}

bool CQNetSessionLink::Send(int iSlot, const void* pData, uint32_t uSize)
{
    return m_pSession->Send(iSlot, pData, uSize, CQNetSession::KIND_RELIABLE, CQNetSession::CHANNEL_RELIABLE);
}

int CQNetSessionLink::Poll()
{
    // The caller learns only whether the session's Poll succeeded, as 1 or 0, not a count.
    return m_pSession->Poll() ? 1 : 0;
}

bool CQNetSessionLink::Receive(int iSlot, uint8_t*& rpData, uint32_t& ruSize)
{
    // Cleared before the call, so the caller reads no stale values if the session writes nothing.
    rpData = nullptr;
    ruSize = 0;
    return m_pSession->Receive(iSlot, &rpData, &ruSize, nullptr, nullptr);
}

void CQNetSessionLink::FreeData(uint8_t* pData)
{
    m_pSession->FreeData(pData);
}

int CQNetSessionLink::GetLatency(int iSlot)
{
    return m_pSession->GetLatency(iSlot);
}

uint32_t CQNetSessionLink::GetLastReceiveTime(int iSlot)
{
    return m_pSession->GetLastReceiveTime(iSlot);
}

uint32_t CQNetSessionLink::GetTimeMs()
{
    return m_pSession->Now();
}

void CQNetSessionLink::Disconnect(int iSlot)
{
    m_pSession->Disconnect(iSlot);
}

void CQNetSessionLink::RemovePeer(int iSlot)
{
    m_pSession->RemovePeer(iSlot);
}

bool CQNetSessionLink::IsClosed(int iSlot)
{
    return m_pSession->IsClosed(iSlot);
}
