/*
 * Runs the chat side of a LAN lobby over one datagram socket and one connection server, both
 * driven by Update. Query answers and joins arrive through OnChatEvent, which attaches a player
 * record to the connection concerned. Text requests from such connections are parsed and passed to
 * HandleMessage with m_uHandling naming their source. Outgoing broadcasts go to the connections
 * and then through the same HandleMessage as a local echo, so channel lists, keys and names change
 * there and not in the sending methods. StartLANChat has to succeed before anything is sent; until
 * then the chat pointers are null and the methods test for that.
 */
#include "Src/Game/Net/LANLobby.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Src/Common/Data/CData.h"
#include "library/foundation/CQAppServices.h"
#include "library/net/CQLobbyWire.h"
#include "library/net/CQNetAddress.h"
#include "library/net/CQSocket.h"
#include "library/net/CQSocketFactory.h"
#include "platform/os/OSTime.h"

namespace
{
// Counts up once per constructed lobby, so the first lobby gets 1 and a later one a different
// number. OnChatEvent relies on that difference.
uint32_t g_uLANLobbySerial = 0;

// A null text equals nothing, not even another null. Channel names, keys and command arguments are
// compared with case.
bool LANSame(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// Used for player names, where "Ann" and "ann" count as one name. Null again matches nothing.
bool LANSameNoCase(const char* a, const char* b)
{
    return a && b && strcasecmp(a, b) == 0;
}

// Carries only the address, not the characters, so the text has to stay alive and unchanged until
// the notification call is done with it.
uint64_t LANText(const char* psz)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(psz));
}

const uint32_t g_auLANChatSettings[5] = {200, 500, 2000, 30000, 10000};
} // namespace

bool CLANLobby::TChatPlayer::IsIn(const char* pszChannel) const
{
    for (const TChatChannel& k : m_vecChannels)
        if (LANSame(k.m_strName.GetText(), pszChannel))
            return true;
    return false;
}

// Ages are told as they stood when sent; kept as a start time they stay
// comparable however long ago each was heard.
void CLANLobby::TChatPlayer::SetAge(uint32_t uAge)
{
    // The unsigned subtraction may wrap. At clock 3000 an age of 5000 gives 4294965296, and clock
    // minus that value, again modulo 2^32, is 5000. GetAge has to read the same clock as this
    // line.
    m_uBorn = CQAppServices::CurrentTimeMs() - uAge;
    m_bAgeKnown = true;
}

uint32_t CLANLobby::TChatPlayer::GetAge() const
{
    return m_bAgeKnown ? LobbyElapsed(CQAppServices::CurrentTimeMs(), m_uBorn) : 0;
}

CLANLobby::CLANLobby() : m_uLobbySerial(++g_uLANLobbySerial) {}

CLANLobby::~CLANLobby()
{
    DeleteChat();
}

// Also the clean-up for a failed or repeated start, so it has to work with any of the pointers
// null. The server goes before the socket because it was given that socket to work on. Player
// pointers handed out earlier are dead afterwards.
void CLANLobby::DeleteChat()
{
    delete m_pChatServer;
    m_pChatServer = nullptr;
    delete m_pChatSocket;
    m_pChatSocket = nullptr;
    m_mapPlayers.clear();
    m_pOwnPlayer.reset();
}

// ---- starting and running the chat ------------------------------------------

int32_t CLANLobby::StartLANChat(const char* pszPlayerName, uint32_t uFirstPort, uint32_t uPortCount)
{
    const TGuard kGuard(GetLock());
    SetPlayerName(pszPlayerName);
    // A second start drops the old server, connections and own player first, and with them the
    // joined channels.
    DeleteChat();
    m_pChatServer = new CQConnectionServer;
    m_pChatServer->SetCompatibility(g_uDataChecksum);
    m_pChatServer->SetCallback(&CLANLobby::OnChatEvent, m_uLobbySerial);
    m_pChatServer->SetName(pszPlayerName ? pszPlayerName : "");

    CQSocketFactory* pFactory = CQSocketFactory::s_pInstance;
    bool bBound = false;
    if (pFactory)
        m_pChatSocket = pFactory->CreateSocket(CQSocketFactory::FAMILY_IP, CQSocketFactory::KIND_DATAGRAM);
    if (m_pChatSocket && m_pChatSocket->SetBroadcast(true))
    {
        CQNetAddress* pAddress = m_pChatSocket->CreateAddress();
        // Tries the ports in order until one binds. With first port 7000 and a count of 3 these
        // are 7000, 7001 and 7002, so a lobby that finds 7000 taken can still chat on 7001.
        for (uint32_t i = 0; pAddress && i < uPortCount && !bBound; i++)
        {
            pAddress->SetAny();
            pAddress->SetPort(static_cast<uint16_t>(uFirstPort + i));
            if (m_pChatSocket->Bind(pAddress))
            {
                bBound = true;
                m_uBoundPort = uFirstPort + i;
            }
        }
        if (pAddress)
            m_pChatSocket->DestroyAddress(pAddress);
    }
    if (!bBound)
    {
        // Read before DeleteChat, while the failed socket still exists.
        const int32_t iCode = pFactory ? pFactory->GetLastError() : 1;
        DeleteChat();
        m_uBoundPort = 0;
        return iCode;
    }
    // Update polls this socket with the lobby lock held, so a receive that waited for data would
    // stall the whole lobby.
    m_pChatSocket->SetBlocking(false);
    m_pChatServer->SetSocket(m_pChatSocket);
    // Backdated by one interval so that the first Update already sends queries: started at 5000,
    // the stored time is 4000, and 5000 - 4000 reaches the 1000 ms limit.
    m_pChatServer->SetLastQueryTime(TimeMs() - QUERY_INTERVAL_MS);
    m_uFirstPort = uFirstPort;
    m_uPortCount = uPortCount;
    m_pOwnPlayer = std::make_unique<TChatPlayer>();
    m_pOwnPlayer->m_strName = pszPlayerName ? pszPlayerName : "";
    m_pOwnPlayer->m_strChosenName = m_pOwnPlayer->m_strName;
    // An empty channel name announces the player to the lobby as a whole, not to a channel. It
    // comes last, when server, socket and own player are all in place.
    NotifyEntered(m_pOwnPlayer->m_strName.GetText(), m_pChatServer->GetServerId(), "", 0);
    OnChatStarted();
    return 0;
}

void CLANLobby::Update()
{
    const TGuard kGuard(GetLock());
    CQSocialLobby::Update();
    if (m_pChatServer)
    {
        // Another lobby may have bound any port of the range, so each one is queried, not just the
        // port this lobby got.
        if (LobbyElapsed(TimeMs(), m_pChatServer->GetLastQueryTime()) >= QUERY_INTERVAL_MS)
            for (uint32_t i = 0; i < m_uPortCount; i++)
                m_pChatServer->BroadcastQuery(static_cast<uint16_t>(m_uFirstPort + i));
        m_pChatServer->Poll();
    }
    if (m_bRejoinPending && LobbyElapsed(TimeMs(), m_uRejoinTime) > REJOIN_DELAY_MS)
    {
        // Cleared before the call, so a rejoin scheduled from within RejoinChannels is kept for a
        // later Update.
        m_bRejoinPending = 0;
        m_uRejoinTime = 0;
        RejoinChannels();
    }
}

// Asks for the open connections to be closed, then keeps the lobby running until both sides of
// each have reported their end or 5000 ms have passed. The chat server itself stays until
// DeleteChat.
void CLANLobby::Shutdown()
{
    const TGuard kGuard(GetLock());
    CQSocialLobby::Shutdown();
    if (!m_pChatServer)
        return;
    for (const CQConnectionServer::TConnection* p : m_pChatServer->GetConnections())
        if (p->m_kRequests.m_ucState == CQConnectionServer::SIDE_OPEN)
            m_pChatServer->Disconnect(p->m_uHandle);
    const uint32_t uStart = TimeMs();
    // Closing only makes progress while Update polls the server, hence the pumping here. With no
    // connections the flag stays true and the loop ends in its first round.
    while (m_pChatServer && LobbyElapsed(TimeMs(), uStart) < SHUTDOWN_LIMIT_MS)
    {
        bool bAllReported = true;
        for (const CQConnectionServer::TConnection* p : m_pChatServer->GetConnections())
            bAllReported = bAllReported && p->m_kRequests.m_ucState == CQConnectionServer::SIDE_REPORTED &&
                           p->m_kAnswers.m_ucState == CQConnectionServer::SIDE_REPORTED;
        if (bAllReported)
            break;
        Update();
        OSSleep(1);
    }
}

// ---- chat players ------------------------------------------------------------

CLANLobby::TChatPlayer* CLANLobby::PlayerOfConnection(uint32_t uConnection) const
{
    if (!m_pChatServer)
        return nullptr;
    // A connection without a player holds the value 0. Player values start at 1, so 0 is not found
    // in the map and gives null.
    const auto it = m_mapPlayers.find(m_pChatServer->GetUserValue(uConnection));
    return it == m_mapPlayers.end() ? nullptr : it->second.get();
}

CLANLobby::TChatPlayer* CLANLobby::FindChatPlayer(const char* pszName) const
{
    if (!pszName)
        return nullptr;
    if (m_pOwnPlayer && LANSameNoCase(m_pOwnPlayer->m_strName.GetText(), pszName))
        return m_pOwnPlayer.get();
    if (!m_pChatServer)
        return nullptr;
    // Until the younger of two lobbies of one name has numbered its own, the
    // name is the older one's.
    TChatPlayer* pFound = nullptr;
    // Among equal names the greatest age wins: of ages 9000 and 4000 the first is returned. An
    // unknown age counts as 0, and on a tie the player met first stays.
    for (const CQConnectionServer::TConnection* p : m_pChatServer->GetConnections())
        if (TChatPlayer* pPlayer = PlayerOfConnection(p->m_uHandle))
            if (LANSameNoCase(pPlayer->m_strName.GetText(), pszName) && (!pFound || pPlayer->GetAge() > pFound->GetAge()))
                pFound = pPlayer;
    return pFound;
}

void CLANLobby::FreePlayer(uint32_t uConnection)
{
    if (!m_pChatServer)
        return;
    // The connection's value is the map key, so it has to be read before it is set to 0. Erasing
    // the entry destroys the player, and pointers to it must not be used afterwards.
    m_mapPlayers.erase(m_pChatServer->GetUserValue(uConnection));
    m_pChatServer->SetUserValue(uConnection, 0);
}

// Gives null when a message is handled with neither a connection nor the echo flag set; commands
// that change a player's state are then ignored.
CLANLobby::TChatPlayer* CLANLobby::SenderPlayer() const
{
    if (m_uHandling == CQConnectionServer::NO_HANDLE)
        return m_bLocalEcho ? m_pOwnPlayer.get() : nullptr;
    return PlayerOfConnection(m_uHandling);
}

CQString CLANLobby::GetPlayerName()
{
    // This is the current name, which a rename may have numbered. The placeholder is returned
    // while no chat has been started.
    return m_pOwnPlayer ? m_pOwnPlayer->m_strName : CQString("#unknown");
}

// Follows the current name: "Ann (1)" gives "#LANPartyAnn (1)", so a rename changes the result.
// Text beyond 255 characters is cut off.
CQString CLANLobby::GetPartyChannelName()
{
    char szName[256];
    std::snprintf(szName, sizeof(szName), "#LANParty%s", GetPlayerName().GetText());
    return CQString(szName);
}

// The answer comes as a notification holding 1 or 0, not as a return value. The own name counts as
// valid, case is ignored, and a null name gives 0.
void CLANLobby::IsPlayerValid(const char* pszPlayer)
{
    NotifyWords(NOTIFY_PLAYER_VALID, {LANText(pszPlayer), FindChatPlayer(pszPlayer) ? 1u : 0u});
}

// ---- sending -----------------------------------------------------------------

void CLANLobby::BroadcastChatMessage(const TSocialMessage& kMessage)
{
    const TGuard kGuard(GetLock());
    if (!m_pChatServer)
        return;
    // The handles are gathered first because SendToMany takes an array, which is held to
    // MAX_CONNECTIONS entries.
    std::vector<uint32_t> vecHandles;
    for (const CQConnectionServer::TConnection* p : m_pChatServer->GetConnections())
        if (vecHandles.size() < CQConnectionServer::MAX_CONNECTIONS)
            vecHandles.push_back(p->m_uHandle);
    const char* pszText = kMessage.m_strText.GetText();
    // The terminating zero is sent too, so 5 characters travel as 6 bytes. The receiving
    // HandleChatEvent drops a request whose last byte is not zero.
    m_pChatServer->SendToMany(vecHandles.data(), static_cast<uint32_t>(vecHandles.size()),
                              std::vector<uint8_t>(pszText, pszText + std::strlen(pszText) + 1));
    HandleLocalEcho(kMessage);
}

void CLANLobby::HandleLocalEcho(const TSocialMessage& kMessage)
{
    // Both values are saved and put back because an echo can run while a received message is being
    // handled, when a notification leads to a new send. The outer message must keep its own
    // sender.
    const uint8_t bEcho = m_bLocalEcho;
    const uint32_t uHandling = m_uHandling;
    m_bLocalEcho = 1;
    m_uHandling = CQConnectionServer::NO_HANDLE;
    // A copy, since a rename handled below replaces the own player's name while the sender text is
    // still in use.
    const CQString strOwn = GetPlayerName();
    HandleMessage(kMessage, strOwn.GetText());
    m_bLocalEcho = bEcho;
    m_uHandling = uHandling;
}

void CLANLobby::BroadcastChat(const char* pszCommand, const char* pszArgument,
                              const std::vector<CQString>& vecParameters)
{
    BroadcastChatMessage(BuildSocialChannelMessage(pszCommand, pszArgument, vecParameters));
}

// Membership is not checked here. Each lobby, this one included through the echo, shows the text
// only if its own player is in the channel. The result is 0 even when no chat runs.
int32_t CLANLobby::SendChannelMessage(const char* pszChannel, const char* pszText)
{
    if (!IsValidChannelName(pszChannel))
        return SL_INVALID_CHANNEL_NAME;
    BroadcastChat("LANChat", "SendMessage", {CQString(pszChannel ? pszChannel : ""), CQString(pszText ? pszText : "")});
    return 0;
}

void CLANLobby::SendRoomMessage(const char* pszText)
{
    // A single parameter means no channel, so receivers show the text whatever channels they are
    // in.
    BroadcastChat("LANChat", "SendMessage", {CQString(pszText ? pszText : "")});
}

void CLANLobby::SendToChannels(const char* pszText)
{
    if (!m_pOwnPlayer)
        return;
    // Works on a copy, because each send runs the local echo and its notifications, and a channel
    // change there would invalidate the loop over the member list.
    const std::vector<TChatChannel> vecChannels = m_pOwnPlayer->m_vecChannels;
    for (const TChatChannel& k : vecChannels)
        SendChannelMessage(k.m_strName.GetText(), pszText);
}

// Does not touch the channel list itself. The broadcast's echo reaches HandleEnterChannel, which
// adds the channel and reports the entry.
int32_t CLANLobby::EnterChannel(const char* pszChannel, const char*)
{
    if (!IsValidChannelName(pszChannel))
        return SL_INVALID_CHANNEL_NAME;
    if (!m_pOwnPlayer || !pszChannel)
        return 0;
    // Entering a channel twice sends nothing to the network; only the own entry is reported again.
    if (m_pOwnPlayer->IsIn(pszChannel))
    {
        NotifyWords(NOTIFY_OWN_ENTERED, {LANText(pszChannel)});
        return 0;
    }
    // The password stays here: no LAN lobby checks it, and a party's would
    // reach every lobby on the network.
    BroadcastChat("LANChat", "EnterChannel", {CQString(pszChannel), CQString("")});
    return 0;
}

// The channel leaves the own list through the echo. Leaving a channel the player is not in sends
// nothing and still returns 0; a null reason is left out of the parameters.
int32_t CLANLobby::LeaveChannel(const char* pszChannel, const char* pszReason)
{
    if (!IsValidChannelName(pszChannel))
        return SL_INVALID_CHANNEL_NAME;
    if (m_pOwnPlayer && pszChannel && m_pOwnPlayer->IsIn(pszChannel))
    {
        std::vector<CQString> vecParameters = {CQString(pszChannel)};
        if (pszReason)
            vecParameters.emplace_back(pszReason);
        BroadcastChat("LANChat", "LeaveChannel", vecParameters);
    }
    return 0;
}

void CLANLobby::SendPrivateMessage(const char* pszText, const char* pszPlayer, int iFlag)
{
    const TGuard kGuard(GetLock());
    if (!m_pChatServer || !pszPlayer)
        return;
    char szFlag[16];
    std::snprintf(szFlag, sizeof(szFlag), "%d", iFlag);
    const TSocialMessage kMessage = BuildSocialChannelMessage(
        "LANChat", "SendPrivateMessage", {CQString(pszText ? pszText : ""), CQString(pszPlayer), CQString(szFlag)});
    // Only the recipient's machine gets it.
    const TChatPlayer* pRecipient = FindChatPlayer(pszPlayer);
    // A message to oneself needs no network, and one to an unknown name has nowhere to go. Both
    // still pass through the echo below.
    if (pRecipient && pRecipient != m_pOwnPlayer.get())
    {
        const char* psz = kMessage.m_strText.GetText();
        m_pChatServer->SendToMany(&pRecipient->m_uConnection, 1,
                                  std::vector<uint8_t>(psz, psz + std::strlen(psz) + 1));
    }
    HandleLocalEcho(kMessage);
}

void CLANLobby::SetPlayerGlobalKeys(uint32_t uCount, const char* const* ppszKeys, const char* const* ppszValues)
{
    if (m_pOwnPlayer && ppszKeys && ppszValues)
    {
        std::vector<CQString> vecPairs;
        // Keys and values are flattened into one alternating list. A pair with a null half is
        // skipped whole, which keeps the count even, as the receiving side demands.
        for (uint32_t i = 0; i < uCount; i++)
            if (ppszKeys[i] && ppszValues[i])
            {
                vecPairs.emplace_back(ppszKeys[i]);
                vecPairs.emplace_back(ppszValues[i]);
            }
        BroadcastChat("LAN", "SetPlayerKeys", vecPairs);
    }
    CQSocialLobby::SetPlayerGlobalKeys(uCount, ppszKeys, ppszValues);
}

// Reports those requested keys that the player has set, and sends no notification if there are
// none. The two arrays hold pointers into the player's own strings, so arrays and player have to
// last through the NotifyWords call.
void CLANLobby::GetPlayerGlobalKeys(const char* pszPlayer, uint32_t uCount, const char* const* ppszKeys)
{
    const TChatPlayer* pPlayer = FindChatPlayer(pszPlayer);
    if (!pPlayer || uCount == 0 || !ppszKeys)
        return;
    std::vector<const char*> vecKeys;
    std::vector<const char*> vecValues;
    for (uint32_t i = 0; i < uCount; i++)
        for (const TChatKey& k : pPlayer->m_vecKeys)
            if (LANSame(k.m_strKey.GetText(), ppszKeys[i]))
            {
                vecKeys.push_back(k.m_strKey.GetText());
                vecValues.push_back(k.m_strValue.GetText());
            }
    if (vecKeys.empty())
        return;
    NotifyWords(NOTIFY_PLAYER_KEYS, {0, LANText(pszPlayer), vecKeys.size(), LobbyPointerWord(vecKeys.data()),
                                     LobbyPointerWord(vecValues.data())});
}

// Tells lobbies that connected later which channels the own player is in, since they missed the
// first announcement. The echo finds the channels already listed and changes nothing here.
void CLANLobby::RejoinChannels()
{
    if (!m_pOwnPlayer)
        return;
    const std::vector<TChatChannel> vecChannels = m_pOwnPlayer->m_vecChannels;
    for (const TChatChannel& k : vecChannels)
        BroadcastChat("LANChat", "EnterChannel", {k.m_strName, k.m_strPassword});
}

// Gathers joins that come close together. A request at 10000 is carried out by the first Update
// after 12000. If another comes at 11000, the channels are announced at once and again after
// 13000.
void CLANLobby::ScheduleRejoin()
{
    if (m_bRejoinPending)
        RejoinChannels();
    m_bRejoinPending = 1;
    m_uRejoinTime = TimeMs();
}

// ---- receiving ---------------------------------------------------------------

void CLANLobby::NotifyEntered(const char* pszName, uint32_t uServerId, const char* pszChannel, uint8_t ucFlag)
{
    // The last word is 1 for a player who was there before the own one and 0 for a newcomer.
    NotifyWords(NOTIFY_PLAYER_ENTERED, {LANText(pszName), uServerId, 0, LANText(pszChannel), ucFlag});
}

// Entry point for both echoed and received messages. The two LAN commands are consumed here;
// others go to the base lobby.
bool CLANLobby::HandleMessage(const TSocialMessage& kMessage, const char* pszSender)
{
    const TGuard kGuard(GetLock());
    if (kMessage.m_strCommand.Equals("LANChat"))
    {
        HandleLANChat(kMessage, pszSender);
        return false;
    }
    if (kMessage.m_strCommand.Equals("LAN"))
    {
        TChatPlayer* pSender = SenderPlayer();
        const uint32_t uCount = kMessage.GetParameterCount();
        // An odd or empty parameter list is ignored as a whole, as a key without a value could not
        // be stored.
        if (kMessage.m_strArgument.Equals("SetPlayerKeys") && pSender && uCount >= 2 && uCount % 2 == 0)
            for (uint32_t i = 0; i < uCount; i += 2)
            {
                // The search keeps one entry per key: the list "hp", "1", "hp", "2" leaves a
                // single "hp" with the value "2".
                TChatKey* pKey = nullptr;
                for (TChatKey& k : pSender->m_vecKeys)
                    if (k.m_strKey.Equals(kMessage.GetParameter(i)))
                    {
                        pKey = &k;
                        break;
                    }
                if (!pKey)
                {
                    pSender->m_vecKeys.push_back({kMessage.m_vecParameters[i], CQString()});
                    // Taken after the push, because growing the vector may move its entries.
                    pKey = &pSender->m_vecKeys.back();
                }
                pKey->m_strValue = kMessage.m_vecParameters[i + 1];
            }
        return false;
    }
    return CQSocialLobby::HandleMessage(kMessage, pszSender);
}

void CLANLobby::HandleLANChat(const TSocialMessage& kMessage, const char* pszSender)
{
    const char* pszArgument = kMessage.m_strArgument.GetText();
    const uint32_t uCount = kMessage.GetParameterCount();
    TChatPlayer* pSender = SenderPlayer();
    // The player record's name is preferred; the passed name serves only when no record is known.
    const char* pszFrom = pSender ? pSender->m_strName.GetText() : pszSender;
    if (LANSame(pszArgument, "SendMessage"))
    {
        // One parameter is a text for the whole lobby. With two, the first is the channel, and the
        // text is shown only if the own player is in it.
        if (uCount == 1)
            NotifyWords(NOTIFY_CHANNEL_MESSAGE, {LANText(kMessage.GetParameter(0)), LANText(pszFrom), 0, 0});
        else if (uCount == 2 && m_pOwnPlayer && m_pOwnPlayer->IsIn(kMessage.GetParameter(0)))
            NotifyWords(NOTIFY_CHANNEL_MESSAGE,
                        {LANText(kMessage.GetParameter(1)), LANText(pszFrom), LANText(kMessage.GetParameter(0))});
    }
    else if (LANSame(pszArgument, "SendPrivateMessage"))
    {
        // The flag travels as decimal text and is cut to its low byte here, so 257 arrives as 1
        // and -1 as 255.
        if (uCount >= 3 && m_pOwnPlayer && LANSame(kMessage.GetParameter(1), m_pOwnPlayer->m_strName.GetText()))
            NotifyWords(NOTIFY_PRIVATE_MESSAGE, {LANText(kMessage.GetParameter(0)), LANText(pszFrom),
                                                 static_cast<uint8_t>(kMessage.GetNumber(2, 0))});
    }
    else if (LANSame(pszArgument, "EnterChannel"))
    {
        // Two parameters are required because HandleEnterChannel reads both by index without a
        // check of its own.
        if (uCount >= 2 && pSender)
            HandleEnterChannel(kMessage, pSender);
    }
    else if (LANSame(pszArgument, "LeaveChannel"))
    {
        if (uCount < 1 || !pSender)
            return;
        const CQString strChannel = kMessage.m_vecParameters[0];
        auto& vecChannels = pSender->m_vecChannels;
        for (auto it = vecChannels.begin(); it != vecChannels.end(); ++it)
            if (it->m_strName.Equals(strChannel.GetText()))
            {
                vecChannels.erase(it);
                break;
            }
        // Only another player's departure is reported, and only for a channel the own player
        // shares. The own departure just shortens the list.
        if (pSender != m_pOwnPlayer.get() && m_pOwnPlayer && m_pOwnPlayer->IsIn(strChannel.GetText()))
            NotifyWords(NOTIFY_PLAYER_LEFT, {LANText(pSender->m_strName.GetText()), LANText(strChannel.GetText()),
                                             LANText(kMessage.GetParameter(1))});
    }
    else if (LANSame(pszArgument, "RenamePlayer"))
    {
        // HandleRename indexes the second parameter directly and takes the server id from the
        // third.
        if (uCount >= 3)
            HandleRename(kMessage);
    }
}

// Records the channel once for the sender, then reports according to whose entry it is: the own
// player gets the list of those present, another player is announced if the channel is shared.
void CLANLobby::HandleEnterChannel(const TSocialMessage& kMessage, TChatPlayer* pSender)
{
    const CQString strChannel = kMessage.m_vecParameters[0];
    const char* pszChannel = strChannel.GetText();
    const bool bNew = !pSender->IsIn(pszChannel);
    if (bNew)
        pSender->m_vecChannels.push_back({0, strChannel, kMessage.m_vecParameters[1]});
    if (pSender == m_pOwnPlayer.get())
    {
        // Stops the echoes of RejoinChannels from reporting the own entry again.
        if (!bNew)
            return;
        NotifyWords(NOTIFY_OWN_ENTERED, {LANText(pszChannel), 0});
        NotifyEntered(m_pOwnPlayer->m_strName.GetText(), m_pChatServer ? m_pChatServer->GetServerId() : 0, pszChannel,
                      0);
        if (!m_pChatServer)
            return;
        // Players who entered earlier were recorded without a notification, as the channel was not
        // shared then, so they are reported now with the flag 1.
        for (const CQConnectionServer::TConnection* p : m_pChatServer->GetConnections())
            if (const TChatPlayer* pPlayer = PlayerOfConnection(p->m_uHandle))
                if (pPlayer->IsIn(pszChannel))
                    NotifyEntered(pPlayer->m_strName.GetText(), p->m_uPeerServerId, pszChannel, 1);
        return;
    }
    // Does not depend on bNew, so a rejoin by another lobby reports its player again, and the
    // receiver of the notification has to accept repeats.
    if (m_pOwnPlayer && m_pOwnPlayer->IsIn(pszChannel) && m_pChatServer)
    {
        const CQConnectionServer::TConnection* p = m_pChatServer->FindConnection(pSender->m_uConnection);
        NotifyEntered(pSender->m_strName.GetText(), p ? p->m_uPeerServerId : 0, pszChannel, 0);
    }
}

void CLANLobby::HandleRename(const TSocialMessage& kMessage)
{
    if (!m_pChatServer)
        return;
    // RenameOwnPlayer writes the id as a signed number. An id of 4294967295 travels as "-1", and
    // the cast turns it back.
    const uint32_t uServerId = static_cast<uint32_t>(kMessage.GetNumber(2, 0));
    // A lobby renames only its own player: the own one by its local echo,
    // another only through the connection to that lobby.
    TChatPlayer* pPlayer = nullptr;
    if (m_uHandling == CQConnectionServer::NO_HANDLE)
    {
        if (m_bLocalEcho && uServerId == m_pChatServer->GetServerId())
            pPlayer = m_pOwnPlayer.get();
    }
    else if (const CQConnectionServer::TConnection* p = m_pChatServer->FindConnection(m_uHandling))
    {
        if (p->m_uPeerServerId == uServerId)
            pPlayer = PlayerOfConnection(m_uHandling);
    }
    if (!pPlayer)
        return;
    // The chosen name is left alone, since numbered names are built from it.
    pPlayer->m_strName = kMessage.m_vecParameters[1];
    // Lobbies that meet this one later learn the new name from the query
    // answers: a rename sent over a connection that had no player yet
    // there is dropped.
    if (pPlayer == m_pOwnPlayer.get())
        m_pChatServer->SetName(pPlayer->m_strName.GetText());
    if (!m_pOwnPlayer)
        return;
    // Copied because the notifications below may lead to changes in the player's channels. In each
    // shared channel the rename appears as the old name leaving and the new one entering.
    const std::vector<TChatChannel> vecChannels = pPlayer->m_vecChannels;
    for (const TChatChannel& k : vecChannels)
        if (m_pOwnPlayer->IsIn(k.m_strName.GetText()))
        {
            NotifyWords(NOTIFY_PLAYER_LEFT, {LANText(kMessage.GetParameter(0)), LANText(k.m_strName.GetText())});
            NotifyEntered(kMessage.GetParameter(1), m_pChatServer->GetServerId(), k.m_strName.GetText(), 0);
        }
}

// ---- connection server events ------------------------------------------------

void CLANLobby::OnChatEvent(CQConnectionServer::TServerEvent* pEvent)
{
    // The callback is static and knows no object, so it takes the current lobby. The serial then
    // rejects events from a server that belongs to another lobby.
    CLANLobby* pLobby = DynamicCast(CQLobby::GetCurrent());
    if (pLobby && pEvent && pLobby->m_uLobbySerial == pEvent->m_uUserData)
        pLobby->HandleChatEvent(*pEvent);
}

void CLANLobby::HandleChatEvent(CQConnectionServer::TServerEvent& kEvent)
{
    switch (kEvent.m_iCode)
    {
    case CQConnectionServer::EVENT_REQUEST:
    {
        const TChatPlayer* pPlayer = PlayerOfConnection(kEvent.m_uConnection);
        // The length is tested before the last byte is read, as an empty request has none. The
        // final zero gives the parser a text that ends inside the received data.
        if (kEvent.m_uReplyMode != 0 || !pPlayer || kEvent.m_uLength == 0 || kEvent.m_pData[kEvent.m_uLength - 1] != 0)
            return;
        TSocialMessage kMessage;
        if (!ParseSocialChannelMessage(reinterpret_cast<const char*>(kEvent.m_pData), &kMessage))
            return;
        // A copy, because a rename message replaces the player's name while the sender text is
        // still in use.
        const CQString strSender = pPlayer->m_strName;
        const uint32_t uHandling = m_uHandling;
        const uint8_t bEcho = m_bLocalEcho;
        // From here SenderPlayer gives this connection's player, and HandleRename accepts only
        // that lobby's server id. Clearing the echo flag keeps the message from passing for an own
        // one.
        m_uHandling = kEvent.m_uConnection;
        m_bLocalEcho = 0;
        HandleMessage(kMessage, strSender.GetText());
        m_uHandling = uHandling;
        m_bLocalEcho = bEcho;
        return;
    }
    case CQConnectionServer::EVENT_CONNECTION_ENDED:
        OnConnectionEnded(kEvent.m_uConnection);
        return;
    case CQConnectionServer::EVENT_SERVER_FOUND:
        OnServerFound(kEvent);
        return;
    case CQConnectionServer::EVENT_JOIN_REQUEST:
        // Each join is accepted. The rejoin scheduled below lets the newcomer learn the own
        // player's channels.
        kEvent.m_uAnswer = CQConnectionServer::JOIN_ACCEPTED;
        OnJoinRequest(kEvent);
        ScheduleRejoin();
        return;
    case CQConnectionServer::EVENT_JOIN_FINISHED:
        OnJoinFinished(kEvent);
        return;
    default:
        return;
    }
}

// Reports the departure from the lobby first, then from each shared channel. The player is freed
// last, so it can still be looked up during the notifications. A second call for the connection
// finds no player and does nothing.
void CLANLobby::OnConnectionEnded(uint32_t uConnection)
{
    const TChatPlayer* pPlayer = PlayerOfConnection(uConnection);
    if (!pPlayer)
        return;
    const CQString strName = pPlayer->m_strName;
    const std::vector<TChatChannel> vecChannels = pPlayer->m_vecChannels;
    NotifyWords(NOTIFY_PLAYER_LEFT, {LANText(strName.GetText()), 0});
    for (const TChatChannel& k : vecChannels)
        if (m_pOwnPlayer && m_pOwnPlayer->IsIn(k.m_strName.GetText()))
            NotifyWords(NOTIFY_PLAYER_LEFT, {LANText(strName.GetText()), LANText(k.m_strName.GetText())});
    FreePlayer(uConnection);
}

void CLANLobby::OnServerFound(const CQConnectionServer::TServerEvent& kEvent)
{
    uint32_t uConnection = CQConnectionServer::NO_HANDLE;
    // Looks for a connection to that server which is still in use. One with both sides closed or
    // beyond is passed over, so a lobby that was lost can be connected anew.
    for (const CQConnectionServer::TConnection* p : m_pChatServer->GetConnections())
        if (p->m_uPeerServerId == kEvent.m_uServerId &&
            !(p->m_kRequests.m_ucState >= CQConnectionServer::SIDE_CLOSED &&
              p->m_kAnswers.m_ucState >= CQConnectionServer::SIDE_CLOSED))
        {
            TChatPlayer* pKnown = PlayerOfConnection(p->m_uHandle);
            // A player made from that lobby's join is joined back once its
            // own answer comes, so both ends announce each other.
            if (pKnown && !pKnown->m_bFromJoin)
                return;
            uConnection = p->m_uHandle;
            if (pKnown)
            {
                // Clearing the mark makes the join back happen once; later answers from this lobby
                // end at the return above. The join itself carried no age, so it is filled in now.
                pKnown->m_bFromJoin = false;
                pKnown->SetAge(kEvent.m_uAge);
            }
            break;
        }
    if (uConnection == CQConnectionServer::NO_HANDLE)
        uConnection = m_pChatServer->CreateConnection();
    if (uConnection == CQConnectionServer::NO_HANDLE)
        return;
    // A connection created by the other lobby's join may already have its player, whose channels
    // and keys must be kept.
    if (!PlayerOfConnection(uConnection))
        AttachPlayer(uConnection, kEvent.m_szName, kEvent.m_uAge);
    m_pChatServer->SetAddress(uConnection, kEvent.m_pAddress);
    m_pChatServer->SetPeerServerId(uConnection, kEvent.m_uServerId);
    const CQString strOwn = GetPlayerName();
    // The own name goes in the first text, which OnJoinRequest at the other end uses to make its
    // player.
    m_pChatServer->SetJoinTexts(uConnection, strOwn.GetText(), "");
    m_pChatServer->Open(uConnection);
    m_pChatServer->Connect(uConnection);
}

// A lobby that joins this one names its player in the join's first text.
// The player is made at once: chat arriving before this lobby's own query
// finds that lobby would otherwise be acknowledged and dropped, and lost.
void CLANLobby::OnJoinRequest(const CQConnectionServer::TServerEvent& kEvent)
{
    if (!kEvent.m_pszFirst || !*kEvent.m_pszFirst || PlayerOfConnection(kEvent.m_uConnection))
        return;
    // The age 0 stands for unknown until OnServerFound supplies it. Till then this player cannot
    // count as older than another.
    AttachPlayer(kEvent.m_uConnection, kEvent.m_pszFirst, 0);
    PlayerOfConnection(kEvent.m_uConnection)->m_bFromJoin = true;
}

// Makes the player and ties it to the connection through a number, not a pointer. The map owns the
// player, so a number whose player is gone simply finds nothing.
void CLANLobby::AttachPlayer(uint32_t uConnection, const char* pszName, uint32_t uAge)
{
    auto pPlayer = std::make_unique<TChatPlayer>();
    pPlayer->m_strName = pszName;
    pPlayer->m_strChosenName = pszName;
    if (uAge != 0)
        pPlayer->SetAge(uAge);
    pPlayer->m_uConnection = uConnection;
    const uint32_t uValue = m_uNextPlayerValue++;
    m_mapPlayers[uValue] = std::move(pPlayer);
    m_pChatServer->SetUserValue(uConnection, uValue);
    m_pChatServer->SetSettings(uConnection, g_auLANChatSettings);
}

void CLANLobby::OnJoinFinished(const CQConnectionServer::TServerEvent& kEvent)
{
    const uint32_t uConnection = kEvent.m_uConnection;
    if (kEvent.m_uResult != CQConnectionServer::JOIN_ACCEPTED)
    {
        // Has to come before the removal, because the key to the player is stored in the
        // connection.
        FreePlayer(uConnection);
        m_pChatServer->RemoveConnection(uConnection);
        return;
    }
    m_pChatServer->Open(uConnection);
    const TChatPlayer* pPlayer = PlayerOfConnection(uConnection);
    const CQConnectionServer::TConnection* p = m_pChatServer->FindConnection(uConnection);
    // The younger lobby gives way: with the other at 9000 ms and this one at 4000 ms, this one
    // renames itself if the names match. An unknown age is 0 and so never older.
    const bool bOlder = pPlayer && pPlayer->GetAge() > m_pChatServer->GetAge();
    NotifyEntered(pPlayer ? pPlayer->m_strName.GetText() : nullptr, p ? p->m_uPeerServerId : 0, "",
                  (bOlder || !pPlayer) ? 1 : 0);
    // Looked up again because the notification runs other code, which may have ended the
    // connection and freed the player.
    pPlayer = PlayerOfConnection(uConnection);
    if (pPlayer && bOlder && m_pOwnPlayer && LANSameNoCase(pPlayer->m_strName.GetText(), m_pOwnPlayer->m_strName.GetText()))
        RenameOwnPlayer();
    ScheduleRejoin();
}

// Takes the first free number from 1 to 255. If "Ann (1)" is in use by a connected player, "Ann
// (2)" is tried; if all are taken, the name stays as it is.
void CLANLobby::RenameOwnPlayer()
{
    for (uint32_t n = 1; n < MAX_NAME_NUMBER; n++)
    {
        char szName[512];
        // Built from the chosen name, so a second rename gives "Ann (2)" and not "Ann (1) (1)".
        std::snprintf(szName, sizeof(szName), "%s (%u)", m_pOwnPlayer->m_strChosenName.GetText(), n);
        bool bTaken = false;
        for (const CQConnectionServer::TConnection* p : m_pChatServer->GetConnections())
            if (const TChatPlayer* pPlayer = PlayerOfConnection(p->m_uHandle))
                bTaken = bTaken || LANSameNoCase(pPlayer->m_strName.GetText(), szName);
        if (bTaken)
            continue;
        char szServer[16];
        std::snprintf(szServer, sizeof(szServer), "%d", static_cast<int32_t>(m_pChatServer->GetServerId()));
        const CQString strOld = m_pOwnPlayer->m_strName;
        // The own name changes only when the echo of this message reaches HandleRename, which
        // checks the server id against its own.
        BroadcastChat("LANChat", "RenamePlayer", {strOld, CQString(szName), CQString(szServer)});
        return;
    }
}

QCLASS_REGISTER(CLANLobby, CQUDPLobby)
