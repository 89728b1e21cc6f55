#pragma once
// The process-wide lobby as the application's frame uses it: it may ask to
// be deleted, it thinks once a frame and it closes before the game quits.
class IOnlineLobby;

class IGameLobby
{
public:
    virtual ~IGameLobby() = default;

    virtual bool WantsDelete() = 0;
    virtual void Think() = 0;
    // Leaves the lobby's game.
    virtual void Close() = 0;
    // The lobby runs on the online service.
    virtual bool IsOnline() = 0;
    // The running map ends.
    virtual void OnMapEnd() {}
    // The online service's lobby, or null for any other.
    virtual IOnlineLobby* AsOnlineLobby() { return nullptr; }
    // Whether the service keeps a competition record of this game, and the
    // report of the game's outcome to it.
    virtual bool HasCompetitionRecord() { return false; }
    virtual void ReportOutcome(bool /*bWin*/) {}
};

// Owned; null while there is no lobby.
extern IGameLobby* g_pGameLobby;
