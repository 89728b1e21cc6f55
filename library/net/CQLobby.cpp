/*
 * Keeps a list of known games and the state of one current game, and mirrors that game's slots,
 * keys and messages between a host and its clients. The host owns the state: clients send to slot
 * 0 only, and the host applies what it accepts and relays it to the other members. Outgoing
 * messages gather in one buffer per slot and leave on Update, which then polls the session and
 * walks what arrived through the handler for the local role. Every change is reported through one
 * callback, which runs under the shared recursive lock and may end the game or drop the session,
 * so code following a notification checks those pointers again.
 */
#include "library/net/CQLobby.h"

#include <cstring>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/net/CQLobbyWire.h"
#include "library/net/CQNetAddress.h"
#include "library/net/CQNetSession.h"

namespace
{
// The one live lobby. A new one replaces it, and the destructor clears it.
CQLobby* s_pCurrentLobby = nullptr;

// The payload length of a message whose count word is at uCountAt and whose
// payload follows a header of uHeader bytes; false when it does not fit.
bool LobbyPayload(const uint8_t* p, uint32_t uLength, uint32_t uHeader, uint32_t uCountAt, uint32_t& n)
{
    // Must come first: it puts the count word inside the message and keeps the subtraction below
    // from wrapping.
    if (uLength < uHeader)
        return false;
    n = LobbyGet32(p + uCountAt);
    // Comparing against the remaining room avoids adding to n, which could overflow. With 20 bytes
    // and a header of 8, n may be at most 12; surplus bytes are tolerated.
    return n <= uLength - uHeader;
}
} // namespace

//------------------------------------------------------------- TGameInfo

CQLobby::TGameInfo::TGameInfo(const TGameInfo& kOther) : CQObject()
{
    *this = kOther;
}

// Deep copy: address and settings are duplicated. When the other game has no address the present
// one is kept, whereas missing settings clear the present ones. The reported counts are taken from
// the other's actual counts.
CQLobby::TGameInfo& CQLobby::TGameInfo::operator=(const TGameInfo& kOther)
{
    if (this == &kOther)
        return *this;
    m_strName = kOther.m_strName;
    m_strPassword = kOther.m_strPassword;
    m_ucPasswordFlag = kOther.m_ucPasswordFlag;
    m_ucMaxPlayers = kOther.m_ucMaxPlayers;
    m_ucReportedMax = kOther.m_ucMaxPlayers;
    m_ucPlayers = kOther.m_ucPlayers;
    m_ucReportedPlayers = kOther.m_ucPlayers;
    m_uVersion = kOther.m_uVersion;
    m_uTransportId = kOther.m_uTransportId;
    m_uPing = kOther.m_uPing;
    m_uQueryTime = kOther.m_uQueryTime;
    m_uLastSeen = kOther.m_uLastSeen;
    m_uWord = kOther.m_uWord;
    m_uServerHandle = kOther.m_uServerHandle;
    SetAddress(kOther.m_pAddress);
    // Each object owns its own buffer, so the pointers are equal here only when both are null and
    // there is nothing to copy.
    if (m_pSettings != kOther.m_pSettings)
        SetSettings(kOther.m_pSettings, kOther.m_uSettingsLength);
    return *this;
}

CQLobby::TGameInfo::~TGameInfo()
{
    delete m_pAddress;
    FreeSettings();
}

void CQLobby::TGameInfo::SetAddress(const CQNetAddress* pAddress)
{
    if (!pAddress)
        return;
    // An existing address object is overwritten in place, so pointers to it stay valid.
    if (m_pAddress)
        m_pAddress->Assign(*pAddress);
    else
        m_pAddress = pAddress->Clone();
}

void CQLobby::TGameInfo::SetSettings(const void* pData, uint32_t uLength)
{
    // The old buffer goes first, so pData must not point into it. If the allocation fails, the
    // game is left with no settings and length 0.
    FreeSettings();
    if (!pData || uLength == 0)
        return;
    m_pSettings = static_cast<uint8_t*>(QAlloc(uLength));
    if (!m_pSettings)
        return;
    std::memcpy(m_pSettings, pData, uLength);
    m_uSettingsLength = uLength;
}

void CQLobby::TGameInfo::FreeSettings()
{
    QFree(m_pSettings);
    m_pSettings = nullptr;
    m_uSettingsLength = 0;
}

//------------------------------------------------------------- the lobby

CQLobby::CQLobby()
{
    const TGuard kGuard(GetLock());
    if (CQLobby* pOld = s_pCurrentLobby)
    {
        // Shutdown comes before delete because it still reports the removed games and flushes the
        // send buffers, while the destructor drops the callback and the session first. The old
        // lobby must have been created with new.
        pOld->Shutdown();
        delete pOld;
    }
    // If this fails the pointer stays null and AddOrUpdateGame ignores every game, so the count
    // remains 0.
    m_apGames = static_cast<TGameInfo**>(QAlloc(sizeof(TGameInfo*) * MAX_GAMES));
    if (m_apGames)
        std::memset(m_apGames, 0, sizeof(TGameInfo*) * MAX_GAMES);
    s_pCurrentLobby = this;
}

CQLobby::~CQLobby()
{
    const TGuard kGuard(GetLock());
    // No notifications: the owner may be gone already; and the session is
    // not ours, so nothing is sent.
    m_pfnCallback = nullptr;
    // With no session set, FlushBuffer discards the queued bytes when the current game is freed
    // below.
    m_pSession = nullptr;
    for (uint32_t i = 0; i < m_uGameCount; i++)
        delete m_apGames[i];
    m_uGameCount = 0;
    QFree(m_apGames);
    FreeCurrentGame();
    delete m_pPublicAddress;
    delete m_pPrivateAddress;
    if (s_pCurrentLobby == this)
        s_pCurrentLobby = nullptr;
}

CQLobby* CQLobby::GetCurrent()
{
    return s_pCurrentLobby;
}

// Recursive because locked methods call one another and callbacks may call back into the lobby on
// the same thread. One lock serves all lobbies, since the constructor also touches the previous
// one.
std::recursive_mutex& CQLobby::GetLock()
{
    static std::recursive_mutex s_kLock;
    return s_kLock;
}

uint32_t CQLobby::TimeMs()
{
    return CQAppServices::CurrentTimeMs();
}

// Prefers the application's generator. Without one it falls back to a generator created on first
// use, seeded from the clock and kept until the process ends.
uint32_t CQLobby::RandomNumber()
{
    if (CQAppServices* pApp = CQAppServices::GetCurrent())
        if (CQRandom* pRandom = pApp->GetRandom())
            return pRandom->Next();
    const TGuard kGuard(GetLock());
    static CQMTRandom* s_pRandom = nullptr;
    if (!s_pRandom)
    {
        s_pRandom = new CQMTRandom;
        s_pRandom->Seed(TimeMs());
    }
    return s_pRandom->Next();
}

const char* CQLobby::LobbyResultName(int32_t iCode)
{
    static const char* const s_apszNames[] = {
        "LOBBY_NOERROR",         "LOBBY_WRONGPASSWORD",   "LOBBY_GAMEFULL",
        "LOBBY_PLAYERKICKED",    "LOBBY_PLAYEREXIT",      "LOBBY_PLAYERTIMEOUT",
        "LOBBY_VERSIONCONFLICT", "LOBBY_GAMEISINPROGRESS", "LOBBY_INVITEONLYGAME",
    };
    // The table is indexed by the code itself, so its order must follow the result codes: 1 gives
    // LOBBY_WRONGPASSWORD. Codes outside the table get the closing name.
    if (iCode < 0 || iCode > LOBBY_INVITEONLYGAME)
        return "LOBBY_LAST";
    return s_apszNames[iCode];
}

void CQLobby::Shutdown()
{
    const TGuard kGuard(GetLock());
    Close();
    // Only marks the lobby; the object itself stays until its owner deletes it.
    m_bDeleteRequest = 1;
}

// Empties the lobby but keeps session and callback, so removed games are still reported and queued
// messages still go out.
void CQLobby::Close()
{
    const TGuard kGuard(GetLock());
    ClearGameList();
    FreeCurrentGame();
    delete m_pPublicAddress;
    m_pPublicAddress = nullptr;
    delete m_pPrivateAddress;
    m_pPrivateAddress = nullptr;
}

void CQLobby::FreeCurrentGame()
{
    if (!m_pCurrentGame)
        return;
    // Slots go first because FreeSlotRecord reaches them through m_pCurrentGame. No slot
    // notifications are raised on this path.
    for (int i = 0; i < static_cast<int>(MAX_SLOTS); i++)
        FreeSlotRecord(i);
    FreeKeys(m_pCurrentGame->m_kKeys);
    delete m_pCurrentGame;
    m_pCurrentGame = nullptr;
}

void CQLobby::FreeSlotRecord(int iSlot)
{
    if (!m_pCurrentGame || iSlot < 0 || iSlot >= static_cast<int>(MAX_SLOTS))
        return;
    if (TSendBuffer* pBuffer = m_pCurrentGame->m_apBuffers[iSlot])
    {
        // Sends what is still queued for this slot, such as a notice that it was freed, before the
        // buffer disappears.
        FlushBuffer(*pBuffer);
        delete pBuffer;
        m_pCurrentGame->m_apBuffers[iSlot] = nullptr;
    }
    if (TSlot* pSlot = m_pCurrentGame->m_apSlots[iSlot])
    {
        FreeKeys(pSlot->m_kKeys);
        delete pSlot;
        m_pCurrentGame->m_apSlots[iSlot] = nullptr;
        // Counted down only when a slot record existed, so freeing an empty slot leaves the count
        // right.
        m_pCurrentGame->m_ucUsedSlots--;
    }
}

void CQLobby::FreeKeys(TKeyTable& kTable)
{
    for (TKeyValue*& rpValue : kTable.m_apKeys)
        if (rpValue)
        {
            QFree(rpValue->m_pData);
            delete rpValue;
            rpValue = nullptr;
        }
    kTable.m_uCount = 0;
}

// Games are matched by transport id. An update rewrites the listed object in place, so pointers
// given out in earlier notifications keep working until the list is cleared.
void CQLobby::AddOrUpdateGame(const TGameInfo* pGame)
{
    const TGuard kGuard(GetLock());
    if (!pGame || !m_apGames)
        return;
    for (uint32_t i = 0; i < m_uGameCount; i++)
    {
        TGameInfo* pListed = m_apGames[i];
        if (pListed->m_uTransportId != pGame->m_uTransportId)
            continue;
        // Compared before the assignment overwrites the old values. Other fields are updated too,
        // but without a notification.
        const bool bChanged = pListed->m_ucPlayers != pGame->m_ucPlayers || pListed->m_uPing != pGame->m_uPing;
        *pListed = *pGame;
        if (bChanged)
            NotifyCode(NOTIFY_GAME_CHANGED, LobbyPointerWord(pListed));
        return;
    }
    // A full list drops new games without a report; known ones are still updated above.
    if (m_uGameCount >= MAX_GAMES)
        return;
    TGameInfo* pNew = new TGameInfo;
    if (!pNew)
        return;
    *pNew = *pGame;
    m_apGames[m_uGameCount++] = pNew;
    NotifyCode(NOTIFY_GAME_ADDED, LobbyPointerWord(pNew));
}

void CQLobby::ClearGameList()
{
    const TGuard kGuard(GetLock());
    for (uint32_t i = 0; i < m_uGameCount; i++)
    {
        // Reported before the delete so the callback can still read the game.
        NotifyCode(NOTIFY_GAME_REMOVED, LobbyPointerWord(m_apGames[i]));
        delete m_apGames[i];
        m_apGames[i] = nullptr;
    }
    m_uGameCount = 0;
}

bool CQLobby::NewCurrentGame(const TGameInfo* pGame)
{
    if (!pGame)
        return false;
    // The old game is freed before pGame is copied, so pGame must not point into it. A null pGame
    // leaves the old game alone.
    FreeCurrentGame();
    m_pCurrentGame = new TCurrentGame;
    if (!m_pCurrentGame)
        return false;
    m_pCurrentGame->m_kInfo = *pGame;
    return true;
}

void CQLobby::HostGame(const TGameInfo* pGame)
{
    const TGuard kGuard(GetLock());
    if (!NewCurrentGame(pGame))
        return;
    m_bHost = 1;
    m_ucOwnSlot = 0;
    // The host takes slot 0 with value 0, the value that marks slots which exchange messages over
    // the session.
    SetSlotPlayer(0, 0);
}

void CQLobby::JoinGame(const TGameInfo* pGame, uint8_t ucOwnSlot)
{
    const TGuard kGuard(GetLock());
    if (!NewCurrentGame(pGame))
        return;
    m_bHost = 0;
    m_ucOwnSlot = ucOwnSlot;
    // A client starts with no slots. It opens only the link to the host, and the slots are filled
    // in by MSG_SLOT messages.
    if (CQNetAddress* pAddress = m_pCurrentGame->m_kInfo.m_pAddress)
        Connect(0, pAddress->GetSockAddr());
}

void CQLobby::SetSession(CQNetSession* pSession)
{
    const TGuard kGuard(GetLock());
    m_pSession = pSession;
}

CQLobby::TSlot* CQLobby::GetSlot(int iSlot) const
{
    if (!m_pCurrentGame || iSlot < 0 || iSlot >= static_cast<int>(MAX_SLOTS))
        return nullptr;
    // A slot counts only when record and buffer both exist, so a caller that gets a record may use
    // the slot's buffer without another check.
    return m_pCurrentGame->m_apBuffers[iSlot] ? m_pCurrentGame->m_apSlots[iSlot] : nullptr;
}

// Fills an empty slot and leaves a taken one untouched, so a repeated MSG_SLOT does not reset its
// value or keys.
void CQLobby::SetSlotPlayer(int iSlot, int32_t iValue)
{
    const TGuard kGuard(GetLock());
    if (!m_pCurrentGame || iSlot < 0 || iSlot >= static_cast<int>(MAX_SLOTS) || m_pCurrentGame->m_apSlots[iSlot] ||
        m_pCurrentGame->m_apBuffers[iSlot])
        return;
    TSlot* pSlot = new TSlot;
    TSendBuffer* pBuffer = pSlot ? new TSendBuffer : nullptr;
    // Both objects must exist before either is stored, so a slot is not left half built.
    if (!pBuffer)
    {
        delete pSlot;
        return;
    }
    pSlot->m_iValue = iValue;
    pBuffer->m_uSlot = static_cast<uint32_t>(iSlot);
    m_pCurrentGame->m_apSlots[iSlot] = pSlot;
    m_pCurrentGame->m_apBuffers[iSlot] = pBuffer;
    m_pCurrentGame->m_ucUsedSlots++;
    // The player count follows the used slots, and FindFreeSlot compares it with the maximum.
    m_pCurrentGame->m_kInfo.m_ucPlayers = m_pCurrentGame->m_ucUsedSlots;
    NotifyCode(NOTIFY_SLOT_TAKEN, LobbySlotBytes(static_cast<uint8_t>(iSlot)), static_cast<uint32_t>(iValue));
}

bool CQLobby::GetSlotValue(int iSlot, int32_t* piValue)
{
    const TGuard kGuard(GetLock());
    TSlot* pSlot = GetSlot(iSlot);
    if (!pSlot)
        return false;
    if (piValue)
        *piValue = pSlot->m_iValue;
    return true;
}

void CQLobby::FreeSlot(int iSlot, uint8_t ucReason, uint32_t uArgument)
{
    const TGuard kGuard(GetLock());
    if (!m_pCurrentGame || iSlot < 0 || iSlot >= static_cast<int>(MAX_SLOTS))
        return;
    // Reported while the slot still exists, so the callback can read its value and keys.
    if (m_pCurrentGame->m_apSlots[iSlot])
        NotifyCode(NOTIFY_SLOT_FREED, LobbySlotBytes(static_cast<uint8_t>(iSlot), ucReason), uArgument);
    // The callback may have ended the game.
    if (!m_pCurrentGame)
        return;
    // Flushes the slot's buffer, so it has to run before the Disconnect below or the last messages
    // would be sent too late.
    FreeSlotRecord(iSlot);
    m_pCurrentGame->m_kInfo.m_ucPlayers = m_pCurrentGame->m_ucUsedSlots;
    if (m_pSession)
        m_pSession->Disconnect(iSlot);
}

// Byte 0 holds the type, bytes 1 to 4 the total length, byte 5 the slot and byte 6 the reason. On
// a client nothing is sent, because SendMessage works only for the host.
void CQLobby::SendSlotFreed(int iSlot, uint8_t ucReason)
{
    uint8_t aucMessage[MSG_SLOT_FREED_BYTES];
    LobbyWriteHeader(aucMessage, MSG_SLOT_FREED, MSG_SLOT_FREED_BYTES);
    aucMessage[5] = static_cast<uint8_t>(iSlot);
    aucMessage[6] = ucReason;
    SendMessage(aucMessage, sizeof(aucMessage), NO_SLOT);
}

uint32_t CQLobby::BuildSlotMessage(uint8_t* p, int iSlot, int32_t iValue, const void* pAddress,
                                   uint32_t uAddressLength)
{
    // Zeroing first leaves an absent address as all zeros, which IsIPv4Field refuses, so receivers
    // do not try to connect to it.
    std::memset(p, 0, MSG_SLOT_BYTES);
    LobbyWriteHeader(p, MSG_SLOT, MSG_SLOT_BYTES);
    p[5] = static_cast<uint8_t>(iSlot);
    // The value travels as a single byte, and receivers read it back as 0 to 255.
    p[6] = static_cast<uint8_t>(iValue);
    if (pAddress)
        std::memcpy(p + 7, pAddress, uAddressLength < ADDRESS_BYTES ? uAddressLength : ADDRESS_BYTES);
    return MSG_SLOT_BYTES;
}

// Decides whether a client may connect to an address taken from a message. The caller must have
// made sure that all ADDRESS_BYTES are readable.
bool CQLobby::IsIPv4Field(const uint8_t* p)
{
    // Family 2 (little-endian, as the record holds it), a port and an
    // address; the rest of the 32 bytes zero.
    if (p[0] != 2 || p[1] != 0 || (p[2] | p[3]) == 0 || (p[4] | p[5] | p[6] | p[7]) == 0)
        return false;
    // Starts behind the 16-byte address record; bytes 8 to 15 are not tested.
    for (uint32_t i = 16; i < ADDRESS_BYTES; i++)
        if (p[i])
            return false;
    return true;
}

void CQLobby::HostSetSlot(int iSlot, int32_t iValue)
{
    const TGuard kGuard(GetLock());
    if (!m_bHost || !m_pCurrentGame || iSlot < 0 || iSlot >= static_cast<int>(MAX_SLOTS) || IsSlotUsed(iSlot))
        return;
    // The slot is filled before the message is queued, so a new member with value 0 receives its
    // own announcement as well.
    SetSlotPlayer(iSlot, iValue);
    uint8_t aucMessage[MSG_SLOT_BYTES];
    BuildSlotMessage(aucMessage, iSlot, iValue, nullptr, 0);
    SendMessage(aucMessage, sizeof(aucMessage), NO_SLOT);
}

void CQLobby::HostSetSlotValue(int iSlot, int32_t iValue)
{
    const TGuard kGuard(GetLock());
    TSlot* pSlot = m_bHost ? GetSlot(iSlot) : nullptr;
    // Values 0 and 1 can neither be changed nor assigned here: 2 to 3 passes, 0 to 3 and 3 to 1
    // are refused. HandleOnClient applies the same rule.
    if (!pSlot || iValue < 2 || pSlot->m_iValue < 2)
        return;
    pSlot->m_iValue = iValue;
    uint8_t aucMessage[MSG_SLOT_VALUE_BYTES];
    LobbyWriteHeader(aucMessage, MSG_SLOT_VALUE, MSG_SLOT_VALUE_BYTES);
    aucMessage[5] = static_cast<uint8_t>(iSlot);
    aucMessage[6] = static_cast<uint8_t>(iValue);
    SendMessage(aucMessage, sizeof(aucMessage), NO_SLOT);
    NotifyCode(NOTIFY_SLOT_VALUE, LobbySlotBytes(static_cast<uint8_t>(iSlot)), static_cast<uint32_t>(iValue));
}

void CQLobby::HostClearSlot(int iSlot, int32_t iExpectedValue)
{
    const TGuard kGuard(GetLock());
    TSlot* pSlot = m_bHost ? GetSlot(iSlot) : nullptr;
    // The expected value protects a slot that changed after the caller looked at it.
    if (!pSlot || pSlot->m_iValue != iExpectedValue)
        return;
    // Freed before the broadcast, so the cleared slot itself gets no message. ReleaseSlot uses the
    // opposite order.
    FreeSlot(iSlot, 0, 0);
    SendSlotFreed(iSlot, 0);
}

// Returns the lowest free slot without reserving it. With slots 0 and 2 used and a maximum of 4
// the result is 1.
uint8_t CQLobby::FindFreeSlot()
{
    const TGuard kGuard(GetLock());
    if (!m_pCurrentGame || m_pCurrentGame->m_kInfo.m_ucPlayers == m_pCurrentGame->m_kInfo.m_ucMaxPlayers)
        return NO_SLOT;
    const int iMax = m_pCurrentGame->m_kInfo.m_ucMaxPlayers;
    for (int i = 0; i < iMax && i < static_cast<int>(MAX_SLOTS); i++)
        if (!IsSlotUsed(i))
            return static_cast<uint8_t>(i);
    return NO_SLOT;
}

void CQLobby::Log(const char*, ...) {}

// Queues the message for each member with value 0; the bytes leave on the next Update or when a
// buffer runs full. Clients are turned away here.
void CQLobby::SendMessage(const void* pData, uint32_t uLength, uint8_t ucExcludedSlot)
{
    const TGuard kGuard(GetLock());
    if (!m_bHost || !m_pCurrentGame || !pData)
        return;
    // Slot 0 is the host itself.
    for (int i = 1; i < static_cast<int>(MAX_SLOTS); i++)
    {
        TSlot* pSlot = GetSlot(i);
        if (!pSlot || i == ucExcludedSlot || pSlot->m_iValue != 0)
            continue;
        AppendToBuffer(*m_pCurrentGame->m_apBuffers[i], pData, uLength);
    }
}

// A client has just the link to slot 0, so the excluded slot matters on the host alone. This
// method takes no lock; its callers already hold it.
void CQLobby::SendToMembers(const void* pData, uint32_t uLength, uint8_t ucExcludedSlot)
{
    if (m_bHost)
        SendMessage(pData, uLength, ucExcludedSlot);
    else if (m_pCurrentGame && m_pCurrentGame->m_apBuffers[0])
        AppendToBuffer(*m_pCurrentGame->m_apBuffers[0], pData, uLength);
}

void CQLobby::AppendToBuffer(TSendBuffer& kBuffer, const void* pData, uint32_t uLength)
{
    // A message is not split over two sends, because WalkMessage parses each received block by
    // itself. With 100 bytes of room and 120 to add, the buffer is sent first and the message
    // starts an empty one.
    if (uLength > SEND_BUFFER_BYTES - kBuffer.m_uUsed)
        FlushBuffer(kBuffer);
    // A message larger than the whole buffer goes out directly. The flush above has already sent
    // the older bytes, so the order holds.
    if (uLength > SEND_BUFFER_BYTES)
    {
        if (m_pSession)
            m_pSession->Send(static_cast<int>(kBuffer.m_uSlot), pData, uLength, CQNetSession::KIND_RELIABLE, CHANNEL);
        return;
    }
    std::memcpy(kBuffer.m_aucData + kBuffer.m_uUsed, pData, uLength);
    kBuffer.m_uUsed += uLength;
}

void CQLobby::FlushBuffer(TSendBuffer& kBuffer)
{
    if (kBuffer.m_uUsed == 0)
        return;
    if (m_pSession)
        m_pSession->Send(static_cast<int>(kBuffer.m_uSlot), kBuffer.m_aucData, kBuffer.m_uUsed,
                         CQNetSession::KIND_RELIABLE, CHANNEL);
    // Cleared whether or not there was a session or the send worked, so bytes flushed without a
    // session are lost.
    kBuffer.m_uUsed = 0;
}

void CQLobby::ReleaseSlot(int iSlot)
{
    const TGuard kGuard(GetLock());
    TSlot* pSlot = m_bHost ? GetSlot(iSlot) : nullptr;
    if (!pSlot || pSlot->m_iValue != 0)
        return;
    // The released member hears it too, before its slot goes.
    SendSlotFreed(iSlot, 1);
    // Flushes the notice queued above and then disconnects the member.
    FreeSlot(iSlot, 1, 0);
}

// Reports whether the game has started, as set by StartGame on the host and by MSG_STARTING on a
// client.
bool CQLobby::IsClosed()
{
    const TGuard kGuard(GetLock());
    return m_iStarted != 0;
}

// GAME_SLOT selects the table of the game itself, other numbers that of a used slot. The pointer
// is good only while that slot or game exists.
CQLobby::TKeyTable* CQLobby::FindKeyTable(int iSlot)
{
    if (!m_pCurrentGame)
        return nullptr;
    if (iSlot == GAME_SLOT)
        return &m_pCurrentGame->m_kKeys;
    TSlot* pSlot = GetSlot(iSlot);
    return pSlot ? &pSlot->m_kKeys : nullptr;
}

// Tells whether a value may be stored without exceeding the limits for one key and for the whole
// table. Handlers call it before StoreKey, since SetKey does not check these limits.
bool CQLobby::KeyFits(const TKeyTable& kTable, int iKey, uint32_t uLength)
{
    if (uLength > MAX_KEY_BYTES || iKey < 0 || iKey >= static_cast<int>(MAX_KEYS))
        return false;
    // 64 bits wide, so the sum cannot wrap and slip under the limit.
    uint64_t uHeld = 0;
    for (int i = 0; i < static_cast<int>(MAX_KEYS); i++)
        if (const TKeyValue* pValue = kTable.m_apKeys[i])
        {
            // The value of this key keeps its buffer when it is big enough.
            if (i == iKey && pValue->m_uCapacity >= uLength)
                uLength = pValue->m_uCapacity;
            else if (i != iKey)
                uHeld += pValue->m_uCapacity;
        }
    // Capacities are counted because SetKey does not shrink buffers. A key holding 100 bytes that
    // is set to 40 still counts as 100; set to 150 it counts as 150, and the old 100 are left out.
    return uHeld + uLength <= MAX_TABLE_BYTES;
}

// Only sizes the value; the caller fills in the bytes through GetKey. A failed allocation leaves
// the earlier value as it was.
void CQLobby::SetKey(int iSlot, int iKey, uint32_t uSize)
{
    const TGuard kGuard(GetLock());
    TKeyTable* pTable = FindKeyTable(iSlot);
    if (!pTable || iKey < 0 || iKey >= static_cast<int>(MAX_KEYS))
        return;
    TKeyValue*& rpValue = pTable->m_apKeys[iKey];
    // A value that fits keeps its buffer and its old bytes. With capacity 64, setting 40 changes
    // only the length, and going back to 64 needs no allocation.
    if (rpValue && rpValue->m_uCapacity >= uSize)
    {
        rpValue->m_uLength = uSize;
        return;
    }
    uint8_t* pData = nullptr;
    if (uSize)
    {
        pData = static_cast<uint8_t*>(QAlloc(uSize));
        if (!pData)
            return;
        // Never hand old heap bytes to a caller that forgets to fill them.
        std::memset(pData, 0, uSize);
    }
    // rpValue refers to the table entry, so assigning it also puts the new value into the table.
    if (!rpValue)
    {
        rpValue = new TKeyValue;
        if (!rpValue)
        {
            QFree(pData);
            return;
        }
        pTable->m_uCount++;
    }
    // Pointers obtained earlier from GetKey end here when the value grows. The old bytes are not
    // carried over.
    QFree(rpValue->m_pData);
    rpValue->m_pData = pData;
    rpValue->m_uLength = uSize;
    rpValue->m_uCapacity = uSize;
}

uint8_t* CQLobby::StoreKey(int iSlot, int iKey, const uint8_t* pValue, uint32_t n)
{
    SetKey(iSlot, iKey, n);
    uint32_t uStored = 0;
    uint8_t* pStored = GetKey(iSlot, iKey, &uStored, 0);
    // SetKey returns nothing, so a failed allocation shows up as a missing value or an unchanged
    // length. A new key of size 0 has no buffer and also yields null.
    if (!pStored || uStored != n)
        return nullptr;
    std::memcpy(pStored, pValue, n);
    return pStored;
}

// Returns the stored buffer itself, not a copy; it holds until the key grows or its table is
// freed. On null, *puLength is left untouched, so callers set it to 0 beforehand.
uint8_t* CQLobby::GetKey(int iSlot, int iKey, uint32_t* puLength, int iCapacityFlag)
{
    const TGuard kGuard(GetLock());
    TKeyTable* pTable = FindKeyTable(iSlot);
    if (!pTable || iKey < 0 || iKey >= static_cast<int>(MAX_KEYS))
        return nullptr;
    const TKeyValue* pValue = pTable->m_apKeys[iKey];
    if (!pValue || !pValue->m_pData)
        return nullptr;
    if (puLength)
        *puLength = iCapacityFlag ? pValue->m_uCapacity : pValue->m_uLength;
    return pValue->m_pData;
}

// Returns a message the caller must release with QFree, or null when the key has no buffer. After
// the common header come the slot in byte 5, the key in byte 6, the length from byte 7 and then
// the value.
uint8_t* CQLobby::BuildKeyMessage(int iSlot, int iKey, uint8_t ucSlotByte, uint32_t* puLength)
{
    uint32_t uLength = 0;
    const uint8_t* pValue = GetKey(iSlot, iKey, &uLength, 0);
    if (!pValue)
        return nullptr;
    uint8_t* pMessage = static_cast<uint8_t*>(QAlloc(MSG_KEY_HEADER_BYTES + uLength));
    if (!pMessage)
        return nullptr;
    LobbyWriteHeader(pMessage, MSG_KEY, MSG_KEY_HEADER_BYTES + uLength);
    pMessage[5] = ucSlotByte;
    pMessage[6] = static_cast<uint8_t>(iKey);
    LobbyPut32(pMessage + 7, uLength);
    std::memcpy(pMessage + MSG_KEY_HEADER_BYTES, pValue, uLength);
    *puLength = MSG_KEY_HEADER_BYTES + uLength;
    return pMessage;
}

// Sends the stored value and reports it locally as well, so a key set by the application and one
// relayed by the host raise the same notification.
void CQLobby::SendKey(int iSlot, int iKey, uint8_t ucExcludedSlot)
{
    const TGuard kGuard(GetLock());
    uint32_t uMessage = 0;
    uint8_t* pMessage = BuildKeyMessage(iSlot, iKey, static_cast<uint8_t>(iSlot), &uMessage);
    if (!pMessage)
        return;
    SendToMembers(pMessage, uMessage, ucExcludedSlot);
    const uint32_t uLength = uMessage - MSG_KEY_HEADER_BYTES;
    QFree(pMessage);
    uint32_t uStored = 0;
    // The message is already freed, so the notification gets a pointer to the stored value.
    uint8_t* pValue = GetKey(iSlot, iKey, &uStored, 0);
    NotifyCode(NOTIFY_KEY, LobbySlotBytes(static_cast<uint8_t>(iSlot), static_cast<uint8_t>(iKey)), uLength,
               LobbyPointerWord(pValue));
}

void CQLobby::SendUserMessage(int iSlot, const void* pData, uint32_t uLength)
{
    const TGuard kGuard(GetLock());
    if (!pData || uLength == 0 || !m_pCurrentGame)
        return;
    // GAME_SLOT needs no slot record; other numbers must name a used slot.
    if (iSlot != GAME_SLOT && (iSlot < 0 || iSlot >= static_cast<int>(MAX_SLOTS) || !IsSlotUsed(iSlot)))
        return;
    uint8_t* pMessage = static_cast<uint8_t*>(QAlloc(static_cast<size_t>(MSG_USER_HEADER_BYTES) + uLength));
    if (!pMessage)
        return;
    LobbyWriteHeader(pMessage, MSG_USER, MSG_USER_HEADER_BYTES + uLength);
    pMessage[5] = static_cast<uint8_t>(iSlot);
    LobbyPut32(pMessage + 6, uLength);
    std::memcpy(pMessage + MSG_USER_HEADER_BYTES, pData, uLength);
    // The slot the message comes from is excluded, so a member does not get its own message back
    // from the host.
    SendToMembers(pMessage, MSG_USER_HEADER_BYTES + uLength, static_cast<uint8_t>(iSlot));
    QFree(pMessage);
    // Points at the caller's data, which the callback must copy if it wants to keep it.
    NotifyCode(NOTIFY_USER_MESSAGE, LobbySlotBytes(static_cast<uint8_t>(iSlot)), LobbyPointerWord(pData), uLength);
}

bool CQLobby::IsHost()
{
    const TGuard kGuard(GetLock());
    return m_bHost != 0;
}

bool CQLobby::IsSlotUsed(int iSlot)
{
    const TGuard kGuard(GetLock());
    return GetSlot(iSlot) != nullptr;
}

void CQLobby::ReportStateChanged() {}

void CQLobby::SetCallback(TCallback pfnCallback)
{
    const TGuard kGuard(GetLock());
    m_pfnCallback = pfnCallback;
}

void CQLobby::SetJoinFilter(TJoinFilter pfnFilter)
{
    const TGuard kGuard(GetLock());
    m_pfnJoinFilter = pfnFilter;
}

void CQLobby::SetKeyFilter(TKeyFilter pfnFilter)
{
    const TGuard kGuard(GetLock());
    m_pfnKeyFilter = pfnFilter;
}

CQLobby::TCallback CQLobby::GetCallback()
{
    const TGuard kGuard(GetLock());
    return m_pfnCallback;
}

// The callback runs on the calling thread with the lock held. The notification built by NotifyCode
// lives on the stack and ends with the call.
void CQLobby::Notify(const TNotification* pNotification)
{
    const TGuard kGuard(GetLock());
    if (m_pfnCallback && pNotification)
        m_pfnCallback(pNotification);
}

void CQLobby::NotifyCode(uint32_t uCode, uint64_t uWord1, uint64_t uWord2, uint64_t uWord3)
{
    TNotification kNotification;
    kNotification.m_auWords[0] = uCode;
    kNotification.m_auWords[1] = uWord1;
    kNotification.m_auWords[2] = uWord2;
    kNotification.m_auWords[3] = uWord3;
    Notify(&kNotification);
}

void CQLobby::SetPublicAddress(const CQNetAddress* pAddress)
{
    const TGuard kGuard(GetLock());
    if (!pAddress)
        return;
    // Reusing the object keeps pointers from GetPublicAddress valid until Close or destruction.
    if (m_pPublicAddress)
        m_pPublicAddress->Assign(*pAddress);
    else
        m_pPublicAddress = pAddress->Clone();
}

void CQLobby::SetPrivateAddress(const CQNetAddress* pAddress)
{
    const TGuard kGuard(GetLock());
    if (!pAddress)
        return;
    if (m_pPrivateAddress)
        m_pPrivateAddress->Assign(*pAddress);
    else
        m_pPrivateAddress = pAddress->Clone();
}

// The lobby keeps ownership. The lock covers only reading the pointer, not later use of the
// address.
CQNetAddress* CQLobby::GetPublicAddress()
{
    const TGuard kGuard(GetLock());
    return m_pPublicAddress;
}

CQNetAddress* CQLobby::GetPrivateAddress()
{
    const TGuard kGuard(GetLock());
    return m_pPrivateAddress;
}

//------------------------------------------------------------- starting

void CQLobby::StartGame()
{
    const TGuard kGuard(GetLock());
    // A second call after a completed start does nothing.
    if (!m_bHost || !m_pCurrentGame || m_bInProgress)
        return;
    for (int i = 1; i < static_cast<int>(MAX_SLOTS); i++)
    {
        TSlot* pSlot = GetSlot(i);
        if (!pSlot)
            continue;
        TSendBuffer& kBuffer = *m_pCurrentGame->m_apBuffers[i];
        uint8_t aucStart[MSG_START_BYTES];
        LobbyWriteHeader(aucStart, MSG_STARTING, MSG_START_BYTES);
        aucStart[5] = 1;
        // Each member's buffer receives the start message, its keys and the completion message in
        // this order, so the keys are in place when the client reports completion.
        AppendToBuffer(kBuffer, aucStart, sizeof(aucStart));
        // The member gets its own keys as the host holds them, undoing any
        // change the key filter refused.
        for (int iKey = 0; iKey < static_cast<int>(MAX_KEYS); iKey++)
        {
            uint32_t uMessage = 0;
            if (uint8_t* pMessage = BuildKeyMessage(i, iKey, static_cast<uint8_t>(i), &uMessage))
            {
                AppendToBuffer(kBuffer, pMessage, uMessage);
                QFree(pMessage);
            }
        }
        LobbyWriteHeader(aucStart, MSG_START_COMPLETE, MSG_START_BYTES);
        aucStart[5] = 1;
        AppendToBuffer(kBuffer, aucStart, sizeof(aucStart));
    }
    // Set before the notifications, so a callback that asks IsClosed already sees the game as
    // started.
    m_iStarted = 1;
    NotifyCode(NOTIFY_GAME_STARTED, 1);
    NotifyCode(NOTIFY_START_COMPLETE);
    m_bInProgress = 1;
}

//------------------------------------------------------------- Update

void CQLobby::Update()
{
    const TGuard kGuard(GetLock());
    // A refused join takes up the whole call; ordinary work resumes with the next Update.
    if (m_iPendingRefusal)
    {
        NotifyCode(NOTIFY_JOIN_RESULT, LobbyPointerWord(&m_kRefusedGame), 0, static_cast<uint32_t>(m_iPendingRefusal));
        // Freed after the callback, which could still read the settings through the pointer it was
        // given.
        m_kRefusedGame.FreeSettings();
        m_iPendingRefusal = 0;
        return;
    }
    // Flushed before the poll, so messages queued since the last Update go out first.
    if (m_pCurrentGame)
        for (TSendBuffer* pBuffer : m_pCurrentGame->m_apBuffers)
            if (pBuffer)
                FlushBuffer(*pBuffer);
    if (m_pSession)
        m_pSession->Poll();
    NotifyCode(NOTIFY_UPDATE);
    // The update callback may have removed the session.
    if (!m_pSession)
        return;
    if (m_bHost)
    {
        for (int i = 1; i < static_cast<int>(MAX_SLOTS); i++)
        {
            // Looked up afresh for each slot, because handling one member's messages can free
            // another slot.
            TSlot* pSlot = GetSlot(i);
            if (pSlot && pSlot->m_iValue == 0)
                ReceiveFrom(i);
        }
    }
    else if (m_pCurrentGame)
        ReceiveFrom(0);
}

// Reads a slot until nothing is waiting, and only then looks at the error, so messages that
// arrived before a lost connection are still handled.
void CQLobby::ReceiveFrom(int iSlot)
{
    for (;;)
    {
        // A handler may end the game or drop the session.
        if (!m_pSession || !m_pCurrentGame)
            return;
        uint8_t* pData = nullptr;
        uint32_t uLength = 0;
        int iKind = 0;
        if (!m_pSession->Receive(iSlot, &pData, &uLength, &iKind, nullptr))
            break;
        // Other kinds are taken from the session and released without being read.
        if (iKind == CQNetSession::KIND_RELIABLE)
            WalkMessage(pData, uLength, iSlot);
        if (m_pSession)
            m_pSession->FreeData(pData);
        else
            QFree(pData);
    }
    if (!m_pSession || m_pSession->GetError() != CQNetSession::ERROR_PEER_FREE)
        return;
    if (m_bHost)
    {
        // One of the messages just handled may already have freed the slot.
        if (!IsSlotUsed(iSlot))
            return;
        // The lost member goes first, so the notice is queued only for those who remain.
        FreeSlot(iSlot, 0, 2);
        SendSlotFreed(iSlot, 0);
    }
    else if (IsSlotUsed(0))
        FreeSlot(0, 0, 2);
}

// Splits one received block into messages. A block of 30 bytes holding messages of 12 and 18 is
// read at 0 and 12 and ends at 30. Bytes too few for a header are ignored.
void CQLobby::WalkMessage(const uint8_t* pData, uint32_t uLength, int iSender)
{
    uint32_t uAt = 0;
    while (uLength - uAt >= MSG_HEADER_BYTES)
    {
        const uint8_t* p = pData + uAt;
        const uint32_t uMessage = LobbyGet32(p + 1);
        // A length of 0 would keep the loop in place forever, and one beyond the block would let
        // handlers read past its end. The rest of the block is then dropped.
        if (uMessage == 0 || uMessage > uLength - uAt)
            return;
        uAt += uMessage;
        if (m_bHost)
            HandleOnHost(p[0], p, uMessage, iSender);
        else
            HandleOnClient(p[0], p, uMessage);
        // A callback may have ended the game, and HandleOnClient uses m_pCurrentGame without
        // checking it.
        if (!m_pCurrentGame)
            return;
    }
}

// Accepts only keys and user messages, so clients cannot change slots or start the game. Other
// types are ignored.
void CQLobby::HandleOnHost(uint8_t ucType, const uint8_t* p, uint32_t uLength, int iSender)
{
    if (ucType == MSG_KEY)
    {
        uint32_t n = 0;
        if (!LobbyPayload(p, uLength, MSG_KEY_HEADER_BYTES, 7, n))
            return;
        const int iKey = p[6];
        // The key always goes to the sender's own slot.
        TKeyTable* pTable = FindKeyTable(iSender);
        // The limits are tested before the filter runs or memory is allocated for a client's
        // value.
        if (!pTable || !KeyFits(*pTable, iKey, n))
            return;
        // The filter sees the table with the old value still in it. A refusal drops the change,
        // and no one else hears of it.
        if (m_pfnKeyFilter && !m_pfnKeyFilter(iSender, iKey, pTable))
            return;
        StoreKey(iSender, iKey, p + MSG_KEY_HEADER_BYTES, n);
        // Relays the stored value to the other members and raises the host's own notification.
        SendKey(iSender, iKey, static_cast<uint8_t>(iSender));
    }
    else if (ucType == MSG_USER)
    {
        uint32_t n = 0;
        if (!LobbyPayload(p, uLength, MSG_USER_HEADER_BYTES, 6, n))
            return;
        // The slot byte in the message is ignored; it is relayed under the slot it arrived from.
        SendUserMessage(iSender, p + MSG_USER_HEADER_BYTES, n);
    }
}

// Applies what the host announces, without relaying it. WalkMessage and ReceiveFrom make sure a
// current game exists.
void CQLobby::HandleOnClient(uint8_t ucType, const uint8_t* p, uint32_t uLength)
{
    switch (ucType)
    {
    case MSG_SLOT:
    {
        if (uLength != MSG_SLOT_BYTES)
            return;
        const int iSlot = p[5];
        const int32_t iValue = p[6];
        if (iSlot >= static_cast<int>(MAX_SLOTS))
            return;
        // Only slots with value 0 have a machine behind them to connect to, and the own slot needs
        // no link.
        if (iValue == 0 && iSlot != m_ucOwnSlot)
        {
            if (iSlot == 0)
            {
                // The host is reached at the address the client joined with, not at the one in the
                // message.
                if (CQNetAddress* pAddress = m_pCurrentGame->m_kInfo.m_pAddress)
                    Connect(0, pAddress->GetSockAddr());
            }
            else if (IsIPv4Field(p + 7))
                Connect(iSlot, p + 7);
        }
        SetSlotPlayer(iSlot, iValue);
        return;
    }
    case MSG_SLOT_VALUE:
    {
        if (uLength != MSG_SLOT_VALUE_BYTES)
            return;
        // GetSlot checks the range, so an out-of-range slot byte ends in a null pointer here.
        TSlot* pSlot = GetSlot(p[5]);
        const int32_t iValue = p[6];
        if (!pSlot || iValue < 2 || pSlot->m_iValue < 2)
            return;
        pSlot->m_iValue = iValue;
        NotifyCode(NOTIFY_SLOT_VALUE, LobbySlotBytes(p[5]), static_cast<uint32_t>(iValue));
        return;
    }
    case MSG_SLOT_FREED:
        if (uLength == MSG_SLOT_FREED_BYTES)
            FreeSlot(p[5], p[6], 0);
        return;
    case MSG_KEY:
    {
        uint32_t n = 0;
        if (!LobbyPayload(p, uLength, MSG_KEY_HEADER_BYTES, 7, n))
            return;
        const int iSlot = p[5];
        const int iKey = p[6];
        TKeyTable* pTable = FindKeyTable(iSlot);
        if (!pTable || !KeyFits(*pTable, iKey, n))
            return;
        uint8_t* pValue = StoreKey(iSlot, iKey, p + MSG_KEY_HEADER_BYTES, n);
        if (!pValue)
            return;
        NotifyCode(NOTIFY_KEY, LobbySlotBytes(static_cast<uint8_t>(iSlot), static_cast<uint8_t>(iKey)), n,
                   LobbyPointerWord(pValue));
        return;
    }
    case MSG_USER:
    {
        uint32_t n = 0;
        if (!LobbyPayload(p, uLength, MSG_USER_HEADER_BYTES, 6, n))
            return;
        // Points into the received block, which ReceiveFrom releases afterwards, so the callback
        // must copy what it wants to keep.
        NotifyCode(NOTIFY_USER_MESSAGE, LobbySlotBytes(p[5]), LobbyPointerWord(p + MSG_USER_HEADER_BYTES), n);
        return;
    }
    case MSG_STARTING:
        if (uLength != MSG_START_BYTES)
            return;
        // A zero byte takes the started state back.
        m_iStarted = p[5] ? 1 : 0;
        NotifyCode(NOTIFY_GAME_STARTED, static_cast<uint32_t>(m_iStarted));
        return;
    case MSG_START_COMPLETE:
        if (uLength == MSG_START_BYTES)
            NotifyCode(NOTIFY_START_COMPLETE);
        return;
    // Unknown types are skipped, and WalkMessage goes on with the next message by its length.
    default:
        return;
    }
}

QCLASS_REGISTER_ABSTRACT(CQLobby, CQObject)
QCLASS_REGISTER_NAMED(CQLobby::TGameInfo, CQObject, "CQLobby::TGameInfo")
