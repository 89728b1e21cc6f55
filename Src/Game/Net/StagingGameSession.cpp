/*
 * Prepares the game's lockstep session on the lobby's socket and later sets it running. Open
 * creates the session inactive, AddPeer fills in addresses taken from the lobby session,
 * MakeMapQueue passes the session to a link under a new event queue, and Begin activates both.
 * That order is required: AddPeer works until MakeMapQueue empties m_spSession, and Begin needs
 * the queue. The link and the lobby can each go first, so their callbacks clear the raw pointers
 * held here.
 */
#include "Src/Game/Net/StagingGameSession.h"

#include "Src/Game/App/CGameEventQueue.h"
#include "library/net/CQMPEventQueue.h"
#include "library/net/CQNetAddress.h"
#include "library/net/CQNetSession.h"
#include "library/net/CQNetSessionLink.h"
#include "library/net/CQSocket.h"
#include "library/net/CQUDPLobby.h"

// The lockstep queue's link to the session, telling its owner when the
// queue (and with it the session) goes.
class CStagingSessionLink : public CQNetSessionLink
{
public:
    CStagingSessionLink(CQNetSession* pSession, CStagingGameSession& kOwner)
        : CQNetSessionLink(pSession), m_pOwner(&kOwner)
    {
    }
    ~CStagingSessionLink() override
    {
        if (m_pOwner)
            m_pOwner->OnLinkGone();
    }

    // Null once the owner has been destroyed first; the destructor then reports to nobody.
    CStagingGameSession* m_pOwner;
};

CStagingGameSession::~CStagingGameSession()
{
    // The link can outlive this object, so its way back is cut here.
    if (m_pLink)
        m_pLink->m_pOwner = nullptr;
    StopWatching();
}

void CStagingGameSession::StopWatching()
{
    if (m_pLobby)
        m_pLobby->SetSocketWatcher(nullptr, nullptr);
    m_pLobby = nullptr;
}

void CStagingGameSession::WatchLobby(CQUDPLobby& kLobby)
{
    StopWatching();
    m_pLobby = &kLobby;
    kLobby.SetSocketWatcher(&CStagingGameSession::OnLobbySocketGone, this);
}

void CStagingGameSession::OnLobbySocketGone(void* pUserData)
{
    auto* pThis = static_cast<CStagingGameSession*>(pUserData);
    // The watcher is cleared by the lobby itself.
    pThis->m_pLobby = nullptr;
    // Until Begin the session merely borrows the lobby's socket, so it must let go when that
    // socket disappears.
    if (CQNetSession* pSession = pThis->Session())
        if (!pThis->m_bBegun)
            pSession->DetachSocket();
}

void CStagingGameSession::OnLinkGone()
{
    m_pLink = nullptr;
    m_pQueue = nullptr;
    m_pSession = nullptr;
    StopWatching();
}

bool CStagingGameSession::Open(const CQNetSession& kLobby, uint8_t ucLocalIndex, uint32_t uLongestIntervalMs)
{
    if (m_pSession || !kLobby.GetSocket() || ucLocalIndex >= CQNetSession::MAX_PEERS)
        return false;
    // Shares the lobby's socket but takes the next session id, so lobby id 41 gives 42 here.
    m_spSession = std::make_unique<CQNetSession>(kLobby.GetSocket(), kLobby.GetSessionId() + 1u, ucLocalIndex, false);
    m_pSession = m_spSession.get();
    m_pSession->SetActive(false);
    m_pSession->SetTimeouts(uLongestIntervalMs, NO_TIMEOUT);
    m_ucLocalIndex = ucLocalIndex;
    return true;
}

bool CStagingGameSession::AddPeer(CQNetSession& kLobby, uint8_t ucQueueIndex, uint8_t ucLobbySlot)
{
    if (!m_spSession || ucQueueIndex == m_ucLocalIndex || ucQueueIndex >= CQNetSession::MAX_PEERS)
        return false;
    CQNetAddress* pAddress = kLobby.GetPeerAddress(ucLobbySlot);
    if (!pAddress || !m_pSession->AddPeer(ucQueueIndex, pAddress, true))
        return false;
    m_pSession->SetPeerTimed(ucQueueIndex, true);
    return true;
}

CGameEventQueue* CStagingGameSession::MakeMapQueue()
{
    if (!m_spSession || m_pQueue)
        return nullptr;
    // Ownership moves to the link; m_pSession stays as a plain pointer, valid until OnLinkGone
    // clears it.
    m_pLink = new CStagingSessionLink(m_spSession.release(), *this);
    m_pQueue = new CQMPEventQueue(m_pLink, m_ucLocalIndex);
    m_pQueue->SetStarted(false);
    return new CGameEventQueue(m_pQueue);
}

CQMPEventQueue* CStagingGameSession::Queue() const
{
    return m_pLink ? m_pQueue : nullptr;
}

CQNetSession* CStagingGameSession::Session() const
{
    if (m_spSession)
        return m_spSession.get();
    // After the handover the session is reachable just as long as the link lives.
    return Queue() ? m_pSession : nullptr;
}

bool CStagingGameSession::Begin(CQSocket* pSocket, float fMinEventsOffset)
{
    CQMPEventQueue* pQueue = Queue();
    CQNetSession* pSession = Session();
    if (!pQueue || !pSession || m_bBegun)
        return false;
    // On success pSocket is used up: the session takes ownership if it already runs on it,
    // otherwise it is deleted. On the failure return above it is left untouched.
    if (pSocket && pSocket == pSession->GetSocket())
        pSession->SetOwnsSocket(true);
    else
        delete pSocket;
    StopWatching();
    pSession->SetActive(true);
    pQueue->SetTimeout(GAME_QUEUE_TIMEOUT_MS);
    pQueue->SetMinOffset(fMinEventsOffset);
    pQueue->SetStarted(true);
    m_bBegun = true;
    return true;
}
