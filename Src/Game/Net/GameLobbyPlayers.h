#pragma once
// The staging room's records of the players in the lobby's sixteen slots,
// the thirteen player-data fields in which they travel through the lobby's
// per-slot keys, who may edit a slot, the host's placement on positions and
// sides and its colour check, and GL_SLOTCHANGED for every change.
//
// Fields from other machines are held to fixed sizes: 1, 2, 7, 8 four bytes,
// 10 and 11 one byte, 12 exactly REPORT_BYTES, 0 at most MAX_NAME_CHARS
// characters, 4 to 6 at most MAX_TREE_TEXT bytes of data-tree text, 3 at
// most MAX_ITEMS items, 9 the cookie and two IPv4 socket-address records.
// Anything else is ignored and logged.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Game/App/TMapStartParams.h"
#include "Src/Game/Net/LobbyUIEvents.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"
#include "library/net/CQLobby.h"

class CQNetAddress;
struct TGameSettings;

// What the staging room needs of the lobby.
class IStagingLobbyLink
{
public:
    virtual ~IStagingLobbyLink() = default;
    virtual bool GetSlotValue(int iSlot, int32_t* piValue) = 0;
    virtual uint8_t GetOwnSlot() = 0;
    virtual bool IsHost() = 0;
    // The game has started: the lobby is closed.
    virtual bool IsClosed() = 0;
    // The slot's key holds the bytes and is sent to everybody.
    virtual void PublishKey(int iSlot, int iKey, const uint8_t* pData, uint32_t uLength) = 0;
    // A new address of the lobby's socket (owned by the caller); null while
    // the lobby has no socket.
    virtual CQNetAddress* CreateAddress() = 0;
    virtual void Log(const char* pszText) = 0;
    // The local player's global key.
    virtual void SetPlayerGlobalKey(const char* pszKey, const char* pszValue) = 0;

    // The game keys and the start (defaults: a lobby without them).
    // The lobby's search mode: 1 automatch, 2 finding a given game.
    virtual int32_t GetSearchMode() { return 0; }
    // The application's tick in ms.
    virtual uint32_t Now() { return 0; }
    // Slots in use in the lobby's current game.
    virtual int32_t GetUsedSlotCount() { return 0; }
    // The lobby's current game's player count and maximum.
    virtual void SetCurrentGameCounts(int32_t /*iPlayers*/, int32_t /*iMaxPlayers*/) {}
    virtual void StartGame() {}
    virtual void ReportError(int32_t /*iCode*/, bool /*bToOthers*/) {}
    virtual void LeaveGame() {}
    // Asks for another player's global key.
    virtual void RequestPlayerGlobalKey(const char* /*pszNick*/, const char* /*pszKey*/) {}
    // The competition session's id; empty without one.
    virtual std::vector<uint8_t> GetCompetitionSessionId() { return {}; }
    virtual void SetReportIntention(const uint8_t* /*pData*/, uint32_t /*uLength*/) {}
    // The host's slot operations; FindFreeSlot answers 255 for none.
    virtual void HostSetSlot(int /*iSlot*/, int32_t /*iValue*/) {}
    virtual void HostSetSlotValue(int /*iSlot*/, int32_t /*iValue*/) {}
    virtual void HostClearSlot(int /*iSlot*/, int32_t /*iExpectedValue*/) {}
    virtual uint8_t FindFreeSlot() { return 255; }
    virtual void ReleaseSlot(int /*iSlot*/) {}
    // The current game's settings record, to change in place; null without.
    virtual TGameSettings* CurrentGameSettings() { return nullptr; }
    virtual void ReportStateChanged() {}
    // The profile's items of the race into the player's item list.
    virtual void FillItemsForRace(TMPPlayerData& /*kPlayer*/) {}
    // The automatch flag of the pending settings, else of the current game's.
    virtual bool GetAutomatchFlag() { return false; }
    // The status display: a text key and an optional button key; null clears.
    virtual void ShowStatus(const char* pszStatus, const char* pszButton = nullptr)
    {
        if (!pszStatus)
            ILobbyUIEvents::Send("GL_SHOWSTATUS");
        else if (!pszButton)
            ILobbyUIEvents::Send("GL_SHOWSTATUS", {{"argStatus", TLobbyUIValue::Text(pszStatus)}});
        else
            ILobbyUIEvents::Send("GL_SHOWSTATUS", {{"argStatus", TLobbyUIValue::Text(pszStatus)},
                                                   {"argButton", TLobbyUIValue::Text(pszButton)}});
    }
};

// The link over a real lobby (its SetKey/GetKey/SendKey and its socket).
std::unique_ptr<IStagingLobbyLink> MakeStagingLobbyLink(CQLobby& kLobby);

// The slot value's text: "player", "aieasy", "aihard", "closed", "open",
// "random" or "unknown".
const char* SlotValueText(int32_t iValue);
// The value of "aieasy", "aihard", "closed", "open" or "random" (any case);
// 8 for any other text.
int32_t SlotValueFromText(const char* pszText);

// The object's visible entries as data-tree text (see the staging room's
// logo field).
CQString VarObjectToText(CQVarObject* pObject);
// Data-tree entries (until a closing brace or the end) of at most
// MAX_TREE_TEXT bytes into a new tree; null for a longer text or one nested
// deeper than MAX_TREE_DEPTH. Parse reports go to the log function.
CQVarObjectPtr ParsePlayerTree(const char* pszText, size_t uLength, const std::function<void(const char*)>& fnLog);

// The logo object of a profile's preferences (their child "player_logo") as
// data-tree text; empty without one.
CQString PlayerLogoText(CQVarObject* pPreferences);

// The value of another player's "player_logo" global key ("~" for line
// breaks) as a logo object; null when it does not read.
CQVarObjectPtr ParsePlayerLogoKey(const char* pszValue, const std::function<void(const char*)>& fnLog);

// The map a multiplayer start loads: a non-empty map name as it is; else,
// with settings, the zone name's map file under "DATA/maps/" (with a "/"),
// "DATA/maps/missions/" (type 4) or "DATA/maps/temp/", when that file
// exists, or a random map with the zone name as terrain set; without
// settings a random map at the default location. A zone name builds a path
// only when it is of [A-Za-z0-9_/-] without ".." or a leading "/"; any
// other is refused and gives the random map of the default terrain set.
struct TStagingMapChoice
{
    CQString m_strMapPath;
    CQString m_strTerrainSet;
    bool m_bRandom = false;
    bool m_bRefused = false;
};
bool IsSafeZoneName(const char* pszZone);
TStagingMapChoice ResolveStagingMap(const char* pszMapName, bool bHasSettings, const char* pszZone, int32_t iGameType,
                                    const std::function<bool(const char*)>& fnExists);
// The queue's minimum events offset in seconds: the larger of the map step
// and the offset in ms, at most 2.0.
float StagingMinEventsOffset(float fMapStep, uint32_t uOffsetMs);
// Whether the start runs a game session: several humans, or one forced by
// "mpmode_enabled".
inline bool StagingIsMultiplayer(bool bSeveralHumans, bool bForced)
{
    return bSeveralHumans || bForced;
}

class CGameLobby
{
public:
    enum : uint32_t
    {
        MAX_SLOTS = 16,
        FIELD_COUNT = 13,
        MAX_NAME_CHARS = 63,
        MAX_TREE_TEXT = 16 * 1024,
        MAX_TREE_DEPTH = 32,
        MAX_ITEMS = 256,
        MAX_ITEM_STREAM = 1u << 20,
        REPORT_BYTES = 940,
        ADDRESS_RECORD_BYTES = 16,
        MAX_POSITIONS = 6,
    };
    // GL_SLOTCHANGED flags.
    enum : uint32_t
    {
        SLOT_NAME = 1,
        SLOT_TYPE = 2,
        SLOT_ID = 4,
        SLOT_LOCAL = 8,
        SLOT_COLOR = 16,
        SLOT_RACE = 32,
        SLOT_READY = 64,
        SLOT_PERCENT = 128,
        SLOT_USERDATA = 256,
        SLOT_USERPREFS = 512,
        SLOT_USERLOGO = 1024,
        SLOT_ALL = 0xFFFF,
    };

    explicit CGameLobby(IStagingLobbyLink& kLink);
    virtual ~CGameLobby();
    CGameLobby(const CGameLobby&) = delete;
    CGameLobby& operator=(const CGameLobby&) = delete;

    // The record of a slot the lobby reports used: colour = slot, race 1,
    // the local checksum, a cookie from the system's random source.
    TMPPlayerData* CreatePlayer(int iSlot);
    void DeletePlayer(int iSlot);
    // Null for a free or out-of-range slot.
    TMPPlayerData* GetPlayer(int iSlot) const;
    TMPPlayerData* GetLocalPlayer() const { return GetPlayer(m_kLink.GetOwnSlot()); }

    void SendPlayerField(TMPPlayerData& kPlayer, int iField);
    void ApplyPlayerField(int iField, uint32_t uLength, TMPPlayerData& kPlayer, const uint8_t* pData);

    void SetName(TMPPlayerData& kPlayer, const char* pszName);
    void SetColor(TMPPlayerData& kPlayer, uint8_t ucColor);
    void SetRace(TMPPlayerData& kPlayer, int32_t iRace);
    void SetReady(TMPPlayerData& kPlayer, bool bReady);
    void SetLoadingPercent(TMPPlayerData& kPlayer, uint8_t ucPercent);
    void SetUserData(TMPPlayerData& kPlayer, const char* pszText, size_t uLength);
    void SetUserPrefs(TMPPlayerData& kPlayer, const char* pszText, size_t uLength);
    void SetUserLogo(TMPPlayerData& kPlayer, const char* pszText, size_t uLength);
    // Local change of the position word; true when it changed.
    bool SetPosition(TMPPlayerData& kPlayer, uint8_t ucPosition, uint8_t ucRequested, uint8_t ucSide,
                     uint8_t ucPending);

    void PostSlotChanged(const TMPPlayerData& kPlayer, uint32_t uFlags);
    void ClearSlotView(int iPosition);
    bool CanEditSlot(int iSlot, bool bStrict);
    // The host's three placement passes (pending, requested positions,
    // requested sides); not re-entered.
    void PlacePlayers();
    // The host's answer to a colour that another player already uses.
    void ResolveColor(TMPPlayerData& kPlayer);
    // The child "player_logo" of the preference object as the local
    // player's global key ("~" for line breaks), its logo and field 6.
    void PublishPlayerLogo(CQVarObject* pPreferences);

    // The current game: its type, its maximum players; none while there is
    // no current game record.
    void SetCurrentGame(bool bHasGame, int32_t iType, int32_t iMaxPlayers)
    {
        m_bHasGame = bHasGame;
        m_iGameType = iType;
        m_iMaxPlayers = iMaxPlayers;
    }
    void SetLocalChecksum(uint32_t uChecksum) { m_uLocalChecksum = uChecksum; }
    void SetPreferenceKey(const std::string& strKey) { m_strPreferenceKey = strKey; }
    // The colour value of a 1-based colour number ("PlayerColors").
    void SetColorSource(std::function<uint32_t(int)> fnColors) { m_fnColors = std::move(fnColors); }
    // The value of the slot that counts: the override, else the lobby's.
    int32_t EffectiveSlotValue(const TMPPlayerData& kPlayer);

    // GL_GAMECHANGED flags.
    enum : uint32_t
    {
        GAME_MAP = 1,
        GAME_ZONE = 2,
        GAME_NAME = 4,
        GAME_VISIBILITY = 8,
        GAME_TYPE = 16,
        GAME_PVP_PLAYERS = 32,
        GAME_ALL = 63,
    };
    enum : uint32_t
    {
        GAME_KEY_COUNT = 13,
        GAME_KEY_SLOT = 255,
        MAX_REQUESTS = 16,
        MAX_SESSION_ID = 40,
        AUTOSTART_WAIT_MS = 90000,
    };
    // The host's multiplayer settings, as every player uses them.
    struct TNetSettings
    {
        bool m_bNetLogs = false;
        bool m_bKillingNetLogs = false;
        bool m_bBackwardLogs = false;
        uint32_t m_uMemoryLogEntries = 100000;
        uint32_t m_uChecksumFrequency = 1;
        uint32_t m_uMinEventsOffset = 100;
    };
    // Memory log entries 0 to 1,000,000, checksum frequency 1 to 100, the
    // minimum events offset 0 to 2,000 ms.
    static TNetSettings ClampNetSettings(TNetSettings k);
    // Session and intention states.
    enum : int32_t { WAIT_NONE = 0, WAIT_WAITING = 1, WAIT_KNOWN = 2, WAIT_NONE_TO_COME = 3 };

    // Host: sets the game key under slot 255 and sends it; GAME_KEY_COUNT or
    // above publishes all.
    void PublishGameKey(int iKey);
    // A game key from the host; sizes and values are checked.
    void ApplyGameKey(int iKey, const uint8_t* pData, uint32_t uLength);
    void SetMapName(const char* pszName);
    void SetZoneName(const char* pszName);
    void SetGameName(const char* pszName);
    void SetVisibility(bool bVisible);
    void SetGameType(int32_t iType);
    void SetPlayersPerSide(uint8_t ucCount);
    void SetNetSettings(const TNetSettings& k) { m_kNet = ClampNetSettings(k); }
    const TNetSettings& GetNetSettings() const { return m_kNet; }
    void PostGameChanged(uint32_t uFlags);
    // The title of a game for GL_GAMECHANGED's "gamename" (type, zone name
    // as map key, game name as host name).
    void SetTitleSource(std::function<std::string(int32_t, const char*, const char*)> fn)
    {
        m_fnTitle = std::move(fn);
    }
    const CQString& GetMapName() const { return m_strMapName; }
    const CQString& GetZoneName() const { return m_strZoneName; }
    const CQString& GetGameName() const { return m_strGameName; }
    bool IsVisible() const { return m_bVisible; }
    int32_t GetGameType() const { return m_bHasGame ? m_iGameType : 6; }
    uint8_t GetPlayersPerSide() const { return m_ucPlayersPerSide; }
    int32_t GetSessionState() const { return m_iSessionState; }
    int32_t GetIntentionState() const { return m_iIntentionState; }
    void SetSessionState(int32_t iState) { m_iSessionState = iState; }
    void SetIntentionState(int32_t iState) { m_iIntentionState = iState; }

    // Host: every used slot's player seated, every human ready; with post,
    // GL_SHOWSTARTBUTTON.
    bool UpdateStartButton(bool bPost);
    bool IsSlotReady(int iSlot);
    // Players in slots of value 0, 3, 4 or 7; the current game's maximum less
    // one per closed slot.
    void CountPlaying(int32_t& rCount, int32_t& rMaximum);
    void UpdateGameCounts();
    bool HasSeveralHumans();
    void SetStartState(int32_t iState);
    int32_t GetStartState() const { return m_iStartState; }
    // Automatch games: auto-start flag of the current game's settings.
    void SetAutoStart(bool bAutoStart) { m_bAutoStart = bAutoStart; }
    void SetWaitingForPlayers(bool bWaiting);
    bool IsWaitingForPlayers() const { return m_bWaiting; }
    void CheckAutoStart();

    // Logos of automatch players by name.
    void StoreLogo(const char* pszName, CQVarObjectPtr spLogo);
    // Null while unknown; a new name is added and its "player_logo" asked for.
    CQVarObjectPtr FindLogo(const char* pszName);
    void NoticeLogo(const char* pszName);

    // The host sets what fills a position: "aieasy", "aihard", "closed",
    // "open" or "random" (a slot of 16 or more: any slot). False when
    // refused (not host, own slot not editable, position outside 1 to 6, a
    // text that names no slot value).
    bool SetSlotType(int iSlot, int iPosition, const char* pszType);

    // The staging room's edits of the interface. Each is refused (false)
    // while the lobby searches or when the slot may not be edited (ready,
    // colour and race: player data that is not ready), and sends the fields
    // it changed.
    bool EditReady(int iSlot, bool bReady);
    // Colours are 1-based; 0 counts as 1; above 255 refused.
    bool EditColor(int iSlot, int32_t iColor);
    bool EditRace(int iSlot, int32_t iRace);
    // Slot 255: the own. Position 0 with a request: the other side.
    bool RequestSlotChange(int iSlot, int iPosition, bool bRequest);
    // Host only, with the current game's settings and the own slot editable:
    // names of at most MAX_NAME_CHARS characters.
    bool EditZoneName(const char* pszName);
    bool EditMapName(const char* pszName);
    bool EditVisibility(bool bVisible);
    bool EditGameType(const char* pszType);
    bool EditPlayersPerSide(int32_t iCount);

    // Pending connection requests (at most MAX_REQUESTS).
    bool AddRequest(uint32_t uId);
    bool HasRequest(uint32_t uId) const;
    void RemoveRequest(uint32_t uId);
    bool HasRequests() const { return !m_vecRequests.empty(); }

    // The lobby's codes 0 to 12: slots taken and freed, keys, user
    // messages, the start's completion, leaving.
    void OnGameLobbyNotification(const CQLobby::TNotification& k);
    // Counted players of the start, in slot order without closed (5) and
    // open (6) slots; each of the first 8 slots' gets the next event-queue
    // index (255 for the others).
    std::vector<TMPPlayerData*> CountedPlayers();
    void AssignQueueIndices();
    bool IsLoadingStarted() const { return m_bLoadingStarted; }
    void SetLoadingStarted(bool b) { m_bLoadingStarted = b; }
    bool IsClosingStarted() const { return m_bClosingStarted; }
    void SetClosingStarted() { m_bClosingStarted = true; }

protected:
    IStagingLobbyLink& GetLink() { return m_kLink; }
    // The start writes the map it loads without telling the interface.
    void StoreMapName(const char* pszName) { m_strMapName = pszName; }
    // The start button is evaluated again.
    virtual void EvaluateStartButton() { UpdateStartButton(true); }
    // A slot the lobby reports taken (see the joining sequence).
    virtual void OnSlotJoined(TMPPlayerData& /*kPlayer*/, bool /*bLocal*/) {}
    // The lobby's update (code 12): the start sequence.
    virtual void Update() {}
    // The staging room is left (code 11).
    virtual void OnLeft() {}
    // An automatch logo for the logo store.
    virtual void StoreAutomatchLogo(const CQString& strName, CQVarObject* pLogo) { StoreLogo(strName.GetText(), pLogo); }

private:
    void Log(const char* pszFormat, ...);
    bool ApplyTreeField(TMPPlayerData& kPlayer, CQVarObjectPtr& rspTarget, uint32_t uFlag, const char* pszText,
                        size_t uLength);
    bool ReadItems(TMPPlayerData& kPlayer, const uint8_t* pData, uint32_t uLength);
    std::vector<uint8_t> WriteItems(const TMPPlayerData& kPlayer);
    bool ApplyAddresses(TMPPlayerData& kPlayer, const uint8_t* pData, uint32_t uLength);
    void ApplyPositionWord(TMPPlayerData& kPlayer, uint32_t uWord);
    void PostSidesList();
    int SideByHalf(const TMPPlayerData& kPlayer) const;
    TMPPlayerData* HolderOf(int iPosition, const TMPPlayerData* pExcept) const;
    void SwapPositions(TMPPlayerData& kA, TMPPlayerData& kB);
    void MoveTo(TMPPlayerData& kPlayer, int iPosition);

    IStagingLobbyLink& m_kLink;
    std::unique_ptr<TMPPlayerData> m_apPlayers[MAX_SLOTS];
    bool m_bHasGame = false;
    int32_t m_iGameType = 0;
    int32_t m_iMaxPlayers = 6;
    uint32_t m_uLocalChecksum = 0;
    std::string m_strPreferenceKey;
    std::function<uint32_t(int)> m_fnColors;
    bool m_bPlacing = false;

    CQString m_strMapName, m_strZoneName, m_strGameName;
    bool m_bVisible = true;
    uint8_t m_ucPlayersPerSide = 0;
    TNetSettings m_kNet;
    std::function<std::string(int32_t, const char*, const char*)> m_fnTitle;
    int32_t m_iSessionState = WAIT_NONE;
    int32_t m_iIntentionState = WAIT_NONE;
    int32_t m_iStartState = 0;
    bool m_bAutoStart = false;
    bool m_bWaiting = false;
    uint32_t m_uWaitStart = 0;
    bool m_bLoadingStarted = false;
    bool m_bClosingStarted = false;
    std::vector<std::pair<CQString, CQVarObjectPtr>> m_vecLogos;
    std::vector<uint32_t> m_vecRequests;
    // The lobby's value of each slot when it was taken or last changed.
    int32_t m_aiSlotValues[MAX_SLOTS] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
};
