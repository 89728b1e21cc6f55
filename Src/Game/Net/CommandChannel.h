#pragma once
// The command channel: hosting, starting and announcing games are sent as
// internal commands into a private chat channel of the front-end's own and
// carried out when the lobby delivers them back. Command texts are fields
// joined with ':' (no escaping): "CGES" type:host:map:max:race:colour:
// invite:hidden, "SGES" type:map, "BGS" handle:transport id:added.
#include <cstdint>
#include <utility>
#include <vector>

#include "library/foundation/CQString.h"
#include "library/net/CQLobby.h"
#include "library/net/TGameSettings.h"

class CGameLobby;

// Name empty, type 6, flags 1, bytes 72 to 77 zero, race 1, colour none.
TGameSettings DefaultGameSettings();
// "practice", "pvp", "pvpat", "speciallocation", "mission" into the type;
// any other text leaves it.
void ParseGameType(const char* pszText, TGameSettings& rSettings);

// What the channel needs of the lobby.
class ICommandChannelLobby
{
public:
    virtual ~ICommandChannelLobby() = default;
    virtual void SendInternalCommand(const char* pszKey, const char* pszText) = 0;
    virtual void EnterChannel(const char* pszName) = 0;
    virtual void LeaveChannel(const char* pszName) = 0;
};

class TCommandChannel
{
public:
    // The channel's name: the nick and the tick's low 16 bits ("%s%.5d").
    TCommandChannel(const char* pszNick, uint32_t uTick);

    const CQString& GetName() const { return m_strName; }
    bool IsJoined() const { return m_bJoined; }
    const CQString& GetKey() const { return m_strKey; }
    size_t PendingCount() const { return m_vecPending.size(); }

    // Clears the pending list; the key becomes current.
    void Reset(const char* pszKey);
    // Dropped unless the key is current; sent at once when joined.
    void Queue(ICommandChannelLobby& kLobby, const char* pszKey, const char* pszText);
    void Flush(ICommandChannelLobby& kLobby);
    // Leaves the channel when joined; the list empties.
    void Close(ICommandChannelLobby& kLobby);
    // Not joined, list empty, the channel entered again, the key current.
    void Rearm(ICommandChannelLobby& kLobby, const char* pszKey);
    // The lobby entered a channel: true (joined, flushed) when it is ours,
    // compared without regard to case.
    bool OnChannelEntered(ICommandChannelLobby& kLobby, const char* pszChannel);

private:
    CQString m_strName;
    CQString m_strKey;
    bool m_bJoined = false;
    std::vector<std::pair<CQString, CQString>> m_vecPending;
};

// What carrying out a command needs of the front-end.
class ICommandExecutor
{
public:
    virtual ~ICommandExecutor() = default;
    virtual bool HasLobby() = 0;
    // Waits until the lobby has left any game and closes it.
    virtual void WaitForIdleLobby() = 0;
    // Any staging room is deleted and a new one made.
    virtual CGameLobby* NewStagingRoom() = 0;
    virtual uint32_t GameDataChecksum() = 0;
    // The map's maximum players for the type; 0 when the map is unknown.
    virtual int32_t MapMaxPlayers(int32_t iType, const char* pszMap) = 0;
    virtual void HostGame(const CQLobby::TGameInfo& kGame) = 0;
    virtual void StartHostedGame() = 0;
    virtual bool IsOnlineLobby() = 0;
    virtual void FindGames() = 0;
    virtual void StartRoomPolling() = 0;
    virtual void PostAutomatchStatistics() = 0;
    // GAMEADDED or GAMEUPDATED for the listed game, if it is still there.
    virtual void AnnounceGame(uint64_t uHandle, uint32_t uTransportId, bool bAdded) = 0;
};

// Carries out a command the channel delivered back; any other key or field
// count does nothing.
void ExecuteChannelCommand(ICommandExecutor& kExecutor, const char* pszKey, const char* pszText);
