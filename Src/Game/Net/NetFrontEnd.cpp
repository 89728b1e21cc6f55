/*
 * Ties together the lobby, the staging room, the command channel and the notification handler of
 * the multiplayer front-end. The lobby reports through static callbacks, which find the front-end
 * in g_pNetFrontEnd, so SetCurrent must have been called for them to reach it; OnNotification then
 * routes each report to the executor, the room or m_spNotes. In the other direction, the nested
 * adapter classes look up the lobby at each call and so cope with its absence. A room that is
 * still handling a notification is parked rather than destroyed, which m_iRoomCalls keeps track
 * of.
 */
#include "Src/Game/Net/NetFrontEnd.h"

#include <cstdio>
#include <cstring>

#include "Src/Game/Net/LANLobby.h"
#include "Src/Game/Net/LobbyFilters.h"
#include "library/net/CQNetAddress.h"
#include "library/net/CQNetSession.h"
#include "library/net/CQSocket.h"
#include "library/net/TGameSettings.h"

namespace
{
// Not owned. The destructor clears it only when it points at the object being destroyed.
CNetFrontEnd* g_pNetFrontEnd = nullptr;

const TGameSettings* NetSettingsOfGame(const CQLobby::TGameInfo& kGame)
{
    return CLobbyNotifications::SettingsOf(kGame);
}
}  // namespace

uint32_t INetFrontEndHost::Now()
{
    return CQLobby::TimeMs();
}

CLANLobby* INetFrontEndHost::NewLANLobby()
{
    return new CLANLobby;
}

// The staging room's lobby: the front-end's current lobby.
class CNetFrontEnd::CLink : public IStagingLobbyLink
{
public:
    explicit CLink(CNetFrontEnd& kFront) : m_kFront(kFront) {}
    // Asked for anew each time, because AdoptLobby, ForgetLobby and Poll can change the lobby
    // while a room keeps this link.
    CQSocialLobby* L() { return m_kFront.GetLobby(); }

    bool GetSlotValue(int iSlot, int32_t* piValue) override { return L() && L()->GetSlotValue(iSlot, piValue); }
    uint8_t GetOwnSlot() override { return L() ? L()->GetOwnSlot() : 0; }
    bool IsHost() override { return L() && L()->IsHost(); }
    bool IsClosed() override { return L() && L()->IsClosed(); }
    void PublishKey(int iSlot, int iKey, const uint8_t* pData, uint32_t uLength) override
    {
        CQSocialLobby* p = L();
        if (!p)
            return;
        // SetKey is given only the length. The bytes are then copied into the buffer that GetKey
        // returns, and SendKey comes last so that the key goes out with its new contents.
        p->SetKey(iSlot, iKey, uLength);
        uint32_t uHeld = 0;
        uint8_t* pKey = p->GetKey(iSlot, iKey, &uHeld, 0);
        // A buffer shorter than uLength would be overrun by the copy, so in that case nothing is
        // copied or sent.
        if (!pKey || uHeld < uLength)
            return;
        // Calling memcpy with a null pointer is undefined even for zero bytes, so an empty key may
        // come with null data.
        if (uLength)
            std::memcpy(pKey, pData, uLength);
        p->SendKey(iSlot, iKey, 255);
    }
    CQNetAddress* CreateAddress() override
    {
        CQSocket* pSocket = L() ? L()->GetSocket() : nullptr;
        return pSocket ? pSocket->CreateAddress() : nullptr;
    }
    void Log(const char* pszText) override
    {
        // Passing the text as an argument to "%s" keeps percent signs in it from being read as
        // format directives.
        if (L())
            L()->Log("%s", pszText);
    }
    void SetPlayerGlobalKey(const char* pszKey, const char* pszValue) override
    {
        // The address of each parameter serves as an array of one element, matching the count of
        // 1.
        if (L())
            L()->SetPlayerGlobalKeys(1, &pszKey, &pszValue);
    }
    int32_t GetSearchMode() override { return L() ? static_cast<int32_t>(L()->GetSearchMode()) : 0; }
    uint32_t Now() override { return m_kFront.Host().Now(); }
    int32_t GetUsedSlotCount() override
    {
        const CQLobby::TCurrentGame* p = L() ? L()->GetCurrentGame() : nullptr;
        return p ? p->m_ucUsedSlots : 0;
    }
    void SetCurrentGameCounts(int32_t iPlayers, int32_t iMaxPlayers) override
    {
        if (CQLobby::TCurrentGame* p = L() ? L()->GetCurrentGame() : nullptr) {
            // The counts are stored in one byte each, so they are clamped first: 300 becomes 255,
            // where a bare cast would give 44, and -1 becomes 0.
            p->m_kInfo.m_ucPlayers = static_cast<uint8_t>(iPlayers < 0 ? 0 : iPlayers > 255 ? 255 : iPlayers);
            p->m_kInfo.m_ucMaxPlayers = static_cast<uint8_t>(iMaxPlayers < 0 ? 0 : iMaxPlayers > 255 ? 255 : iMaxPlayers);
        }
    }
    void StartGame() override
    {
        if (L())
            L()->StartGame();
    }
    void ReportError(int32_t iCode, bool bToOthers) override
    {
        if (L())
            L()->ReportError(iCode, bToOthers);
    }
    void LeaveGame() override
    {
        if (L())
            L()->LeaveGame();
    }
    void RequestPlayerGlobalKey(const char* pszNick, const char* pszKey) override
    {
        if (L())
            L()->GetPlayerGlobalKeys(pszNick, 1, &pszKey);
    }
    void HostSetSlot(int iSlot, int32_t iValue) override
    {
        if (L())
            L()->HostSetSlot(iSlot, iValue);
    }
    void HostSetSlotValue(int iSlot, int32_t iValue) override
    {
        if (L())
            L()->HostSetSlotValue(iSlot, iValue);
    }
    void HostClearSlot(int iSlot, int32_t iExpectedValue) override
    {
        if (L())
            L()->HostClearSlot(iSlot, iExpectedValue);
    }
    // Without a lobby the answer is 255, whereas GetOwnSlot answers 0.
    uint8_t FindFreeSlot() override { return L() ? L()->FindFreeSlot() : 255; }
    void ReleaseSlot(int iSlot) override
    {
        if (L())
            L()->ReleaseSlot(iSlot);
    }
    TGameSettings* CurrentGameSettings() override { return m_kFront.CurrentGameSettingsRecord(); }
    void ReportStateChanged() override
    {
        if (L())
            L()->ReportStateChanged();
    }
    void FillItemsForRace(TMPPlayerData& kPlayer) override { m_kFront.Host().FillItemsForRace(kPlayer); }
    bool GetAutomatchFlag() override
    {
        // The pending game's settings take precedence. The current game is asked only when there
        // is no lobby or the pending game has no settings.
        if (L()) {
            if (const TGameSettings* p = NetSettingsOfGame(L()->GetPendingGame()))
                return p->m_ucAutomatch != 0;
        }
        const TGameSettings* p = m_kFront.CurrentGameSettingsRecord();
        return p && p->m_ucAutomatch != 0;
    }

private:
    CNetFrontEnd& m_kFront;
};

// The commands the channel delivers back.
class CNetFrontEnd::CExecutor : public ICommandExecutor
{
public:
    explicit CExecutor(CNetFrontEnd& kFront) : m_kFront(kFront) {}
    bool HasLobby() override { return m_kFront.GetLobby() != nullptr; }
    void WaitForIdleLobby() override { m_kFront.WaitIdle(); }
    CGameLobby* NewStagingRoom() override { return m_kFront.MakeRoom(); }
    uint32_t GameDataChecksum() override { return m_kFront.Host().GameDataChecksum(); }
    int32_t MapMaxPlayers(int32_t iType, const char* pszMap) override
    {
        TMapInfo kInfo;
        // The result of the search decides, not the field alone: for types 0 to 2 FindMapInfo sets
        // 6 players even when the map is not found, and that must become 0 here.
        return FindMapInfo(m_kFront.Host().MapSources(), iType, pszMap, kInfo) ? kInfo.m_iMaxPlayers : 0;
    }
    void HostGame(const CQLobby::TGameInfo& kGame) override
    {
        if (CQSocialLobby* p = m_kFront.GetLobby())
            p->HostUDPGame(0, m_kFront.GetGamePort(), &kGame);
        // Runs after hosting so that the room learns the type and player limit of the new current
        // game. Without a lobby it tells the room that there is none.
        m_kFront.SyncRoomGame();
    }
    void StartHostedGame() override
    {
        if (CQSocialLobby* p = m_kFront.GetLobby())
            p->StartGame();
    }
    bool IsOnlineLobby() override { return false; }
    void FindGames() override
    {
        if (CQSocialLobby* p = m_kFront.GetLobby())
            p->FindGames(m_kFront.GetGamePort());
    }
    void StartRoomPolling() override
    {
        if (CQSocialLobby* p = m_kFront.GetLobby())
            p->StartRoomPolling();
    }
    void PostAutomatchStatistics() override
    {
        ILobbyUIEvents::Send("AUTOFINDGAME_STATS_CHANGED",
                             {{"argStats", TLobbyUIValue::Table(m_kFront.Notifications().AutomatchStatistics())}});
    }
    void AnnounceGame(uint64_t uHandle, uint32_t uTransportId, bool bAdded) override
    {
        // Takes the same three values that QueueBrowse packs into the text of a channel command.
        m_kFront.Notifications().OnBrowseReturned(uHandle, uTransportId, bAdded);
    }

private:
    CNetFrontEnd& m_kFront;
};

// What the staging room's joining sequence reads of the lobby and profile.
class CNetFrontEnd::CServices : public IStagingServices
{
public:
    explicit CServices(CNetFrontEnd& kFront) : m_kFront(kFront) {}
    CQNetSession* LobbySession() override { return m_kFront.GetLobby() ? m_kFront.GetLobby()->GetSession() : nullptr; }
    CQString LobbyPlayerName() override { return CQString(m_kFront.LobbyPlayerName().c_str()); }
    const TGameSettings* PendingSettings() override
    {
        return m_kFront.GetLobby() ? NetSettingsOfGame(m_kFront.GetLobby()->GetPendingGame()) : nullptr;
    }
    const TGameSettings* CurrentSettings() override { return m_kFront.CurrentGameSettingsRecord(); }
    CQString CurrentGameName() override
    {
        const CQLobby::TCurrentGame* p = m_kFront.GetLobby() ? m_kFront.GetLobby()->GetCurrentGame() : nullptr;
        return p ? p->m_kInfo.m_strName : CQString();
    }
    void FillOwnAddresses(TMPPlayerData& kPlayer) override
    {
        CQSocialLobby* pLobby = m_kFront.GetLobby();
        if (!pLobby)
            return;
        const int iPort = pLobby->GetSocket() ? pLobby->GetSocket()->GetLocalPort() : 0;
        // A port outside 1 to 65535 becomes 0 instead of being cut down to 16 bits.
        const uint16_t uPort = static_cast<uint16_t>(iPort > 0 && iPort < 65536 ? iPort : 0);
        auto fnCopy = [uPort](const CQNetAddress* pFrom, std::shared_ptr<CQNetAddress>& rTo) {
            if (!pFrom)
                return;
            // The record gets its own clone, so setting the port does not touch the lobby's
            // address. A null source leaves the record's pointer as it was.
            rTo.reset(pFrom->Clone());
            if (rTo)
                rTo->SetPort(uPort);
        };
        // Both addresses are given the local port of the lobby's socket, replacing the port they
        // carried.
        fnCopy(pLobby->GetPublicAddress(), kPlayer.m_spPublicAddress);
        fnCopy(pLobby->GetPrivateAddress(), kPlayer.m_spPrivateAddress);
    }
    void FillFromProfile(TMPPlayerData& kPlayer) override
    {
        INetFrontEndHost& h = m_kFront.Host();
        // Done before the room is looked up, so the record gets the host's values even without a
        // room. Only the data, preferences and logo texts need the room to store them.
        h.FillFromProfile(kPlayer);
        CStagingRoom* pRoom = m_kFront.GetRoom();
        if (!pRoom)
            return;
        // A profile without such a tree leaves the record's null.
        const CQString strData = h.ProfileTreeText(4);
        if (strData.GetLength())
            pRoom->SetUserData(kPlayer, strData.GetText(), static_cast<size_t>(strData.GetLength()));
        const CQString strPrefs = h.ProfileTreeText(5);
        if (strPrefs.GetLength())
            pRoom->SetUserPrefs(kPlayer, strPrefs.GetText(), static_cast<size_t>(strPrefs.GetLength()));
        const CQString strLogo = PlayerLogoText(h.ProfilePreferences());
        if (strLogo.GetLength())
            pRoom->SetUserLogo(kPlayer, strLogo.GetText(), static_cast<size_t>(strLogo.GetLength()));
    }
    void RefreshPresence() override { m_kFront.RefreshPresence(); }
    CGameLobby::TNetSettings ReadNetSettings() override
    {
        CGameLobby::TNetSettings k;
        INetFrontEndHost& h = m_kFront.Host();
        int32_t i = 0;
        // Each setting is taken only when ConfigInt reports it, so a missing one keeps the default
        // of TNetSettings.
        if (h.ConfigInt("netlogs_enabled", i))
            k.m_bNetLogs = i != 0;
        if (h.ConfigInt("killing_netlogs_enabled", i))
            k.m_bKillingNetLogs = i != 0;
        if (h.ConfigInt("backward_logs_enabled", i))
            k.m_bBackwardLogs = i != 0;
        if (h.ConfigInt("memory_logs_entries", i))
            k.m_uMemoryLogEntries = i < 0 ? 0 : static_cast<uint32_t>(i);
        if (h.ConfigInt("mpchecksum_freq", i))
            k.m_uChecksumFrequency = i < 0 ? 0 : static_cast<uint32_t>(i);
        if (h.ConfigInt("mp_min_events_offs", i))
            k.m_uMinEventsOffset = i < 0 ? 0 : static_cast<uint32_t>(i);
        return CGameLobby::ClampNetSettings(k);
    }
    bool IsOnlineLobby() override { return false; }
    void PostAutomatchStatistics() override { m_kFront.Executor().PostAutomatchStatistics(); }
    void StartRoomPolling() override { m_kFront.Executor().StartRoomPolling(); }
    void DebugOutput(const char* pszText) override { m_kFront.Host().DebugOutput(pszText); }

private:
    CNetFrontEnd& m_kFront;
};

// The three adapters only store the reference to this object, so they can be made while it is
// still under construction. The map sources handed to the notifications are read here and again
// whenever m_spNotes is rebuilt.
CNetFrontEnd::CNetFrontEnd(INetFrontEndHost& kHost)
    : m_kHost(kHost),
      m_spExecutor(std::make_unique<CExecutor>(*this)),
      m_spServices(std::make_unique<CServices>(*this)),
      m_spLink(std::make_unique<CLink>(*this)),
      m_spNotes(std::make_unique<CLobbyNotifications>(*this, kHost.MapSources()))
{
}

CNetFrontEnd::~CNetFrontEnd()
{
    // Cleared first, so a callback that arrives during the teardown finds no front-end to call.
    if (g_pNetFrontEnd == this)
        g_pNetFrontEnd = nullptr;
    // Rooms hold references to the link and the services, so they go while those members and the
    // lobby pointer still exist.
    m_spRoom.reset();
    m_vecRoomsToDelete.clear();
    if (m_pLobby) {
        const std::lock_guard<std::recursive_mutex> kGuard(CQLobby::GetLock());
        m_pLobby->SetCallback(nullptr);
        // The lobby is deleted only while it is still the library's current one. Otherwise just
        // the pointer is dropped.
        if (CQLobby::GetCurrent() == m_pLobby)
            delete m_pLobby;
        m_pLobby = nullptr;
    }
}

CNetFrontEnd* CNetFrontEnd::GetCurrent()
{
    return g_pNetFrontEnd;
}

void CNetFrontEnd::SetCurrent(CNetFrontEnd* pFrontEnd)
{
    g_pNetFrontEnd = pFrontEnd;
}

ICommandExecutor& CNetFrontEnd::Executor()
{
    return *m_spExecutor;
}

CLANLobby* CNetFrontEnd::GetLANLobby() const
{
    // Null both without a lobby and with a lobby of another kind, as dynamic_cast passes a null
    // pointer through.
    return dynamic_cast<CLANLobby*>(m_pLobby);
}

void CNetFrontEnd::AdoptLobby(CQSocialLobby* pLobby, uint16_t uGamePort)
{
    // Adopting the same lobby again keeps the notifications and their handles; only the port and
    // the callbacks are set again. Passing null detaches from the old lobby without shutting it
    // down.
    if (m_pLobby != pLobby) {
        // The handles named games of the old lobby's list; the map
        // information is read once the game's data is there.
        if (m_pLobby)
            m_pLobby->SetCallback(nullptr);
        m_spNotes = std::make_unique<CLobbyNotifications>(*this, m_kHost.MapSources());
    }
    m_pLobby = pLobby;
    m_uGamePort = uGamePort;
    if (!pLobby)
        return;
    pLobby->SetCallback(&NotificationCallback);
    pLobby->SetJoinFilter(&JoinFilterCallback);
    pLobby->SetKeyFilter(&KeyFilterCallback);
}

void CNetFrontEnd::ForgetLobby()
{
    CQSocialLobby* p = m_pLobby;
    if (!p)
        return;
    // The callback is removed before Shutdown, so what the lobby reports while closing does not
    // reach this object. The lobby is not deleted here; Poll deletes the current lobby once
    // WantsDelete is true.
    p->SetCallback(nullptr);
    p->Shutdown();
    m_pLobby = nullptr;
    m_spNotes = std::make_unique<CLobbyNotifications>(*this, m_kHost.MapSources());
}

void CNetFrontEnd::Poll()
{
    // The mutex is recursive, so code reached from Update on this thread may take the lock again.
    const std::lock_guard<std::recursive_mutex> kGuard(CQLobby::GetLock());
    CQLobby* p = CQLobby::GetCurrent();
    if (!p)
        return;
    if (p->WantsDelete()) {
        // The pointer and the notifications are replaced before the delete, so neither outlives
        // the lobby it refers to.
        if (p == m_pLobby) {
            m_pLobby = nullptr;
            m_spNotes = std::make_unique<CLobbyNotifications>(*this, m_kHost.MapSources());
        }
        delete p;
        return;
    }
    p->Update();
    // Checked after Update, which can deliver notifications to the room. A started room is dropped
    // only when no notification call is still inside it.
    if (m_spRoom && m_spRoom->HasStarted() && m_iRoomCalls == 0)
        m_spRoom.reset();
}

void CNetFrontEnd::NewChannel(const char* pszNick)
{
    // Replaces an earlier channel. Until one exists, QueueBrowse and SendInternalCommand do
    // nothing and incoming internal commands are dropped.
    m_spChannel = std::make_unique<TCommandChannel>(pszNick, m_kHost.Now());
}

uint16_t CNetFrontEnd::ReadPort(const char* pszSetting, uint16_t uDefault)
{
    int32_t i = 0;
    // Accepts 1 to 65533. A missing setting, 0, a negative number or 65534 gives the default.
    if (!m_kHost.ConfigInt(pszSetting, i) || i <= 0 || i > 65533)
        return uDefault;
    return static_cast<uint16_t>(i);
}

TGameSettings* CNetFrontEnd::CurrentGameSettingsRecord()
{
    CQLobby::TCurrentGame* p = m_pLobby ? m_pLobby->GetCurrentGame() : nullptr;
    // The settings block is read as a TGameSettings only when it is at least that long. The
    // pointer returned leads into the lobby's own record, so writes change the current game and it
    // must not be kept beyond that game.
    if (!p || !p->m_kInfo.m_pSettings || p->m_kInfo.m_uSettingsLength < sizeof(TGameSettings))
        return nullptr;
    return reinterpret_cast<TGameSettings*>(p->m_kInfo.m_pSettings);
}

int32_t CNetFrontEnd::CurrentType()
{
    const TGameSettings* p = CurrentGameSettingsRecord();
    // Without settings the type is 6, the same value SyncRoomGame hands the room when there is no
    // game. CurrentGameType answers -1 instead.
    return p ? static_cast<int32_t>(p->m_uType) : 6;
}

void CNetFrontEnd::SyncRoomGame()
{
    if (!m_spRoom)
        return;
    const CQLobby::TCurrentGame* p = m_pLobby ? m_pLobby->GetCurrentGame() : nullptr;
    if (!p) {
        m_spRoom->SetCurrentGame(false, 6, 0);
        return;
    }
    m_spRoom->SetCurrentGame(true, CurrentType(), p->m_kInfo.m_ucMaxPlayers);
}

CStagingRoom* CNetFrontEnd::MakeRoom()
{
    // The old room goes through DeleteRoom rather than being overwritten by the assignment below,
    // because it may be in the middle of a notification and then has to be parked.
    DeleteRoom();
    m_spRoom = std::make_unique<CStagingRoom>(*m_spLink, *m_spServices);
    m_spRoom->SetStartServices(m_kHost.StartServices());
    m_spRoom->SetLocalChecksum(m_kHost.GameDataChecksum());
    // Captures the host's address, so the host must outlive the room. The title source below holds
    // its own copy of the map sources, taken when the room is made.
    m_spRoom->SetColorSource([pHost = &m_kHost](int iNumber) { return pHost->PlayerColorValue(iNumber); });
    m_spRoom->SetTitleSource([kSources = m_kHost.MapSources()](int32_t iType, const char* pszZone, const char* pszHost) {
        return BuildGameTitle(kSources, iType, pszZone, pszHost);
    });
    // The room is told of the current game before the caller gets it.
    SyncRoomGame();
    return m_spRoom.get();
}

void CNetFrontEnd::DeleteRoom()
{
    if (!m_spRoom)
        return;
    // A room with a call still running is moved to the waiting list, and OnNotification destroys
    // it later. The move leaves m_spRoom null, so the reset below has nothing to destroy in that
    // case.
    if (m_iRoomCalls > 0)
        m_vecRoomsToDelete.push_back(std::move(m_spRoom));
    m_spRoom.reset();
}

void CNetFrontEnd::LeaveStaging()
{
    ILobbyUIEvents::Send("GL_EXIT");
    ILobbyUIEvents::Send("GL_SHOWLOBBY");
    ILobbyUIEvents::Send("GL_SHOWSTATUS");
    DeleteRoom();
    // Refreshed last, when m_spRoom is already null, so the status is worked out without the room.
    RefreshPresence();
}

void CNetFrontEnd::WaitIdle()
{
    if (!m_pLobby)
        return;
    const uint32_t uStart = m_kHost.Now();
    // Unsigned subtraction keeps the elapsed time right when the clock wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms. m_pLobby is tested in each round because Update can lead to callbacks that
    // change it. After IDLE_WAIT_MS the method carries on even if the lobby is still leaving.
    while (m_pLobby && m_pLobby->IsLeaving() && m_kHost.Now() - uStart < IDLE_WAIT_MS)
        m_pLobby->Update();
    if (m_spRoom)
        LeaveStaging();
    if (m_pLobby)
        m_pLobby->CQUDPLobby::Close();
}

std::string CNetFrontEnd::MarkChat(const char* pszText)
{
    std::string s;
    const int32_t iDev = m_kHost.AccDev();
    // A positive AccDev value is put in front of the text as one raw byte holding its low eight
    // bits: 3 puts the byte 3 before the chat line. Zero or less adds nothing.
    if (iDev > 0)
        s.push_back(static_cast<char>(iDev & 0xFF));
    s += pszText ? pszText : "";
    return s;
}

void CNetFrontEnd::PublishLogo()
{
    if (m_spRoom) {
        m_spRoom->PublishPlayerLogo(m_kHost.ProfilePreferences());
        return;
    }
    // Without a room only the global key goes out.
    CGameLobby kNoRoom(*m_spLink);
    kNoRoom.PublishPlayerLogo(m_kHost.ProfilePreferences());
}

bool CNetFrontEnd::IsLobbySearching()
{
    return m_pLobby && m_pLobby->IsSearching();
}

void CNetFrontEnd::OnNotification(const CQLobby::TNotification& k)
{
    const uint32_t uCode = k.Code();
    // Handled before the range test below, so internal commands never reach the room or m_spNotes.
    // Without a channel they are dropped.
    if (uCode == CQSocialLobby::NOTIFY_INTERNAL_COMMAND) {
        const char* pszKey = k.Pointer<const char>(4);
        const char* pszText = k.Pointer<const char>(5);
        if (m_spChannel)
            ExecuteChannelCommand(*m_spExecutor, pszKey, pszText);
        return;
    }
    // Codes up to NOTIFY_UPDATE go to the room, except the three game list codes and the join
    // result. Those four, like the codes above NOTIFY_UPDATE, go to m_spNotes. A room code that
    // arrives without a room is dropped.
    if (uCode <= CQLobby::NOTIFY_UPDATE && uCode != CQLobby::NOTIFY_GAME_ADDED &&
        uCode != CQLobby::NOTIFY_GAME_CHANGED && uCode != CQLobby::NOTIFY_GAME_REMOVED &&
        uCode != CQLobby::NOTIFY_JOIN_RESULT) {
        if (m_spRoom) {
            // The room is brought up to date first, so it handles the notification with the game's
            // present type and player limit.
            SyncRoomGame();
            CStagingRoom* pRoom = m_spRoom.get();
            // While this is above zero, DeleteRoom parks the room instead of destroying it inside
            // its own method. It is a counter and not a flag because a notification can arrive
            // while another is being handled.
            ++m_iRoomCalls;
            pRoom->OnGameLobbyNotification(k);
            --m_iRoomCalls;
            // The room has told the interface; it goes with the game it left.
            if (uCode == CQLobby::NOTIFY_LEFT && m_spRoom.get() == pRoom) {
                // A room made during the call has a different address and is kept. In the
                // outermost call the counter is back to zero here, so the room is destroyed at
                // once; in a nested call it is parked.
                DeleteRoom();
                RefreshPresence();
            }
            if (m_iRoomCalls == 0) {
                // Only after the outermost call has returned is no parked room still executing, so
                // this is where they can be destroyed.
                m_vecRoomsToDelete.clear();
                if (m_spRoom && m_spRoom->HasStarted())
                    m_spRoom.reset();
            }
        }
        return;
    }
    m_spNotes->OnLobbyNotification(k);
}

void CNetFrontEnd::NotificationCallback(const CQLobby::TNotification* pNotification)
{
    if (g_pNetFrontEnd && pNotification)
        g_pNetFrontEnd->OnNotification(*pNotification);
}

int32_t CNetFrontEnd::JoinFilterCallback(const CQLobby::TGameInfo* pGame, const char* /*pszPassword*/)
{
    CNetFrontEnd* p = g_pNetFrontEnd;
    const TGameSettings* pFinding = nullptr;
    uint32_t uChecksum = 0;
    if (p) {
        uChecksum = p->m_kHost.GameDataChecksum();
        // The wanted settings are passed on only in SEARCH_FIND_GAME mode. In other modes the
        // filter gets null for them, and without a front-end it also gets a checksum of 0.
        if (p->m_pLobby && p->m_pLobby->GetSearchMode() == CQSocialLobby::SEARCH_FIND_GAME)
            pFinding = NetSettingsOfGame(p->m_pLobby->GetPendingGame());
    }
    return MultiplayerJoinFilter(pGame, uChecksum, pFinding);
}

bool CNetFrontEnd::KeyFilterCallback(int iSlot, int iKey, const CQLobby::TKeyTable* pKeys)
{
    CNetFrontEnd* p = g_pNetFrontEnd;
    CQSocialLobby* pLobby = p ? p->m_pLobby : nullptr;
    // The value the filter sees when there is no lobby, or when GetSlotValue does not write one.
    int32_t iValue = 8;
    if (pLobby)
        pLobby->GetSlotValue(iSlot, &iValue);
    return MultiplayerKeyFilter(pLobby != nullptr, pKeys != nullptr, pLobby && pLobby->IsClosed(), iValue, iKey);
}

bool CNetFrontEnd::IsInGame()
{
    // Turns false again once the room has been dropped, even if the lobby still has a current
    // game.
    return m_pLobby && m_pLobby->GetCurrentGame() && m_spRoom && m_spRoom->IsLoadingStarted();
}

int32_t CNetFrontEnd::CurrentGameType()
{
    // The record is tested first because CurrentType answers 6 without settings, which a caller
    // could take for a real type.
    return CurrentGameSettingsRecord() ? CurrentType() : -1;
}

bool CNetFrontEnd::HasCurrentGame()
{
    return m_pLobby && m_pLobby->GetCurrentGame();
}

uint32_t CNetFrontEnd::GetGameInvitationCount()
{
    return m_pLobby ? m_pLobby->GetGameInvitationCount(false) : 0;
}

int32_t CNetFrontEnd::GetSearchMode()
{
    return m_pLobby ? static_cast<int32_t>(m_pLobby->GetSearchMode()) : 0;
}

void CNetFrontEnd::AnswerGameInvitation(const char* pszInviter, int32_t iAnswer)
{
    if (m_pLobby)
        m_pLobby->AnswerGameInvitation(pszInviter, iAnswer, m_uGamePort, nullptr, 0, 0);
}

void CNetFrontEnd::LeaveGame()
{
    if (m_pLobby)
        m_pLobby->LeaveGame();
}

void CNetFrontEnd::QueueBrowse(uint64_t uHandle, uint32_t uTransportId, bool bAdded)
{
    if (!m_spChannel || !m_pLobby)
        return;
    char acText[96];
    // The text is handle, transport id and a 1 or 0: an added game with handle 12 and id 7 gives
    // "12:7:1". The longest possible text has 33 characters, so the buffer cannot cut it short.
    std::snprintf(acText, sizeof acText, "%llu:%u:%d", static_cast<unsigned long long>(uHandle), uTransportId,
                  bAdded ? 1 : 0);
    m_spChannel->Queue(*this, "BGS", acText);
}

const char* CNetFrontEnd::CommandChannelName()
{
    return m_spChannel ? m_spChannel->GetName().GetText() : nullptr;
}

void CNetFrontEnd::OnCommandChannelJoined()
{
    if (m_spChannel)
        m_spChannel->OnChannelEntered(*this, m_spChannel->GetName().GetText());
}

uint32_t CNetFrontEnd::GetGameCount()
{
    return m_pLobby ? m_pLobby->GetGameCount() : 0;
}

const CQLobby::TGameInfo* CNetFrontEnd::GetListedGame(uint32_t uIndex)
{
    return m_pLobby ? m_pLobby->GetListedGame(uIndex) : nullptr;
}

std::string CNetFrontEnd::LobbyPlayerName()
{
    return m_pLobby ? std::string(m_pLobby->GetPlayerName().GetText()) : std::string();
}

void CNetFrontEnd::LocalAddresses(std::string& strExternal, std::string& strInternal)
{
    // Both are cleared first, so the caller's old contents do not survive. An address the lobby
    // does not have stays empty.
    strExternal.clear();
    strInternal.clear();
    if (!m_pLobby)
        return;
    if (const CQNetAddress* p = m_pLobby->GetPublicAddress())
        strExternal = p->ToString().GetText();
    if (const CQNetAddress* p = m_pLobby->GetPrivateAddress())
        strInternal = p->ToString().GetText();
}

void CNetFrontEnd::ReportError(int32_t iCode, bool bToOthers)
{
    if (m_pLobby)
        m_pLobby->ReportError(iCode, bToOthers);
}

int32_t CNetFrontEnd::PendingGameType()
{
    // Looks at the pending game, where CurrentGameType looks at the current one. Both answer -1
    // without settings.
    const TGameSettings* p = m_pLobby ? NetSettingsOfGame(m_pLobby->GetPendingGame()) : nullptr;
    return p ? static_cast<int32_t>(p->m_uType) : -1;
}

bool CNetFrontEnd::IsHost()
{
    return m_pLobby && m_pLobby->IsHost();
}

int32_t CNetFrontEnd::PlayingSlotCount()
{
    int32_t iCount = 0, iMax = 0;
    // Without a room the count stays 0. The maximum is fetched only because CountPlaying fills
    // both.
    if (m_spRoom)
        m_spRoom->CountPlaying(iCount, iMax);
    return iCount;
}

bool CNetFrontEnd::HasGameSettings()
{
    // True when either game has settings, so this can hold while CurrentGameType still answers -1.
    return (m_pLobby && NetSettingsOfGame(m_pLobby->GetPendingGame())) || CurrentGameSettingsRecord();
}

uint32_t CNetFrontEnd::StartWaitingForPlayers()
{
    if (m_spRoom)
        m_spRoom->SetWaitingForPlayers(true);
    // The host's current time is returned even when there is no room to mark as waiting.
    return m_kHost.Now();
}

void CNetFrontEnd::StoreLogo(const char* pszNick, CQVarObjectPtr spLogo)
{
    if (m_spRoom)
        m_spRoom->StoreLogo(pszNick, spLogo);
}

void CNetFrontEnd::NoticeLogo(const char* pszNick)
{
    if (m_spRoom)
        m_spRoom->NoticeLogo(pszNick);
}

void CNetFrontEnd::SendInternalCommand(const char* pszKey, const char* pszText)
{
    // The channel's name is the destination, so a command needs a channel as well as a lobby.
    // Without either it is dropped, and the caller is not told.
    if (m_pLobby && m_spChannel)
        m_pLobby->SendInternalCommand(pszKey, pszText, m_spChannel->GetName().GetText());
}

void CNetFrontEnd::EnterChannel(const char* pszName)
{
    if (m_pLobby)
        m_pLobby->EnterChannel(pszName, "");
}

void CNetFrontEnd::LeaveChannel(const char* pszName)
{
    if (m_pLobby)
        m_pLobby->LeaveChannel(pszName, nullptr);
}
